#include "ui/widgets/events_section.h"

#include "ui/format/formatters.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/shared_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stelmar::ui {

namespace {

// The 1 px line between two event rows, in the theme's divider colour.
class Divider : public QWidget {
public:
    Divider(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followContext(this, context_, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), context_.semantics().border);
    }

private:
    UiContext& context_;
};

} // namespace

Icon eventIcon(EnforcementKind kind)
{
    switch (kind) {
    case EnforcementKind::positionReduced: return Icon::compress;
    case EnforcementKind::orderShrunk: return Icon::unfoldLess;
    case EnforcementKind::orderCancelled: return Icon::block;
    case EnforcementKind::limitHitNoAction: return Icon::infoOutline;
    case EnforcementKind::outcomeUnknown: return Icon::sync;
    case EnforcementKind::entryFilledFirst: return Icon::bolt;
    case EnforcementKind::error: return Icon::errorOutline;
    }
    return Icon::errorOutline;
}

CellTone eventTone(const EnforcementEvent& event)
{
    switch (event.kind) {
    case EnforcementKind::error: return CellTone::danger;
    case EnforcementKind::limitHitNoAction:
    case EnforcementKind::outcomeUnknown:
    case EnforcementKind::entryFilledFirst: return CellTone::warning;
    case EnforcementKind::positionReduced:
    case EnforcementKind::orderShrunk:
    case EnforcementKind::orderCancelled: return event.success ? CellTone::success : CellTone::danger;
    }
    return CellTone::danger;
}

// ---- WrappedText -----------------------------------------------------------

WrappedText::WrappedText(UiContext& context, TextRole role, double lineHeight, QWidget* parent)
    : QWidget(parent), context_(context), role_(role), lineHeight_(lineHeight)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followContext(this, context_, [this] { update(); });
}

void WrappedText::setText(const QString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    const int before = cachedLines_;
    cachedWidth_ = -1;
    if (lineCount(width()) != before) {
        updateGeometry();
    }
    update();
}

void WrappedText::setTone(CellTone tone)
{
    tone_ = tone;
    update();
}

int WrappedText::lineCount(int width) const
{
    if (width == cachedWidth_) {
        return cachedLines_;
    }
    int lines = 0;
    if (!text_.isEmpty() && width > 0) {
        QTextLayout layout(text_, textFont(role_));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    cachedWidth_ = width;
    cachedLines_ = std::max(1, lines);
    return cachedLines_;
}

int WrappedText::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(lineCount(width) * lineHeight_));
}

QSize WrappedText::sizeHint() const
{
    const int width = std::max(120, this->width());
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(lineHeight_))};
}

void WrappedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(toneColor(context_, tone_));
    const QFont font = textFont(role_);
    QTextLayout layout(text_, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    int index = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++index) {
        line.setLineWidth(width());
        // Each line centred in its slot of the fixed line height.
        line.setPosition(QPointF(0, index * lineHeight_ + (lineHeight_ - line.height()) / 2));
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

// ---- EventTile -------------------------------------------------------------

EventTile::EventTile(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), icon_(new IconGlyph(context, Icon::errorOutline, 16, this)),
      time_(new ElidedLabel(context, TextRole::labelSmall, this)),
      symbol_(new ElidedLabel(context, TextRole::labelSmall, this)), symbolGap_(new QWidget(this)),
      message_(new WrappedText(context, TextRole::bodySmall, 12 * 1.3, this))
{
    setObjectName(QStringLiteral("eventTile"));
    icon_->setObjectName(QStringLiteral("eventIcon"));
    time_->setObjectName(QStringLiteral("eventTime"));
    symbol_->setObjectName(QStringLiteral("eventSymbol"));
    message_->setObjectName(QStringLiteral("eventMessage"));
    time_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    time_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    symbol_->setWeight(700);
    symbol_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    symbolGap_->setFixedSize(10, 1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(0);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addSpacing(10);
    row->addWidget(time_, 0, Qt::AlignTop);
    row->addSpacing(10);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(symbolGap_, 0, Qt::AlignTop);
    row->addWidget(message_, 1, Qt::AlignTop);
}

void EventTile::setEvent(const EnforcementEvent& event)
{
    if (event_ == event) {
        return;
    }
    event_ = event;
    icon_->setIcon(eventIcon(event.kind));
    const CellTone tone = eventTone(event);
    icon_->setColorRole([tone](const Theme& t) { return toneColor(t, tone); });
    icon_->setToolTip(formatDateTime(event.at));
    time_->setText(formatTime(event.at));
    const bool hasSymbol = !event.symbol.empty();
    symbol_->setText(QString::fromStdString(event.symbol));
    symbol_->setVisible(hasSymbol);
    symbolGap_->setVisible(hasSymbol);
    message_->setText(QString::fromStdString(event.message));
}

// ---- EventsSection ---------------------------------------------------------

EventsSection::EventsSection(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), header_(new SectionHeader(context, this)),
      empty_(new EmptyState(context, Icon::historyToggleOff, this)), list_(new QWidget),
      panel_(new BlockPanel(context, list_, QMargins(4, 4, 4, 4), std::nullopt, this)),
      rows_(new QVBoxLayout(list_))
{
    setObjectName(QStringLiteral("eventsSection"));
    header_->setObjectName(QStringLiteral("eventsHeader"));
    empty_->setObjectName(QStringLiteral("eventsEmpty"));
    panel_->setObjectName(QStringLiteral("eventsPanel"));
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(header_);
    box->addWidget(empty_);
    box->addWidget(panel_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    panel_->hide();
    followContext(this, context_, [this] { retranslate(); });
}

std::vector<EventTile*> EventsSection::tiles() const
{
    return {tiles_.begin(), tiles_.begin() + shown_};
}

void EventsSection::setEvents(const std::vector<EnforcementEvent>& events, int maxRows)
{
    count_ = static_cast<int>(events.size());
    const int shown = std::clamp(maxRows, 0, count_);
    header_->setHeader(context_.l10n().eventsTitle(), count_);
    empty_->setVisible(count_ == 0);
    panel_->setVisible(count_ > 0);

    while (static_cast<int>(tiles_.size()) < shown) {
        if (!tiles_.empty()) {
            auto* divider = new Divider(context_, list_);
            divider->setObjectName(QStringLiteral("eventDivider"));
            rows_->addWidget(divider);
            dividers_.push_back(divider);
        }
        auto* tile = new EventTile(context_, list_);
        rows_->addWidget(tile);
        tiles_.push_back(tile);
    }
    for (int i = 0; i < static_cast<int>(tiles_.size()); ++i) {
        const bool visible = i < shown;
        if (visible) {
            tiles_[i]->setEvent(events[i]);
        }
        if (tiles_[i]->isVisibleTo(list_) != visible) {
            tiles_[i]->setVisible(visible);
        }
        if (i > 0 && dividers_[i - 1]->isVisibleTo(list_) != visible) {
            dividers_[i - 1]->setVisible(visible);
        }
    }
    shown_ = shown;
}

void EventsSection::retranslate()
{
    header_->setHeader(context_.l10n().eventsTitle(), count_);
    empty_->setTexts(context_.l10n().noEvents(), context_.l10n().noEventsHint());
}

} // namespace stelmar::ui
