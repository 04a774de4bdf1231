/*
 * Shows the open orders of an account view as tiles under the caption row of a mini table.
 * OrdersSection::setView keys one OrderTile per order id through the TileColumn, giving new tiles
 * the current columns and passing each order, its value and the risk limits to
 * OrderTile::setOrder. A tile caches its inputs, rebuilds its texts in recompute only when they
 * change, and paints them itself: figure cells right to left in the kept columns' widths, the
 * symbol and side badge in what is left, and a marker row below when there are markers. Resizes
 * and language changes go through refitColumns, which pushes columns to the tiles only when the
 * fitted set changes.
 */
#include "ui/widgets/orders_section.h"
#include "ui/widgets/accessibility.h"

#include "ui/format/formatters.h"
#include "ui/theme/icons.h"
#include "ui/widgets/shared_widgets.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stelmar::ui {

namespace {

// The same 15 px inset as the table header, so the cells sit under their captions; kGap likewise
// equals the header's column gap.
constexpr int kInsetX = 15;
constexpr int kInsetY = 11;
constexpr int kGap = 12;
constexpr int kTileSpacing = 6;

int mainRowHeight()
{
    // The main row holds the side badge, so it is never shorter than a badge.
    return std::max({lineHeightOf(TextRole::bodyMedium), tile_paint::badgeHeight()});
}

int markerRowHeight(const OrderTileTexts& texts)
{
    const bool badges = !texts.filledBadge.isEmpty() || texts.reduceOnly;
    // Without badges the row holds at most the over-limit note and its 15 px warning icon.
    return badges ? std::max(tile_paint::badgeHeight(), lineHeightOf(TextRole::labelSmall))
                  : std::max(15, lineHeightOf(TextRole::labelSmall));
}

std::vector<MiniColumn> candidateColumns(const L& l)
{
    // Size goes first and price next in a narrow section; value, at priority 0 and last, always
    // stays as the rightmost column.
    return {
        {l.colSize(), 84, 2},
        {l.colPrice(), 104, 1},
        {l.colValue() + QStringLiteral(", ") + l.usdt(), 116, 0},
    };
}

bool hasColumn(const std::vector<MiniColumn>& columns, const QString& label)
{
    // Matched by caption, so the flags follow the current language's column names.
    return std::any_of(columns.begin(), columns.end(), [&](const MiniColumn& c) { return c.label == label; });
}

// The exact decimal text with its integer digits grouped by thousands.
QString groupedExact(const Decimal& value)
{
    // Example: 1234567.891 has intEnd 7; thin spaces go before indices 1 and 4, giving 1 234
    // 567.891; the fraction, point included, is copied as is, and the sign comes from the value.
    const QString digits = QString::fromStdString(value.abs().toString());
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    const qsizetype intEnd = point < 0 ? digits.size() : point;
    QString out;
    out.reserve(digits.size() + intEnd / 3 + 1);
    if (value.isNegative()) {
        out += QLatin1Char('-');
    }
    for (qsizetype i = 0; i < intEnd; ++i) {
        if (i > 0 && (intEnd - i) % 3 == 0) {
            out += QChar(0x2009);
        }
        out += digits[i];
    }
    out += QStringView(digits).mid(intEnd);
    return out;
}

// Prices of cheap coins carry more places than money does: rounding them to
// two decimals would show 0.00 or a wrong price.
QString priceText(const Decimal& price)
{
    return price.decimalPlaces() > 2 ? groupedExact(price) : formatMoney(price);
}

} // namespace

QString orderPriceLabel(const L& l, const OpenOrder& order)
{
    // A limit price comes first; without one the trigger price is shown with ≈; with neither, the
    // localized market label.
    if (order.price) {
        return priceText(*order.price);
    }
    if (order.triggerPrice) {
        return QStringLiteral("≈") + priceText(*order.triggerPrice);
    }
    return l.orderMarket();
}

bool isOrderOverEntryLimit(const OpenOrder& order, const Decimal& value, const RiskLimits& limits)
{
    // Reduce-only orders and values of 0 or less never count; the chain stops before reading the
    // limit unless limits are on and an entry limit is present.
    return !order.reduceOnly && limits.enabled && limits.hasEntryLimit() && value.isPositive() &&
           value > *limits.maxEntryValue;
}

// ---- OrderTile -------------------------------------------------------------

OrderTile::OrderTile(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool OrderTile::setOrder(const OpenOrder& order, const Decimal& value, const RiskLimits& limits)
{
    // Unchanged inputs return false without recomputing, so a repeated view costs one comparison
    // per tile.
    if (inputs_ && inputs_->order == order && inputs_->value == value && inputs_->enabled == limits.enabled &&
        inputs_->entryLimit == limits.maxEntryValue) {
        return false;
    }
    const int before = sizeHint().height();
    // Only the switch and the entry limit are kept; recompute rebuilds a RiskLimits from these
    // two.
    inputs_ = Inputs{order, value, limits.enabled, limits.maxEntryValue};
    recompute();
    // The result feeds placeTiles' fill, which re-places the column when any height changed.
    return sizeHint().height() != before;
}

void OrderTile::setColumns(const std::vector<MiniColumn>& columns, bool showSize, bool showPrice)
{
    // Columns arrive on every refit; an identical set skips the repaint.
    if (columns == columns_ && showSize == showSize_ && showPrice == showPrice_) {
        return;
    }
    columns_ = columns;
    showSize_ = showSize;
    showPrice_ = showPrice;
    update();
}

void OrderTile::retranslate()
{
    // Before the first setOrder there is nothing to rebuild; the repaint still runs, as the
    // reduce-only badge reads its label at paint time.
    if (inputs_) {
        recompute();
    }
    update();
}

void OrderTile::recompute()
{
    const L& l = context_.l10n();
    const OpenOrder& order = inputs_->order;
    RiskLimits limits;
    limits.enabled = inputs_->enabled;
    limits.maxEntryValue = inputs_->entryLimit;

    OrderTileTexts next;
    next.symbol = QString::fromStdString(order.symbol);
    // The exchange writes "Buy" and "Sell".
    next.isBuy = order.side == "Buy";
    next.badge = next.isBuy ? l.sideLong() : l.sideShort();
    next.size = formatQty(order.qty);
    next.price = orderPriceLabel(l, order);
    // A value of 0 or less shows a dash in place of the amount.
    next.value = inputs_->value.isPositive() ? formatMoney(inputs_->value) : QStringLiteral("—");
    next.overLimit = isOrderOverEntryLimit(order, inputs_->value, limits);
    if (next.overLimit) {
        next.overLimitText = l.orderOverLimit() + QStringLiteral(" · ") + l.limitOf(formatMoney(*limits.maxEntryValue)) +
                             QLatin1Char(' ') + l.usdt();
    }
    if (order.filled.isPositive()) {
        next.filledBadge = l.orderFilled() + QLatin1Char(' ') + formatQty(order.filled);
    }
    next.reduceOnly = order.reduceOnly;
    // Identical texts skip the accessible name and the repaint.
    if (next == texts_) {
        return;
    }
    texts_ = std::move(next);
    // The accessible name reads symbol and side, size, price and value, then each marker present.
    QString summary = texts_.symbol + QLatin1Char(' ') + texts_.badge + QStringLiteral(", ") + texts_.size +
                      QStringLiteral(", ") + texts_.price + QStringLiteral(", ") + texts_.value;
    for (const QString* marker : {&texts_.overLimitText, &texts_.filledBadge}) {
        if (!marker->isEmpty()) {
            summary += QStringLiteral(", ") + *marker;
        }
    }
    if (texts_.reduceOnly) {
        summary += QStringLiteral(", ") + l.reduceOnly();
    }
    setAccessibleNameOf(this, summary);
    update();
}

QSize OrderTile::sizeHint() const
{
    // Insets above and below plus the main row, and with markers a 7 px gap and the marker row;
    // paintEvent uses the same measures.
    int height = 2 * kInsetY + mainRowHeight();
    if (texts_.hasMarkers()) {
        height += 7 + markerRowHeight(texts_);
    }
    // Insets plus the 150 px leading minimum; the column sets the real width.
    return {2 * kInsetX + 150, height};
}

void OrderTile::paintEvent(QPaintEvent*)
{
    const AppSemantics sem = context_.semantics();
    QPainter painter(this);
    // An over-limit order gets a warning border at 60 %.
    tile_paint::panel(painter, rect(), sem.panel, texts_.overLimit ? withOpacity(sem.warning, 0.6) : sem.border);

    const QRectF content = QRectF(rect()).adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    const double rowHeight = mainRowHeight();
    const QRectF row(content.left(), content.top(), content.width(), rowHeight);

    // Figure cells, taking the kept columns' widths in order.
    struct Cell {
        const QString* text;
        CellTone tone;
    };
    std::vector<Cell> cells;
    if (showSize_) {
        cells.push_back({&texts_.size, CellTone::plain});
    }
    if (showPrice_) {
        cells.push_back({&texts_.price, CellTone::plain});
    }
    cells.push_back({&texts_.value, texts_.overLimit ? CellTone::warning : CellTone::plain});
    double right = row.right();
    // Cells and columns pair from the right: with columns price and value and showSize off, count
    // is 2, value takes 116 px at the right edge and price 104 px after a 12 px gap; surplus cells
    // on the left go unpainted.
    const std::size_t count = std::min(cells.size(), columns_.size());
    for (std::size_t i = count; i-- > 0;) {
        const double width = columns_[i].width;
        const Cell& cell = cells[cells.size() - count + i];
        NumericCell::paint(painter, QRectF(right - width, row.top(), width, rowHeight), *cell.text,
                           toneColor(context_, cell.tone), false);
        right -= width + kGap;
    }

    // The leading part: symbol, then the side badge.
    const QColor side = texts_.isBuy ? sem.success : sem.danger;
    const double leadingWidth = std::max(0.0, right - row.left());
    // The badge is sized first, capped at the leading width less its 8 px gap, so the symbol gives
    // way before it.
    const double badgeWidth = std::min<double>(tile_paint::badgeWidth(texts_.badge), std::max(0.0, leadingWidth - 8));
    const QFont symbolFont = textFont(TextRole::bodyMedium, 700);
    const double symbolWidth = std::min<double>(QFontMetrics(symbolFont).horizontalAdvance(texts_.symbol) + 1,
                                                std::max(0.0, leadingWidth - 8 - badgeWidth));
    tile_paint::text(painter, QRectF(row.left(), row.top(), symbolWidth, rowHeight), symbolFont,
                     context_.scheme().onSurface, texts_.symbol);
    const double badgeHeight = tile_paint::badgeHeight();
    // A badge of 16 px or less would be all padding, so it is left out.
    if (badgeWidth > 16) {
        tile_paint::badge(painter,
                          QRectF(row.left() + symbolWidth + 8, row.center().y() - badgeHeight / 2, badgeWidth,
                                 badgeHeight),
                          texts_.badge, side, true);
    }

    if (!texts_.hasMarkers()) {
        return;
    }
    // Markers: the over-limit note on the left, badges at the right edge.
    const double markerHeight = markerRowHeight(texts_);
    // Starts 7 px below the main row, the gap sizeHint counts.
    const QRectF markers(content.left(), row.bottom() + 7, content.width(), markerHeight);
    const QColor muted = sem.muted;
    double badgesLeft = markers.right();
    // Badges go right to left, each capped at the room left and followed by 8 px; badgesLeft ends
    // 8 px left of the leftmost badge.
    const auto placeBadge = [&](const QString& text) {
        const double width = std::min<double>(tile_paint::badgeWidth(text), std::max(0.0, badgesLeft - markers.left()));
        badgesLeft -= width;
        tile_paint::badge(painter, QRectF(badgesLeft, markers.center().y() - badgeHeight / 2, width, badgeHeight), text,
                          muted, false);
        badgesLeft -= 8;
    };
    // Reduce-only takes the rightmost place; the filled badge goes to its left.
    if (texts_.reduceOnly) {
        placeBadge(context_.l10n().reduceOnly());
    }
    if (!texts_.filledBadge.isEmpty()) {
        placeBadge(texts_.filledBadge);
    }
    if (texts_.overLimit) {
        const QColor warning = sem.warning;
        painter.save();
        painter.setFont(iconFont(15));
        painter.setPen(warning);
        painter.drawText(QRectF(markers.left(), markers.center().y() - 7.5, 15, 15), Qt::AlignCenter,
                         glyphOf(Icon::warningAmber));
        painter.restore();
        // The note starts after the 15 px icon and a 6 px gap and is elided to end before the
        // badges.
        const double textLeft = markers.left() + 15 + 6;
        tile_paint::text(painter, QRectF(textLeft, markers.top(), std::max(0.0, badgesLeft - textLeft), markerHeight),
                         textFont(TextRole::labelSmall), warning, texts_.overLimitText);
    }
}

// ---- OrdersSection ---------------------------------------------------------

OrdersSection::OrdersSection(UiContext& context, QWidget* parent)
    : TileSection(context, QStringLiteral("orders"), Icon::receiptLong, kTileSpacing, parent)
{
    // retranslate, hooked through followContext, rebuilds captions, columns and tile texts.
    followContext(this, context_, [this] { retranslate(); });
}

std::vector<OrderTile*> OrdersSection::tiles() const
{
    // The column holds only tiles made by setView's factory, so they are cast back to OrderTile.
    return column_->tilesAs<OrderTile>();
}

void OrdersSection::setView(const AccountView& view)
{
    const std::vector<OpenOrder>& orders = view.openOrders();
    // The count picks the empty state or the table before the tiles are placed.
    showCount(context_.l10n().ordersTitle(), static_cast<int>(orders.size()));

    const bool showSize = hasColumn(columns_, context_.l10n().colSize());
    const bool showPrice = hasColumn(columns_, context_.l10n().colPrice());

    std::vector<std::string> keys;
    keys.reserve(orders.size());
    for (const OpenOrder& item : orders) {
        keys.push_back(item.orderId);
    }
    // Orders that left the exchange take their tiles along.
    column_->placeTiles(
        std::move(keys),
        [&] {
            // New tiles take the current columns at once; refitColumns reaches only tiles already
            // in the column.
            auto* tile = new OrderTile(context_, column_);
            tile->setObjectName(QStringLiteral("orderTile"));
            tile->setColumns(columns_, showSize, showPrice);
            return tile;
        },
        [&](QWidget* tile, std::size_t i) {
            // Returns whether the tile's height changed, which decides a re-place.
            return static_cast<OrderTile*>(tile)->setOrder(orders[i], view.orderValueOf(orders[i]), view.limits());
        });
}

void OrdersSection::refitColumns()
{
    const L& l = context_.l10n();
    // Unchanged columns mean the tiles already have them.
    if (!fitColumnsToWidth(candidateColumns(l))) {
        return;
    }
    const bool showSize = hasColumn(columns_, l.colSize());
    const bool showPrice = hasColumn(columns_, l.colPrice());
    for (OrderTile* tile : tiles()) {
        tile->setColumns(columns_, showSize, showPrice);
    }
}

void OrdersSection::retranslate()
{
    header_->setHeader(context_.l10n().ordersTitle(), count_);
    empty_->setTexts(context_.l10n().noOrders(), context_.l10n().noOrdersHint());
    // Refit after the labels change: the new captions make the columns compare different, so the
    // tiles get the new labels and flags before retranslating.
    refitColumns();
    column_->retranslateTiles([](QWidget* tile) { static_cast<OrderTile*>(tile)->retranslate(); });
}

} // namespace stelmar::ui
