/*
 * Builds the tiles of the open-positions list and the section that holds them. setView keys each
 * position by symbol and leg index and hands the keys to the tile column, along with a factory for
 * new tiles and a callback that feeds each tile its position. setPosition skips the work when its
 * inputs are unchanged and reports whether the tile's height changed. recompute turns the inputs
 * into the texts the tile shows and an accessible summary. paintEvent then draws those texts into
 * the columns that refitColumns chose for the current width. A retranslate refits the columns and
 * recomputes every tile.
 */
#include "ui/widgets/positions_section.h"
#include "ui/widgets/accessibility.h"

#include "ui/format/formatters.h"
#include "ui/theme/icons.h"
#include "ui/widgets/shared_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stelmar::ui {

namespace {

// Inside a tile: 14 px padding plus the 1 px border, 10 plus 1 at the top
// and bottom.
constexpr int kInsetX = 15;
constexpr int kInsetY = 11;
// Horizontal space between two figure cells; paintEvent subtracts it after each column width.
constexpr int kGap = 12;
// Space between tiles, handed to TileSection by the section's constructor.
constexpr int kTileSpacing = 6;

// The tallest of the 16 px arrow glyph, the two text roles and the badge, so nothing in the main
// row is clipped.
int mainRowHeight()
{
    return std::max({16, lineHeightOf(TextRole::bodyMedium), lineHeightOf(TextRole::titleSmall),
                     tile_paint::badgeHeight()});
}

// The usage block under the main row: gap, bar, gap, one line of text.
int usageBlockHeight()
{
    // These numbers match paintEvent: the bar starts 9 px below the row and is 6 px high, and the
    // text starts 5 px below the bar.
    return 9 + 6 + 5 + lineHeightOf(TextRole::labelSmall);
}

// The fit keeps some of these captions and widths. paintEvent aligns the cells from the right, so
// when only two columns are kept, the value and PnL cells use them and the size cell is left out.
std::vector<MiniColumn> candidateColumns(const L& l)
{
    return {
        {l.colSize(), 84, 2},
        {l.colValue() + QStringLiteral(", ") + l.usdt(), 116, 0},
        {l.colPnl() + QStringLiteral(", ") + l.usdt(), 100, 0},
    };
}

} // namespace

// ---- PositionTile ----------------------------------------------------------

PositionTile::PositionTile(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    // The height is fixed to sizeHint, which grows by the usage block whenever a limit is known.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool PositionTile::setPosition(const Position& position, const Decimal& value, const std::optional<Decimal>& limit)
{
    // Equal inputs produce equal texts, so nothing is recomputed and the caller is told that the
    // height stayed the same.
    if (inputs_ && inputs_->position == position && inputs_->value == value && inputs_->limit == limit) {
        return false;
    }
    // Taken before recompute, because the usage block can appear or vanish and change the hint.
    const int before = sizeHint().height();
    inputs_ = Inputs{position, value, limit};
    recompute();
    return sizeHint().height() != before;
}

void PositionTile::setColumns(const std::vector<MiniColumn>& columns)
{
    // Equal columns skip the repaint.
    if (columns == columns_) {
        return;
    }
    columns_ = columns;
    // Three kept columns mean the size caption survived the fit. With fewer, only value and PnL
    // are painted.
    showSize_ = columns.size() == 3;
    update();
}

void PositionTile::retranslate()
{
    // Before the first setPosition there are no inputs to format, so only a repaint happens.
    if (inputs_) {
        recompute();
    }
    update();
}

// Builds the new texts in full and compares them with the current ones, so an unchanged result
// touches neither the accessible name nor the painting.
void PositionTile::recompute()
{
    const L& l = context_.l10n();
    const Position& position = inputs_->position;
    PositionTileTexts next;
    next.symbol = QString::fromStdString(position.symbol);
    next.isLong = position.side == PositionSide::long_;
    next.badge = (next.isLong ? l.sideLong() : l.sideShort()) + QLatin1Char(' ') + formatLeverage(position.leverage);
    next.size = formatQty(position.size);
    next.value = formatMoney(inputs_->value);
    next.pnl = formatSigned(position.unrealisedPnl);
    // A PnL of exactly zero keeps the plain tone.
    next.pnlTone = position.unrealisedPnl.isPositive()   ? CellTone::success
                   : position.unrealisedPnl.isNegative() ? CellTone::danger
                                                         : CellTone::plain;
    // Only a positive limit gives a share, which also keeps the division away from zero. Example:
    // a value of 456 against a limit of 1000 gives 0.456; that is below 0.7, so the tone is muted
    // and the border stays normal.
    if (inputs_->limit && inputs_->limit->isPositive()) {
        const double usage = inputs_->value.toDouble() / inputs_->limit->toDouble();
        next.usage = usage;
        next.usageText = formatPercent(usage) + QLatin1Char(' ') + l.ofLimit() + QLatin1Char(' ') +
                         formatMoney(*inputs_->limit) + QLatin1Char(' ') + l.usdt();
        next.usageTone = usage >= 0.9 ? CellTone::danger : usage >= 0.7 ? CellTone::warning : CellTone::muted;
        next.nearLimit = usage >= 0.9;
    }
    if (next == texts_) {
        return;
    }
    texts_ = std::move(next);
    // Screen readers get all the visible figures in one string, plus the usage line when there is
    // one.
    QString summary = texts_.symbol + QLatin1Char(' ') + texts_.badge + QStringLiteral(", ") + texts_.size +
                      QStringLiteral(", ") + texts_.value + QStringLiteral(", ") + texts_.pnl;
    if (texts_.usage) {
        summary += QStringLiteral(", ") + texts_.usageText;
    }
    setAccessibleNameOf(this, summary);
    update();
}

QSize PositionTile::sizeHint() const
{
    // Example: with a usage share the height is 22 + mainRowHeight + 20 + the labelSmall line;
    // without one it is 22 + mainRowHeight.
    const int height = 2 * kInsetY + mainRowHeight() + (texts_.usage ? usageBlockHeight() : 0);
    return {2 * kInsetX + 150, height};
}

void PositionTile::paintEvent(QPaintEvent*)
{
    const AppSemantics sem = context_.semantics();
    QPainter painter(this);
    // At 90 % or more of the limit, the border is drawn in half-opacity danger instead of the
    // usual border colour.
    tile_paint::panel(painter, rect(), sem.panel, texts_.nearLimit ? withOpacity(sem.danger, 0.5) : sem.border);

    const QRectF content = QRectF(rect()).adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    const double rowHeight = mainRowHeight();
    const QRectF row(content.left(), content.top(), content.width(), rowHeight);

    // Figure cells from the right edge: size (when shown), value, PnL.
    struct Cell {
        const QString* text;
        CellTone tone;
        bool emphasis;
    };
    std::vector<Cell> cells;
    if (showSize_) {
        cells.push_back({&texts_.size, CellTone::plain, false});
    }
    cells.push_back({&texts_.value, CellTone::plain, false});
    cells.push_back({&texts_.pnl, texts_.pnlTone, true});
    double right = row.right();
    // With fewer columns than cells, only the last count cells are painted.
    const std::size_t count = std::min(cells.size(), columns_.size());
    // Cells take the widths of the kept columns in order.
    for (std::size_t i = count; i-- > 0;) {
        const double width = columns_[i].width;
        const Cell& cell = cells[cells.size() - count + i];
        NumericCell::paint(painter, QRectF(right - width, row.top(), width, rowHeight), *cell.text,
                           toneColor(context_, cell.tone), cell.emphasis);
        right -= width + kGap;
    }

    // The leading part: side arrow, symbol, side and leverage badge.
    const QColor side = texts_.isLong ? sem.success : sem.danger;
    // Whatever the figure cells left of the row; it is zero when they already fill it.
    const double leadingWidth = std::max(0.0, right - row.left());
    painter.save();
    painter.setFont(iconFont(16));
    painter.setPen(side);
    painter.drawText(QRectF(row.left(), row.center().y() - 8, 16, 16), Qt::AlignCenter,
                     glyphOf(texts_.isLong ? Icon::arrowUpward : Icon::arrowDownward));
    painter.restore();
    // Room after the 16 px arrow and its 6 px gap.
    const double afterIcon = std::max(0.0, leadingWidth - 16 - 6);
    // The badge is sized first, keeping an 8 px gap, so a narrow row shrinks the symbol before the
    // badge.
    const double badgeWidth = std::min<double>(tile_paint::badgeWidth(texts_.badge), std::max(0.0, afterIcon - 8));
    const QFont symbolFont = textFont(TextRole::bodyMedium, 700);
    // One extra pixel is added to the symbol's measured width.
    const double symbolWidth =
        std::min<double>(QFontMetrics(symbolFont).horizontalAdvance(texts_.symbol) + 1,
                         std::max(0.0, afterIcon - 8 - badgeWidth));
    const double symbolX = row.left() + 16 + 6;
    tile_paint::text(painter, QRectF(symbolX, row.top(), symbolWidth, rowHeight), symbolFont,
                     context_.scheme().onSurface, texts_.symbol);
    // A badge squeezed to 16 px or less is not drawn at all.
    if (badgeWidth > 16) {
        const double badgeHeight = tile_paint::badgeHeight();
        tile_paint::badge(painter,
                          QRectF(symbolX + symbolWidth + 8, row.center().y() - badgeHeight / 2, badgeWidth,
                                 badgeHeight),
                          texts_.badge, side, true);
    }

    if (!texts_.usage) {
        return;
    }
    // The share of the position limit: bar, then the line under it.
    const QRectF bar(content.left(), row.bottom() + 9, content.width(), 6);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipping to a rounded path gives both the track and the fill rounded ends.
    QPainterPath clip;
    clip.addRoundedRect(bar, 6, 6);
    painter.setClipPath(clip);
    painter.fillRect(bar, sem.border);
    const double usage = *texts_.usage;
    // NaN draws an empty bar. Shares above 1 fill the whole bar, while the colour still uses the
    // raw value.
    const double shown = std::isnan(usage) ? 0.0 : std::clamp(usage, 0.0, 1.0);
    // Same thresholds as usageTone in recompute: 0.9 for danger, 0.7 for warning.
    const QColor barColor = usage >= 0.9 ? sem.danger : usage >= 0.7 ? sem.warning : context_.scheme().primary;
    painter.fillRect(QRectF(bar.left(), bar.top(), bar.width() * shown, bar.height()), barColor);
    painter.restore();
    tile_paint::text(painter,
                     QRectF(content.left(), bar.bottom() + 5, content.width(), lineHeightOf(TextRole::labelSmall)),
                     textFont(TextRole::labelSmall), toneColor(context_, texts_.usageTone), texts_.usageText);
}

// ---- PositionsSection ------------------------------------------------------

PositionsSection::PositionsSection(UiContext& context, QWidget* parent)
    : TileSection(context, QStringLiteral("positions"), Icon::inbox, kTileSpacing, parent)
{
    static_cast<QVBoxLayout*>(layout())->addStretch(0);
    // Column captions and tile texts are rebuilt on each change that followContext reports.
    followContext(this, context_, [this] { retranslate(); });
}

std::vector<PositionTile*> PositionsSection::tiles() const
{
    return column_->tilesAs<PositionTile>();
}

void PositionsSection::setView(const AccountView& view)
{
    const std::vector<Position>& positions = view.positions();
    // Stores the number shown in the header; retranslate reads it back from count_.
    showCount(context_.l10n().positionsTitle(), static_cast<int>(positions.size()));

    const std::optional<Decimal>& limit = view.limits().maxPositionValue;
    // A leg is known by its symbol and leg index (both legs of a hedge-mode
    // symbol are open at once).
    std::vector<std::string> keys;
    keys.reserve(positions.size());
    for (const Position& position : positions) {
        // Example: the legs with positionIdx 1 and 2 of one symbol get the keys symbol#1 and
        // symbol#2, so each leg keeps its own tile.
        keys.push_back(position.symbol + '#' + std::to_string(position.positionIdx));
    }
    // Positions that closed take their tiles along.
    column_->placeTiles(
        std::move(keys),
        [&] {
            // A new tile takes the current columns at once, so it paints correctly before any
            // refit.
            auto* tile = new PositionTile(context_, column_);
            tile->setObjectName(QStringLiteral("positionTile"));
            tile->setColumns(columns_);
            return tile;
        },
        [&](QWidget* tile, std::size_t i) {
            // Returns setPosition's height-changed flag to the column.
            return static_cast<PositionTile*>(tile)->setPosition(positions[i], view.valueOf(positions[i]), limit);
        });
}

void PositionsSection::refitColumns()
{
    // When the fit reports nothing new, the tiles keep their columns.
    if (!fitColumnsToWidth(candidateColumns(context_.l10n()))) {
        return;
    }
    for (PositionTile* tile : tiles()) {
        tile->setColumns(columns_);
    }
}

void PositionsSection::retranslate()
{
    header_->setHeader(context_.l10n().positionsTitle(), count_);
    empty_->setTexts(context_.l10n().noPositions(), context_.l10n().noPositionsHint());
    // Captions change with the language, so the columns are fitted again before the tiles
    // recompute.
    refitColumns();
    column_->retranslateTiles([](QWidget* tile) { static_cast<PositionTile*>(tile)->retranslate(); });
}

} // namespace stelmar::ui
