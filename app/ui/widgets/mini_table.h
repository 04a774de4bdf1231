#pragma once

// The pieces of the small tables in the account card (positions, orders):
// right-hand figure columns that give way when the table is narrow, their
// caption row, one figure cell, the column that stacks the tiles and the
// section frame around them.
//
// The tiles of a busy account number in the hundreds and a new account view
// arrives every few seconds, so a tile is one widget that paints its cells
// itself (with the same painting as NumericCell and MiniBadge) instead of a
// tree of child widgets.

#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"
#include "ui/theme/text_styles.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace stelmar::ui {

/// A right-hand figure column: its caption, its width and how readily it
/// is dropped in a narrow table (the highest priority goes first, 0 or less
/// never goes).
struct MiniColumn {
    QString label;
    double width = 0;
    int priority = 0;

    friend bool operator==(const MiniColumn&, const MiniColumn&) = default;
};

/// The columns that fit beside a leading column of at least 150 px in
/// `availableWidth`: the columns of highest priority (the leftmost of a
/// tie) are dropped one by one until the rest fit, or until only columns
/// of priority 0 or less (or a single column) remain. Keeps the order.
std::vector<MiniColumn> fitColumns(const std::vector<MiniColumn>& columns, double availableWidth);

/// Colour roles of table texts, resolved against the theme at paint time so
/// a theme change needs no recomputation.
enum class CellTone { plain, success, danger, warning, muted };

/// The colour of a tone in the context's theme; `plain` is the on-surface
/// text colour.
QColor toneColor(const Theme& theme, CellTone tone);
inline QColor toneColor(const UiContext& context, CellTone tone) { return toneColor(context.theme(), tone); }

/// The caption row of a mini table: the leading caption, then one caption
/// per column, right-aligned in the column's width.
class MiniTableHeader : public QWidget {
    Q_OBJECT
public:
    MiniTableHeader(UiContext& context, QWidget* parent = nullptr);

    void setColumns(const QString& leading, const std::vector<MiniColumn>& columns);
    const QString& leading() const { return leading_; }
    const std::vector<MiniColumn>& columns() const { return columns_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    QString leading_;
    std::vector<MiniColumn> columns_;
};

/// One right-aligned figure in a box of a column's width.
class NumericCell : public QWidget {
    Q_OBJECT
public:
    NumericCell(UiContext& context, QWidget* parent = nullptr);

    void setCell(double width, const QString& text, std::optional<CellTone> color = std::nullopt,
                 bool emphasis = false);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;

    /// The cell's font: title-small with emphasis, body-medium without, both
    /// 600.
    static QFont font(bool emphasis);
    /// Paints a cell into `box` (what the tiles use for their cells).
    static void paint(QPainter& painter, const QRectF& box, const QString& text, const QColor& color,
                      bool emphasis);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    double width_ = 0;
    QString text_;
    std::optional<CellTone> tone_;
    bool emphasis_ = false;
};

namespace tile_paint {

// Painting shared by the position and order tiles, matching the widgets of
// the same look (BlockPanel, MiniBadge, UsageBar).

/// A tile's panel: `panel` fill, radius 12, 1 px border inside the edge.
void panel(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& border);
/// A badge's natural width for `text`.
int badgeWidth(const QString& text);
/// The badge's height.
int badgeHeight();
/// A badge: tinted fill and no visible border when filled, a border at 0.6
/// otherwise; the text cut with an ellipsis when the box is narrower.
void badge(QPainter& painter, const QRectF& box, const QString& text, const QColor& color, bool filled);
/// One line of text cut with an ellipsis.
void text(QPainter& painter, const QRectF& box, const QFont& font, const QColor& color, const QString& text,
          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

} // namespace tile_paint

/// Lines the tiles of the last list up with the keys of a new list: a key
/// still present keeps its tile, a new key gets none (nullptr). Tiles whose
/// key is gone are added to `unused`. Costs one pass without allocation
/// when the list kept its order; a hash lookup per item otherwise.
std::vector<QWidget*> matchTiles(const std::vector<QWidget*>& tiles, const std::vector<std::string>& keys,
                                 const std::vector<std::string_view>& newKeys, std::vector<QWidget*>& unused);

/// Stacks the tiles of a section one below the other with a fixed gap, each
/// as wide as the column and as high as its sizeHint. Positions only what
/// moved, so a new view that changes figures costs no layout pass.
class TileColumn : public QWidget {
    Q_OBJECT
public:
    explicit TileColumn(int spacing, QWidget* parent = nullptr);

    /// The tiles in display order; tiles already in the column stay where
    /// they are in the widget tree. Tiles left out are not deleted here.
    void setTiles(std::vector<QWidget*> tiles);
    const std::vector<QWidget*>& tiles() const { return tiles_; }
    /// The tiles as the type the section put in.
    template<typename Tile>
    std::vector<Tile*> tilesAs() const
    {
        std::vector<Tile*> out;
        out.reserve(tiles_.size());
        for (QWidget* tile : tiles_) {
            out.push_back(static_cast<Tile*>(tile));
        }
        return out;
    }
    /// Re-places every tile (after a tile's height changed).
    void relayout();

    /// Shows one tile per key, in the keys' order: a key that had a tile
    /// keeps it, a new key gets one from `make`. `fill` brings the tile at
    /// each index up to date and says whether its height changed. Tiles
    /// whose key is gone are deleted.
    void placeTiles(std::vector<std::string> keys, const std::function<QWidget*()>& make,
                    const std::function<bool(QWidget* tile, std::size_t index)>& fill);
    /// Lets each tile retranslate itself and re-places the tiles when that
    /// changed a tile's height.
    void retranslateTiles(const std::function<void(QWidget* tile)>& retranslate);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int spacing_;
    int contentHeight_ = 0;
    std::vector<QWidget*> tiles_;
    std::vector<std::string> keys_;  // of the tiles placed by key, in order
};

class EmptyState;
class SectionHeader;

/// The frame of a section of tiles (positions, orders): a header with their
/// number, an empty state while there are none, otherwise the column
/// captions and the tiles. `name` prefixes the object names of the parts
/// ("<name>Section", "<name>Header", "<name>Empty", "<name>TableHeader",
/// "<name>Tiles").
class TileSection : public QWidget {
    Q_OBJECT
public:
    const std::vector<MiniColumn>& columns() const { return columns_; }

protected:
    TileSection(UiContext& context, const QString& name, Icon emptyIcon, int tileSpacing, QWidget* parent);

    /// Shows the number in the header, and the tiles or the empty state.
    void showCount(const QString& title, int count);
    /// Keeps the candidate columns that fit the width and captions them;
    /// true when the kept columns changed (the tiles then need them).
    bool fitColumnsToWidth(const std::vector<MiniColumn>& candidates);
    /// Refits the columns to a new width.
    virtual void refitColumns() = 0;

    void resizeEvent(QResizeEvent* event) override;

    UiContext& context_;
    SectionHeader* header_;
    EmptyState* empty_;
    MiniTableHeader* tableHeader_;
    TileColumn* column_;
    std::vector<MiniColumn> columns_;
    int count_ = 0;
};

} // namespace stelmar::ui
