/*
 * Holds the small widgets shared across the UI, plus two helpers: one turns an account view into a
 * protection status, and one makes tooltips show plain text. The status that protectionStatusOf
 * computes drives the colour and tooltip of ProtectionDot. The widgets paint themselves from
 * UiContext semantics or the theme at paint time, and most of them hand followContext a callback
 * that restyles or repaints them. StaleDataNotice keeps its own one-second timer and redraws only
 * when the age it shows changes.
 */
#include "ui/widgets/shared_widgets.h"

#include "ui/widgets/accessibility.h"

#include "ui/format/formatters.h"
#include "ui/widgets/mini_table.h"

#include <QHBoxLayout>
#include <QTextDocument>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace stelmar::ui {

namespace {

// Starts from the label's own palette, so only the WindowText role changes and every other role
// stays as it was.
void setLabelStyle(QLabel* label, const QFont& font, const QColor& color)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The rectangle is inset by half a pixel so the 1 px border stroke lies fully inside the widget
// instead of being half clipped at the edges. A radius of height / 2 gives a pill shape.
void paintBox(QWidget* widget, const QColor& fill, const QColor& border, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

// The checks run in a fixed order: error first, then protecting, then the first idle reason that
// matches. For example, with keys present, limits enabled but no position or entry limit set, and
// the connection still connecting, the reason is protNoLimits and not protConnecting.
ProtectionStatusInfo protectionStatusOf(const UiContext& context, const AccountView& view)
{
    const L& l = context.l10n();
    const AppSemantics colors = context.semantics();
    // A lastError that is present but empty counts as no error.
    const bool hasError = view.lastError() && !view.lastError()->empty();
    if (view.connection() == ConnectionState::error || hasError) {
        // A connection error without a message falls back to the generic protError text.
        return {ProtectionStatus::error, colors.danger,
                hasError ? l.errorPrefix(QString::fromStdString(*view.lastError())) : l.protError()};
    }
    if (view.isProtecting()) {
        return {ProtectionStatus::protecting, colors.success, l.protProtecting()};
    }
    QString reason;
    if (!view.hasCredentials()) {
        reason = l.protNoKeys();
    } else if (!view.limits().enabled) {
        reason = l.protSwitchOff();
    } else if (!view.limits().hasPositionLimit() && !view.limits().hasEntryLimit()) {
        reason = l.protNoLimits();
    } else if (view.connection() == ConnectionState::connecting) {
        reason = l.protConnecting();
    } else {
        reason = l.protDisconnected();
    }
    return {ProtectionStatus::idle, colors.muted, reason};
}

QString plainToolTip(const QString& text)
{
    // Text that Qt would not take for rich text is returned unchanged, because Qt already shows it
    // as plain.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    // The text is escaped and its newlines become <br> inside a pre-wrap paragraph, so a message
    // that looks like markup shows literally, with its line breaks and spacing kept.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text)
{
    const QString tip = plainToolTip(text);
    // The comparison is against the converted tip, which is what toolTip() holds after an earlier
    // call, so an unchanged text does not set the tooltip again.
    if (widget->toolTip() != tip) {
        widget->setToolTip(tip);
    }
    // The accessible description gets the raw text, not the escaped HTML.
    setAccessibleDescriptionOf(widget, text);
}

// ---- ProtectionDot ---------------------------------------------------------

ProtectionDot::ProtectionDot(UiContext& context, double size, QWidget* parent)
    : QWidget(parent), context_(context), size_(size)
{
    // The widget is square. For example, a size of 8.5 gives ceil(8.5) + 12 = 21 px, with 6 px of
    // glow on each side of the circle.
    setFixedSize(sizeHint());
    followContext(this, context_, [this] { refresh(); });
}

QSize ProtectionDot::sizeHint() const
{
    // Room for the glow around the circle.
    const int side = static_cast<int>(std::ceil(size_)) + 12;
    return {side, side};
}

void ProtectionDot::setView(const AccountView& view)
{
    view_ = view;
    refresh();
}

void ProtectionDot::refresh()
{
    // Without a view, the status is left as it was and paintEvent draws nothing, but update()
    // still runs.
    if (view_) {
        status_ = protectionStatusOf(context_, *view_);
        // The text may carry the exchange's own error text.
        setPlainToolTip(this, status_.text);
        setAccessibleNameOf(this, status_.text);
    }
    update();
}

void ProtectionDot::paintEvent(QPaintEvent*)
{
    if (!view_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The glow: the colour at 0.35 fading out over 6 px.
    QRadialGradient glow(centre, size_ / 2 + 6);
    // edge is the fraction of the glow radius at which the circle ends. For size 8 this is 4 / 10
    // = 0.4, so the colour stays at 0.35 opacity out to 0.4 and then fades to 0 at radius 10.
    const double edge = (size_ / 2) / (size_ / 2 + 6);
    glow.setColorAt(0, withOpacity(status_.color, 0.35));
    glow.setColorAt(edge, withOpacity(status_.color, 0.35));
    glow.setColorAt(1, withOpacity(status_.color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // The glow is drawn first and the solid circle on top of it.
    painter.drawEllipse(centre, size_ / 2 + 6, size_ / 2 + 6);
    painter.setBrush(status_.color);
    painter.drawEllipse(centre, size_ / 2, size_ / 2);
}

// ---- MiniBadge -------------------------------------------------------------

MiniBadge::MiniBadge(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), color_([](const Theme& t) { return AppSemantics::of(t).muted; })
{
    // The Maximum horizontal policy keeps the badge from growing past the width its text needs.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    followContext(this, context_, [this] { update(); });
}

void MiniBadge::setBadge(const QString& text, std::function<QColor(const Theme&)> color, bool filled)
{
    text_ = text;
    // The colour is a function of the Theme, evaluated in paintEvent, so the badge follows theme
    // changes without another setBadge call.
    color_ = std::move(color);
    filled_ = filled;
    setAccessibleNameOf(this, text);
    // The size hint depends on the text width, so the layout has to recompute it.
    updateGeometry();
    update();
}

QSize MiniBadge::sizeHint() const
{
    return {tile_paint::badgeWidth(text_), tile_paint::badgeHeight()};
}

QSize MiniBadge::minimumSizeHint() const
{
    // The minimum width of 16 lets a layout squeeze the badge below its text width while keeping
    // the badge height.
    return {16, sizeHint().height()};
}

void MiniBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    tile_paint::badge(painter, QRectF(rect()), text_, color_(context_.theme()), filled_);
}

// ---- AccountModeBadge ------------------------------------------------------

AccountModeBadge::AccountModeBadge(UiContext& context, bool isDemo, QWidget* parent)
    : MiniBadge(context, parent), context_(context), isDemo_(isDemo)
{
    // On each context callback, setDemo runs again with the stored flag, so the localised Demo or
    // Real text is fetched anew.
    followContext(this, context_, [this] { setDemo(isDemo_); });
}

void AccountModeBadge::setDemo(bool isDemo)
{
    isDemo_ = isDemo;
    if (isDemo) {
        setBadge(context_.l10n().badgeDemo(), [](const Theme& t) { return AppSemantics::of(t).warning; }, true);
    } else {
        setBadge(context_.l10n().badgeReal(), [](const Theme& t) { return AppSemantics::of(t).live; }, true);
    }
}

// ---- SectionHeader ---------------------------------------------------------

namespace {

// The count pill of a section header.
class CountPill : public QLabel {
public:
    CountPill(UiContext& context, QWidget* parent) : QLabel(parent), context_(context)
    {
        // The margins give the pill 7 px of horizontal padding around the number.
        setContentsMargins(7, 1, 7, 1);
        setAlignment(Qt::AlignCenter);
        followContext(this, context_, [this] {
            setLabelStyle(this, textFont(TextRole::labelSmall), context_.semantics().muted);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // A radius of height / 2 gives fully rounded ends. The box is painted before
        // QLabel::paintEvent, so the number is drawn on top of it.
        paintBox(this, context_.semantics().panel, context_.semantics().border, height() / 2.0);
        QLabel::paintEvent(event);
    }

private:
    UiContext& context_;
};

} // namespace

// The header registers no followContext callback of its own. Its title label and count pill style
// themselves.
SectionHeader::SectionHeader(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), title_(new ElidedLabel(context, TextRole::titleSmall, this)),
      count_(new CountPill(context, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(8);
    title_->setObjectName(QStringLiteral("sectionTitle"));
    title_->setWeight(600);
    count_->setObjectName(QStringLiteral("sectionCount"));
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    // The trailing stretch keeps the title and pill packed at the left, with the pill right after
    // the title.
    row->addStretch(1);
    // With the Maximum policy, the title can shrink below its hint when space is short but never
    // grows past it.
    title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SectionHeader::setHeader(const QString& title, int count)
{
    title_->setText(title);
    // Any int is shown as written, including 0.
    count_->setText(QString::number(count));
}

// ---- EmptyState ------------------------------------------------------------

EmptyState::EmptyState(UiContext& context, Icon icon, QWidget* parent)
    : QWidget(parent), context_(context), title_(new QLabel(this)), hint_(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 22, 16, 22);
    column->setSpacing(0);
    auto* glyph = new IconGlyph(context, icon, 24, this);
    glyph->setObjectName(QStringLiteral("emptyIcon"));
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    title_->setObjectName(QStringLiteral("emptyTitle"));
    hint_->setObjectName(QStringLiteral("emptyHint"));
    for (QLabel* label : {title_, hint_}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
    }
    column->addWidget(title_);
    column->addSpacing(4);
    column->addWidget(hint_);
    // The widget expands across its width but never grows taller than its size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    followContext(this, context_, [this] {
        const QColor muted = context_.semantics().muted;
        setLabelStyle(title_, textFont(TextRole::bodyMedium), muted);
        // The hint uses the same muted colour at 80% opacity, one step quieter than the title.
        setLabelStyle(hint_, textFont(TextRole::bodySmall), withOpacity(muted, 0.8));
        update();
    });
}

void EmptyState::setTexts(const QString& title, const QString& hint)
{
    title_->setText(title);
    hint_->setText(hint);
}

void EmptyState::paintEvent(QPaintEvent*)
{
    paintBox(this, context_.semantics().panel, context_.semantics().border, 10);
}

// ---- ErrorNote -------------------------------------------------------------

ErrorNote::ErrorNote(UiContext& context, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), context_(context), message_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* glyph = new IconGlyph(context, Icon::errorOutline, 18, this);
    glyph->setColorRole([](const Theme& t) { return AppSemantics::of(t).danger; });
    row->addWidget(glyph, 0, Qt::AlignTop);
    message_->setObjectName(QStringLiteral("errorMessage"));
    // The message comes from outside (an exchange may answer with an HTML
    // page): shown as written, never as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message_, 1, Qt::AlignTop);
    // The retry button exists only when a callback was given. The styling callback checks retry_
    // before using it.
    if (onRetry) {
        retry_ = new M3Button(context, M3Button::Kind::text, QString(), this);
        retry_->setObjectName(QStringLiteral("retryButton"));
        connect(retry_, &QAbstractButton::clicked, this,
                [onRetry = std::move(onRetry)] { runGuarded("retry", onRetry); });
        row->addWidget(retry_, 0, Qt::AlignTop);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    followContext(this, context_, [this] {
        setLabelStyle(message_, textFont(TextRole::bodySmall), context_.semantics().danger);
        if (retry_) {
            retry_->setText(context_.l10n().retry());
            // The size is fixed again after each text change, because the localised label can
            // change the button's width.
            retry_->setFixedSize(retry_->sizeHint());
        }
        update();
    });
}

void ErrorNote::setMessage(const QString& message)
{
    message_->setText(message);
}

void ErrorNote::paintEvent(QPaintEvent*)
{
    const QColor danger = context_.semantics().danger;
    // The background is danger at 10% opacity and the border danger at 35%, so the note reads as a
    // tinted box with the message in full danger colour.
    paintBox(this, withOpacity(danger, 0.1), withOpacity(danger, 0.35), 10);
}

// ---- Divider ---------------------------------------------------------------

Divider::Divider(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    // The divider is a 1 px line that stretches across the available width and is filled with the
    // border colour.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followContext(this, context_, [this] { update(); });
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), context_.semantics().border);
}

// ---- BlockPanel ------------------------------------------------------------

BlockPanel::BlockPanel(UiContext& context, QWidget* child, QMargins padding,
                       std::optional<std::function<QColor(const Theme&)>> borderColor, QWidget* parent)
    : QWidget(parent), context_(context), borderColor_(std::move(borderColor))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(padding);
    box->addWidget(child);
    followContext(this, context_, [this] { update(); });
}

void BlockPanel::paintEvent(QPaintEvent*)
{
    const AppSemantics sem = context_.semantics();
    // The border colour falls back to the semantic border when no colour function was given. The
    // corner radius is 12.
    paintBox(this, sem.panel, borderColor_ ? (*borderColor_)(context_.theme()) : sem.border, 12);
}

// ---- UsageBar --------------------------------------------------------------

UsageBar::UsageBar(UiContext& context, double height, QWidget* parent)
    : QWidget(parent), context_(context), height_(std::max(height, double(Theme::progressMinHeight)))
{
    // height_ was raised to at least Theme::progressMinHeight in the initializer list. The fixed
    // height rounds it up, so 3.2 becomes 4 px, provided the minimum is lower than that.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(height_)));
    followContext(this, context_, [this] { update(); });
}

void UsageBar::setValue(double value)
{
    value_ = value;
    update();
}

double UsageBar::shown() const
{
    // NaN draws an empty bar, and other values are clamped to 0..1. For example, 1.4 fills the bar
    // and -0.2 leaves it empty.
    return std::isnan(value_) ? 0.0 : std::clamp(value_, 0.0, 1.0);
}

QColor UsageBar::color() const
{
    const AppSemantics sem = context_.semantics();
    // The colour thresholds test the raw value and not the clamped one, so 1.4 is danger and 0.75
    // is warning. Every comparison with NaN is false, so NaN reaches primary.
    if (value_ >= 0.9) {
        return sem.danger;
    }
    if (value_ >= 0.7) {
        return sem.warning;
    }
    return context_.scheme().primary;  // also for NaN
}

QSize UsageBar::sizeHint() const
{
    return {120, static_cast<int>(std::ceil(height_))};
}

void UsageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The clip gives both the track and the fill rounded ends. The fill is width * shown() wide,
    // so a 120 px bar at 0.5 fills 60 px.
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(clip);
    painter.fillRect(rect(), context_.semantics().border);
    painter.fillRect(QRectF(0, 0, width() * shown(), height()), color());
}

// ---- StaleDataNotice -------------------------------------------------------

StaleDataNotice::StaleDataNotice(UiContext& context, std::chrono::milliseconds threshold, Clock clock,
                                 QWidget* parent)
    : QWidget(parent), context_(context), threshold_(threshold), clock_(std::move(clock)),
      icon_(new IconGlyph(context, Icon::syncProblem, 14, this)),
      label_(new ElidedLabel(context, TextRole::bodySmall, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    icon_->setColorRole([](const Theme& t) { return AppSemantics::of(t).warning; });
    label_->setObjectName(QStringLiteral("staleText"));
    label_->setWeight(600);
    label_->setColorRole([](const Theme& t) { return AppSemantics::of(t).warning; });
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The age is computed before the first render, so the first callback already knows whether to
    // show the notice.
    age_ = currentAge();
    // The timer fires once a second, but tick re-renders only when the age in whole seconds has
    // changed.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
    followContext(this, context_, [this] { render(); });
}

std::optional<Duration> StaleDataNotice::currentAge() const
{
    // There is no age when nothing was ever synced or when the last sync is younger than the
    // threshold. In both cases the notice stays hidden.
    if (!lastSyncAt_) {
        return std::nullopt;
    }
    const Duration age = clock_() - *lastSyncAt_;
    if (age < threshold_) {
        return std::nullopt;
    }
    return age;
}

void StaleDataNotice::setLastSyncAt(std::optional<Timestamp> lastSyncAt)
{
    // Setting the same timestamp again is ignored. A new one recomputes the age at once instead of
    // waiting for the next timer tick.
    if (lastSyncAt == lastSyncAt_) {
        return;
    }
    lastSyncAt_ = lastSyncAt;
    tick();
}

void StaleDataNotice::tick()
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const std::optional<Duration> now = currentAge();
    const auto wholeSeconds = [](const std::optional<Duration>& age) -> std::optional<long long> {
        if (!age) {
            return std::nullopt;
        }
        return duration_cast<seconds>(*age).count();
    };
    // Ages of 12.3 s and 12.9 s both truncate to 12 and skip the render. Two empty ages also
    // compare equal, while a switch between empty and non-empty always renders.
    if (wholeSeconds(now) == wholeSeconds(age_)) {
        return;
    }
    age_ = now;
    render();
}

QString StaleDataNotice::text() const
{
    if (!age_) {
        return QString();
    }
    using std::chrono::duration_cast;
    const L& l = context_.l10n();
    // A 45 s age shows secondsShort(45), 75 s shows minutesShort(1), and any age of 60 minutes or
    // more shows hoursMore.
    const auto minutes = duration_cast<std::chrono::minutes>(*age_).count();
    QString ageText;
    if (minutes >= 60) {
        ageText = l.hoursMore();
    } else if (minutes >= 1) {
        ageText = l.minutesShort(static_cast<int>(minutes));
    } else {
        ageText = l.secondsShort(static_cast<int>(duration_cast<std::chrono::seconds>(*age_).count()));
    }
    return l.staleFor(ageText);
}

void StaleDataNotice::render()
{
    // Fresh data leaves an empty box of size zero.
    icon_->setVisible(age_.has_value());
    label_->setVisible(age_.has_value());
    // text() is empty when the data is fresh.
    label_->setText(text());
    // With a known sync time, the tooltip names the formatted time. Without one, it uses the
    // generic staleData text.
    setToolTip(lastSyncAt_ ? context_.l10n().staleTooltip(formatDateTime(*lastSyncAt_)) : context_.l10n().staleData());
    // Showing or hiding the icon and label changes the size hint, so the layout is told to
    // recompute it.
    updateGeometry();
}

} // namespace stelmar::ui
