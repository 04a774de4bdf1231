#pragma once

#include <QFont>
#include <QString>

#include <array>

namespace stelmar::ui {

/// Every icon the screens show, named by meaning. The icon font carries
/// only the filled style, so the outlined and rounded variants of one
/// symbol share a glyph.
enum class Icon {
    add,
    deleteOutline,
    rename,
    errorOutline,
    lockOutline,
    moreVert,
    shield,
    shieldOutline,
    wallet,
    downloadForOffline,
    openInNew,
    powerSettings,
    syncProblem,
    sync,
    unfoldLess,
    warningAmber,
    editNote,
    shieldMoon,
    historyToggleOff,
    inbox,
    lockOpen,
    receiptLong,
    settings,
    visibilityOff,
    visibility,
    arrowDownward,
    arrowUpward,
    block,
    bolt,
    check,
    close,
    compress,
    expandMore,
    gppMaybe,
    infoOutline,
};

inline constexpr std::array kAllIcons = {
    Icon::add, Icon::deleteOutline, Icon::rename, Icon::errorOutline, Icon::lockOutline, Icon::moreVert,
    Icon::shield, Icon::shieldOutline, Icon::wallet, Icon::downloadForOffline, Icon::openInNew,
    Icon::powerSettings, Icon::syncProblem, Icon::sync, Icon::unfoldLess, Icon::warningAmber, Icon::editNote,
    Icon::shieldMoon, Icon::historyToggleOff, Icon::inbox, Icon::lockOpen, Icon::receiptLong, Icon::settings,
    Icon::visibilityOff, Icon::visibility, Icon::arrowDownward, Icon::arrowUpward, Icon::block, Icon::bolt,
    Icon::check, Icon::close, Icon::compress, Icon::expandMore, Icon::gppMaybe, Icon::infoOutline,
};

/// The icon font's code point of an icon.
char32_t codePointOf(Icon icon);
/// The icon's glyph as text.
QString glyphOf(Icon icon);
/// Icons that point along the reading direction and mirror in
/// right-to-left layouts.
bool mirrorsInRtl(Icon icon);

/// Registers the icon font compiled into the program (once; later calls do
/// nothing). Returns false when the font cannot be loaded.
bool loadIconFont();
/// The icon font at a pixel size.
QFont iconFont(int pixelSize);

} // namespace stelmar::ui
