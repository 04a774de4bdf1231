/*
 * Paints a kit of Material-style controls (icon glyph, elided label, buttons, switch, checkbox,
 * segmented button, input field, dialog, popup menu, spinner) and provides two width-driven layout
 * helpers. Each control holds a UiContext reference and resolves its colours from the theme at
 * paint time, often through a role function the caller can replace; most register with
 * followContext so a context change repaints or restyles them. KitButton keeps the hover and
 * keyboard-focus state that the buttons, switch and checkbox share, and their painters combine it
 * with isDown() through stateLayer and paintFocusRing. The file-local drawIcon, stateLayer and
 * paintFocusRing give every control the same glyph mirroring, hover/press tint and focus ring.
 * MaterialDialog pairs with a Barrier laid over its parent window while it is open, and
 * ResponsiveBox and WrapLayout pick their arrangement from the width they get.
 */
#include "ui/widgets/kit.h"

#include "ui/widgets/accessibility.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWidgetAction>

#include <algorithm>

namespace stelmar::ui {

namespace {

// Icons are glyphs of an icon font, drawn as text centred in `box`; the save/restore pair keeps
// this font, pen and any mirroring transform from leaking into the caller's later painting.
void drawIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& color, int size,
              Qt::LayoutDirection direction)
{
    painter.save();
    painter.setFont(iconFont(size));
    painter.setPen(color);
    // Translate, flip, translate back mirrors the glyph about the box centre: a stroke 5 px right
    // of centre ends 5 px left of it. Only icons for which mirrorsInRtl holds are flipped.
    if (direction == Qt::RightToLeft && mirrorsInRtl(icon)) {
        painter.translate(box.center());
        painter.scale(-1, 1);
        painter.translate(-box.center());
    }
    painter.drawText(box, Qt::AlignCenter, glyphOf(icon));
    painter.restore();
}

// Focus that came from Tab, Backtab or a shortcut is shown with a ring;
// focus a click gave is not.
bool isKeyboardFocus(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// The state layer Material lays over a pressed or hovered control.
QColor stateLayer(const QColor& content, bool hovered, bool pressed)
{
    // Pressed wins over hovered: 0.10 when pressed, 0.08 when only hovered, fully transparent
    // otherwise, so callers can fill the layer unconditionally.
    return withOpacity(content, pressed ? 0.10 : hovered ? 0.08 : 0.0);
}

} // namespace

// The 2 px pen is centred on the path, so insetting the rectangle by 1 px keeps the whole stroke
// inside `box`; for a 32 px high box the path is 30 px high and the stroke covers 0 to 32.
void paintFocusRing(QPainter& painter, const QRectF& box, double radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// ---- IconGlyph -------------------------------------------------------------

IconGlyph::IconGlyph(UiContext& context, Icon icon, int size, QWidget* parent)
    : QWidget(parent), context_(context), icon_(icon), size_(size),
      role_([](const Theme& t) { return AppSemantics::of(t).muted; })
{
    // A fixed square of the icon size, so the glyph, centred in rect(), sits in the middle.
    setFixedSize(size, size);
    // The colour is resolved from the theme on every paint, so a context change only needs a
    // repaint.
    followContext(this, context_, [this] { update(); });
}

void IconGlyph::setIcon(Icon icon)
{
    icon_ = icon;
    update();
}

void IconGlyph::setColorRole(std::function<QColor(const Theme&)> role)
{
    role_ = std::move(role);
    update();
}

void IconGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The role is evaluated per paint; until setColorRole replaces it, it yields the muted
    // semantic colour.
    drawIcon(painter, rect(), icon_, role_(context_.theme()), size_, layoutDirection());
}

// ---- ElidedLabel -----------------------------------------------------------

ElidedLabel::ElidedLabel(UiContext& context, TextRole role, QWidget* parent)
    : QWidget(parent), context_(context), role_(role),
      role_color_([](const Theme& t) { return t.scheme.onSurface; })
{
    // Fixed vertically: the height is one line of the role's line height, while the width follows
    // the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followContext(this, context_, [this] { update(); });
}

QFont ElidedLabel::font() const
{
    return textFont(role_, weight_);
}

void ElidedLabel::setText(const QString& text)
{
    // Equal text returns at once, so no accessible-name change, relayout or repaint is triggered.
    if (text == text_) {
        return;
    }
    text_ = text;
    // The accessible name follows the full text, not the elided form shown on screen.
    setAccessibleNameOf(this, text);
    updateGeometry();
    update();
}

void ElidedLabel::setWeight(int weight)
{
    weight_ = weight;
    updateGeometry();
    update();
}

void ElidedLabel::setColorRole(std::function<QColor(const Theme&)> role)
{
    role_color_ = std::move(role);
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

// True when the full text's advance is wider than the current width, the case in which paintEvent
// has to shorten it with elidedText.
bool ElidedLabel::isElided() const
{
    return QFontMetrics(font()).horizontalAdvance(text_) > width();
}

QSize ElidedLabel::sizeHint() const
{
    // The preferred width is the full advance plus one pixel, while minimumSizeHint allows zero
    // width, so a layout may squeeze the label and paintEvent then elides it.
    return {QFontMetrics(font()).horizontalAdvance(text_) + 1, lineHeightOf(role_)};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, lineHeightOf(role_)};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(role_color_(context_.theme()));
    // The right end is replaced by an ellipsis until the text fits the current width.
    const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width());
    // TextSingleLine keeps line breaks in the text from wrapping it onto a second line that the
    // fixed height would cut off.
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, shown);
}

// ---- KitButton -------------------------------------------------------------

KitButton::KitButton(UiContext& context, QWidget* parent) : QAbstractButton(parent), context_(context)
{
    installKitAccessibility();
    setCursor(Qt::PointingHandCursor);
    // KitButton subclasses paint from context colours, so they too only need a repaint on a
    // context change.
    followContext(this, context_, [this] { update(); });
}

void KitButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return and Enter click only non-checkable buttons and only with no modifier but the keypad
    // flag, which the mask drops: keypad Enter carries KeypadModifier and still counts as plain.
    // Checkable buttons and other keys go to QAbstractButton.
    if (enter && !isCheckable() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Taken even on key repeat, so a held Enter never reaches a binding
        // around the button (the protection section applies on Enter).
        event->accept();
        if (!event->isAutoRepeat()) {
            click();
        }
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void KitButton::enterEvent(QEnterEvent* event)
{
    // hovered_ feeds the state layer the subclasses paint; the repaint shows or clears it.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KitButton::focusInEvent(QFocusEvent* event)
{
    // Focus by click leaves keyboardFocus_ false, so no ring; focusOutEvent resets it, so a later
    // click focus starts without one.
    keyboardFocus_ = isKeyboardFocus(event->reason());
    update();
    QAbstractButton::focusInEvent(event);
}

void KitButton::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

// ---- M3Button --------------------------------------------------------------

M3Button::M3Button(UiContext& context, Kind kind, const QString& text, QWidget* parent)
    : KitButton(context, parent), kind_(kind)
{
    setText(text);
    // Fixed in both directions: the button keeps the width and height its sizeHint computes from
    // its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void M3Button::setIcon(std::optional<Icon> icon)
{
    icon_ = icon;
    updateGeometry();
    update();
}

void M3Button::setFillRoles(std::function<QColor(const Theme&)> background,
                            std::function<QColor(const Theme&)> foreground)
{
    fillBackground_ = std::move(background);
    fillForeground_ = std::move(foreground);
    update();
}

void M3Button::setHorizontalPadding(int padding)
{
    padding_ = padding;
    updateGeometry();
    update();
}

int M3Button::horizontalPadding() const
{
    // An explicit padding from setHorizontalPadding wins; otherwise text buttons use 12 px and the
    // other kinds 24 px.
    return padding_.value_or(kind_ == Kind::text ? 12 : 24);
}

QSize M3Button::sizeHint() const
{
    const int textWidth = QFontMetrics(textFont(TextRole::labelLarge)).horizontalAdvance(text());
    const int padding = horizontalPadding();
    // An 18 px glyph plus an 8 px gap before the label, the same widths paintEvent lays out.
    const int iconWidth = icon_ ? 18 + 8 : 0;
    // One pixel either side so rounding never cuts the label.
    return {padding * 2 + iconWidth + textWidth + 2, Theme::buttonHeight};
}

void M3Button::paintEvent(QPaintEvent*)
{
    const ColorScheme& s = context_.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a 1 px outline on pixel centres so it is drawn crisp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Text buttons are a full pill (radius half the height); filled and outlined ones use the
    // theme's button radius.
    const double radius = kind_ == Kind::text ? box.height() / 2 : Theme::buttonRadius;
    const bool enabled = isEnabled();

    QColor fg = kind_ == Kind::filled ? s.onPrimary : s.primary;
    QColor bg = kind_ == Kind::filled ? s.primary : QColor(Qt::transparent);
    // Custom fill roles apply only to filled buttons and only when both roles are set; one alone
    // is ignored.
    if (kind_ == Kind::filled && fillBackground_ && fillForeground_) {
        bg = fillBackground_(context_.theme());
        fg = fillForeground_(context_.theme());
    }
    // Disabled colours override any custom fill, so a disabled button looks the same whatever its
    // roles.
    if (!enabled) {
        fg = withOpacity(s.onSurface, 0.38);
        bg = kind_ == Kind::filled ? withOpacity(s.onSurface, 0.12) : QColor(Qt::transparent);
    }
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, bg);
    // The hover and press tint is laid over the fill in the foreground colour, and only while
    // enabled.
    if (enabled) {
        painter.fillPath(path, stateLayer(fg, hovered(), isDown()));
    }
    if (kind_ == Kind::outlined) {
        painter.setPen(QPen(enabled ? s.outline : withOpacity(s.onSurface, 0.12), 1));
        painter.drawPath(path);
    }

    const QFont font = textFont(TextRole::labelLarge);
    const QFontMetrics metrics(font);
    const int padding = horizontalPadding();
    const int iconWidth = icon_ ? 18 + 8 : 0;
    // Width left for the label after padding and icon, clamped at zero so elidedText never
    // receives a negative width.
    const int available = std::max(0, width() - 2 * padding - iconWidth);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, available);
    const int contentWidth = iconWidth + metrics.horizontalAdvance(shown);
    // Icon and label are centred as one block: at width 110 with a 60 px label and no icon, x =
    // (110 - 60) / 2 = 25.
    int x = (width() - contentWidth) / 2;
    if (icon_) {
        drawIcon(painter, QRectF(x, (height() - 18) / 2.0, 18, 18), *icon_, fg, 18, layoutDirection());
        x += iconWidth;
    }
    painter.setFont(font);
    painter.setPen(fg);
    // The label is drawn left-aligned from x, so it starts right after the icon rather than being
    // centred again.
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (showsFocusRing()) {
        if (kind_ == Kind::filled) {
            // Inside the fill, in the label's colour, which stands out from it.
            paintFocusRing(painter, box.adjusted(2, 2, -2, -2), radius - 2, fg);
        } else {
            paintFocusRing(painter, QRectF(rect()), radius, s.secondary);
        }
    }
}

// ---- IconButton ------------------------------------------------------------

IconButton::IconButton(UiContext& context, Icon icon, const QString& tooltip, QWidget* parent)
    : KitButton(context, parent), icon_(icon), role_([](const Theme& t) { return t.scheme.onSurfaceVariant; })
{
    setToolTip(tooltip);
    setAccessibleNameOf(this, tooltip);
    setFixedSize(sizeHint());
}

void IconButton::setIcon(Icon icon)
{
    icon_ = icon;
    update();
}

void IconButton::setColorRole(std::function<QColor(const Theme&)> role)
{
    role_ = std::move(role);
    update();
}

void IconButton::setIconSize(int size)
{
    iconSize_ = size;
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled buttons paint their glyph in onSurface at 0.38 and skip the state layer.
    const QColor fg = isEnabled() ? role_(context_.theme()) : withOpacity(context_.scheme().onSurface, 0.38);
    if (isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(stateLayer(fg, hovered(), isDown()));
        // The state layer is a circle inset 1 px, sized by the button, not by the glyph.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    drawIcon(painter, rect(), icon_, fg, iconSize_, layoutDirection());
    if (showsFocusRing()) {
        // With half the height as radius the ring is round on a square button.
        paintFocusRing(painter, QRectF(rect()), height() / 2.0, context_.scheme().secondary);
    }
}

// ---- M3Switch --------------------------------------------------------------

M3Switch::M3Switch(UiContext& context, QWidget* parent) : KitButton(context, parent)
{
    setCheckable(true);
    setFixedSize(sizeHint());
}

void M3Switch::setWaiting(bool waiting)
{
    // An unchanged value returns early, so no duplicate busy-state notification reaches assistive
    // technology.
    if (waiting == waiting_) {
        return;
    }
    waiting_ = waiting;
    // While waiting the pointer is an arrow, matching nextCheckState, which ignores clicks then.
    setCursor(waiting ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
    // Only the busy flag is reported as changed, and only when an accessibility client is active.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.busy = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void M3Switch::paintEvent(QPaintEvent*)
{
    const ColorScheme& s = context_.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is a fixed 52 x 32 shape inset 1 px, drawn from the top-left corner.
    const QRectF track = QRectF(0, 0, 52, 32).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    QColor trackColor = on ? s.primary : s.surfaceContainerHighest;
    QColor thumbColor = on ? s.onPrimary : s.outline;
    // Waiting paints the switch like a disabled one even though it stays enabled.
    const bool looksEnabled = isEnabled() && !waiting_;
    if (!looksEnabled) {
        trackColor = withOpacity(s.onSurface, 0.12);
        thumbColor = withOpacity(s.onSurface, 0.38);
    }
    painter.setBrush(trackColor);
    // Only an off, enabled switch gets the 2 px outline; on or looking disabled, the track has no
    // border.
    painter.setPen(on || !looksEnabled ? QPen(Qt::NoPen) : QPen(s.outline, 2));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // On: a 24 px thumb centred at x 36; off: a 16 px thumb at x 16; both at y 16, the middle of
    // the 32 px track.
    const double thumb = on ? 24 : 16;
    const double cx = on ? 52 - 16 : 16;
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumbColor);
    painter.drawEllipse(QPointF(cx, 16), thumb / 2, thumb / 2);
    if (showsFocusRing()) {
        // Inside the track's edge, so in a colour that stands out from it.
        paintFocusRing(painter, QRectF(rect()), height() / 2.0, on ? s.inversePrimary : s.primary);
    }
}

// QAbstractButton calls this to toggle on a click. While waiting the click is dropped. With
// flipsOnClick_ the switch toggles as usual; otherwise isChecked stays as it was and turnRequested
// carries the wanted state, so something else has to call setChecked.
void M3Switch::nextCheckState()
{
    if (waiting_) {
        return;
    }
    if (flipsOnClick_) {
        KitButton::nextCheckState();
        return;
    }
    Q_EMIT turnRequested(!isChecked());
}

// ---- M3Checkbox ------------------------------------------------------------

M3Checkbox::M3Checkbox(UiContext& context, QWidget* parent) : KitButton(context, parent)
{
    setCheckable(true);
    setFixedSize(sizeHint());
}

void M3Checkbox::paintEvent(QPaintEvent*)
{
    const ColorScheme& s = context_.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 18 px box spans 7 to 25 on both axes.
    const QRectF box(7, 7, 18, 18);
    const QColor accent = isEnabled() ? s.primary : withOpacity(s.onSurface, 0.38);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(box, 2, 2);
        // The tick points work out to (11, 16), (14.5, 20) and (21, 12); when disabled it is drawn
        // in the surface colour over the dimmed fill.
        painter.setPen(QPen(isEnabled() ? s.onPrimary : s.surface, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QPointF tick[] = {{box.left() + 4, box.center().y()},
                                {box.left() + 7.5, box.bottom() - 5},
                                {box.right() - 4, box.top() + 5}};
        painter.drawPolyline(tick, 3);
    } else {
        // Unchecked, a 2 px outline inset 1 px keeps the stroke inside the 18 px box.
        painter.setPen(QPen(isEnabled() ? s.onSurfaceVariant : accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    if (showsFocusRing()) {
        // Around the whole target, clear of the box.
        paintFocusRing(painter, QRectF(rect()), height() / 2.0, s.secondary);
    }
}

// ---- SegmentedButton -------------------------------------------------------

SegmentedButton::SegmentedButton(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    installKitAccessibility();
    // StrongFocus lets both Tab and a click focus the control; only Tab-like focus shows the ring.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // sizeHint comes from text metrics, so a context change refreshes geometry as well as paint.
    followContext(this, context_, [this] {
        updateGeometry();
        update();
    });
}

void SegmentedButton::setSegments(const QStringList& labels)
{
    labels_ = labels;
    // The selection is kept inside the new list: selected 3 with two new labels becomes 1; an
    // empty list gives 0. Neither an announcement nor selectionChanged is sent here.
    selected_ = std::clamp(selected_, 0, std::max(0, count() - 1));
    updateGeometry();
    update();
}

// Programmatic selection: out-of-range or current indices are ignored, and selectionChanged is not
// emitted, but assistive technology hears of the change.
void SegmentedButton::setSelected(int index)
{
    if (index < 0 || index >= count() || index == selected_) {
        return;
    }
    const int previous = selected_;
    selected_ = index;
    update();
    announceSegmentChecked(this, previous, index);
}

// The user's path: also refused while disabled, and emits selectionChanged after setSelected, so
// handlers already read the new index.
void SegmentedButton::choose(int index)
{
    if (!isEnabled() || index < 0 || index >= count() || index == selected_) {
        return;
    }
    setSelected(index);
    Q_EMIT selectionChanged(index);
}

void SegmentedButton::setShowsCheckMark(bool shows)
{
    checkMark_ = shows;
    updateGeometry();
    update();
}

void SegmentedButton::setTextRole(TextRole role)
{
    textRole_ = role;
    updateGeometry();
    update();
}

QSize SegmentedButton::sizeHint() const
{
    const QFontMetrics metrics(textFont(textRole_));
    int widest = 0;
    for (const QString& label : labels_) {
        widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    // Every segment as wide as the widest, room for the check mark.
    return {count() * (widest + 24 + (checkMark_ ? 26 : 0)), Theme::buttonHeight + 4};
}

QRectF SegmentedButton::segmentRect(int index) const
{
    // Segments share the width equally; with no segments the division is skipped.
    const double w = count() > 0 ? double(width()) / count() : width();
    return QRectF(index * w, 0, w, height());
}

// Returns -1 for a point outside every segment.
int SegmentedButton::segmentAt(const QPointF& position) const
{
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(position)) {
            return i;
        }
    }
    return -1;
}

void SegmentedButton::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored so the event can reach the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The segment under the press is kept for mouseReleaseEvent to compare against; -1 outside
    // all.
    pressed_ = segmentAt(event->position());
}

void SegmentedButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int at = segmentAt(event->position());
    // A press that began on another segment and ends here is no choice, as
    // with any button.
    const bool pressedHere = pressed_ == at;
    pressed_ = -1;
    if (at >= 0 && pressedHere) {
        choose(at);
    }
}

void SegmentedButton::keyPressEvent(QKeyEvent* event)
{
    // With no segments, or any modifier besides the keypad flag (Ctrl+Left, say), the key goes to
    // QWidget.
    if (count() == 0 || event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Left and Right follow the visual direction, so in right-to-left layouts Left moves to a
    // higher index; Up and Down always move by index.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        next = selected_ + (rtl ? 1 : -1);
        break;
    case Qt::Key_Right:
        next = selected_ + (rtl ? -1 : 1);
        break;
    case Qt::Key_Up:
        next = selected_ - 1;
        break;
    case Qt::Key_Down:
        next = selected_ + 1;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count() - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // At either end the choice stays where it is.
    choose(std::clamp(next, 0, count() - 1));
    event->accept();
}

void SegmentedButton::focusInEvent(QFocusEvent* event)
{
    keyboardFocus_ = isKeyboardFocus(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void SegmentedButton::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void SegmentedButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& s = context_.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as radius makes the outline a pill.
    const double radius = outline.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outline, radius, radius);
    const QFont font = textFont(textRole_);
    const QFontMetrics metrics(font);
    // Disabled: no fill, dimmed text and outline.
    const bool enabled = isEnabled();
    const QColor outlineColor = enabled ? s.outline : withOpacity(s.onSurface, 0.12);
    for (int i = 0; i < count(); ++i) {
        const QRectF seg = segmentRect(i);
        const bool on = i == selected_;
        const bool mark = on && checkMark_;
        // The fill is the segment intersected with the rounded outline, so the end segments keep
        // the rounded corners.
        if (on && enabled) {
            QPainterPath segPath;
            segPath.addRect(seg);
            painter.fillPath(shape.intersected(segPath), s.secondaryContainer);
        }
        const QColor fg = !enabled ? withOpacity(s.onSurface, 0.38) : on ? s.onSecondaryContainer : s.onSurface;
        // The label may use the segment width less 16 px, or less 34 px when the check mark is
        // drawn.
        const QString shown = metrics.elidedText(labels_[i], Qt::ElideRight, int(seg.width()) - (mark ? 34 : 16));
        const int textWidth = metrics.horizontalAdvance(shown) + (mark ? 26 : 0);
        // Label and check mark are centred as one block within their own segment.
        double x = seg.left() + (seg.width() - textWidth) / 2;
        if (mark) {
            drawIcon(painter, QRectF(x, (height() - 18) / 2.0, 18, 18), Icon::check, fg, 18, layoutDirection());
            x += 26;
        }
        painter.setFont(font);
        painter.setPen(fg);
        painter.drawText(QRectF(x, 0, seg.right() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // A divider at the left edge of every segment but the first separates neighbours.
        if (i > 0) {
            painter.setPen(QPen(outlineColor, 1));
            painter.drawLine(QPointF(seg.left(), 0), QPointF(seg.left(), height()));
        }
    }
    painter.setPen(QPen(outlineColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // The index check keeps the ring off an empty list, where selected_ is 0 and count() is 0.
    if (hasFocus() && keyboardFocus_ && selected_ < count()) {
        // The ring marks the selected segment, the one the arrows move from.
        painter.save();
        // Clipped to the outline so the ring in an end segment stays inside its rounded corners.
        painter.setClipPath(shape);
        const QRectF seg = segmentRect(selected_).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(s.secondary, 2));
        painter.drawRoundedRect(seg, 6, 6);
        painter.restore();
    }
}

// ---- InputDecoration -------------------------------------------------------

InputDecoration::InputDecoration(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), edit_(new QLineEdit(this)), row_(new QHBoxLayout(this))
{
    edit_->setFrame(false);
    edit_->setObjectName(QStringLiteral("edit"));
    // The filter lets this widget see the field's focus changes, on which its border and label
    // depend.
    edit_->installEventFilter(this);
    // The decoration draws its own border, so the macOS focus rectangle is turned off.
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    row_->setContentsMargins(Theme::inputPadding, Theme::inputPadding, Theme::inputPadding, Theme::inputPadding);
    row_->setSpacing(8);
    row_->addWidget(edit_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followContext(this, context_, [this] { restyle(); });
}

void InputDecoration::restyle()
{
    edit_->setFont(textFont(TextRole::bodyLarge));
    QPalette palette = edit_->palette();
    // A transparent base lets the panel colour painted by paintEvent show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, context_.scheme().onSurface);
    palette.setColor(QPalette::PlaceholderText, context_.semantics().muted);
    palette.setColor(QPalette::Highlight, withOpacity(context_.scheme().primary, 0.4));
    palette.setColor(QPalette::HighlightedText, context_.scheme().onSurface);
    edit_->setPalette(palette);
    // With a label the field moves down 8 px and loses 2 px at the bottom, leaving the strip the
    // floating label is painted in: padding p gives top p + 8 and bottom p - 2.
    const int labelSpace = label_.isEmpty() ? 0 : 8;
    row_->setContentsMargins(Theme::inputPadding, Theme::inputPadding + labelSpace, Theme::inputPadding,
                             Theme::inputPadding - (labelSpace ? 2 : 0));
    update();
}

void InputDecoration::setLabel(const QString& label)
{
    label_ = label;
    setAccessibleNameOf(this, label);
    // The field is what takes the focus, so it carries the label too.
    setAccessibleNameOf(edit_, label);
    // restyle applies the label's margins, so adding or clearing a label shifts the field.
    restyle();
}

void InputDecoration::setWarning(std::optional<QColor> color, double width, double focusedWidth)
{
    // A warning colour replaces both the border and the label colour, and its widths replace the
    // normal border widths until it is cleared with an empty optional.
    warning_ = std::move(color);
    warningWidth_ = width;
    warningFocusedWidth_ = focusedWidth;
    update();
}

void InputDecoration::setTrailing(QWidget* widget)
{
    // Each call appends after the field with no stretch, so the field, added with stretch 1, keeps
    // taking the spare width.
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

bool InputDecoration::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The field's focus decides border width, colour and label position, so its focus changes
        // repaint the decoration; the event itself still continues.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void InputDecoration::paintEvent(QPaintEvent*)
{
    const ColorScheme& s = context_.scheme();
    const AppSemantics sem = context_.semantics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = edit_->hasFocus();
    // Border width: the warning's focused or unfocused width when a warning is set, otherwise the
    // theme's focus width or 1 px.
    const double width = warning_ ? (focused ? warningFocusedWidth_ : warningWidth_)
                                  : (focused ? Theme::inputFocusWidth : 1.0);
    // Insetting by half the pen width keeps the whole border stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(sem.panel);
    QColor borderColor = focused ? s.primary : sem.border;
    if (warning_) {
        borderColor = *warning_;
    }
    painter.setPen(QPen(borderColor, width));
    painter.drawRoundedRect(box, Theme::inputRadius, Theme::inputRadius);
    if (!label_.isEmpty()) {
        // The label floats above the text once there is text or focus.
        const bool floating = focused || !edit_->text().isEmpty() || !edit_->placeholderText().isEmpty();
        const QFont font = textFont(floating ? TextRole::bodySmall : TextRole::bodyLarge);
        painter.setFont(font);
        painter.setPen(focused && !warning_ ? s.primary : (warning_ ? *warning_ : s.onSurfaceVariant));
        // Floating, the label sits in a 16 px strip 4 px from the top; resting, it is drawn where
        // the field is, in the field's own size.
        const QRect area = floating ? QRect(Theme::inputPadding, 4, this->width() - 2 * Theme::inputPadding, 16)
                                    : edit_->geometry();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(label_, Qt::ElideRight, area.width()));
    }
}

// ---- MaterialDialog --------------------------------------------------------

namespace {

// Dims the window under a dialog; a click on it dismisses the dialog.
class Barrier : public QWidget {
public:
    Barrier(QWidget* window, QDialog* dialog) : QWidget(window), dialog_(dialog)
    {
        setObjectName(QStringLiteral("dialogBarrier"));
        // The barrier is a child of the window covering all of it; the filter on the window keeps
        // it covering after resizes.
        setGeometry(window->rect());
        window->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));  // black at 0.54
    }
    void mousePressEvent(QMouseEvent*) override
    {
        // The QPointer leaves dialog_ null once the dialog is gone, so a late click dismisses
        // nothing.
        if (dialog_) {
            dialog_->reject();
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        // Returning false lets the window handle its resize as usual.
        return false;
    }

private:
    QPointer<QDialog> dialog_;
};

} // namespace

MaterialDialog::MaterialDialog(UiContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), context_(context),
      icon_(new IconGlyph(context, Icon::infoOutline, 24, this)),
      title_(new QLabel(this)), contentBox_(new QVBoxLayout()),
      actions_(new QHBoxLayout())
{
    // Frameless and translucent, so the only visible surface is the rounded rectangle paintEvent
    // draws.
    setAttribute(Qt::WA_TranslucentBackground);
    // Window modal: input to the parent window is blocked while the dialog is open.
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    icon_->setObjectName(QStringLiteral("dialogIcon"));
    icon_->setColorRole([](const Theme& t) { return t.scheme.secondary; });
    icon_->hide();
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setTextFormat(Qt::PlainText);  // titles may quote an account's label
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addLayout(contentBox_);
    actions_->setSpacing(8);
    actions_->addStretch(1);
    column->addSpacing(8);
    column->addLayout(actions_);
    setMinimumWidth(280);
    setMaximumWidth(560);
    // Runs on each context change, so colours and fonts follow the current theme.
    followContext(this, context_, [this] {
        // Plain labels in the content take the dialog's text colour.
        const ColorScheme& s = context_.scheme();
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, s.surfaceContainerHigh);
        palette.setColor(QPalette::WindowText, s.onSurfaceVariant);
        palette.setColor(QPalette::Text, s.onSurface);
        setPalette(palette);
        setFont(textFont(TextRole::bodyMedium));
        title_->setFont(textFont(TextRole::headlineSmall));
        QPalette titlePalette = title_->palette();
        titlePalette.setColor(QPalette::WindowText, s.onSurface);
        title_->setPalette(titlePalette);
        update();
    });
}

void MaterialDialog::setIcon(std::optional<Icon> icon)
{
    if (icon) {
        icon_->setIcon(*icon);
    }
    // With no icon the glyph is hidden and the column closes up; the last shown icon is kept.
    icon_->setVisible(icon.has_value());
}

void MaterialDialog::setTitle(const QString& title)
{
    title_->setText(title);
    setWindowTitle(title);
}

void MaterialDialog::setContent(QWidget* content)
{
    // The content is reparented into the dialog and added below earlier content.
    content->setParent(this);
    contentBox_->addWidget(content);
}

M3Button* MaterialDialog::addAction(M3Button::Kind kind, const QString& text, int result)
{
    // Each action closes the dialog with its own result through done; the stretch added first
    // pushes the buttons to the trailing end.
    auto* button = new M3Button(context_, kind, text, this);
    connect(button, &QAbstractButton::clicked, this, [this, result] { done(result); });
    actions_->addWidget(button);
    return button;
}

void MaterialDialog::openOverParent()
{
    // The barrier and centring happen only when there is a parent window; without one the dialog
    // just opens.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        barrier_ = new Barrier(window, this);
        barrier_->show();
        barrier_->raise();
        // adjustSize first, so the centring uses the dialog's final size.
        adjustSize();
        const QPoint centre = window->mapToGlobal(window->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    // open() shows the window-modal dialog and returns at once rather than running a local event
    // loop.
    open();
}

MaterialDialog::~MaterialDialog()
{
    // A dialog deleted while open (its screen replaced under it) must not
    // leave its barrier dimming the window, dismissing nothing.
    if (barrier_) {
        barrier_->deleteLater();
    }
}

// reject() and every action end here. The barrier is cleared before QDialog::done so the
// destructor does not delete it again; deleteLater is needed because a barrier click reaches done
// from inside the barrier's own mouse handler.
void MaterialDialog::done(int result)
{
    if (barrier_) {
        barrier_->deleteLater();
        barrier_ = nullptr;
    }
    QDialog::done(result);
}

void MaterialDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(context_.scheme().surfaceContainerHigh);
    // The dialog surface has 28 px corners.
    painter.drawRoundedRect(rect(), 28, 28);
}

// ---- PopupMenu -------------------------------------------------------------

namespace {

class MenuRow : public QWidget {
public:
    MenuRow(UiContext& context, std::optional<Icon> icon, const QString& text,
            std::function<QColor(const Theme&)> color, QWidget* parent)
        : QWidget(parent), context_(context), icon_(icon), text_(text), color_(std::move(color))
    {
        setFixedHeight(48);
        setMouseTracking(true);
        // Mouse tracking and WA_Hover bring the enter and leave events that repaint the hover
        // tint.
        setAttribute(Qt::WA_Hover);
        setAccessibleNameOf(this, text);
    }

    // Set by PopupMenu::addRow; an empty function makes a release do nothing.
    std::function<void()> clicked;
    // Whether the menu has this row active (the keyboard's choice).
    std::function<bool()> active;

    // An 18 px glyph, 10 px before the text.
    static constexpr int kIconSize = 18;
    static constexpr int kIconGap = 10;

    QSize sizeHint() const override
    {
        const int textWidth = QFontMetrics(textFont(TextRole::bodyLarge)).horizontalAdvance(text_);
        // 12 px before, optional 28 px of glyph and gap, the text, and 24 px after: a 100 px label
        // with an icon gives 164 px.
        return {12 + (icon_ ? kIconSize + kIconGap : 0) + textWidth + 24, 48};
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a release inside the row counts, so dragging off it before letting go cancels the
        // choice.
        if (rect().contains(event->position().toPoint()) && clicked) {
            clicked();
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor fg = color_ ? color_(context_.theme()) : context_.scheme().onSurface;
        // Highlighted when hovered or when the menu's keyboard choice is this row.
        if (underMouse() || (active && active())) {
            painter.fillRect(rect(), withOpacity(context_.scheme().onSurface, 0.08));
        }
        int x = 12;
        if (icon_) {
            drawIcon(painter, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), *icon_, fg, kIconSize,
                     layoutDirection());
            x += kIconSize + kIconGap;
        }
        painter.setFont(textFont(TextRole::bodyLarge));
        painter.setPen(fg);
        // The text area ends 12 px before the right edge.
        painter.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    UiContext& context_;
    std::optional<Icon> icon_;
    QString text_;
    std::function<QColor(const Theme&)> color_;
};

} // namespace

PopupMenu::PopupMenu(UiContext& context, QWidget* parent) : QMenu(parent), context_(context)
{
    // The rows paint the keyboard's active entry themselves.
    connect(this, &QMenu::hovered, this, [this] {
        // Every row is repainted, since the row that stops being active has to clear its tint as
        // well.
        for (QAction* action : actions()) {
            if (auto* row = qobject_cast<QWidgetAction*>(action); row && row->defaultWidget()) {
                row->defaultWidget()->update();
            }
        }
    });
    followContext(this, context_, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, context_.scheme().surfaceContainer);
        palette.setColor(QPalette::Base, context_.scheme().surfaceContainer);
        setPalette(palette);
    });
}

QAction* PopupMenu::addRow(std::optional<Icon> icon, const QString& text, std::function<void()> onChosen,
                           std::function<QColor(const Theme&)> color)
{
    auto* action = new QWidgetAction(this);
    auto* row = new MenuRow(context_, icon, text, std::move(color), this);
    // A widget row swallows the click, so it triggers its action itself.
    row->clicked = [action] { action->trigger(); };
    // The row asks the menu live rather than storing a flag, so it is right at every repaint.
    row->active = [this, action] { return activeAction() == action; };
    action->setDefaultWidget(row);
    action->setText(text);
    // However the entry is chosen (click, Enter, assistive technology), the
    // menu closes first and the entry runs once.
    connect(action, &QAction::triggered, this, [this, onChosen = std::move(onChosen)] {
        // The menu closes before the entry's callback runs, so a dialog or new menu opened by it
        // is not left under an open menu.
        close();
        runGuarded("menu entry", onChosen);
    });
    addAction(action);
    return action;
}

// ---- MenuButton ------------------------------------------------------------

MenuButton::MenuButton(UiContext& context, std::function<QMenu*(QWidget*)> open, QWidget* parent)
    : KitButton(context, parent), open_(std::move(open))
{
    // A click, by mouse or by Enter through KitButton, opens the menu.
    connect(this, &QAbstractButton::clicked, this, [this] { showMenu(); });
}

void MenuButton::showMenu()
{
    // Without a factory, or while disabled, nothing opens.
    if (!open_ || !isEnabled()) {
        return;
    }
    QMenu* menu = nullptr;
    // The factory receives this button and returns the menu it opened; menu stays null if it does
    // not assign one.
    runGuarded("menu", [this, &menu] { menu = open_(this); });
    menu_ = menu;
}

void MenuButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool opens = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down || key == Qt::Key_Space;
    // Return, Enter, Down and Space open the menu only without modifiers and not on key repeat;
    // everything else goes to KitButton, which accepts a repeated Enter without clicking.
    if (!opens || (event->modifiers() & ~Qt::KeypadModifier) || event->isAutoRepeat()) {
        KitButton::keyPressEvent(event);
        return;
    }
    event->accept();
    showMenu();
    // From the keyboard the first entry is active at once, so Enter picks it
    // and the arrows move on from it.
    if (menu_ && !menu_->actions().isEmpty()) {
        menu_->setActiveAction(menu_->actions().constFirst());
    }
}

// ---- Spinner ---------------------------------------------------------------

Spinner::Spinner(UiContext& context, int size, QWidget* parent)
    : QWidget(parent), context_(context), size_(size), role_([](const Theme& t) { return t.scheme.primary; })
{
    setFixedSize(size, size);
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(1000);
    // One clockwise turn, 0 to 360 degrees over 1000 ms, repeated without end since the loop count
    // is -1.
    turn_.setLoopCount(-1);
    // Each new angle repaints the arc.
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    followContext(this, context_, [this] { update(); });
}

void Spinner::setColorRole(std::function<QColor(const Theme&)> role)
{
    role_ = std::move(role);
    update();
}

void Spinner::showEvent(QShowEvent* event)
{
    // The animation runs only while the spinner is shown, so hidden spinners cost no repaints.
    turn_.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    turn_.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a ninth of the size but at least 2 px: 24 px gives about 2.67, 12 px gives 2.
    const double stroke = std::max(2.0, size_ / 9.0);
    painter.setPen(QPen(role_(context_.theme()), stroke, Qt::SolidLine, Qt::RoundCap));
    // Inset by the stroke width so the round caps stay inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    const double angle = turn_.currentValue().toDouble();
    // A 270° arc turning clockwise (Qt counts sixteenths, counter-clockwise).
    painter.drawArc(ring, static_cast<int>(-angle * 16), 270 * 16);
}

// ---- ResponsiveBox ---------------------------------------------------------

ResponsiveBox::ResponsiveBox(int breakpoint, int spacing, QWidget* parent)
    : QWidget(parent), breakpoint_(breakpoint), layout_(new QBoxLayout(QBoxLayout::TopToBottom, this))
{
    // No margins, so the box adds only the spacing between its children.
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
}

void ResponsiveBox::addWidget(QWidget* widget, int stretch)
{
    layout_->addWidget(widget, stretch);
}

void ResponsiveBox::resizeEvent(QResizeEvent* event)
{
    // At or above the breakpoint children sit side by side: breakpoint 600 and width 600 give
    // left-to-right; 599 stacks them.
    const auto direction = width() >= breakpoint_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is set only when it changes, so ordinary resizes do not reset the layout.
    if (layout_->direction() != direction) {
        layout_->setDirection(direction);
    }
    QWidget::resizeEvent(event);
}

// ---- WrapLayout ------------------------------------------------------------

WrapLayout::WrapLayout(Options options, QWidget* parent) : QLayout(parent), options_(options)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // The qualified call picks this class's takeAt while the object is being destroyed; each taken
    // item is deleted, since the layout owns its items.
    while (QLayoutItem* item = WrapLayout::takeAt(0)) {
        delete item;
    }
}

void WrapLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int WrapLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* WrapLayout::itemAt(int index) const
{
    // QList::value gives nullptr for an index out of range, which is what QLayout expects at the
    // end of the items.
    return items_.value(index);
}

QLayoutItem* WrapLayout::takeAt(int index)
{
    // An index out of range takes nothing and returns nullptr.
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations WrapLayout::expandingDirections() const
{
    // The layout asks for no extra space in either direction.
    return {};
}

bool WrapLayout::hasHeightForWidth() const
{
    return true;
}

int WrapLayout::heightForWidth(int width) const
{
    // A dry run of arrange over the given width returns the height the runs would take without
    // moving any item.
    return arrange(QRect(0, 0, width, 0), false);
}

void WrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // The same pass as heightForWidth, this time setting each item's geometry.
    arrange(rect, true);
}

QSize WrapLayout::sizeHint() const
{
    // The preferred size puts every visible item on one line: widths plus spacing between them, by
    // the tallest height.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        width += (width > 0 ? options_.spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    return {width, height};
}

QSize WrapLayout::minimumSize() const
{
    // The minimum is the largest minimum of any visible item, since each can wrap onto a run of
    // its own.
    QSize size(0, 0);
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    return size;
}

int WrapLayout::arrange(const QRect& rect, bool place) const
{
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection();
    // Runs of items that fit the width, each placed once it is complete.
    std::vector<QLayoutItem*> run;
    int y = rect.y();
    int runWidth = 0;
    int runHeight = 0;
    // Places one finished run left to right from rect.x(), then moves y below the run's height.
    const auto flush = [&] {
        int x = rect.x();
        for (QLayoutItem* item : run) {
            const QSize hint = item->sizeHint();
            // With clampToWidth an item wider than the rectangle is narrowed to it; otherwise it
            // keeps its hinted width and may overflow.
            const int w = options_.clampToWidth ? std::min(hint.width(), rect.width()) : hint.width();
            if (place) {
                // With centreRuns a shorter item is centred vertically in its run: a 20 px item in
                // a 32 px run sits 6 px down.
                const int top = options_.centreRuns ? y + (runHeight - hint.height()) / 2 : y;
                QRect box(x, top, w, hint.height());
                if (options_.mirrorRightToLeft) {
                    // visualRect reflects the box within rect in right-to-left layouts, so the
                    // runs fill from the right.
                    box = QStyle::visualRect(direction, rect, box);
                }
                item->setGeometry(box);
            }
            x += w + options_.spacing;
        }
        y += runHeight;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // An item starts a new run when it would overflow; the first item of a run goes in even if
        // too wide. At width 200 with spacing 8, items of 120 and 80 need 208, so the 80 px item
        // wraps.
        if (!run.empty() && runWidth + options_.spacing + hint.width() > rect.width()) {
            flush();
            // runSpacing is added only between runs, not after the last.
            y += options_.runSpacing;
            run.clear();
            runWidth = 0;
            runHeight = 0;
        }
        runWidth += (run.empty() ? 0 : options_.spacing) + hint.width();
        runHeight = std::max(runHeight, hint.height());
        run.push_back(item);
    }
    if (!run.empty()) {
        flush();
    }
    // The height used: two 32 px runs with runSpacing 8 give 72; no visible items give 0.
    return y - rect.y();
}

} // namespace stelmar::ui
