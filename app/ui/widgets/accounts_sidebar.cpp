/*
 * Builds the accounts sidebar: an add button above a scrolling list of account rows, with a wide
 * and a compact form. AccountsSidebar keeps the published accounts and the selected id. syncRows
 * makes one AccountRow per id, updates its view and selection, and puts the rows in the published
 * order. A row reports taps, menu requests and drag gestures through callbacks. The sidebar
 * carries a dragged row as a floating DragGhost, moves the row's gap through the layout as the
 * pointer moves, and on drop sends the new id order to onReorder.
 */
#include "ui/widgets/accounts_sidebar.h"
#include "ui/widgets/accessibility.h"

#include "ui/format/formatters.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stelmar::ui {

namespace {

// A function of the theme, handed to labels as their colour role instead of a fixed colour.
QColor mutedOf(const Theme& t)
{
    return AppSemantics::of(t).muted;
}

// The first `count` whole characters (code points) of a word.
QStringList leadingCharacters(const QString& word, int count)
{
    QStringList out;
    int i = 0;
    // A surrogate pair counts as one character, so for a word starting with a character above
    // U+FFFF, count 1 returns both UTF-16 units. A high surrogate with nothing valid after it
    // counts alone.
    while (i < word.size() && out.size() < count) {
        const int length = (word.at(i).isHighSurrogate() && i + 1 < word.size() && word.at(i + 1).isLowSurrogate())
                               ? 2
                               : 1;
        out << word.mid(i, length);
        i += length;
    }
    return out;
}

void drawGlyph(QPainter& painter, const QRectF& box, Icon icon, const QColor& color, int size)
{
    // save and restore keep the caller's font and pen for whatever it paints next.
    painter.save();
    painter.setFont(iconFont(size));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, glyphOf(icon));
    painter.restore();
}

// The icon-only add button of the compact sidebar: an outlined box with
// the add glyph centred.
class CompactAddButton : public KitButton {
public:
    CompactAddButton(UiContext& context, QWidget* parent) : KitButton(context, parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // 36 px is also the wide add button's height, so both forms of the add row are equally
        // tall.
        setFixedHeight(36);
    }
    QSize sizeHint() const override { return {40, 36}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& s = context_.scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Theme::buttonRadius, Theme::buttonRadius);
        // A pressed button gets a 10 % primary fill, a hovered one 8 %, otherwise none. The
        // half-pixel inset keeps the 1 px outline sharp.
        painter.fillPath(path, withOpacity(s.primary, isDown() ? 0.10 : hovered() ? 0.08 : 0.0));
        painter.setPen(QPen(s.outline, 1));
        painter.drawPath(path);
        drawGlyph(painter, rect(), Icon::add, s.primary, 18);
        if (showsFocusRing()) {
            paintFocusRing(painter, QRectF(rect()), Theme::buttonRadius, s.secondary);
        }
    }
};

// Within 24 px of the viewport's top or bottom edge, each drag move scrolls the list by 12 px.
constexpr int kAutoScrollEdge = 24;
constexpr int kAutoScrollStep = 12;

// The dragged row's floating copy: the row's picture lifted with a shadow,
// a slight scale and a tinted, bordered box that fade in as it lifts.
class DragGhost : public QWidget {
public:
    DragGhost(UiContext& context, QPixmap picture, QWidget* parent)
        : QWidget(parent), context_(context), picture_(std::move(picture))
    {
        setObjectName(QStringLiteral("dragGhost"));
        // The ghost lets every mouse event pass through to what lies below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // deviceIndependentSize divides by the pixmap's device pixel ratio, so a row grabbed at 2×
        // still yields its logical size.
        const QSize size = picture_.deviceIndependentSize().toSize();
        // Room around the row for the scale and the shadow.
        resize(size + QSize(2 * kMargin, 2 * kMargin));
        rowSize_ = size;
    }

    static constexpr int kMargin = 12;

    void setLift(double e)
    {
        lift_ = e;
        update();
    }
    double lift() const { return lift_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The box leaves out the bottom 4 px, the gap every row keeps below its painted surface.
        const QRectF row(kMargin, kMargin, rowSize_.width(), rowSize_.height() - 4);
        painter.translate(row.center());
        // At full lift the picture grows by 2 %. The scale is applied about the row's centre, so
        // it grows evenly on all sides.
        painter.scale(1 + 0.02 * lift_, 1 + 0.02 * lift_);
        painter.translate(-row.center());
        // The shadow of elevation 8 × e: a few widening, fading layers.
        const int layers = static_cast<int>(std::round(8 * lift_));
        painter.setPen(Qt::NoPen);
        for (int i = layers; i > 0; --i) {
            const double spread = i;
            painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.5 * 0.12 * lift_)));
            painter.drawRoundedRect(row.adjusted(-spread / 2, -spread / 4, spread / 2, spread), 8 + spread / 2,
                                    8 + spread / 2);
        }
        const ColorScheme& s = context_.scheme();
        // Fill and border fade in with the lift, so at lift 0 only the row's picture shows.
        painter.setBrush(withOpacity(s.surfaceContainerHighest, lift_));
        painter.setPen(QPen(withOpacity(context_.semantics().border, lift_), 1));
        painter.drawRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.drawPixmap(QPointF(kMargin, kMargin), picture_);
    }

private:
    UiContext& context_;
    QPixmap picture_;
    QSize rowSize_;
    double lift_ = 0;
};

} // namespace

// Takes the first two whitespace-separated words. With two words, both first characters are
// uppercased: "Main account" gives "MA". With one word, the first character is uppercased and the
// second lowercased: "savings" gives "Sa". An empty or blank label gives "?".
QString accountInitials(const QString& label)
{
    // Split by hand: a row renders often, and a pattern would be built each time.
    QStringList words;
    qsizetype start = -1;
    // The loop runs up to size() inclusive, so a word that ends the label is closed by the virtual
    // blank past its end.
    for (qsizetype i = 0; i <= label.size(); ++i) {
        const bool blank = i == label.size() || label[i].isSpace();
        if (!blank && start < 0) {
            start = i;
        } else if (blank && start >= 0) {
            words << label.mid(start, i - start);
            start = -1;
            // Only two words are ever used, so the scan stops there.
            if (words.size() == 2) {
                break;
            }
        }
    }
    if (words.size() >= 2) {
        return leadingCharacters(words[0], 1).value(0).toUpper() + leadingCharacters(words[1], 1).value(0).toUpper();
    }
    const QString word = words.isEmpty() ? QStringLiteral("?") : words[0];
    const QStringList letters = leadingCharacters(word, 2);
    QString initials = letters.value(0).toUpper();
    if (letters.size() > 1) {
        initials += letters[1].toLower();
    }
    return initials;
}

// The first line is the label, and each figure the view has adds a line; missing figures are left
// out. A view with no figures therefore yields just the label. Today's PnL carries its percentage
// in brackets when it is known.
QString compactAccountTooltip(const L& l, const AccountView& view)
{
    QStringList lines{displayLabel(view.label())};
    const QString usdt = QLatin1Char(' ') + l.usdt();
    if (view.equity()) {
        lines << l.equity() + QStringLiteral(": ") + formatMoney(*view.equity()) + usdt;
    }
    if (view.todayPnl()) {
        QString line = l.todayPnl() + QStringLiteral(": ") + formatSigned(*view.todayPnl()) + usdt;
        if (view.todayPnlPercent()) {
            line += QStringLiteral(" (") + formatSignedPercent(*view.todayPnlPercent()) + QLatin1Char(')');
        }
        lines << line;
    }
    if (view.floatingPnl()) {
        lines << l.floatingPnl() + QStringLiteral(": ") + formatSigned(*view.floatingPnl()) + usdt;
    }
    return lines.join(QLatin1Char('\n'));
}

QMenu* showAccountMenu(UiContext& context, QWidget* caller, std::optional<QPoint> globalPosition,
                       std::function<void()> onRename, std::function<void()> onRemove)
{
    // Each call builds a fresh menu. It is parented to the caller and deletes itself when closed,
    // so no caller has to free it.
    auto* menu = new PopupMenu(context, caller);
    menu->setObjectName(QStringLiteral("accountMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addRow(Icon::rename, context.l10n().accountRename(), std::move(onRename))
        ->setObjectName(QStringLiteral("accountMenuRename"));
    menu->addRow(Icon::deleteOutline, context.l10n().accountRemove(), std::move(onRemove),
                 [](const Theme& t) { return AppSemantics::of(t).danger; })
        ->setObjectName(QStringLiteral("accountMenuRemove"));
    // Without a given position, the menu opens at the caller's bottom-left corner.
    const QPoint at = globalPosition ? *globalPosition : caller->mapToGlobal(QPoint(0, caller->height()));
    menu->popup(at);
    return menu;
}

// ---- AccountMenuButton -----------------------------------------------------

AccountMenuButton::AccountMenuButton(UiContext& context, std::function<void()> onRename,
                                     std::function<void()> onRemove, QWidget* parent)
    : MenuButton(
          context,
          [&context, onRename = std::move(onRename), onRemove = std::move(onRemove)](QWidget* caller) {
              // Every open passes copies of the stored callbacks to showAccountMenu, so they
              // remain usable for later opens. The context is captured by reference and must
              // outlive the button.
              return showAccountMenu(context, caller, std::nullopt, onRename, onRemove);
          },
          parent)
{
    setObjectName(QStringLiteral("accountMenuButton"));
    setFixedSize(sizeHint());
    // The tooltip and the accessible name follow changes of language.
    followContext(this, context_, [this] { rename(); });
}

void AccountMenuButton::setAccountLabel(const QString& label)
{
    if (label == accountLabel_) {
        return;
    }
    accountLabel_ = label;
    rename();
}

void AccountMenuButton::rename()
{
    const QString menu = context_.l10n().accountMenu();
    // The tooltip is set only when its text differs, in the same way setAccessibleNameOf treats
    // the name.
    if (toolTip() != menu) {
        setToolTip(menu);
    }
    // Every row has such a button: the name tells whose menu it opens.
    setAccessibleNameOf(this, accountLabel_.isEmpty() ? menu : menu + QStringLiteral(" · ") + accountLabel_);
}

void AccountMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fg = context_.scheme().onSurfaceVariant;
    // Pressed paints a circle at 10 %, hover at 8 %, in the icon colour.
    if (hovered() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(fg, isDown() ? 0.10 : 0.08));
        painter.drawEllipse(QRectF(rect()));
    }
    drawGlyph(painter, rect(), Icon::moreVert, fg, 16);
    if (showsFocusRing()) {
        // A radius of half the height gives the focus ring round ends around the button.
        paintFocusRing(painter, QRectF(rect()), height() / 2.0, context_.scheme().secondary);
    }
}

// ---- SidebarMetric / AccountMetrics ----------------------------------------

SidebarMetric::SidebarMetric(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), label_(new ElidedLabel(context, TextRole::labelSmall, this)),
      value_(new ElidedLabel(context, TextRole::bodyMedium, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 0);
    column->setSpacing(0);
    label_->setColorRole(mutedOf);
    // The value is bold; its colour comes from the role given in setMetric.
    value_->setWeight(700);
    column->addWidget(label_);
    column->addWidget(value_);
}

void SidebarMetric::setMetric(const QString& label, const QString& value, std::function<QColor(const Theme&)> color)
{
    label_->setText(label);
    value_->setText(value);
    color_ = color;
    value_->setColorRole(std::move(color));
}

AccountMetrics::AccountMetrics(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), equity_(new SidebarMetric(context, this)),
      todayPnl_(new SidebarMetric(context, this)), floatingPnl_(new SidebarMetric(context, this))
{
    equity_->setObjectName(QStringLiteral("metricEquity"));
    todayPnl_->setObjectName(QStringLiteral("metricTodayPnl"));
    floatingPnl_->setObjectName(QStringLiteral("metricFloatingPnl"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(equity_);
    column->addWidget(todayPnl_);
    column->addWidget(floatingPnl_);
    followContext(this, context_, [this] { render(); });
}

bool AccountMetrics::hasAny(const AccountView& view)
{
    // True when any one of the three figures is known. The row hides the metrics block otherwise.
    return view.equity() || view.todayPnl() || view.floatingPnl();
}

void AccountMetrics::setView(const AccountView& view)
{
    view_ = view;
    render();
}

namespace {

// Green above zero, red below, the neutral text colour at zero.
std::function<QColor(const Theme&)> pnlColor(const Decimal& amount)
{
    // Only the sign picks the colour: +0.01 gives success, −0.01 gives danger, and 0 gives the
    // normal text colour.
    const double value = amount.toDouble();
    if (value > 0) {
        return [](const Theme& t) { return AppSemantics::of(t).success; };
    }
    if (value < 0) {
        return [](const Theme& t) { return AppSemantics::of(t).danger; };
    }
    return [](const Theme& t) { return t.scheme.onSurface; };
}

} // namespace

void AccountMetrics::render()
{
    // Before the first setView there is nothing to show, so a language change does nothing.
    if (!view_) {
        return;
    }
    const L& l = context_.l10n();
    const QString usdt = QLatin1Char(' ') + l.usdt();
    // Each metric is hidden when its figure is missing, so a view with only equity shows a single
    // line.
    equity_->setVisible(view_->equity().has_value());
    if (view_->equity()) {
        equity_->setMetric(l.equity(), formatMoney(*view_->equity()) + usdt,
                           [](const Theme& t) { return t.scheme.onSurface; });
    }
    todayPnl_->setVisible(view_->todayPnl().has_value());
    if (view_->todayPnl()) {
        QString value = formatSigned(*view_->todayPnl()) + usdt;
        if (view_->todayPnlPercent()) {
            value += QStringLiteral(" (") + formatSignedPercent(*view_->todayPnlPercent()) + QLatin1Char(')');
        }
        todayPnl_->setMetric(l.todayPnl(), value, pnlColor(*view_->todayPnl()));
    }
    floatingPnl_->setVisible(view_->floatingPnl().has_value());
    if (view_->floatingPnl()) {
        floatingPnl_->setMetric(l.floatingPnl(), formatSigned(*view_->floatingPnl()) + usdt,
                                pnlColor(*view_->floatingPnl()));
    }
}

// ---- AccountRow ------------------------------------------------------------

AccountRow::AccountRow(UiContext& context, const AccountView& view, Actions actions, QWidget* parent)
    : QWidget(parent), context_(context), view_(view), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("accountRow"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Wide: dot, label, badge and menu on one line; the figures below.
    wide_ = new QWidget(this);
    auto* wideColumn = new QVBoxLayout(wide_);
    wideColumn->setContentsMargins(0, 0, 0, 0);
    wideColumn->setSpacing(0);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // The dot's box has 6 px of glow on each side; the gaps count from the circle.
    wideDot_ = new ProtectionDot(context_, 10, wide_);
    label_ = new ElidedLabel(context_, TextRole::bodyMedium, wide_);
    label_->setObjectName(QStringLiteral("accountLabel"));
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wideBadge_ = new AccountModeBadge(context_, view_.isDemo(), wide_);
    // The wide and the compact form each own a menu button. Both run the same row actions through
    // runGuarded.
    wideMenu_ = new AccountMenuButton(context_, [this] { runGuarded("rename", actions_.onRename); },
                                      [this] { runGuarded("remove", actions_.onRemove); }, wide_);
    line->addWidget(wideDot_);
    line->addSpacing(4);
    // Only the label stretches, so a long name is elided while the dot, badge and menu keep their
    // sizes.
    line->addWidget(label_, 1);
    line->addSpacing(6);
    line->addWidget(wideBadge_);
    line->addSpacing(2);
    line->addWidget(wideMenu_);
    wideColumn->addLayout(line);
    metrics_ = new AccountMetrics(context_, wide_);
    metrics_->setObjectName(QStringLiteral("accountMetrics"));
    metrics_->setContentsMargins(8, 0, 2, 0);
    wideColumn->addWidget(metrics_);

    // Compact: dot, initials, badge and (when selected) the menu, centred.
    compactBox_ = new QWidget(this);
    auto* compactColumn = new QVBoxLayout(compactBox_);
    compactColumn->setContentsMargins(0, 0, 0, 0);
    compactColumn->setSpacing(0);
    compactDot_ = new ProtectionDot(context_, 10, compactBox_);
    initials_ = new QLabel(compactBox_);
    initials_->setObjectName(QStringLiteral("accountInitials"));
    initials_->setTextFormat(Qt::PlainText);  // taken from the user's label
    initials_->setAlignment(Qt::AlignCenter);
    compactBadge_ = new AccountModeBadge(context_, view_.isDemo(), compactBox_);
    compactMenu_ = new AccountMenuButton(context_, [this] { runGuarded("rename", actions_.onRename); },
                                         [this] { runGuarded("remove", actions_.onRemove); }, compactBox_);
    compactColumn->addWidget(compactDot_, 0, Qt::AlignHCenter);
    compactColumn->addWidget(initials_, 0, Qt::AlignHCenter);
    compactColumn->addSpacing(3);
    compactColumn->addWidget(compactBadge_, 0, Qt::AlignHCenter);
    compactColumn->addWidget(compactMenu_, 0, Qt::AlignHCenter);

    auto* box = new QVBoxLayout(this);
    box->setSpacing(0);
    box->addWidget(wide_);
    box->addWidget(compactBox_);

    // The selection tint fades over 200 ms. Each animation step stores its value in selection_ and
    // repaints.
    selectionAnimation_.setDuration(200);
    connect(&selectionAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        selection_ = value.toDouble();
        update();
    });
    followContext(this, context_, [this] { render(); });
    // followContext has already run render once. applyMode then sets the margins and shows the
    // wide or the compact box.
    applyMode();
}

void AccountRow::setView(const AccountView& view)
{
    // An identical view does nothing. A view that differs only in sync time is still stored but
    // skips render.
    if (view == view_) {
        return;
    }
    // The row shows nothing of the sync time that every poll brings.
    const bool shownChanged = !view.sameApartFromSyncTime(view_);
    view_ = view;
    if (shownChanged) {
        render();
    }
}

void AccountRow::setSelected(bool selected)
{
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    // A running fade is stopped and the new one starts from the current tint. So a selection
    // flipped mid-fade turns back from, say, 0.4 instead of jumping.
    selectionAnimation_.stop();
    if (isVisible()) {
        selectionAnimation_.setStartValue(selection_);
        selectionAnimation_.setEndValue(selected ? 1.0 : 0.0);
        selectionAnimation_.start();
    } else {
        // A row that appears selected shows so at once.
        selection_ = selected ? 1.0 : 0.0;
        update();
    }
    // The selected account's label is bold.
    label_->setWeight(selected ? 700 : 400);
    // applyMode shows the compact menu only on the selected row.
    applyMode();
    // A selected-state change event lets a screen reader follow the new selection.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void AccountRow::setCompact(bool compact)
{
    if (compact == compact_) {
        return;
    }
    compact_ = compact;
    applyMode();
    // render runs here because the tooltip depends on the form: only the compact form carries one.
    render();
}

// Read back from the label, so it shows the value from the last render.
QString AccountRow::initials() const
{
    return initials_->text();
}

void AccountRow::activate()
{
    // Runs the same tap action as a click; keyboard walking and the accessible press action use
    // it.
    runGuarded("select account", actions_.onTap);
}

void AccountRow::openMenu()
{
    showAccountMenu(context_, this, std::nullopt, [this] { runGuarded("rename", actions_.onRename); },
                    [this] { runGuarded("remove", actions_.onRemove); });
}

void AccountRow::setFocusRing(bool shown)
{
    if (shown != focusRing_) {
        focusRing_ = shown;
        update();
    }
}

void AccountRow::applyMode()
{
    // 4 px below the surface separate the rows. The dots' boxes carry 6 px
    // of glow, so the wide form's 10 px start at the circle.
    layout()->setContentsMargins(4, 8, 4, 8 + 4);
    wide_->setVisible(!compact_);
    compactBox_->setVisible(compact_);
    compactMenu_->setVisible(compact_ && selected_);
}

void AccountRow::render()
{
    const L& l = context_.l10n();
    wideDot_->setView(view_);
    compactDot_->setView(view_);
    wideBadge_->setDemo(view_.isDemo());
    compactBadge_->setDemo(view_.isDemo());
    label_->setText(displayLabel(view_.label()));
    // The initials come from the raw label, the shown text from displayLabel.
    initials_->setText(accountInitials(QString::fromStdString(view_.label())));
    // The initials are a plain QLabel, so their font and colour are set again on each render,
    // which a theme change triggers.
    initials_->setFont(textFont(TextRole::labelMedium, 700));
    QPalette palette = initials_->palette();
    palette.setColor(QPalette::WindowText, context_.scheme().onSurface);
    initials_->setPalette(palette);
    metrics_->setView(view_);
    metrics_->setVisible(AccountMetrics::hasAny(view_));
    // Only the compact form gets a tooltip with the figures, since it shows none of them. The wide
    // form clears the tooltip.
    setPlainToolTip(this, compact_ ? compactAccountTooltip(l, view_) : QString());
    const QString label = displayLabel(view_.label());
    // The row and both of its menu buttons are named with the same display label.
    setAccessibleNameOf(this, label);
    wideMenu_->setAccountLabel(label);
    compactMenu_->setAccountLabel(label);
    update();
}

void AccountRow::paintEvent(QPaintEvent*)
{
    const QColor primary = context_.scheme().primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The surface stops 4 px above the bottom edge, leaving the gap between rows. The half-pixel
    // inset keeps the 1 px border sharp.
    const QRectF surface = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -4.5);
    QPainterPath path;
    path.addRoundedRect(surface, 8, 8);
    // The tint scales with selection_: fully selected is 16 % primary, and half way through a fade
    // it is 8 %.
    painter.fillPath(path, withOpacity(primary, 0.16 * selection_));
    // A pressed row adds a 10 % overlay, hover alone adds 5 %.
    if (hovered_ || pressAt_) {
        painter.fillPath(path, withOpacity(context_.scheme().onSurface, pressAt_ ? 0.10 : 0.05));
    }
    if (selection_ > 0) {
        painter.setPen(QPen(withOpacity(primary, 0.55 * selection_), 1));
        painter.drawPath(path);
    }
    if (focusRing_) {
        paintFocusRing(painter, surface.adjusted(-0.5, -0.5, 0.5, 0.5), 8, context_.scheme().secondary);
    }
}

void AccountRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Each left press clears dragging. The press point, in row coordinates, is both the origin of
    // the drag distance and the grab offset.
    pressAt_ = event->position().toPoint();
    dragging_ = false;
    update();
    event->accept();
}

void AccountRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF moved = event->position() - QPointF(*pressAt_);
    // A mouse drags past 10 px; a finger or pen needs the touch slop.
    const bool mouse = !event->pointingDevice() || event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
    const double threshold = mouse ? kDragThreshold : kTouchDragThreshold;
    // The distance is Euclidean: 6 px right and 9 px down is √117 ≈ 10.8 px, and that is what gets
    // compared with the threshold.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) > threshold) {
        dragging_ = true;
        update();
        // onDragStart fires once per press, on the move that crosses the threshold.
        if (onDragStart) {
            // The drag starts where the pointer went down.
            onDragStart(this, *pressAt_);
        }
    }
    // Every move from the crossing one on reports the pointer's global position.
    if (dragging_ && onDragMove) {
        onDragMove(event->globalPosition().toPoint());
    }
    event->accept();
}

void AccountRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressAt_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The drag state is cleared before the callbacks run, so a callback that looks at the row
    // finds it at rest.
    const bool wasDragging = dragging_;
    pressAt_.reset();
    dragging_ = false;
    update();
    event->accept();
    if (wasDragging) {
        if (onDragEnd) {
            onDragEnd();
        }
    } else if (rect().contains(event->position().toPoint())) {
        runGuarded("select account", actions_.onTap);
    }
}

void AccountRow::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // The menu opens at the event's global position and uses the row's own actions.
    showAccountMenu(context_, this, event->globalPos(), [this] { runGuarded("rename", actions_.onRename); },
                    [this] { runGuarded("remove", actions_.onRemove); });
}

void AccountRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void AccountRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- AccountList -----------------------------------------------------------

namespace {

// The list of accounts as assistive technology sees it: a list whose focused
// item is the selected row while the list has the focus.
class AccountListAccessible : public QAccessibleWidget {
public:
    explicit AccountListAccessible(AccountList* list) : QAccessibleWidget(list, QAccessible::List) {}

    // While the list has focus, its focused child is the selected row, found through the current
    // callback the sidebar installs. Otherwise the widget default applies.
    QAccessibleInterface* focusChild() const override
    {
        auto* list = static_cast<AccountList*>(widget());
        // current is checked before it is called, since a list nobody has wired up has no
        // callback.
        if (list->hasFocus() && list->current) {
            if (AccountRow* row = list->current()) {
                return QAccessible::queryAccessibleInterface(row);
            }
        }
        return QAccessibleWidget::focusChild();
    }
};

// One row: a selectable list item, its action selects the account (as a
// click does) and its second action opens the account's menu.
class AccountRowAccessible : public QAccessibleWidget {
public:
    explicit AccountRowAccessible(AccountRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* row = static_cast<AccountRow*>(widget());
        state.selectable = true;
        state.selected = row->isSelected();
        state.focusable = true;
        const QWidget* list = row->parentWidget();
        // A row reads as focused only when it is selected and its parent list has focus.
        state.focused = row->isSelected() && list != nullptr && list->hasFocus();
        return state;
    }

    QStringList actionNames() const override
    {
        // The press and show-menu actions come before the base class's actions.
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        auto* row = static_cast<AccountRow*>(widget());
        if (name == pressAction()) {
            row->activate();
        } else if (name == showMenuAction()) {
            row->openMenu();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
};

// Answers only for the list and its rows and returns null for any other class.
QAccessibleInterface* sidebarAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(AccountList::staticMetaObject.className())) {
        if (auto* list = qobject_cast<AccountList*>(object)) {
            return new AccountListAccessible(list);
        }
    }
    if (className == QLatin1String(AccountRow::staticMetaObject.className())) {
        if (auto* row = qobject_cast<AccountRow*>(object)) {
            return new AccountRowAccessible(row);
        }
    }
    return nullptr;
}

void installSidebarAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&sidebarAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Tab, Backtab and shortcuts count as keyboard focus. A mouse click does not, so a click alone
// shows no ring.
bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace

AccountList::AccountList(QWidget* parent) : QWidget(parent)
{
    installSidebarAccessibility();
    setFocusPolicy(Qt::NoFocus);  // until it holds a row
}

void AccountList::keyPressEvent(QKeyEvent* event)
{
    // A keypad flag alone still counts as plain, so the keypad arrows walk the list too. With
    // Shift or Ctrl held, the key goes to the base handler.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // When onKey returns false, for example for a letter key, the event goes on to the base
    // handler.
    if (plain && onKey && onKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountList::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (onFocus) {
        // The second argument tells whether the focus came from the keyboard.
        onFocus(true, isKeyboardReason(event->reason()));
    }
}

void AccountList::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (onFocus) {
        onFocus(false, false);
    }
}

void AccountList::contextMenuEvent(QContextMenuEvent* event)
{
    // Only a keyboard menu request opens the selected row's menu here. A mouse right-click is
    // taken by the row's own handler.
    if (event->reason() == QContextMenuEvent::Keyboard && onMenu) {
        event->accept();
        onMenu();
        return;
    }
    QWidget::contextMenuEvent(event);
}

// ---- AccountsSidebar -------------------------------------------------------

AccountsSidebar::AccountsSidebar(UiContext& context, Actions actions, QWidget* parent)
    : QWidget(parent), context_(context), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("accountsSidebar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    // The border line along the right edge.
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);

    addBox_ = new QWidget(this);
    auto* addRow = new QHBoxLayout(addBox_);
    addWide_ = new M3Button(context_, M3Button::Kind::outlined, QString(), addBox_);
    addWide_->setObjectName(QStringLiteral("addAccountButton"));
    addWide_->setIcon(Icon::add);
    addWide_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addWide_->setFixedHeight(36);
    addCompact_ = new CompactAddButton(context_, addBox_);
    addCompact_->setObjectName(QStringLiteral("addAccountCompactButton"));
    addRow->addWidget(addWide_);
    addRow->addWidget(addCompact_);
    // Both add buttons run the same onAdd; only one of them is visible at a time.
    for (KitButton* button : {static_cast<KitButton*>(addWide_), addCompact_}) {
        connect(button, &QAbstractButton::clicked, this, [this] { runGuarded("add account", actions_.onAdd); });
    }
    column->addWidget(addBox_);
    column->addWidget(new Divider(context_, this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("accountsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // The list inside is the keyboard's stop; the scroll area is none.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Created without a parent; setWidget gives ownership to the scroll area.
    list_ = new AccountList();
    list_->setObjectName(QStringLiteral("accountsList"));
    list_->onKey = [this](int key) { return walk(key); };
    list_->onFocus = [this](bool focused, bool keyboard) {
        // The flag is true only while the list is focused. It turns on when focus came from the
        // keyboard and stays on if it was already set. Losing focus always clears it.
        listKeyboardFocus_ = focused && (keyboard || listKeyboardFocus_);
        showKeyboardFocus();
        if (focused) {
            if (AccountRow* row = selectedRow()) {
                // On gaining focus, the selected row is announced as the focused item.
                QAccessibleEvent focus(row, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
        }
    };
    list_->onMenu = [this] {
        if (AccountRow* row = selectedRow()) {
            row->openMenu();
        }
    };
    list_->current = [this] { return selectedRow(); };
    list_->setAutoFillBackground(false);
    listBox_ = new QVBoxLayout(list_);
    listBox_->setContentsMargins(8, 8, 8, 8);
    listBox_->setSpacing(0);
    // The stretch stays last, so rows inserted before it gather at the top. rows() skips it
    // because it is not a widget.
    listBox_->addStretch(1);
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);

    liftAnimation_.setDuration(200);
    liftAnimation_.setStartValue(0.0);
    liftAnimation_.setEndValue(1.0);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    // The control points (0.42, 0) and (0.58, 1) give an ease-in-out curve for the lift.
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    liftAnimation_.setEasingCurve(easeInOut);
    connect(&liftAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Steps that come while no ghost exists do nothing.
        if (auto* ghost = static_cast<DragGhost*>(ghost_)) {
            ghost->setLift(value.toDouble());
        }
    });

    followContext(this, context_, [this] {
        addWide_->setText(context_.l10n().accountAdd());
        addCompact_->setToolTip(context_.l10n().accountAdd());
        setAccessibleNameOf(addCompact_, context_.l10n().accountAdd());
        // The wide button's text length changes with the language, so its size hint is recomputed.
        addWide_->updateGeometry();
        update();
    });
    compact_ = true;  // forces the first setCompact to lay out
    setCompact(false);
}

void AccountsSidebar::setCompact(bool compact)
{
    if (compact == compact_) {
        return;
    }
    compact_ = compact;
    // The width is fixed, so the parent layout cannot stretch the sidebar.
    setFixedWidth(compact ? kCompactWidth : kWideWidth);
    addBox_->layout()->setContentsMargins(compact ? QMargins(8, 10, 8, 10) : QMargins(12, 12, 12, 10));
    addWide_->setVisible(!compact);
    addCompact_->setVisible(compact);
    // Every existing row follows the sidebar's form.
    for (auto& [id, row] : rowsById_) {
        row->setCompact(compact);
    }
}

void AccountsSidebar::setAccounts(const std::vector<AccountView>& accounts,
                                  const std::optional<std::string>& selectedId)
{
    // accounts_ is replaced whole. The row callbacks read it by id, so they act on the latest view
    // of their account.
    accounts_ = accounts;
    selectedId_ = selectedId;
    syncRows();
}

AccountRow* AccountsSidebar::rowOf(const std::string& id) const
{
    const auto it = rowsById_.find(id);
    return it == rowsById_.end() ? nullptr : it->second;
}

std::vector<AccountRow*> AccountsSidebar::rows() const
{
    std::vector<AccountRow*> out;
    for (int i = 0; i < listBox_->count(); ++i) {
        if (auto* row = qobject_cast<AccountRow*>(listBox_->itemAt(i)->widget())) {
            out.push_back(row);
        }
    }
    return out;
}

void AccountsSidebar::syncRows()
{
    // Rows of accounts that are gone.
    for (auto it = rowsById_.begin(); it != rowsById_.end();) {
        const bool present = std::any_of(accounts_.begin(), accounts_.end(),
                                         [&](const AccountView& v) { return v.id() == it->first; });
        if (present) {
            ++it;
            continue;
        }
        AccountRow* row = it->second;
        // A vanished row that is being dragged ends the drag first, so the ghost and the opacity
        // effect go with it.
        if (row == dragged_) {
            cancelDrag();
        }
        listBox_->removeWidget(row);
        row->hide();
        // Out of the list at once, so assistive technology never meets it.
        row->setParent(nullptr);
        row->deleteLater();
        it = rowsById_.erase(it);
    }
    // New rows, new views, and the order of the list.
    std::vector<AccountRow*> ordered;
    for (const AccountView& view : accounts_) {
        AccountRow* row = rowOf(view.id());
        if (row && std::find(ordered.begin(), ordered.end(), row) != ordered.end()) {
            continue;  // a repeated id shows its first account only
        }
        if (!row) {
            const std::string id = view.id();
            // The callbacks look the account up by id when they run instead of capturing the view.
            // They pass its newest view, and do nothing once it is gone.
            const auto viewOf = [this, id]() -> std::optional<AccountView> {
                for (const AccountView& v : accounts_) {
                    if (v.id() == id) {
                        return v;
                    }
                }
                return std::nullopt;
            };
            AccountRow::Actions rowActions{
                [this, viewOf] {
                    if (const auto v = viewOf(); v && actions_.onSelect) {
                        actions_.onSelect(*v);
                    }
                },
                [this, viewOf] {
                    if (const auto v = viewOf(); v && actions_.onRename) {
                        actions_.onRename(*v);
                    }
                },
                [this, viewOf] {
                    if (const auto v = viewOf(); v && actions_.onRemove) {
                        actions_.onRemove(*v);
                    }
                },
            };
            // The row is parented to the list but not yet in its layout; the reordering below
            // inserts it.
            row = new AccountRow(context_, view, std::move(rowActions), list_);
            row->setCompact(compact_);
            row->onDragStart = [this](AccountRow* r, QPoint pressInRow) { beginDrag(r, pressInRow); };
            row->onDragMove = [this](QPoint globalPosition) { moveDrag(globalPosition); };
            row->onDragEnd = [this] { endDrag(); };
            rowsById_[id] = row;
        }
        row->setView(view);
        // Selection is set again on every row at each sync. When the selected id matches no
        // account, no row is selected.
        row->setSelected(selectedId_ && *selectedId_ == view.id());
        ordered.push_back(row);
    }
    setAccessibleNameOf(list_, context_.l10n().accountsCount(static_cast<int>(ordered.size())));
    // An empty list is no stop in the Tab order.
    const Qt::FocusPolicy policy = ordered.empty() ? Qt::NoFocus : Qt::StrongFocus;
    if (list_->focusPolicy() != policy) {
        list_->setFocusPolicy(policy);
    }
    if (dragged_) {
        return;  // the order is put right when the drop is over
    }
    // The layout is rebuilt only when its order differs: every row comes out, then each goes back
    // at its index before the stretch. A new row is shown here for the first time.
    if (rows() != ordered) {
        for (AccountRow* row : ordered) {
            listBox_->removeWidget(row);
        }
        for (int i = 0; i < static_cast<int>(ordered.size()); ++i) {
            listBox_->insertWidget(i, ordered[i]);
            ordered[i]->show();
        }
    }
    // The ring is refreshed because the selection or the rows may have changed.
    showKeyboardFocus();
}

AccountRow* AccountsSidebar::selectedRow() const
{
    // Returns the first selected row in layout order, or null when none is selected.
    for (AccountRow* row : rows()) {
        if (row->isSelected()) {
            return row;
        }
    }
    return nullptr;
}

// Up and Down step by one, and Home and End jump to the ends; the result is clamped, so Up on the
// first row stays there. With no row selected, the current index counts as 0. Then Down selects
// the second row and Up selects the first.
bool AccountsSidebar::walk(int key)
{
    const std::vector<AccountRow*> shown = rows();
    if (shown.empty()) {
        return false;
    }
    const auto at = std::find(shown.begin(), shown.end(), selectedRow());
    const int current = at == shown.end() ? 0 : static_cast<int>(at - shown.begin());
    const int last = static_cast<int>(shown.size()) - 1;
    int next = current;
    switch (key) {
    case Qt::Key_Up:
        next = current - 1;
        break;
    case Qt::Key_Down:
        next = current + 1;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = last;
        break;
    default:
        return false;
    }
    next = std::clamp(next, 0, last);
    // A keyboard walk shows where the focus is, even after a click put it here.
    listKeyboardFocus_ = true;
    if (next != current || at == shown.end()) {
        AccountRow* target = shown[static_cast<std::size_t>(next)];
        // Selection goes through the same tap action as a click. The focus event follows only if
        // the row is selected once that call returns.
        target->activate();
        if (target->isSelected() && list_->hasFocus()) {
            QAccessibleEvent focus(target, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
    showKeyboardFocus();
    // Returning true marks the key as handled, so the list accepts the event.
    return true;
}

void AccountsSidebar::showKeyboardFocus()
{
    // A ring shows only on the selected row, and only while the list has focus that the keyboard
    // gave it.
    const bool ring = listKeyboardFocus_ && list_->hasFocus();
    AccountRow* selected = selectedRow();
    for (auto& [id, row] : rowsById_) {
        row->setFocusRing(ring && row == selected);
    }
    if (list_->hasFocus() && selected) {
        // Keeps the selected row in view with an 8 px vertical margin as the keyboard moves
        // through the list.
        scroll_->ensureWidgetVisible(selected, 0, 8);
    }
}

void AccountsSidebar::beginDrag(AccountRow* row, QPoint pressInRow)
{
    const std::vector<AccountRow*> shown = rows();
    // A row that is not in the layout is never dragged.
    if (std::find(shown.begin(), shown.end(), row) == shown.end()) {
        return;
    }
    dragged_ = row;
    dragGrabOffset_ = pressInRow;
    // The ghost's parent is the viewport, not the list, so scrolling the list leaves it under the
    // pointer.
    auto* ghost = new DragGhost(context_, row->grab(), scroll_->viewport());
    ghost_ = ghost;
    ghost->show();
    ghost->raise();
    // The row stays in the list as an empty gap where it would land.
    auto* hidden = new QGraphicsOpacityEffect(row);
    hidden->setOpacity(0);
    row->setGraphicsEffect(hidden);
    placeGhost(row->mapToGlobal(pressInRow));
    // The lift animates from 0 to 1 over 200 ms.
    liftAnimation_.start();
}

void AccountsSidebar::placeGhost(QPoint globalPosition)
{
    if (!ghost_ || !dragged_) {
        return;
    }
    const QPoint inViewport = scroll_->viewport()->mapFromGlobal(globalPosition);
    const int rowX = dragged_->mapTo(scroll_->viewport(), QPoint(0, 0)).x();
    // The ghost keeps the row's x and follows the pointer's y, less the grab offset and the
    // ghost's margin. For example, grabbed 10 px below the row's top with the pointer at viewport
    // y 150, the ghost's top is 150 − 10 − 12 = 128.
    ghost_->move(rowX - DragGhost::kMargin, inViewport.y() - dragGrabOffset_.y() - DragGhost::kMargin);
}

void AccountsSidebar::moveDrag(QPoint globalPosition)
{
    if (!dragged_) {
        return;
    }
    // Near the top or bottom edge the list scrolls along.
    const int inViewport = scroll_->viewport()->mapFromGlobal(globalPosition).y();
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The list scrolls once per move event, so it scrolls only while the pointer keeps moving near
    // an edge.
    if (inViewport < kAutoScrollEdge) {
        bar->setValue(bar->value() - kAutoScrollStep);
    } else if (inViewport > scroll_->viewport()->height() - kAutoScrollEdge) {
        bar->setValue(bar->value() + kAutoScrollStep);
    }
    placeGhost(globalPosition);
    // Where the dragged row would land: past every other row whose middle
    // its top has passed, measured in the list without the dragged row.
    const int ghostTop = list_->mapFromGlobal(globalPosition).y() - dragGrabOffset_.y();
    std::vector<AccountRow*> others = rows();
    std::erase(others, dragged_.data());
    // Heights are summed from the layout's top margin, leaving out the dragged row. With other
    // rows of 60 px from y 8 and ghostTop 50, the first middle at 38 is passed and the second at
    // 98 is not, so the target is 1.
    int y = listBox_->contentsMargins().top();
    int target = 0;
    for (AccountRow* other : others) {
        const int height = other->height();
        if (ghostTop > y + height / 2) {
            target += 1;
        }
        y += height;
    }
    const int current = listBox_->indexOf(dragged_.data());
    // The row moves in the layout only when its slot changes.
    if (target != current) {
        listBox_->removeWidget(dragged_);
        listBox_->insertWidget(target, dragged_);
    }
}

void AccountsSidebar::cancelDrag()
{
    if (AccountRow* row = dragged_) {
        // Clearing the effect deletes it and makes the row visible again.
        row->setGraphicsEffect(nullptr);
    }
    dragged_ = nullptr;
    liftAnimation_.stop();
    if (ghost_) {
        ghost_->hide();
        ghost_->deleteLater();
        // Hidden at once and deleted later from the event loop.
        ghost_ = nullptr;
    }
}

void AccountsSidebar::endDrag()
{
    if (!dragged_) {
        return;
    }
    AccountRow* row = dragged_;
    // Indices in the list as it stands now: the accounts may have been
    // republished (every poll does) while the row was carried.
    const std::vector<AccountRow*> shown = rows();
    // to is the row's index in the layout where the drag left it, and from is its account's index
    // in accounts_. Either one is −1 when it is not found.
    const auto landed = std::find(shown.begin(), shown.end(), row);
    const int to = landed == shown.end() ? -1 : static_cast<int>(landed - shown.begin());
    const auto source = std::find_if(accounts_.begin(), accounts_.end(),
                                     [row](const AccountView& v) { return v.id() == row->accountId(); });
    const int from = source == accounts_.end() ? -1 : static_cast<int>(source - accounts_.begin());
    // The row is put down where it is, as a cancelled drag would leave it.
    cancelDrag();
    // The list shows the stored order until the new one comes back.
    if (to >= 0 && from >= 0) {
        // handleReorder sends nothing when the two indices are equal.
        handleReorder(from, to);
    }
    // With dragged_ now clear, syncRows puts the layout back into the stored order.
    syncRows();
}

double AccountsSidebar::dragLift() const
{
    return ghost_ ? static_cast<DragGhost*>(ghost_)->lift() : 0.0;
}

// Takes the moved id out and inserts it at newIndex, clamped to the shortened list. For example,
// A, B, C, D moved from 0 to 2 gives B, C, A, D.
void AccountsSidebar::handleReorder(int oldIndex, int newIndex)
{
    // Nothing is sent when the position is unchanged or oldIndex is out of range.
    if (oldIndex == newIndex || oldIndex < 0 || oldIndex >= static_cast<int>(accounts_.size())) {
        return;
    }
    std::vector<std::string> ids;
    for (const AccountView& view : accounts_) {
        ids.push_back(view.id());
    }
    const std::string moved = ids[oldIndex];
    ids.erase(ids.begin() + oldIndex);
    ids.insert(ids.begin() + std::clamp(newIndex, 0, static_cast<int>(ids.size())), moved);
    if (actions_.onReorder) {
        // The id list is moved into the callback. runGuarded logs a throw and stops it there.
        runGuarded("reorder accounts", [&] { actions_.onReorder(std::move(ids)); });
    }
}

void AccountsSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The 1 px border line at the right edge, drawn in the column that the layout's right margin
    // leaves free.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), context_.semantics().border);
}

} // namespace stelmar::ui
