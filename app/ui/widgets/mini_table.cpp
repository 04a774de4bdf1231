/*
 * Lays out and paints the small figure tables of the account card. A TileSection subclass refits
 * on every resize: fitColumnsToWidth runs fitColumns on its width less 30 px, captions the kept
 * columns in the MiniTableHeader and reports whether they changed, so the tiles can take them. New
 * data goes through TileColumn::placeTiles, where matchTiles keeps the tile of each surviving key,
 * the caller makes tiles for new keys and fills each one, and tiles of vanished keys are deleted.
 * TileColumn stacks its tiles by setting their geometry itself, not through a layout. Header and
 * tiles share a 15 px inset, a 12 px gap and a 150 px leading minimum.
 */
#include "ui/widgets/mini_table.h"
#include "ui/widgets/accessibility.h"

#include "ui/widgets/shared_widgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace stelmar::ui {

namespace {

constexpr double kColumnGap = 12;
// MiniTableHeader::sizeHint reserves this width too, so a header at its hinted width keeps every
// column.
constexpr double kLeadingMinimum = 150;
// The header's captions line up with the tiles' cells: 14 px padding plus
// the 1 px border of a tile.
constexpr int kHeaderInset = 15;

} // namespace

std::vector<MiniColumn> fitColumns(const std::vector<MiniColumn>& columns, double availableWidth)
{
    // Example with the order columns (84 p2, 104 p1, 116 p0) and 400 px: they need 96 + 116 + 128
    // = 340, leaving 60 < 150, so the 84 px column goes; the rest need 244, leaving 156, so two
    // stay.
    std::vector<MiniColumn> kept = columns;
    while (kept.size() > 1) {
        double total = 0;
        for (const MiniColumn& column : kept) {
            total += column.width + kColumnGap;
        }
        if (availableWidth - total >= kLeadingMinimum) {
            break;
        }
        // The first column of the highest priority goes.
        auto drop = kept.begin();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            // The strict comparison keeps the earliest of the columns sharing the top priority.
            if (it->priority > drop->priority) {
                drop = it;
            }
        }
        // When the top priority left is 0 or less nothing may go, so the columns stay even if they
        // overflow.
        if (drop->priority <= 0) {
            break;
        }
        kept.erase(drop);
    }
    return kept;
}

QColor toneColor(const Theme& theme, CellTone tone)
{
    const AppSemantics sem = AppSemantics::of(theme);
    switch (tone) {
    case CellTone::plain: return theme.scheme.onSurface;
    case CellTone::success: return sem.success;
    case CellTone::danger: return sem.danger;
    case CellTone::warning: return sem.warning;
    case CellTone::muted: return sem.muted;
    }
    return theme.scheme.onSurface;
}

// ---- MiniTableHeader -------------------------------------------------------

MiniTableHeader::MiniTableHeader(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followContext(this, context_, [this] { update(); });
}

void MiniTableHeader::setColumns(const QString& leading, const std::vector<MiniColumn>& columns)
{
    // An unchanged call skips geometry and repaint; the section calls this on every resize.
    if (leading == leading_ && columns == columns_) {
        return;
    }
    leading_ = leading;
    columns_ = columns;
    updateGeometry();
    update();
}

QSize MiniTableHeader::sizeHint() const
{
    // Example: columns of 104 and 116 give 30 + 150 + 116 + 128 = 424 px.
    double width = 2 * kHeaderInset + kLeadingMinimum;
    for (const MiniColumn& column : columns_) {
        width += kColumnGap + column.width;
    }
    return {static_cast<int>(std::ceil(width)), lineHeightOf(TextRole::labelSmall) + 6};
}

QSize MiniTableHeader::minimumSizeHint() const
{
    // The width may fall to 0; the leading caption is then elided or skipped.
    return {0, sizeHint().height()};
}

void MiniTableHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont font = textFont(TextRole::labelSmall);
    const QColor muted = context_.semantics().muted;
    const double line = lineHeightOf(TextRole::labelSmall);
    // Columns are placed from the right edge leftwards; `right` ends one gap left of the first
    // column, bounding the leading caption.
    double right = width() - kHeaderInset;
    for (auto it = columns_.rbegin(); it != columns_.rend(); ++it) {
        const QRectF box(right - it->width, 0, it->width, line);
        tile_paint::text(painter, box, font, muted, it->label, Qt::AlignRight | Qt::AlignVCenter);
        right -= it->width + kColumnGap;
    }
    // Clamped to 0 when the columns overrun the width; text() then draws nothing.
    const QRectF leading(kHeaderInset, 0, std::max(0.0, right - kHeaderInset), line);
    tile_paint::text(painter, leading, font, muted, leading_);
}

// ---- NumericCell -----------------------------------------------------------

NumericCell::NumericCell(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followContext(this, context_, [this] { update(); });
}

void NumericCell::setCell(double width, const QString& text, std::optional<CellTone> color, bool emphasis)
{
    // setFixedWidth runs only on a new width, so new text alone costs no geometry update.
    const bool resized = width != width_;
    width_ = width;
    text_ = text;
    tone_ = color;
    emphasis_ = emphasis;
    setAccessibleNameOf(this, text);
    if (resized) {
        setFixedWidth(static_cast<int>(std::ceil(width)));
    }
    update();
}

QSize NumericCell::sizeHint() const
{
    return {static_cast<int>(std::ceil(width_)), lineHeightOf(emphasis_ ? TextRole::titleSmall : TextRole::bodyMedium)};
}

QFont NumericCell::font(bool emphasis)
{
    return textFont(emphasis ? TextRole::titleSmall : TextRole::bodyMedium, 600);
}

void NumericCell::paint(QPainter& painter, const QRectF& box, const QString& text, const QColor& color,
                        bool emphasis)
{
    tile_paint::text(painter, box, font(emphasis), color, text, Qt::AlignRight | Qt::AlignVCenter);
}

void NumericCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), text_, toneColor(context_, tone_.value_or(CellTone::plain)), emphasis_);
}

// ---- tile painting ---------------------------------------------------------

namespace tile_paint {

namespace {

QFont badgeFont()
{
    QFont font = textFont(TextRole::labelSmall, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

} // namespace

void panel(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1));
    // The half-pixel inset puts the 1 px pen on pixel centres inside the box; save and restore
    // leave the caller's painter state as it was.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.restore();
}

int badgeWidth(const QString& text)
{
    // The 16 px match the 8 px left and right padding badge() keeps around its text.
    return QFontMetrics(badgeFont()).horizontalAdvance(text) + 16 + 1;
}

int badgeHeight()
{
    // The 6 px match the 3 px top and bottom padding in badge().
    return lineHeightOf(TextRole::labelSmall) + 6;
}

void badge(QPainter& painter, const QRectF& box, const QString& text, const QColor& color, bool filled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Filled: a 16 % tint and a fully transparent border; outlined: no fill and a 60 % border.
    painter.setBrush(filled ? withOpacity(color, 0.16) : QColor(Qt::transparent));
    painter.setPen(QPen(withOpacity(color, filled ? 0.0 : 0.6), 1));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QFont font = badgeFont();
    painter.setFont(font);
    painter.setPen(color);
    const QRectF inner = box.adjusted(8, 3, -8, -3);
    painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(inner.width())));
    painter.restore();
}

void text(QPainter& painter, const QRectF& box, const QFont& font, const QColor& color, const QString& text,
          Qt::Alignment alignment)
{
    // Nothing is drawn into a box without width, or for empty text.
    if (box.width() <= 0 || text.isEmpty()) {
        return;
    }
    // Unlike panel and badge, this leaves its font and pen set on the painter.
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetrics metrics(font);
    const QString shown = metrics.horizontalAdvance(text) <= box.width()
                              ? text
                              : metrics.elidedText(text, Qt::ElideRight, static_cast<int>(box.width()));
    painter.drawText(box, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
}

} // namespace tile_paint

// ---- matchTiles ------------------------------------------------------------

std::vector<QWidget*> matchTiles(const std::vector<QWidget*>& tiles, const std::vector<std::string>& keys,
                                 const std::vector<std::string_view>& newKeys, std::vector<QWidget*>& unused)
{
    // Example: old keys a, b, c, new keys a, c, d: a matches in place; c differs from b, so the
    // index is built and finds c at 2; d stays null; b goes to `unused`. keys[j] is read for every
    // tile, so keys needs one key per tile.
    std::vector<QWidget*> matched(newKeys.size(), nullptr);
    std::vector<bool> taken(tiles.size(), false);
    std::unordered_map<std::string_view, std::size_t> index;
    bool indexed = false;
    for (std::size_t i = 0; i < newKeys.size(); ++i) {
        // Most views keep the order of the last one.
        if (i < tiles.size() && !taken[i] && keys[i] == newKeys[i]) {
            matched[i] = tiles[i];
            taken[i] = true;
            continue;
        }
        // Built at most once, on the first key out of place; its views point into `keys`.
        if (!indexed) {
            index.reserve(tiles.size());
            for (std::size_t j = 0; j < tiles.size(); ++j) {
                index.emplace(keys[j], j);  // the first tile of a repeated key
            }
            indexed = true;
        }
        // A taken tile is never handed out twice: a repeated new key finds the first tile taken
        // and gets null.
        if (auto found = index.find(newKeys[i]); found != index.end() && !taken[found->second]) {
            matched[i] = tiles[found->second];
            taken[found->second] = true;
        }
    }
    for (std::size_t j = 0; j < tiles.size(); ++j) {
        if (!taken[j]) {
            unused.push_back(tiles[j]);
        }
    }
    return matched;
}

// ---- TileColumn ------------------------------------------------------------

TileColumn::TileColumn(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TileColumn::setTiles(std::vector<QWidget*> tiles)
{
    for (QWidget* tile : tiles) {
        // Tiles already here are not reparented, so they keep their place in the widget tree.
        if (tile->parentWidget() != this) {
            tile->setParent(this);
        }
        // A tile created under this column after it was shown, or just reparented, stays hidden
        // until shown.
        if (tile->isHidden()) {
            tile->show();
        }
    }
    tiles_ = std::move(tiles);
    relayout();
}

void TileColumn::relayout()
{
    int y = 0;
    for (QWidget* tile : tiles_) {
        // Example, tiles 40 and 50 px high, spacing 6: they go at y 0 and 46, y ends at 102.
        const QRect place(0, y, width(), tile->sizeHint().height());
        if (tile->geometry() != place) {
            tile->setGeometry(place);
        }
        y += place.height() + spacing_;
    }
    // The trailing gap is dropped, giving 96 in the example; an empty column is 0 high.
    const int height = tiles_.empty() ? 0 : y - spacing_;
    // The enclosing layout is asked again only when the height really changed.
    if (height != contentHeight_) {
        contentHeight_ = height;
        updateGeometry();
    }
}

void TileColumn::placeTiles(std::vector<std::string> keys, const std::function<QWidget*()>& make,
                            const std::function<bool(QWidget*, std::size_t)>& fill)
{
    std::vector<QWidget*> unused;
    // These views into `keys` are used only inside matchTiles, before `keys` moves into keys_.
    std::vector<QWidget*> order = matchTiles(tiles_, keys_, std::vector<std::string_view>(keys.begin(), keys.end()), unused);
    bool heightChanged = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!order[i]) {
            order[i] = make();
        }
        // fill comes first in the || so it runs for every tile, even after a height change was
        // seen.
        heightChanged = fill(order[i], i) || heightChanged;
    }
    keys_ = std::move(keys);
    // When skipped, order equals tiles_, so every old tile was matched and `unused` is empty; the
    // later delete never touches a tile still in tiles_.
    if (heightChanged || order != tiles_) {
        setTiles(std::move(order));
    }
    // Tiles whose item went away go with it.
    for (QWidget* tile : unused) {
        delete tile;
    }
}

void TileColumn::retranslateTiles(const std::function<void(QWidget*)>& retranslate)
{
    bool heightChanged = false;
    for (QWidget* tile : tiles_) {
        // Heights are sampled before and after; one changed height re-places all tiles.
        const int before = tile->sizeHint().height();
        retranslate(tile);
        heightChanged = heightChanged || tile->sizeHint().height() != before;
    }
    if (heightChanged) {
        relayout();
    }
}

QSize TileColumn::sizeHint() const
{
    return {0, contentHeight_};
}

QSize TileColumn::minimumSizeHint() const
{
    return {0, contentHeight_};
}

void TileColumn::resizeEvent(QResizeEvent*)
{
    // Every tile is as wide as the column, so a resize re-places them all.
    relayout();
}

// ---- TileSection -----------------------------------------------------------

TileSection::TileSection(UiContext& context, const QString& name, Icon emptyIcon, int tileSpacing, QWidget* parent)
    : QWidget(parent), context_(context), header_(new SectionHeader(context, this)),
      empty_(new EmptyState(context, emptyIcon, this)), tableHeader_(new MiniTableHeader(context, this)),
      column_(new TileColumn(tileSpacing, this))
{
    setObjectName(name + QStringLiteral("Section"));
    header_->setObjectName(name + QStringLiteral("Header"));
    empty_->setObjectName(name + QStringLiteral("Empty"));
    tableHeader_->setObjectName(name + QStringLiteral("TableHeader"));
    column_->setObjectName(name + QStringLiteral("Tiles"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(header_);
    box->addWidget(empty_);
    box->addWidget(tableHeader_);
    box->addWidget(column_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Captions and tiles stay hidden, the empty state shown, until showCount reports a count above
    // 0.
    tableHeader_->hide();
    column_->hide();
}

void TileSection::showCount(const QString& title, int count)
{
    count_ = count;
    header_->setHeader(title, count_);
    // Exactly one of the empty state and the table shows for a count of 0 or more; a negative
    // count shows neither.
    empty_->setVisible(count_ == 0);
    tableHeader_->setVisible(count_ > 0);
    column_->setVisible(count_ > 0);
}

bool TileSection::fitColumnsToWidth(const std::vector<MiniColumn>& candidates)
{
    // The 30 px are the header's two 15 px insets, the measure MiniTableHeader::sizeHint uses.
    std::vector<MiniColumn> kept = fitColumns(candidates, width() - 30);
    // Always passed on, since the leading caption can change while the columns do not; the header
    // ignores a no-op.
    tableHeader_->setColumns(context_.l10n().colSymbol(), kept);
    if (kept == columns_) {
        return false;
    }
    columns_ = std::move(kept);
    return true;
}

void TileSection::resizeEvent(QResizeEvent* event)
{
    // The subclass's refit runs after each resize, dropping or restoring columns as the width
    // changes.
    QWidget::resizeEvent(event);
    refitColumns();
}

} // namespace stelmar::ui
