/*
 * Supplies Qt accessibility interfaces for the kit's painted controls, plus helpers that keep
 * assistive technology informed. A factory installed once returns KitButtonAccessible for kit
 * buttons and SegmentedAccessible for segmented controls. SegmentedAccessible creates one
 * SegmentAccessible per painted segment on demand, registers it with Qt and keeps its id, so later
 * queries get the same interface back. Actions on buttons go through click() and actions on
 * segments through the control's choose(). The setter helpers skip unchanged values, and
 * announceSegmentChecked sends checked-state and focus events for segment children.
 */
#include "ui/widgets/accessibility.h"

#include "ui/widgets/kit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <map>

namespace stelmar::ui {

namespace {

// Every kit button: a push button, a switch or checkbox (checkable), or a
// menu button. Its actions click it, so they run exactly what a click runs
// (Qt's own toggle only flips the checked flag, which our switches do not
// listen to).
class KitButtonAccessible : public QAccessibleWidget {
public:
    explicit KitButtonAccessible(KitButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    // A menu button is checked for first, so it reports ButtonMenu even when it is checkable.
    QAccessible::Role role() const override
    {
        if (isMenuButton()) {
            return QAccessible::ButtonMenu;
        }
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text kind) const override
    {
        // Only the Name is replaced: an explicit accessible name wins, and the button's visible
        // text is the fallback. Every other text kind comes from the base.
        if (kind == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        state.pressed = button()->isDown();
        state.hasPopup = isMenuButton();
        // Only M3Switch instances report busy; every other button keeps the base state's flag.
        if (const auto* turn = qobject_cast<const M3Switch*>(widget())) {
            // Waiting for a service's answer: it takes no change meanwhile.
            state.busy = turn->isWaiting();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (isMenuButton()) {
            // The kit's action names come before the base class's names.
            names << showMenuAction() << pressAction();
        } else if (button()->isCheckable()) {
            names << toggleAction() << pressAction();
        } else {
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        // All three names run the same click, so toggling a switch this way emits clicked just as
        // a pointer does. Any other name goes to the base.
        if (name == pressAction() || name == toggleAction() || name == showMenuAction()) {
            // click() does nothing on a disabled button.
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // The static_cast holds because the factory builds this interface only for KitButton objects.
    KitButton* button() const { return static_cast<KitButton*>(widget()); }
    bool isMenuButton() const { return qobject_cast<const MenuButton*>(widget()) != nullptr; }
};

// One segment of a segmented control. Segments are painted, not widgets,
// so each is an interface of its own without an object.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // owner_ is a QPointer that becomes null when the control is deleted. Every method checks it
    // and returns empty or invalid results from then on.
    SegmentAccessible(SegmentedButton* owner, int index) : owner_(owner), index_(index) {}

    // A segment whose index is no longer below the control's count is invalid. For example, index
    // 3 is invalid once the control has only three segments.
    bool isValid() const override { return owner_ && index_ < owner_->count(); }
    // No QObject stands behind a painted segment.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return owner_ && owner_->window() ? owner_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && owner_ ? owner_->label(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!owner_) {
            return {};
        }
        // segmentGeometry is in the control's coordinates. Only the top-left corner is mapped to
        // global; the size is kept.
        const QRect local = owner_->segmentGeometry(index_);
        return QRect(owner_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::RadioButton; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!owner_) {
            state.invalid = true;
            return state;
        }
        const bool selected = owner_->selected() == index_;
        state.checkable = true;
        state.checked = selected;
        state.disabled = !owner_->isEnabled();
        state.focusable = owner_->focusPolicy() != Qt::NoFocus;
        // Only the selected segment counts as focused, and only while the control itself has
        // focus.
        state.focused = selected && owner_->hasFocus();
        state.invisible = !owner_->isVisible();
        state.offscreen = !owner_->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is exposed; any other interface type yields null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && owner_) {
            // Pressing hands the index to the control's choose; a deleted control ignores it.
            owner_->choose(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SegmentedButton> owner_;
    int index_;
};

// A segmented control: a group of radio buttons, named after its row.
class SegmentedAccessible : public QAccessibleWidget {
public:
    explicit SegmentedAccessible(SegmentedButton* segmented) : QAccessibleWidget(segmented, QAccessible::Grouping) {}

    // This object registered the child interfaces with Qt, so it deletes them by id when the
    // control's interface goes away.
    ~SegmentedAccessible() override
    {
        for (const auto& [index, id] : ids_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return segmented()->count(); }

    // Children are built on first request and cached by index; the map is mutable because child()
    // is const. A negative or too-large index yields null.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        if (const auto known = ids_.find(index); known != ids_.end()) {
            return QAccessible::accessibleInterface(known->second);
        }
        auto* segment = new SegmentAccessible(segmented(), index);
        ids_[index] = QAccessible::registerAccessibleInterface(segment);
        return segment;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // An interface not in the map, including one never created through child(), gives −1.
        for (const auto& [index, id] : ids_) {
            if (QAccessible::accessibleInterface(id) == child) {
                return index;
            }
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The global point is mapped into the control, then tested against each segment's
        // rectangle; the first hit wins.
        const QPoint local = segmented()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (segmented()->segmentGeometry(i).contains(local)) {
                return child(i);
            }
        }
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        // The focused child is the selected segment, created through child() if needed. A
        // selection outside the range yields null through child's range check.
        return segmented()->hasFocus() ? child(segmented()->selected()) : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            // The value read out is the selected segment's label.
            return segmented()->label(segmented()->selected());
        }
        return QAccessibleWidget::text(kind);
    }

private:
    SegmentedButton* segmented() const { return static_cast<SegmentedButton*>(widget()); }

    mutable std::map<int, QAccessible::Id> ids_;
};

// Qt asks the factories with the object's class name and then with each base class's name.
// Subclasses of the two kit classes therefore match here under the base name.
QAccessibleInterface* kitFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(KitButton::staticMetaObject.className())) {
        if (auto* button = qobject_cast<KitButton*>(object)) {
            return new KitButtonAccessible(button);
        }
    }
    if (className == QLatin1String(SegmentedButton::staticMetaObject.className())) {
        if (auto* segmented = qobject_cast<SegmentedButton*>(object)) {
            return new SegmentedAccessible(segmented);
        }
    }
    return nullptr;
}

} // namespace

void installKitAccessibility()
{
    // The lambda initialises a static, so the factory is installed once per process even when many
    // controls call this.
    static const bool installed = [] {
        QAccessible::installFactory(&kitFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setAccessibleNameOf(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

void setAccessibleDescriptionOf(QWidget* widget, const QString& description)
{
    if (widget->accessibleDescription() != description) {
        widget->setAccessibleDescription(description);
    }
}

void announceSegmentChecked(QWidget* segmented, int previous, int current)
{
    // Nothing is built while no assistive technology is listening.
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    changed.checked = true;
    // One event per segment child: the previous segment lost its checked state and the current one
    // gained it. The state flag only names which state changed.
    for (const int index : {previous, current}) {
        QAccessibleStateChangeEvent event(segmented, changed);
        event.setChild(index);
        QAccessible::updateAccessibility(&event);
    }
    if (segmented->hasFocus()) {
        // The arrows moved the choice, and with it the focused segment.
        QAccessibleEvent focus(segmented, QAccessible::Focus);
        focus.setChild(current);
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace stelmar::ui
