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

/// What one position tile shows, worked out from the position, its value
/// and the position limit.
struct PositionTileTexts {
    QString symbol;
    bool isLong = true;
    QString badge;  // "Long 10x"
    QString size;
    QString value;
    QString pnl;
    CellTone pnlTone = CellTone::plain;
    std::optional<double> usage;  // share of the position limit; none without a limit
    QString usageText;            // "45.6% of limit 1 000.00 USDT"
    CellTone usageTone = CellTone::muted;
    bool nearLimit = false;  // 90 % of the limit or more: red border

    friend bool operator==(const PositionTileTexts&, const PositionTileTexts&) = default;
};

/// One open position: side, symbol and leverage, its figures, and the bar
/// of the position limit it uses. Paints itself; see mini_table.h.
class PositionTile : public QWidget {
    Q_OBJECT
public:
    PositionTile(UiContext& context, QWidget* parent = nullptr);

    /// Shows the position; recomputes only when something it shows changed.
    /// Returns true when the tile's height changed.
    bool setPosition(const Position& position, const Decimal& value, const std::optional<Decimal>& limit);
    /// The kept columns; the size cell shows only when all three are kept.
    void setColumns(const std::vector<MiniColumn>& columns);
    /// Re-reads the texts of the catalog.
    void retranslate();

    const PositionTileTexts& texts() const { return texts_; }
    bool showsSize() const { return showSize_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void recompute();

    struct Inputs {
        Position position;
        Decimal value;
        std::optional<Decimal> limit;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    UiContext& context_;
    std::optional<Inputs> inputs_;
    PositionTileTexts texts_;
    std::vector<MiniColumn> columns_;
    bool showSize_ = true;
};

/// The account's open positions: a header with their number, the column
/// captions and one tile per position in the view's order; an empty state
/// when there are none. A new view updates the tiles in place: a position
/// keeps its tile (by symbol and leg index) for as long as it stays open.
class PositionsSection : public TileSection {
    Q_OBJECT
public:
    PositionsSection(UiContext& context, QWidget* parent = nullptr);

    void setView(const AccountView& view);

    /// The tiles in display order.
    std::vector<PositionTile*> tiles() const;

private:
    void refitColumns() override;
    void retranslate();
};

} // namespace stelmar::ui
