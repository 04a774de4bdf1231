/*
 * Builds the foldable panel where an exchange API key and secret are typed, saved, tested, cleared
 * and marked as demo or live. Outside state comes in through setInputs, and refresh redraws every
 * control from the section's fields. The test and clear buttons start one detached coroutine at a
 * time through run. While it runs, busy_ disables the controls. A save that succeeds arms
 * awaitingConnected_, so the form folds and empties once the connection comes up. FoldHeader,
 * FoldBody and Chevron together animate the fold, and SecretGuard keeps the secret field's text
 * off the clipboard.
 */
#include "ui/widgets/api_keys_section.h"
#include "ui/widgets/accessibility.h"

#include "runtime/detached_task.h"
#include "ui/widgets/events_section.h"
#include "ui/widgets/shared_widgets.h"
#include "ui/widgets/text_block.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace stelmar::ui {

namespace {

// Twelve bullets: stored keys are signalled without being shown.
const QString kStoredHint = QString(12, QChar(0x2022));

// Field labels are plain QLabels, so retranslate sets their font and text colour here through the
// palette's WindowText role.
void styleLabel(QLabel* label, const QFont& font, const QColor& color)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Takes the platform's fixed-width font and asks for a monospace match as a fallback hint, at a
// fixed 13 px.
QFont fieldFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    return font;
}

// A real widget rather than layout spacing, so a gap can be hidden along with what it separates,
// as errorGap_ is with the error note.
QWidget* gap(int height, QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setFixedHeight(height);
    return spacer;
}

// Compares the sequence's portable text against every binding the platform has for Copy and for
// Cut, so alternatives such as Ctrl+Insert are caught too. An empty sequence never counts as one.
bool isCopyOrCut(const QKeySequence& sequence)
{
    const QString text = sequence.toString(QKeySequence::PortableText);
    if (text.isEmpty()) {
        return false;
    }
    for (const auto key : {QKeySequence::Copy, QKeySequence::Cut}) {
        for (const QKeySequence& binding : QKeySequence::keyBindings(key)) {
            if (binding.toString(QKeySequence::PortableText) == text) {
                return true;
            }
        }
    }
    return false;
}

// Holds the form and shows the top `progress` share of its height (0 is
// folded, 1 the whole form), so the form can unfold and fold smoothly.
class FoldBody : public QWidget {
public:
    // Height-for-width sizing makes the parent layout ask heightForWidth, which scales the form's
    // wrapped height by progress_. The form is reparented into the body.
    FoldBody(QWidget* form, QWidget* parent) : QWidget(parent), form_(form)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        form_->setParent(this);
    }

    double progress() const { return progress_; }
    void setProgress(double progress)
    {
        // Values outside 0 to 1 are clamped. updateGeometry makes the parent layout query the new
        // height on every animation frame.
        progress_ = std::clamp(progress, 0.0, 1.0);
        place();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int full = formHeight(width);
        // Example: a form 200 px high at progress 0.5 gives a body 100 px high. At 1 or above the
        // full height is returned unrounded.
        return progress_ >= 1.0 ? full : static_cast<int>(std::lround(progress_ * full));
    }
    QSize sizeHint() const override
    {
        // Before the first layout the width is still 0, so the form's own preferred width stands
        // in.
        const int width = this->width() > 0 ? this->width() : form_->sizeHint().width();
        return {form_->sizeHint().width(), heightForWidth(width)};
    }
    // A zero minimum height lets the body shrink to nothing while folded.
    QSize minimumSizeHint() const override { return {form_->minimumSizeHint().width(), 0}; }

protected:
    bool event(QEvent* event) override
    {
        // The form asks for another height (an error note came or went).
        if (event->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
        }
        return QWidget::event(event);
    }
    // A new width can change the form's wrapped height, so the form is placed again.
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    int formHeight(int width) const
    {
        // Uses height-for-width when the form's layout offers it, because wrapping text such as
        // the security note grows taller as it narrows.
        return form_->hasHeightForWidth() ? form_->heightForWidth(width) : form_->sizeHint().height();
    }
    void place()
    {
        // The form keeps its full height and is cut at the body's bottom.
        const QRect place(0, 0, width(), formHeight(width()));
        // setGeometry is called only when the rectangle actually changed.
        if (form_->geometry() != place) {
            form_->setGeometry(place);
        }
    }

    QWidget* form_;
    double progress_ = 1.0;
};

// Declared ahead so FoldHeader's constructor can install the factory defined after the accessible
// class.
void installFoldHeaderAccessibility();

// The header: a tappable row that folds and unfolds the form.
class FoldHeader : public QWidget {
    Q_OBJECT
public:
    // The section owns the expanded state. The header only reads it through `expanded` and asks
    // for a change through `onToggle`.
    FoldHeader(UiContext& context, std::function<void()> onToggle, std::function<bool()> expanded, QWidget* parent)
        : QWidget(parent), context_(context), onToggle_(std::move(onToggle)), expanded_(std::move(expanded))
    {
        // Registers the accessibility factory; the static inside that function makes repeat calls
        // do nothing.
        installFoldHeaderAccessibility();
        // StrongFocus lets the header take focus by both Tab and click.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // WA_Hover makes Qt send enter and leave events, and those repaint the hover tint.
        setAttribute(Qt::WA_Hover);
    }

    // Reports false when no state callback was given.
    bool isExpanded() const { return expanded_ && expanded_(); }
    // Keys and assistive actions toggle through this same call that a click uses.
    void toggle() { runGuarded("api keys header", onToggle_); }

    /// Tells assistive technology that the form opened or closed.
    void announceExpanded()
    {
        // Both flags are marked as changed because one turns on while the other turns off.
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The panel's rounded corners: the header sits at its top, and at
        // its bottom too while the form is folded.
        const bool folded = parentWidget() && height() >= parentWidget()->height() - 2;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 11, 11);
        // When unfolded, adding the lower half as a plain rectangle squares off the bottom
        // corners, so the tint meets the form below.
        if (!folded) {
            QPainterPath lower;
            lower.addRect(QRectF(0, height() / 2.0, width(), height() / 2.0));
            shape = shape.united(lower);
        }
        const QColor ink = context_.scheme().onSurface;
        // The state layer is onSurface at 10% while pressed and 8% while hovered.
        if (pressed_) {
            painter.fillPath(shape, withOpacity(ink, 0.10));
        } else if (underMouse()) {
            painter.fillPath(shape, withOpacity(ink, 0.08));
        }
        // The ring shows only when focus arrived by Tab or Backtab, not by a click.
        if (hasFocus() && keyboardFocus_) {
            painter.setPen(QPen(context_.scheme().primary, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape.translated(0, 0));
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // A mouse or programmatic focus leaves keyboardFocus_ false, so no ring is drawn.
        keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        keyboardFocus_ = false;
        QWidget::focusOutEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button arms a press. The tint repaints immediately.
        if (event->button() == Qt::LeftButton) {
            pressed_ = true;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Toggles only for a left press that began here and was released inside the header;
        // dragging off before release cancels it.
        const bool was = pressed_;
        pressed_ = false;
        update();
        if (was && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            runGuarded("api keys header", onToggle_);
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Space, Return and Enter toggle. Other keys reach the base class, so Tab still moves
        // focus on.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            toggle();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        // underMouse is read while painting, so leaving must repaint to drop the hover tint.
        update();
        QWidget::leaveEvent(event);
    }
    void enterEvent(QEnterEvent* event) override
    {
        // Entering repaints so the hover tint appears.
        update();
        QWidget::enterEvent(event);
    }

private:
    UiContext& context_;
    std::function<void()> onToggle_;
    std::function<bool()> expanded_;
    bool pressed_ = false;
    bool keyboardFocus_ = false;
};

// The header as assistive technology sees it: a button that expands or
// collapses the form, saying which it is.
class FoldHeaderAccessible : public QAccessibleWidget {
public:
    // The header is exposed in the Button role, whatever its painted look.
    explicit FoldHeaderAccessible(FoldHeader* header) : QAccessibleWidget(header, QAccessible::Button) {}

    // Expandable is always set. Expanded and collapsed follow the section's current state.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = header()->isExpanded();
        state.collapsed = !header()->isExpanded();
        return state;
    }

    // The first action listed is the one that applies now (collapse when open, expand when
    // closed), followed by press and then the base actions.
    QStringList actionNames() const override
    {
        return QStringList{header()->isExpanded() ? collapseAction() : expandAction(), pressAction()} +
               QAccessibleWidget::actionNames();
    }

    // Press always toggles. Expand acts only when folded and collapse only when unfolded. Anything
    // else, including expand on an open form, goes to the base class.
    void doAction(const QString& name) override
    {
        const bool expanded = header()->isExpanded();
        if (name == pressAction() || (name == expandAction() && !expanded) || (name == collapseAction() && expanded)) {
            header()->toggle();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    static QString expandAction() { return QStringLiteral("expand"); }
    static QString collapseAction() { return QStringLiteral("collapse"); }

private:
    FoldHeader* header() const { return static_cast<FoldHeader*>(widget()); }
};

// Returns null for any other class, so Qt's other factories and default interfaces handle them.
QAccessibleInterface* foldHeaderFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(FoldHeader::staticMetaObject.className())) {
        if (auto* header = qobject_cast<FoldHeader*>(object)) {
            return new FoldHeaderAccessible(header);
        }
    }
    return nullptr;
}

void installFoldHeaderAccessibility()
{
    // A function-local static runs the install once per process however many headers are built.
    // Its initialisation is thread-safe under C++11.
    static const bool installed = [] {
        QAccessible::installFactory(&foldHeaderFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The chevron glyph, turned by `turn` half turns about its centre.
class Chevron : public QWidget {
public:
    // Transparent to the mouse, so clicks on the glyph land on the header behind it.
    Chevron(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
    {
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // 0 shows the expand-more glyph as drawn and 1 turns it upside down; for example, 0.5 rotates
    // it 90 degrees.
    void setTurn(double turn)
    {
        turn_ = turn;
        update();
    }
    double turn() const { return turn_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Translating to the centre, rotating and translating back turns the glyph about its
        // middle instead of its top-left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(180.0 * turn_);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.setFont(iconFont(20));
        painter.setPen(context_.semantics().muted);
        painter.drawText(rect(), Qt::AlignCenter, glyphOf(Icon::expandMore));
    }

private:
    UiContext& context_;
    double turn_ = 0;
};

// The filled test button: its leading icon becomes a small progress
// indicator while a command runs.
class TestButton : public KitButton {
public:
    // The 14 px spinner is a child widget, positioned over the slot the bolt icon uses.
    TestButton(UiContext& context, QWidget* parent) : KitButton(context, parent), spinner_(new Spinner(context, 14, this))
    {
        spinner_->setObjectName(QStringLiteral("apiTestSpinner"));
        spinner_->hide();
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Busy swaps the bolt for the spinner. The paint skips the bolt while busy_ is set.
    void setBusy(bool busy)
    {
        busy_ = busy;
        spinner_->setVisible(busy);
        placeSpinner();
        update();
    }

    // Width is 24 px padding on each side, an 18 px icon, an 8 px gap, the label, and 2 px slack.
    // Example: a 60 px label gives 48+18+8+60+2 = 136.
    QSize sizeHint() const override
    {
        const int textWidth = QFontMetrics(textFont(TextRole::labelLarge)).horizontalAdvance(text());
        return {24 * 2 + 18 + 8 + textWidth + 2, Theme::buttonHeight};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        KitButton::resizeEvent(event);
        placeSpinner();
    }

    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& s = context_.scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the rounded edge on pixel centres.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fg = s.onPrimary;
        QColor bg = s.primary;
        // Disabled colours are onSurface at 38% for content and 12% for the fill, replacing the
        // primary colours.
        if (!isEnabled()) {
            fg = withOpacity(s.onSurface, 0.38);
            bg = withOpacity(s.onSurface, 0.12);
        }
        QPainterPath path;
        path.addRoundedRect(box, Theme::buttonRadius, Theme::buttonRadius);
        painter.fillPath(path, bg);
        if (isEnabled()) {
            painter.fillPath(path, withOpacity(fg, isDown() ? 0.10 : hovered() ? 0.08 : 0.0));
        }
        const QFont font = textFont(TextRole::labelLarge);
        const QFontMetrics metrics(font);
        // The label gets what is left after 48 px padding and the 26 px icon slot. At width 136
        // that is 62 px, and longer labels are elided.
        const int available = std::max(0, width() - 48 - 26);
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, available);
        // Centres the icon slot plus the label. For example (136 - (26 + 60)) / 2 puts the content
        // 25 px from the left.
        int x = contentLeft(metrics.horizontalAdvance(shown));
        // While busy only the bolt is skipped. The spinner widget sits in its place.
        if (!busy_) {
            painter.setFont(iconFont(18));
            painter.setPen(fg);
            painter.drawText(QRectF(x, (height() - 18) / 2.0, 18, 18), Qt::AlignCenter, glyphOf(Icon::bolt));
        }
        // The label always starts after the 26 px slot, so it does not shift when the spinner
        // replaces the icon.
        x += 26;
        painter.setFont(font);
        painter.setPen(fg);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (showsFocusRing()) {
            // Inside the fill, in the label's colour, as on the kit's filled buttons.
            paintFocusRing(painter, box.adjusted(2, 2, -2, -2), Theme::buttonRadius - 2, fg);
        }
    }

private:
    int contentLeft(int textWidth) const { return (width() - (26 + textWidth)) / 2; }

    // Repeats the paint's elision and centring so the spinner lands where the bolt would be. The
    // +2 centres a 14 px spinner in the 18 px icon slot: (18 - 14) / 2.
    void placeSpinner()
    {
        const QFontMetrics metrics(textFont(TextRole::labelLarge));
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0, width() - 48 - 26));
        spinner_->move(contentLeft(metrics.horizontalAdvance(shown)) + 2, (height() - 14) / 2);
    }

    Spinner* spinner_;
    bool busy_ = false;
};

} // namespace

// ---- SecretGuard -----------------------------------------------------------

SecretGuard::SecretGuard(QLineEdit* edit) : QObject(edit), edit_(edit)
{
    // Dragging the selection out of the field would carry the text with it, so dragging is turned
    // off.
    edit->setDragEnabled(false);
    // Hints the input method to treat the text as hidden and sensitive, with no prediction or
    // auto-capitals.
    edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData |
                              Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    edit->installEventFilter(this);
    // A shown text goes to the X11 primary selection on every key or mouse
    // release that selects, from inside the line edit. The clipboard
    // announces the change before the event loop can serve another
    // program's request, so the text is taken back in time.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::changed, this, &SecretGuard::takeBack);
    }
}

// Only the guarded line edit's events are handled. Any other watched object goes to the base
// filter.
bool SecretGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit_) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Checked both against the standard keys and by text against every Copy and Cut binding,
        // so any platform binding is caught.
        if (key == QKeySequence::Copy || key == QKeySequence::Cut ||
            isCopyOrCut(QKeySequence(key->keyCombination()))) {
            // Claimed and dropped, so no window shortcut sees it either.
            event->accept();
            // For ShortcutOverride, returning false delivers the accepted override, so Qt sends
            // the key here as a key press instead of to a shortcut. That key press is then
            // swallowed by returning true.
            return event->type() == QEvent::KeyPress;
        }
        return false;
    }
    case QEvent::ContextMenu: {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The line edit's own menu is rebuilt, and copy and cut entries are removed before it is
        // shown. The menu deletes itself once closed.
        QMenu* menu = edit_->createStandardContextMenu();
        menu->setObjectName(QStringLiteral("secretContextMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            // Qt writes an entry's shortcut after a tab in its text.
            const QString shortcut = action->text().section(QLatin1Char('\t'), 1);
            // Uses the action's shortcut when it has one. Otherwise the menu text after the tab is
            // parsed in native format.
            const bool copies = !action->shortcut().isEmpty()
                                    ? isCopyOrCut(action->shortcut())
                                    : isCopyOrCut(QKeySequence::fromString(shortcut, QKeySequence::NativeText));
            if (copies) {
                menu->removeAction(action);
            }
        }
        // Popup does not block. Returning true keeps the line edit from opening its own unfiltered
        // menu.
        menu->popup(menuEvent->globalPos());
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The line edit would copy the selection to the X11 primary
        // selection here.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            return true;
        }
        // Releases of other buttons pass through unchanged.
        return false;
    default:
        return false;
    }
}

// The mode argument means the clipboard, the X11 selection and any other mode are all checked the
// same way.
void SecretGuard::takeBack(QClipboard::Mode mode)
{
    // Only while the field holds a selection: the line edit drops it when
    // the focus leaves, so text copied elsewhere is left alone.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !edit_->hasSelectedText()) {
        return;
    }
    const QString held = clipboard->text(mode);
    // Clears only text that is non-empty and found in the field. For example, a field holding
    // "abcd" with "bc" selected clears a held "bc".
    if (!held.isEmpty() && edit_->text().contains(held)) {
        clipboard->clear(mode);
    }
}

// ---- ApiKeysSection --------------------------------------------------------

ApiKeysSection::ApiKeysSection(UiContext& context, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), context_(context), callbacks_(std::move(callbacks))
{
    // Builds the widgets first, because retranslate is tied to the context here and it touches
    // them all.
    setObjectName(QStringLiteral("apiKeysSection"));
    build();
    followContext(this, context_, [this] { retranslate(); });
}

ApiKeysSection::~ApiKeysSection()
{
    // Whatever was typed goes with the section.
    if (keyEdit_) {
        keyEdit_->clear();
    }
    if (secretEdit_) {
        secretEdit_->clear();
    }
}

void ApiKeysSection::build()
{
    // The 1 px outer margins leave room for the panel border drawn in paintEvent.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    // Header.
    header_ = new FoldHeader(context_, [this] { setExpanded(!expanded_); }, [this] { return expanded_; }, this);
    header_->setObjectName(QStringLiteral("apiKeysHeader"));
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(14, 12, 14, 12);
    headerRow->setSpacing(0);
    statusIcon_ = new IconGlyph(context_, Icon::lockOpen, 18, header_);
    statusIcon_->setObjectName(QStringLiteral("apiStatusIcon"));
    headerRow->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    headerRow->addSpacing(10);
    title_ = new ElidedLabel(context_, TextRole::titleSmall, header_);
    title_->setObjectName(QStringLiteral("apiTitle"));
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headerRow->addWidget(title_, 1);
    headerRow->addSpacing(8);
    statusText_ = new ElidedLabel(context_, TextRole::labelMedium, header_);
    statusText_->setObjectName(QStringLiteral("apiStatusText"));
    statusText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    headerRow->addWidget(statusText_, 0);
    headerRow->addSpacing(4);
    auto* chevron = new Chevron(context_, header_);
    chevron->setObjectName(QStringLiteral("apiChevron"));
    chevron_ = chevron;
    headerRow->addWidget(chevron, 0, Qt::AlignVCenter);
    // The chevron turns linearly over 150 ms, and each animation value is passed to setTurn.
    chevronTurn_.setDuration(150);
    chevronTurn_.setEasingCurve(QEasingCurve::Linear);
    connect(&chevronTurn_, &QVariantAnimation::valueChanged, chevron,
            [chevron](const QVariant& value) { chevron->setTurn(value.toDouble()); });
    outer->addWidget(header_);

    // The form.
    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("apiForm"));
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(14, 0, 14, 14);
    column->setSpacing(0);
    auto* divider = new Divider(context_, form_);
    divider->setObjectName(QStringLiteral("apiDivider"));
    column->addWidget(divider);
    column->addWidget(gap(14, form_));

    // Adds a label, a 6 px gap and a decorated field to the column. The label and field come back
    // through reference parameters, and the line edit is returned.
    auto makeField = [this, column](QLabel*& label, InputDecoration*& field, const char* name) {
        label = new QLabel(form_);
        column->addWidget(label);
        column->addWidget(gap(6, form_));
        field = new InputDecoration(context_, form_);
        field->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
        QLineEdit* edit = field->edit();
        edit->setObjectName(QString::fromLatin1(name) + QStringLiteral("Edit"));
        edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        column->addWidget(field);
        return edit;
    };
    keyEdit_ = makeField(keyLabel_, keyField_, "apiKey");
    column->addWidget(gap(12, form_));
    secretEdit_ = makeField(secretLabel_, secretField_, "apiSecret");
    secretEdit_->setEchoMode(QLineEdit::Password);
    // The guard is parented to the edit, so it lives and dies with the secret field.
    new SecretGuard(secretEdit_);
    // The eye button sits centred in a fixed 40x36 slot at the field's trailing end.
    eye_ = new IconButton(context_, Icon::visibility, QString(), secretField_);
    eye_->setObjectName(QStringLiteral("apiSecretToggle"));
    auto* eyeSlot = new QWidget(secretField_);
    eyeSlot->setFixedSize(40, 36);
    auto* eyeRow = new QHBoxLayout(eyeSlot);
    eyeRow->setContentsMargins(0, 0, 0, 0);
    eyeRow->addWidget(eye_, 0, Qt::AlignCenter);
    secretField_->setTrailing(eyeSlot);
    // Only the flag flips here. refresh applies the echo mode, the icon and the accessible name.
    connect(eye_, &QAbstractButton::clicked, this, [this] {
        showSecret_ = !showSecret_;
        refresh();
    });
    column->addWidget(gap(10, form_));

    // The demo row.
    auto* demoRow = new QHBoxLayout;
    demoRow->setContentsMargins(0, 0, 0, 0);
    demoRow->setSpacing(0);
    demoBox_ = new M3Checkbox(context_, form_);
    demoBox_->setObjectName(QStringLiteral("apiDemoCheck"));
    // While a command runs the box is disabled, and a toggle then leaves isDemo_ as it was.
    connect(demoBox_, &QAbstractButton::toggled, this, [this](bool checked) {
        if (!busy_) {
            isDemo_ = checked;
        }
    });
    demoRow->addWidget(demoBox_, 0, Qt::AlignVCenter);
    demoRow->addSpacing(2);
    demoText_ = new ElidedLabel(context_, TextRole::bodyMedium, form_);
    demoText_->setObjectName(QStringLiteral("apiDemoText"));
    demoText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    demoRow->addWidget(demoText_, 0, Qt::AlignVCenter);
    demoHint_ = new ElidedLabel(context_, TextRole::bodySmall, form_);
    demoHint_->setObjectName(QStringLiteral("apiDemoHint"));
    demoHint_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    demoHint_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    demoRow->addWidget(demoHint_, 1, Qt::AlignVCenter);
    column->addLayout(demoRow);
    column->addWidget(gap(12, form_));

    // The buttons.
    WrapLayout::Options wrapOptions;
    wrapOptions.spacing = 10;
    wrapOptions.runSpacing = 10;
    wrapOptions.mirrorRightToLeft = true;
    auto* buttons = new WrapLayout(wrapOptions);
    auto* test = new TestButton(context_, form_);
    test->setObjectName(QStringLiteral("apiTestButton"));
    testButton_ = test;
    connect(test, &QAbstractButton::clicked, this, [this] { onTestPressed(); });
    buttons->addWidget(test);
    clearButton_ = new M3Button(context_, M3Button::Kind::outlined, QString(), form_);
    clearButton_->setObjectName(QStringLiteral("apiClearButton"));
    clearButton_->setIcon(Icon::deleteOutline);
    connect(clearButton_, &QAbstractButton::clicked, this, [this] { onClearPressed(); });
    buttons->addWidget(clearButton_);
    column->addLayout(buttons);

    // The error note.
    errorGap_ = gap(12, form_);
    column->addWidget(errorGap_);
    errorNote_ = new ErrorNote(context_, {}, form_);
    errorNote_->setObjectName(QStringLiteral("apiErrorNote"));
    column->addWidget(errorNote_);
    column->addWidget(gap(12, form_));

    // The security note.
    auto* noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    auto* shield = new IconGlyph(context_, Icon::shieldOutline, 14, form_);
    noteRow->addWidget(shield, 0, Qt::AlignTop);
    securityNote_ = new TextBlock(context_, TextRole::bodySmall, form_);
    securityNote_->setObjectName(QStringLiteral("apiSecurityNote"));
    securityNote_->setLineHeight(1.3);
    securityNote_->setFillsWidth(true);
    securityNote_->setColorRole([](const Theme& t) { return toneColor(t, CellTone::muted); });
    noteRow->addWidget(securityNote_, 1, Qt::AlignTop);
    column->addLayout(noteRow);
    // FoldBody reparents the form and shows only the top share of it.
    auto* body = new FoldBody(form_, this);
    body->setObjectName(QStringLiteral("apiFormBody"));
    body_ = body;
    outer->addWidget(body_);
    // Unfolding and folding cross-fade the form over 160 ms while the
    // height follows.
    fold_.setDuration(160);
    fold_.setEasingCurve(QEasingCurve::Linear);
    connect(&fold_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double progress = value.toDouble();
        static_cast<FoldBody*>(body_)->setProgress(progress);
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(form_->graphicsEffect())) {
            effect->setOpacity(progress);
        }
    });
    // When a fold finishes, the fade effect is dropped and a folded body is hidden.
    connect(&fold_, &QVariantAnimation::finished, this, [this] { settleFold(); });

    // The chevron starts at rest for the current expanded_ state, before any input arrives.
    chevron->setTurn(expanded_ ? 1.0 : 0.0);
    refresh();
}

void ApiKeysSection::retranslate()
{
    const L& l = context_.l10n();
    title_->setText(l.apiTitle());
    // The labels are restyled here with the rest of the text, because they are plain QLabels.
    styleLabel(keyLabel_, textFont(TextRole::labelMedium), context_.scheme().onSurface);
    styleLabel(secretLabel_, textFont(TextRole::labelMedium), context_.scheme().onSurface);
    keyLabel_->setText(l.apiKey());
    secretLabel_->setText(l.apiSecret());
    setAccessibleNameOf(keyField_, l.apiKey());
    setAccessibleNameOf(secretField_, l.apiSecret());
    setAccessibleNameOf(keyEdit_, l.apiKey());
    setAccessibleNameOf(secretEdit_, l.apiSecret());
    for (QLineEdit* edit : {keyEdit_, secretEdit_}) {
        // The decoration sets its own font and padding on theme changes;
        // the keys read better in a monospace face, and both fields keep the
        // height the eye button's slot needs.
        edit->setFont(fieldFont());
    }
    // The secret field keeps only 4 px on its right, since the eye slot fills that side.
    keyField_->layout()->setContentsMargins(Theme::inputPadding, 6, Theme::inputPadding, 6);
    secretField_->layout()->setContentsMargins(Theme::inputPadding, 6, 4, 6);
    keyField_->setFixedHeight(48);
    secretField_->setFixedHeight(48);
    eye_->setToolTip(l.apiSecret());
    // The two trailing spaces separate the demo text from the hint beside it.
    demoText_->setText(l.apiDemo() + QStringLiteral("  "));
    demoHint_->setText(l.apiDemoHint());
    setAccessibleNameOf(demoBox_, l.apiDemo());
    testButton_->setText(l.apiTest());
    setAccessibleNameOf(testButton_, l.apiTest());
    // The size hint depends on the label text, so the fixed size is set again after each language
    // change.
    testButton_->setFixedSize(testButton_->sizeHint());
    clearButton_->setText(l.apiClear());
    setAccessibleNameOf(clearButton_, l.apiClear());
    clearButton_->setFixedSize(clearButton_->sizeHint());
    securityNote_->setText(l.apiSecurityNote());
    refresh();
}

void ApiKeysSection::setInputs(bool hasCredentials, bool isDemo, ConnectionState connection,
                               std::optional<std::string> lastError)
{
    // Only the first call chooses the initial state. Without stored credentials the form starts
    // open.
    const bool first = !seenInputs_;
    const bool demoChanged = first || isDemo != isDemoInput_;
    const ConnectionState previous = connection_;
    seenInputs_ = true;
    hasCredentials_ = hasCredentials;
    isDemoInput_ = isDemo;
    connection_ = connection;
    lastError_ = std::move(lastError);

    if (first) {
        expanded_ = !hasCredentials;
        // On the first call the chevron and body snap straight to that state, with no animation.
        static_cast<Chevron*>(chevron_)->setTurn(expanded_ ? 1.0 : 0.0);
        fold_.stop();
        static_cast<FoldBody*>(body_)->setProgress(expanded_ ? 1.0 : 0.0);
        settleFold();
    }
    if (demoChanged) {
        // An outside change wins over an unsaved tick of the box.
        isDemo_ = isDemo;
    }
    // A save's keys may fail first (the exchange briefly out of reach) and
    // connect later: the form folds when they do.
    if (!first && connection == ConnectionState::connected && previous != ConnectionState::connected) {
        afterSave();
    }
    refresh();
}

void ApiKeysSection::setExpanded(bool expanded)
{
    // A repeat request does nothing, so the accessibility announcement and the animations are not
    // restarted.
    if (expanded_ == expanded) {
        return;
    }
    expanded_ = expanded;
    static_cast<FoldHeader*>(header_)->announceExpanded();
    chevronTurn_.stop();
    // Restarting from the current turn makes a reversal mid-way smooth. For example, a turn of 0.4
    // goes back from 0.4 to 0 instead of jumping.
    chevronTurn_.setStartValue(static_cast<Chevron*>(chevron_)->turn());
    chevronTurn_.setEndValue(expanded ? 1.0 : 0.0);
    chevronTurn_.start();
    animateFold();
    refresh();
}

void ApiKeysSection::animateFold()
{
    auto* body = static_cast<FoldBody*>(body_);
    fold_.stop();
    // A hidden section cannot animate, so it snaps to the end state.
    if (!isVisible()) {
        body->setProgress(expanded_ ? 1.0 : 0.0);
        settleFold();
        return;
    }
    body_->show();
    // The fade effect is created at the body's current progress, so the first frame does not flash
    // at full opacity.
    if (!form_->graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(form_);
        effect->setOpacity(body->progress());
        form_->setGraphicsEffect(effect);
    }
    fold_.setStartValue(body->progress());
    fold_.setEndValue(expanded_ ? 1.0 : 0.0);
    fold_.start();
}

void ApiKeysSection::settleFold()
{
    // Done: the form paints without the fade, or goes away when folded.
    form_->setGraphicsEffect(nullptr);
    // A hidden body's controls cannot take focus, so a folded form drops out of the Tab chain.
    body_->setVisible(expanded_);
}

void ApiKeysSection::refresh()
{
    const L& l = context_.l10n();
    Icon icon = Icon::lockOutline;
    QString text;
    std::function<QColor(const Theme&)> color;
    // There are three statuses: not configured (open lock, muted), failed (closed lock, danger),
    // and configured in every other case (closed lock, success).
    if (!hasCredentials_) {
        icon = Icon::lockOpen;
        text = l.apiNotConfigured();
        color = [](const Theme& t) { return AppSemantics::of(t).muted; };
    } else if (connection_ == ConnectionState::error) {
        text = l.apiFailed();
        color = [](const Theme& t) { return AppSemantics::of(t).danger; };
    } else {
        text = l.apiConfigured();
        color = [](const Theme& t) { return AppSemantics::of(t).success; };
    }
    statusIcon_->setIcon(icon);
    statusIcon_->setColorRole(color);
    statusText_->setText(text);
    statusText_->setColorRole(color);
    // The header's accessible name carries the status, so a screen reader hears it without
    // unfolding.
    setAccessibleNameOf(header_, l.apiTitle() + QStringLiteral(": ") + text);

    if (busy_) {
        // A control that is about to be disabled would hand the focus on
        // down the tab chain, out of the section; keep it on the header.
        QWidget* focused = QApplication::focusWidget();
        for (QWidget* control : {static_cast<QWidget*>(keyEdit_), static_cast<QWidget*>(secretEdit_),
                                 static_cast<QWidget*>(demoBox_), static_cast<QWidget*>(testButton_),
                                 static_cast<QWidget*>(clearButton_)}) {
            if (focused == control) {
                header_->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    // Bullets show as placeholders only while keys are stored. The stored keys themselves are
    // never put into the fields.
    const QString hint = hasCredentials_ ? kStoredHint : QString();
    keyEdit_->setPlaceholderText(hint);
    secretEdit_->setPlaceholderText(hint);
    keyEdit_->setEnabled(!busy_);
    secretEdit_->setEnabled(!busy_);
    const auto echo = showSecret_ ? QLineEdit::Normal : QLineEdit::Password;
    // The echo mode is set only when it differs from the wanted one.
    if (secretEdit_->echoMode() != echo) {
        secretEdit_->setEchoMode(echo);
    }
    eye_->setIcon(showSecret_ ? Icon::visibilityOff : Icon::visibility);
    // Named after what pressing it does, not after the field beside it.
    setAccessibleNameOf(eye_, showSecret_ ? context_.l10n().apiSecretHide() : context_.l10n().apiSecretShow());

    {
        // The signal blocker stops the programmatic tick from firing the toggled handler.
        const QSignalBlocker block(demoBox_);
        demoBox_->setChecked(isDemo_);
    }
    demoBox_->setEnabled(!busy_);

    testButton_->setEnabled(!busy_);
    static_cast<TestButton*>(testButton_)->setBusy(busy_);
    // Clear shows only when there is something stored to clear.
    clearButton_->setVisible(hasCredentials_);
    clearButton_->setEnabled(!busy_);

    // A missing or empty error hides the note and its gap. A shown message passes through
    // withoutSecret.
    const bool hasError = lastError_ && !lastError_->empty();
    errorGap_->setVisible(hasError);
    errorNote_->setVisible(hasError);
    errorNote_->setMessage(hasError ? withoutSecret(QString::fromStdString(*lastError_)) : QString());
    update();
}

void ApiKeysSection::onTestPressed()
{
    // Both fields are trimmed to decide whether to save. The untrimmed texts are kept so afterSave
    // can tell whether the fields were edited since.
    const QString key = keyEdit_->text().trimmed();
    const QString secret = secretEdit_->text().trimmed();
    if (!key.isEmpty() && !secret.isEmpty()) {
        // The callback and the key strings are copied into the coroutine, so it does not read the
        // section's fields once it runs.
        auto save = callbacks_.onSaveCredentials;
        const bool isDemo = isDemo_;
        savedKey_ = keyEdit_->text();
        savedSecret_ = secretEdit_->text();
        run(
            [save, key = key.toStdString(), secret = secret.toStdString(), isDemo]() -> QCoro::Task<void> {
                if (save) {
                    co_await save(key, secret, isDemo);
                }
            },
            "save", true);
        return;
    }
    // The stored keys are used; a half-filled form is ignored.
    auto reconnect = callbacks_.onReconnect;
    run(
        [reconnect]() -> QCoro::Task<void> {
            if (reconnect) {
                co_await reconnect();
            }
        },
        "reconnect", false);
}

void ApiKeysSection::onClearPressed()
{
    auto clear = callbacks_.onClearCredentials;
    // A clear cancels any fold still waiting on a save's connection.
    awaitingConnected_ = false;
    run(
        [clear]() -> QCoro::Task<void> {
            if (clear) {
                co_await clear();
            }
        },
        "clear", false);
}

void ApiKeysSection::run(std::function<QCoro::Task<void>()> action, const char* what, bool isSave)
{
    if (busy_) {
        return;  // one command at a time
    }
    // The controls are disabled before anything is awaited. A second press while busy returns
    // early.
    busy_ = true;
    awaitingConnected_ = false;
    refresh();
    // A captureless lambda whose inputs are parameters, because a coroutine frame copies
    // parameters but not lambda captures. The QPointer turns null if the section is destroyed
    // during the await.
    auto task = [](QPointer<ApiKeysSection> self, std::function<QCoro::Task<void>()> action, const char* what,
                   bool isSave) -> QCoro::Task<void> {
        bool ok = true;
        std::string failure;
        try {
            co_await action();
        } catch (...) {
            ok = false;
            failure = currentErrorText();
        }
        // With the section gone there is nothing to update, and no typed secret to mask with, so
        // only the command's name is logged.
        if (!self) {
            if (!ok) {
                qWarning("API keys: %s failed", what);
            }
            co_return;
        }
        if (!ok) {
            // The account view shows what went wrong; the log gets the text
            // with anything typed blotted out.
            qWarning("API keys: %s failed: %s", what,
                     qUtf8Printable(self->withoutSecret(QString::fromStdString(failure))));
        }
        self->busy_ = false;
        // A successful save arms the fold. If the account is already connected, no change into
        // connected will arrive through setInputs, so the fold runs now.
        if (ok && isSave) {
            self->awaitingConnected_ = true;
            if (self->hasCredentials_ && self->connection_ == ConnectionState::connected) {
                self->afterSave();
            }
        }
        self->refresh();
    };
    // The task is handed to runDetached, and run returns at once.
    runDetached(task(QPointer<ApiKeysSection>(this), std::move(action), what, isSave), "API keys");
}

void ApiKeysSection::afterSave()
{
    // Only the user's own save that went through folds the form, and only
    // while the fields still hold what was saved: a connection that comes
    // back on its own never erases what is being typed.
    if (!awaitingConnected_ || busy_) {
        return;
    }
    awaitingConnected_ = false;
    // Fields that differ from what was saved, even by spacing, mean the user has typed since. The
    // form then stays open and keeps that text.
    if (keyEdit_->text() != savedKey_ || secretEdit_->text() != savedSecret_) {
        return;
    }
    foldAndForget();
}

void ApiKeysSection::foldAndForget()
{
    // setText, unlike clear, also drops the undo history: no undo may bring
    // the stored keys back into the fields.
    keyEdit_->setText(QString());
    secretEdit_->setText(QString());
    savedKey_.clear();
    savedSecret_.clear();
    // The secret is hidden again for the next time the form unfolds.
    showSecret_ = false;
    setExpanded(false);
}

QString ApiKeysSection::withoutSecret(QString text) const
{
    // Masks both the field's current secret and the one last saved. Secrets under 4 characters are
    // skipped so short strings do not blot out unrelated text.
    for (const QString& typed : {secretEdit_ ? secretEdit_->text() : QString(), savedSecret_}) {
        const QString secret = typed.trimmed();
        if (secret.size() >= 4) {
            // Always exactly 8 bullets, so the mask does not reveal the secret's length. Example:
            // "key abcd1234 rejected" becomes "key " followed by 8 bullets and " rejected".
            text.replace(secret, QString(8, QChar(0x2022)));
        }
    }
    return text;
}

void ApiKeysSection::paintEvent(QPaintEvent*)
{
    const AppSemantics sem = context_.semantics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(sem.panel);
    painter.setPen(QPen(sem.border, 1));
    // The half-pixel inset keeps the 1 px border sharp. Its 12 px radius lies just outside the
    // header's 11 px tint.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace stelmar::ui

#include "api_keys_section.moc"
