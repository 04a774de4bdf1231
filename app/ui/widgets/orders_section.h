#pragma once

#include "runtime/account_view.h"
#include "ui/state/ui_context.h"
#include "ui/widgets/mini_table.h"

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stelmar::ui {

/// The text of an order's price cell: its limit price, else "≈" and its
/// trigger price, else the catalog's "market". A price that two decimals
/// would change (below 0.01, or with more places) is written in full with
/// grouped thousands; the others in the money format.
QString orderPriceLabel(const L& l, const OpenOrder& order);

/// Whether an order breaks the entry limit: not reduce-only, the limits
/// switched on with an entry limit above zero, and a positive value above it.
bool isOrderOverEntryLimit(const OpenOrder& order, const Decimal& value, const RiskLimits& limits);

/// What one order tile shows.
struct OrderTileTexts {
    QString symbol;
    bool isBuy = true;
    QString badge;  // "Long" / "Short"
    QString size;
    QString price;
    QString value;  // "—" without a positive value
    bool overLimit = false;
    QString overLimitText;  // "Over the entry limit · of 1 000.00 USDT"
    QString filledBadge;    // empty when nothing is filled
    bool reduceOnly = false;

    bool hasMarkers() const { return overLimit || !filledBadge.isEmpty() || reduceOnly; }
    friend bool operator==(const OrderTileTexts&, const OrderTileTexts&) = default;
};

/// One active order: symbol and side, its figures, and a line of markers
/// when it is reduce-only, partly filled or over the entry limit. Paints
/// itself; see mini_table.h.
class OrderTile : public QWidget {
    Q_OBJECT
public:
    OrderTile(UiContext& context, QWidget* parent = nullptr);

    /// Shows the order; recomputes only when something it shows changed.
    /// Returns true when the tile's height changed.
    bool setOrder(const OpenOrder& order, const Decimal& value, const RiskLimits& limits);
    /// The kept columns: the size and price cells show when their columns
    /// are kept.
    void setColumns(const std::vector<MiniColumn>& columns, bool showSize, bool showPrice);
    void retranslate();

    const OrderTileTexts& texts() const { return texts_; }
    bool showsSize() const { return showSize_; }
    bool showsPrice() const { return showPrice_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void recompute();

    struct Inputs {
        OpenOrder order;
        Decimal value;
        bool enabled = false;
        std::optional<Decimal> entryLimit;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    UiContext& context_;
    std::optional<Inputs> inputs_;
    OrderTileTexts texts_;
    std::vector<MiniColumn> columns_;
    bool showSize_ = true;
    bool showPrice_ = true;
};

/// The account's active orders: a header with their number, the column
/// captions and one tile per order in the view's order; an empty state when
/// there are none. A new view updates the tiles in place: an order keeps its
/// tile (by order id) for as long as it stays active.
class OrdersSection : public TileSection {
    Q_OBJECT
public:
    OrdersSection(UiContext& context, QWidget* parent = nullptr);

    void setView(const AccountView& view);

    std::vector<OrderTile*> tiles() const;

private:
    void refitColumns() override;
    void retranslate();
};

} // namespace stelmar::ui
