/*
 * Shows an account's enforcement events as a header with a count, then either an empty-state note
 * or a panel of stacked rows, one EventTile per event. EventsSection::setEvents decides how many
 * events to show. It reuses tiles that already show one of those events and hands the ordered
 * tiles to EventRows. EventRows places them by hand, one pixel apart, and paints dividers in those
 * gaps. Each tile maps its event's kind to an icon and a colour tone. Times are formatted again on
 * every setEvents and whenever the window is activated.
 */
#include "ui/widgets/events_section.h"

#include "ui/format/formatters.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/shared_widgets.h"
#include "ui/widgets/text_block.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace stelmar::ui {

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
    // Reached only for a value outside the listed kinds, which the switch above does not return
    // for.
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
    // For actions the code carried out, the colour follows whether the action succeeded.
    case EnforcementKind::orderCancelled: return event.success ? CellTone::success : CellTone::danger;
    }
    return CellTone::danger;
}

// ---- EventTile -------------------------------------------------------------

EventTile::EventTile(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), icon_(new IconGlyph(context, Icon::errorOutline, 16, this)),
      time_(new ElidedLabel(context, TextRole::labelSmall, this)),
      symbol_(new ElidedLabel(context, TextRole::labelSmall, this)), symbolGap_(new QWidget(this)),
      message_(new TextBlock(context, TextRole::bodySmall, this))
{
    setObjectName(QStringLiteral("eventTile"));
    icon_->setObjectName(QStringLiteral("eventIcon"));
    time_->setObjectName(QStringLiteral("eventTime"));
    symbol_->setObjectName(QStringLiteral("eventSymbol"));
    message_->setObjectName(QStringLiteral("eventMessage"));
    message_->setLineHeight(1.3);
    message_->setFillsWidth(true);
    time_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    time_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    symbol_->setWeight(700);
    symbol_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The fixed gap is hidden together with the symbol, so an event without a symbol leaves no
    // extra space before its message.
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
    // An equal event keeps its icon and texts. Only the times are redone, so they follow the time
    // zone now in force.
    if (event_ == event) {
        showTimes();
        return;
    }
    event_ = event;
    showTimes();
    icon_->setIcon(eventIcon(event.kind));
    const CellTone tone = eventTone(event);
    icon_->setColorRole([tone](const Theme& t) { return toneColor(t, tone); });
    // An empty symbol hides both the symbol label and its gap rather than showing a blank slot.
    const bool hasSymbol = !event.symbol.empty();
    symbol_->setText(QString::fromStdString(event.symbol));
    symbol_->setVisible(hasSymbol);
    symbolGap_->setVisible(hasSymbol);
    message_->setText(QString::fromStdString(event.message));
}

void EventTile::showTimes()
{
    if (!event_) {
        return;
    }
    // Unchanged texts are left alone: this runs for every row of every view.
    if (const QString full = formatDateTime(event_->at); icon_->toolTip() != full) {
        icon_->setToolTip(full);
    }
    time_->setText(formatTime(event_->at));
}

// ---- EventRows -------------------------------------------------------------

EventRows::EventRows(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followContext(this, context_, [this] { update(); });
}

void EventRows::setRows(std::vector<EventTile*> rows)
{
    // Every row is reparented and shown before the comparison, so even an unchanged list leaves
    // its tiles visible. A child added to a widget that is already shown stays hidden until it is
    // shown.
    for (EventTile* row : rows) {
        if (row->parentWidget() != this) {
            row->setParent(this);
        }
        if (row->isHidden()) {
            row->show();
        }
    }
    if (rows == rows_) {
        return;
    }
    rows_ = std::move(rows);
    relayout();
    updateGeometry();
    update();
}

int EventRows::heightForWidth(int width) const
{
    int height = 0;
    for (const EventTile* row : rows_) {
        height += row->heightForWidth(width);
    }
    // One pixel per divider between neighbours: three rows of 40 pixels need 40 * 3 + 2 = 122.
    return height + std::max(0, static_cast<int>(rows_.size()) - 1);
}

QSize EventRows::sizeHint() const
{
    // Before the first resize the width can still be zero or small, and 240 keeps the height
    // estimate from being taken at a useless width.
    const int width = std::max(this->width(), 240);
    return {width, heightForWidth(width)};
}

QSize EventRows::minimumSizeHint() const
{
    // The real height comes from heightForWidth, so no minimum is claimed here.
    return {0, 0};
}

bool EventRows::event(QEvent* event)
{
    // A row whose text now wraps differently asks for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        updateGeometry();
    }
    return QWidget::event(event);
}

void EventRows::resizeEvent(QResizeEvent*)
{
    relayout();
}

void EventRows::relayout()
{
    const int width = this->width();
    int y = 0;
    for (EventTile* row : rows_) {
        // Each row spans the full width and the next starts one pixel lower. paintEvent fills that
        // pixel with the divider.
        const QRect place(0, y, width, row->heightForWidth(width));
        if (row->geometry() != place) {
            row->setGeometry(place);
        }
        y += place.height() + 1;
    }
    update();
}

void EventRows::paintEvent(QPaintEvent*)
{
    // The dividers between neighbouring rows.
    QPainter painter(this);
    const QColor divider = context_.semantics().border;
    // Starting at 1 draws a line above every row but the first, so there is no line at the top
    // edge.
    for (std::size_t i = 1; i < rows_.size(); ++i) {
        painter.fillRect(QRect(0, rows_[i]->y() - 1, width(), 1), divider);
    }
}

// ---- EventsSection ---------------------------------------------------------

EventsSection::EventsSection(UiContext& context, QWidget* parent)
    : QWidget(parent), context_(context), header_(new SectionHeader(context, this)),
      empty_(new EmptyState(context, Icon::historyToggleOff, this)), rows_(new EventRows(context)),
      panel_(new BlockPanel(context, rows_, QMargins(4, 4, 4, 4), std::nullopt, this))
{
    setObjectName(QStringLiteral("eventsSection"));
    header_->setObjectName(QStringLiteral("eventsHeader"));
    empty_->setObjectName(QStringLiteral("eventsEmpty"));
    panel_->setObjectName(QStringLiteral("eventsPanel"));
    rows_->setObjectName(QStringLiteral("eventRows"));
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

void EventsSection::setEvents(const std::vector<EnforcementEvent>& events, int maxRows)
{
    count_ = static_cast<int>(events.size());
    // maxRows caps the rows while count_ still counts every event. With 12 events and maxRows 5,
    // the header shows 12 and there are 5 rows. A negative maxRows shows none.
    const std::size_t shown = static_cast<std::size_t>(std::clamp(maxRows, 0, count_));
    header_->setHeader(context_.l10n().eventsTitle(), count_);
    empty_->setVisible(count_ == 0);
    panel_->setVisible(count_ > 0);

    // A row that shows an event still shown keeps it; the search starts after
    // the last match, so a list that only grew on top costs one pass.
    const std::vector<EventTile*>& old = rows_->rows();
    std::vector<bool> used(old.size(), false);
    std::vector<EventTile*> next(shown, nullptr);
    std::size_t hint = 0;
    for (std::size_t i = 0; i < shown; ++i) {
        // With no old rows this loop body never runs, so the modulo never divides by zero.
        // Example: old rows show A, B, C and the events are X, A, B. X scans all three and matches
        // nothing. A matches j = 0 and sets hint to 1, so B matches on its first try.
        for (std::size_t n = 0; n < old.size(); ++n) {
            const std::size_t j = (hint + n) % old.size();
            if (!used[j] && *old[j]->event() == events[i]) {
                next[i] = old[j];
                used[j] = true;
                hint = j + 1;
                break;
            }
        }
    }
    std::vector<EventTile*> spare;
    // Collected in reverse, so back() hands out the lowest-index unused row first.
    for (std::size_t j = old.size(); j-- > 0;) {
        if (!used[j]) {
            spare.push_back(old[j]);
        }
    }
    for (std::size_t i = 0; i < shown; ++i) {
        // A matched row gets an equal event, so setEvent only refreshes its times.
        if (next[i]) {
            // Same event, same row; its times follow the zone in force now.
            next[i]->setEvent(events[i]);
            continue;
        }
        if (!spare.empty()) {
            next[i] = spare.back();
            spare.pop_back();
        } else {
            // Created as a child of rows_. setRows still shows it, since it starts hidden.
            next[i] = new EventTile(context_, rows_);
        }
        next[i]->setEvent(events[i]);
    }
    for (EventTile* row : spare) {
        // Old rows that match no shown event and were not reused are destroyed here, before
        // setRows drops them from its list.
        delete row;
    }
    rows_->setRows(std::move(next));
}

bool EventsSection::event(QEvent* event)
{
    // Qt tells no widget of a change of the computer's time zone: the times
    // are formatted again with every view and whenever the user comes back
    // to the window.
    if (event->type() == QEvent::WindowActivate) {
        // Only the time texts change here; icons and messages stay as they are.
        for (EventTile* row : rows_->rows()) {
            row->showTimes();
        }
    }
    return QWidget::event(event);
}

void EventsSection::retranslate()
{
    // count_ is kept from the last setEvents, so a change of language redraws the header with the
    // same count.
    header_->setHeader(context_.l10n().eventsTitle(), count_);
    empty_->setTexts(context_.l10n().noEvents(), context_.l10n().noEventsHint());
}

} // namespace stelmar::ui
