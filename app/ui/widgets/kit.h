#pragma once

// A small Material 3 kit: controls painted from the UiContext's theme, so
// a theme change repaints them and no style sheet is involved.

#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"
#include "ui/theme/text_styles.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace stelmar::ui {

/// One icon glyph in a size×size box; colour given or the theme's muted.
class IconGlyph : public QWidget {
    Q_OBJECT
public:
    IconGlyph(UiContext& context, Icon icon, int size, QWidget* parent = nullptr);

    void setIcon(Icon icon);
    /// The colour as a function of the theme, so it follows theme changes.
    void setColorRole(std::function<QColor(const Theme&)> role);
    Icon icon() const { return icon_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    Icon icon_;
    int size_;
    std::function<QColor(const Theme&)> role_;
};

/// One line of text cut with an ellipsis at the available width.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(UiContext& context, TextRole role, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setWeight(int weight);
    void setColorRole(std::function<QColor(const Theme&)> role);
    void setAlignment(Qt::Alignment alignment);
    /// True when the last paint had to cut the text.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;

    UiContext& context_;
    TextRole role_;
    int weight_ = 0;
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    std::function<QColor(const Theme&)> role_color_;
};

/// The base of the kit's buttons: repaints with the theme and tracks the
/// pointer for the hover state layer.
class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    KitButton(UiContext& context, QWidget* parent);

    /// True while the focus came from the keyboard, so the focus ring shows
    /// for Tab and not after every click.
    bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }

protected:
    /// Enter (or the keypad's Enter) clicks a push button, as Space does;
    /// a checkable button leaves Enter to its surroundings.
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hovered() const { return hovered_; }

    UiContext& context_;

private:
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

/// Push buttons of the three Material emphasis levels, with an optional
/// leading icon.
class M3Button : public KitButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined, text };

    M3Button(UiContext& context, Kind kind, const QString& text = {}, QWidget* parent = nullptr);

    void setIcon(std::optional<Icon> icon);
    Kind kind() const { return kind_; }
    /// A filled button in another colour (for example `danger`): its
    /// background and the colour of its label.
    void setFillRoles(std::function<QColor(const Theme&)> background, std::function<QColor(const Theme&)> foreground);
    /// The space left and right of the content; by default 12 for a text
    /// button and 24 for the others.
    void setHorizontalPadding(int padding);
    int horizontalPadding() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    std::optional<Icon> icon_;
    std::optional<int> padding_;
    std::function<QColor(const Theme&)> fillBackground_;
    std::function<QColor(const Theme&)> fillForeground_;
};

/// A round icon-only button; its tooltip names what it does.
class IconButton : public KitButton {
    Q_OBJECT
public:
    IconButton(UiContext& context, Icon icon, const QString& tooltip, QWidget* parent = nullptr);

    void setIcon(Icon icon);
    void setColorRole(std::function<QColor(const Theme&)> role);
    /// The glyph's size (20 by default).
    void setIconSize(int size);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    int iconSize_ = 20;
    std::function<QColor(const Theme&)> role_;
};

/// The Material on/off switch (checkable), 52×32. Space turns it, as a
/// click does.
class M3Switch : public KitButton {
    Q_OBJECT
public:
    explicit M3Switch(UiContext& context, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }

    /// While a change waits for its answer the switch looks disabled and
    /// asks nothing more, yet keeps the keyboard focus: a disabled widget
    /// would hand the focus on, and the next Space would turn the next
    /// switch.
    void setWaiting(bool waiting);
    bool isWaiting() const { return waiting_; }

    /// A switch whose change goes through a service does not flip by itself:
    /// a click (or Space, or the assistive toggle) only asks through
    /// `turnRequested`, and the owner shows the state the service reached.
    void setFlipsOnClick(bool flips) { flipsOnClick_ = flips; }
    bool flipsOnClick() const { return flipsOnClick_; }

Q_SIGNALS:
    /// The user asked for `wanted` on a switch that does not flip by itself.
    void turnRequested(bool wanted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    bool flipsOnClick_ = true;
    bool waiting_ = false;
};

/// The Material checkbox (checkable), 18 px box in a 32 px target.
class M3Checkbox : public KitButton {
    Q_OBJECT
public:
    explicit M3Checkbox(UiContext& context, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A row of mutually exclusive segments; exactly one is selected. Only the
/// primary button picks a segment; with the focus, the arrow keys (and Home
/// and End) pick the neighbouring one.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    SegmentedButton(UiContext& context, QWidget* parent = nullptr);

    void setSegments(const QStringList& labels);
    void setSelected(int index);
    int selected() const { return selected_; }
    int count() const { return static_cast<int>(labels_.size()); }
    QString label(int index) const { return labels_.value(index); }
    /// Picks a segment as the user does: a different enabled choice is
    /// announced through `selectionChanged`, the same one changes nothing.
    void choose(int index);
    /// Where a segment lies, in the widget's coordinates.
    QRect segmentGeometry(int index) const { return segmentRect(index).toAlignedRect(); }
    /// Whether the selected segment carries a check mark (it does by default).
    void setShowsCheckMark(bool shows);
    /// The type scale role of the segments' text (label-large by default).
    void setTextRole(TextRole role);

    QSize sizeHint() const override;

Q_SIGNALS:
    /// The user picked another segment.
    void selectionChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF segmentRect(int index) const;
    int segmentAt(const QPointF& position) const;

    UiContext& context_;
    QStringList labels_;
    int selected_ = 0;
    // The segment the primary button went down on; a release elsewhere picks
    // nothing.
    int pressed_ = -1;
    bool keyboardFocus_ = false;
    bool checkMark_ = true;
    TextRole textRole_ = TextRole::labelLarge;
};

/// A filled text field: `panel` fill, radius 10, 1 px `border`, 1.6 px
/// primary when focused, a floating label and an optional warning outline.
class InputDecoration : public QWidget {
    Q_OBJECT
public:
    InputDecoration(UiContext& context, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    void setLabel(const QString& label);
    /// A colour that overrides the border (for a field the user must fix),
    /// drawn `width` px wide, `focusedWidth` px while the field has focus.
    void setWarning(std::optional<QColor> color, double width = 1.0, double focusedWidth = Theme::inputFocusWidth);
    /// A widget shown after the text (suffix or trailing button).
    void setTrailing(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    UiContext& context_;
    QLineEdit* edit_;
    QHBoxLayout* row_;
    QString label_;
    std::optional<QColor> warning_;
    double warningWidth_ = 1.0;
    double warningFocusedWidth_ = Theme::inputFocusWidth;
};

/// A frameless modal dialog over a dimmed barrier: optional icon, centred
/// title, content and right-aligned actions. Escape and a click on the
/// barrier dismiss it (rejected).
class MaterialDialog : public QDialog {
    Q_OBJECT
public:
    MaterialDialog(UiContext& context, QWidget* parent);
    ~MaterialDialog() override;

    void setIcon(std::optional<Icon> icon);
    void setTitle(const QString& title);
    /// The content below the title; the dialog takes ownership.
    void setContent(QWidget* content);
    /// Adds an action button at the end of the row; it closes the dialog
    /// with `result` when clicked.
    M3Button* addAction(M3Button::Kind kind, const QString& text, int result);

    /// Opens window-modal over the parent's window with the barrier.
    void openOverParent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;

private:
    UiContext& context_;
    IconGlyph* icon_;
    QLabel* title_;
    QVBoxLayout* contentBox_;
    QHBoxLayout* actions_;
    // Guarded: the barrier lives in the parent's window, which may go first.
    QPointer<QWidget> barrier_;
};

/// A round button that opens a menu: a click, Enter, Space or Down opens
/// it, and from the keyboard its first entry is active at once.
class MenuButton : public KitButton {
    Q_OBJECT
public:
    /// `open` builds and shows the menu below `caller` and answers it.
    MenuButton(UiContext& context, std::function<QMenu*(QWidget* caller)> open, QWidget* parent = nullptr);

    /// The menu opened last, while it is open.
    QMenu* openMenu() const { return menu_; }
    /// Opens the menu as a click does.
    void showMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<QMenu*(QWidget*)> open_;
    QPointer<QMenu> menu_;
};

/// A popup menu whose rows are 48 px high with an optional icon each.
class PopupMenu : public QMenu {
    Q_OBJECT
public:
    PopupMenu(UiContext& context, QWidget* parent = nullptr);

    /// Adds a row; `onChosen` runs when the user picks it.
    QAction* addRow(std::optional<Icon> icon, const QString& text, std::function<void()> onChosen,
                    std::function<QColor(const Theme&)> color = {});

private:
    UiContext& context_;
};

/// The keyboard focus ring: 2 px just inside `box` (the controls have no
/// room around them).
void paintFocusRing(QPainter& painter, const QRectF& box, double radius, const QColor& color);

/// An indeterminate circular progress indicator in the primary colour (or
/// a given role); turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(UiContext& context, int size = 18, QWidget* parent = nullptr);
    void setColorRole(std::function<QColor(const Theme&)> role);
    QSize sizeHint() const override { return {size_, size_}; }
    bool isTurning() const { return turn_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    UiContext& context_;
    int size_;
    std::function<QColor(const Theme&)> role_;
    QVariantAnimation turn_;
};

/// Lays its children out in a row when at least `breakpoint` wide,
/// otherwise in a column.
class ResponsiveBox : public QWidget {
    Q_OBJECT
public:
    ResponsiveBox(int breakpoint, int spacing, QWidget* parent = nullptr);

    void addWidget(QWidget* widget, int stretch = 0);
    bool isRow() const { return layout_->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int breakpoint_;
    QBoxLayout* layout_;
};

/// Lays its items out left to right at their preferred sizes and starts a
/// new run below when the next item does not fit, so narrow cards and long
/// labels wrap instead of widening the card. `spacing` goes between the
/// items of a run, `runSpacing` between runs.
class WrapLayout : public QLayout {
public:
    struct Options {
        int spacing = 0;
        int runSpacing = 0;
        /// Items of a run are centred vertically (else top-aligned).
        bool centreRuns = false;
        /// No item is placed wider than the layout.
        bool clampToWidth = false;
        /// Runs start at the right in right-to-left layouts.
        bool mirrorRightToLeft = false;
    };

    explicit WrapLayout(Options options, QWidget* parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    /// Everything on one run.
    QSize sizeHint() const override;
    /// One item per run.
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool place) const;

    Options options_;
    QList<QLayoutItem*> items_;
};

} // namespace stelmar::ui
