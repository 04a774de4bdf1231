#pragma once

// The left column of the workspace: the add button and every account in
// its stored order, selectable, with a rename/remove menu, reorderable by
// dragging. Holds no state of its own beyond what is on screen: selection,
// renaming, removal and a new order go to the workspace through callbacks.

#include "runtime/account_view.h"
#include "ui/state/ui_context.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/shared_widgets.h"

#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::ui {

/// The letters a compact row shows for a label: the first letters of the
/// first two words, upper-cased; or of a single word its first letter
/// upper-cased and its second lower-cased; "?" for a blank label. Letters
/// are whole characters, so an emoji is never cut in half.
QString accountInitials(const QString& label);

/// The tooltip of a compact row: the label and every known money figure,
/// one per line.
QString compactAccountTooltip(const L& l, const AccountView& view);

/// Opens the account menu (rename, remove). With a global position the
/// menu opens there; without, below `caller`. A dismissed menu does
/// nothing. Returns the menu, which deletes itself once closed.
QMenu* showAccountMenu(UiContext& context, QWidget* caller, std::optional<QPoint> globalPosition,
                       std::function<void()> onRename, std::function<void()> onRemove);

/// The round "more" button of a row; opens the account menu below itself.
class AccountMenuButton : public MenuButton {
    Q_OBJECT
public:
    AccountMenuButton(UiContext& context, std::function<void()> onRename, std::function<void()> onRemove,
                      QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }
    /// Every row has one: its name says whose menu it is.
    void setAccountLabel(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rename();

    QString accountLabel_;
};

/// One money figure of a wide row: a small muted label over a bold value.
class SidebarMetric : public QWidget {
    Q_OBJECT
public:
    SidebarMetric(UiContext& context, QWidget* parent = nullptr);
    void setMetric(const QString& label, const QString& value, std::function<QColor(const Theme&)> color);
    QString value() const { return value_->text(); }
    QColor valueColor() const { return color_ ? color_(context_.theme()) : QColor(); }

private:
    UiContext& context_;
    std::function<QColor(const Theme&)> color_;
    ElidedLabel* label_;
    ElidedLabel* value_;
};

/// Equity, today's PnL and floating PnL of an account, each only when known.
class AccountMetrics : public QWidget {
    Q_OBJECT
public:
    AccountMetrics(UiContext& context, QWidget* parent = nullptr);
    void setView(const AccountView& view);
    /// Whether the account has any figure to show.
    static bool hasAny(const AccountView& view);

private:
    void render();

    UiContext& context_;
    std::optional<AccountView> view_;
    SidebarMetric* equity_;
    SidebarMetric* todayPnl_;
    SidebarMetric* floatingPnl_;
};

class AccountsSidebar;
class AccountRow;

/// The column of account rows: one stop in the Tab order, walked with the
/// arrows, Home and End; the selected row is the account shown. Told to
/// assistive technology as a list of selectable items.
class AccountList : public QWidget {
    Q_OBJECT
public:
    explicit AccountList(QWidget* parent = nullptr);

    /// A navigation key; answers whether it was one of the list's.
    std::function<bool(int key)> onKey;
    /// The keyboard focus came or went (`keyboard`: it came from the keyboard).
    std::function<void(bool focused, bool keyboard)> onFocus;
    /// The menu key (or Shift+F10) on the list.
    std::function<void()> onMenu;
    /// The selected row, if any.
    std::function<AccountRow*()> current;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

/// One account in the sidebar, wide or compact. Updated in place from each
/// new view of its account.
class AccountRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onTap;
        std::function<void()> onRename;
        std::function<void()> onRemove;
    };

    AccountRow(UiContext& context, const AccountView& view, Actions actions, QWidget* parent = nullptr);

    const std::string& accountId() const { return view_.id(); }
    void setView(const AccountView& view);
    void setSelected(bool selected);
    void setCompact(bool compact);
    bool isSelected() const { return selected_; }
    /// How much of the selection tint shows (0 to 1); follows a change of
    /// the selection over 200 ms.
    double selectionTint() const { return selection_; }
    bool isCompact() const { return compact_; }
    /// The initials shown in the compact form.
    QString initials() const;
    /// Runs the row's tap action (selects its account).
    void activate();
    /// Opens the row's menu below it, as its menu button does.
    void openMenu();
    /// Whether the row draws the keyboard focus ring (its list has the
    /// keyboard focus and this row is the selected one).
    void setFocusRing(bool shown);
    bool showsFocusRing() const { return focusRing_; }
    /// Called when a press has moved far enough to become a drag.
    std::function<void(AccountRow* row, QPoint pressInRow)> onDragStart;
    std::function<void(QPoint globalPosition)> onDragMove;
    std::function<void()> onDragEnd;

    /// How far (strictly more than, in logical pixels) a mouse must move
    /// with the button down before a press becomes a drag.
    static constexpr double kDragThreshold = 10.0;
    /// The same for a touch or pen (Qt gives no per-device slop).
    static constexpr double kTouchDragThreshold = 18.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void render();
    void applyMode();

    UiContext& context_;
    AccountView view_;
    Actions actions_;
    bool selected_ = false;
    bool compact_ = false;
    bool hovered_ = false;
    bool focusRing_ = false;
    // 0 unselected … 1 selected; animates the tint over 200 ms.
    double selection_ = 0;
    QVariantAnimation selectionAnimation_;

    std::optional<QPoint> pressAt_;
    bool dragging_ = false;

    QWidget* wide_;
    ProtectionDot* wideDot_;
    ElidedLabel* label_;
    AccountModeBadge* wideBadge_;
    AccountMenuButton* wideMenu_;
    AccountMetrics* metrics_;

    QWidget* compactBox_;
    ProtectionDot* compactDot_;
    QLabel* initials_;
    AccountModeBadge* compactBadge_;
    AccountMenuButton* compactMenu_;
};

/// The sidebar: add button, divider and the reorderable list of rows. Rows
/// are kept by account id and updated in place, so a moving account keeps
/// its row (and a row under the pointer keeps its state).
class AccountsSidebar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const AccountView&)> onSelect;
        std::function<void()> onAdd;
        std::function<void(const AccountView&)> onRename;
        std::function<void(const AccountView&)> onRemove;
        std::function<void(std::vector<std::string> ids)> onReorder;
    };

    static constexpr int kCompactWidth = 64;
    static constexpr int kWideWidth = 320;

    AccountsSidebar(UiContext& context, Actions actions, QWidget* parent = nullptr);

    void setAccounts(const std::vector<AccountView>& accounts, const std::optional<std::string>& selectedId);
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }

    /// The row of an account, or null.
    AccountRow* rowOf(const std::string& id) const;
    /// The rows in the order shown.
    std::vector<AccountRow*> rows() const;
    bool isDragging() const { return dragged_ != nullptr; }
    /// How far the carried row has lifted (0 to 1 over 200 ms); 0 when no
    /// row is carried.
    double dragLift() const;

    /// The list of rows (the keyboard's stop in the sidebar).
    AccountList* list() const { return list_; }

    /// Moves the account at `oldIndex` to `newIndex` (the index after the
    /// dragged row was taken out) and reports the new order; the same
    /// index reports nothing.
    void handleReorder(int oldIndex, int newIndex);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncRows();
    void beginDrag(AccountRow* row, QPoint pressInRow);
    void moveDrag(QPoint globalPosition);
    void endDrag();
    // Ends a drag without reporting a move (its row is going away).
    void cancelDrag();
    void placeGhost(QPoint globalPosition);
    bool walk(int key);
    AccountRow* selectedRow() const;
    void showKeyboardFocus();

    UiContext& context_;
    Actions actions_;
    bool compact_ = false;
    std::vector<AccountView> accounts_;
    std::optional<std::string> selectedId_;
    std::map<std::string, AccountRow*> rowsById_;

    QWidget* addBox_;
    M3Button* addWide_;
    KitButton* addCompact_;
    QScrollArea* scroll_;
    AccountList* list_;
    bool listKeyboardFocus_ = false;
    QVBoxLayout* listBox_;

    // The drag in progress.
    QPointer<AccountRow> dragged_;
    QPoint dragGrabOffset_;
    QWidget* ghost_ = nullptr;
    QVariantAnimation liftAnimation_;
};

} // namespace stelmar::ui
