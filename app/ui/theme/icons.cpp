/*
 * Maps each Icon to a code point of the bundled icon font and builds the QFont that draws those
 * glyphs. codePointOf feeds glyphOf, which turns the code point into a one-character string.
 * iconFamily registers the font from the resource file on first use and caches the family name.
 * loadIconFont and iconFont both read that cached name, so whichever is called first does the
 * registration.
 */
#include "ui/theme/icons.h"

#include <QFontDatabase>
#include <QStringList>

namespace stelmar::ui {

// Outlined and filled variants such as shield and shieldOutline return the same code point.
char32_t codePointOf(Icon icon)
{
    switch (icon) {
    case Icon::add: return 0xE145;
    case Icon::deleteOutline: return 0xE92E;
    case Icon::rename: return 0xE9A2;
    case Icon::errorOutline: return 0xE001;
    case Icon::lockOutline: return 0xE899;
    case Icon::moreVert: return 0xE5D4;
    case Icon::shield: return 0xE9E0;
    case Icon::shieldOutline: return 0xE9E0;
    case Icon::wallet: return 0xE850;
    case Icon::downloadForOffline: return 0xF000;
    case Icon::openInNew: return 0xE89E;
    case Icon::powerSettings: return 0xE8AC;
    case Icon::syncProblem: return 0xE629;
    case Icon::sync: return 0xE627;
    case Icon::unfoldLess: return 0xE5D6;
    case Icon::warningAmber: return 0xF083;
    case Icon::editNote: return 0xE745;
    case Icon::shieldMoon: return 0xEAA9;
    case Icon::historyToggleOff: return 0xF17D;
    case Icon::inbox: return 0xE156;
    case Icon::lockOpen: return 0xE898;
    case Icon::receiptLong: return 0xEF6E;
    case Icon::settings: return 0xE8B8;
    case Icon::visibilityOff: return 0xE8F5;
    case Icon::visibility: return 0xE8F4;
    case Icon::arrowDownward: return 0xE5DB;
    case Icon::arrowUpward: return 0xE5D8;
    case Icon::block: return 0xE14B;
    case Icon::bolt: return 0xEA0B;
    case Icon::check: return 0xE5CA;
    case Icon::close: return 0xE5CD;
    case Icon::compress: return 0xE94D;
    case Icon::expandMore: return 0xE5CF;
    case Icon::gppMaybe: return 0xF014;
    case Icon::infoOutline: return 0xE88F;
    }
    // Reached only by a value outside the enum's listed cases, which gets the infoOutline code
    // point.
    return 0xE88F;
}

QString glyphOf(Icon icon)
{
    const char32_t cp = codePointOf(icon);
    // Every listed code point is below 0x10000, so the string holds a single UTF-16 unit.
    return QString::fromUcs4(&cp, 1);
}

bool mirrorsInRtl(Icon icon)
{
    return icon == Icon::openInNew;
}

namespace {

const QString& iconFamily()
{
    // The lambda runs once per process because it initialises a function-local static, so the font
    // is added only once however often this is called. A negative id or a font with no families
    // leaves an empty name, and that empty name is cached too, so a failed load is not retried.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace

bool loadIconFont()
{
    return !iconFamily().isEmpty();
}

QFont iconFont(int pixelSize)
{
    // When registration failed, the family is requested by name and matches only an installed font
    // of that name. NoFontMerging stops Qt from borrowing a missing glyph from another font.
    QFont font(iconFamily().isEmpty() ? QStringLiteral("Material Icons") : iconFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace stelmar::ui
