/*
 * Builds one account's card as a single column. An AccountHeader shows the status dot, name,
 * exchange, staleness notice, mode badge and equity; below it come an error note, the protection,
 * positions, orders and events sections, and the API-key section. The card keeps the latest
 * AccountView and pushes it to these children. Views of another account and equal views are
 * ignored, views differing only in sync time reach the header alone, and anything else refreshes
 * every section. The header switches between stacked and side-by-side layout from its width on
 * each resize.
 */
#include "ui/screens/account_card.h"

#include "runtime/detached_task.h"
#include "ui/format/formatters.h"
#include "ui/widgets/api_keys_section.h"
#include "ui/widgets/events_section.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/orders_section.h"
#include "ui/widgets/positions_section.h"
#include "ui/widgets/protection_section.h"
#include "ui/widgets/shared_widgets.h"

#include <QBoxLayout>
#include <QDebug>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <chrono>

namespace stelmar::ui {

namespace {

using namespace std::chrono_literals;

// This is handed to the header's StaleDataNotice as its threshold.
constexpr auto kStaleAfter = 15s;
// The events list shows the newest ones; its count pill counts them all.
constexpr int kEventRows = 20;

// An empty holder of a section that is placed from outside.
QWidget* makeSlot(const QString& name, QWidget* parent)
{
    // The zero margins and spacing mean the slot adds no space of its own around the section
    // placed in it.
    auto* slot = new QWidget(parent);
    slot->setObjectName(name);
    auto* box = new QVBoxLayout(slot);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return slot;
}

// Adds a fixed gap above `widget` that disappears with it.
QWidget* withGapAbove(QWidget* widget, int gap, QWidget* parent)
{
    // The gap is the holder's top margin, so hiding the holder hides the gap too. The header hides
    // the exchange line this way, and the card hides the error note this way.
    auto* holder = new QWidget(parent);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, gap, 0, 0);
    box->setSpacing(0);
    widget->setParent(holder);
    box->addWidget(widget);
    return holder;
}

bool showsErrorNote(const AccountView& view)
{
    // All four conditions must hold. A connection error on an account without credentials, or one
    // with a missing or empty message, shows no note.
    return view.hasCredentials() && view.connection() == ConnectionState::error && view.lastError() &&
           !view.lastError()->empty();
}

} // namespace

// ---- AccountHeader ---------------------------------------------------------

AccountHeader::AccountHeader(UiContext& context, const AccountView& view, Clock clock, QWidget* parent)
    : QWidget(parent), context_(context)
{
    // Top row: status dot, name with exchange and staleness, mode badge.
    topRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(topRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    dot_ = new ProtectionDot(context, 14, topRow_);
    dot_->setObjectName(QStringLiteral("protectionDot"));
    // The dot's box carries room for its glow; keep the visible gap at 12.
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addSpacing(12 - 6);
    auto* identity = new QVBoxLayout();
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(0);
    label_ = new ElidedLabel(context, TextRole::headlineSmall, topRow_);
    label_->setObjectName(QStringLiteral("accountLabel"));
    label_->setWeight(700);
    identity->addWidget(label_);
    // The label is created without a parent; withGapAbove reparents it into its holder two lines
    // below.
    exchange_ = new ElidedLabel(context, TextRole::bodySmall);
    exchange_->setObjectName(QStringLiteral("exchangeLine"));
    exchange_->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    identity->addWidget(withGapAbove(exchange_, 2, topRow_));
    identity->addSpacing(3);
    stale_ = new StaleDataNotice(context, kStaleAfter, std::move(clock), topRow_);
    stale_->setObjectName(QStringLiteral("staleNotice"));
    identity->addWidget(stale_, 0, Qt::AlignLeft);
    // Stretch 1 lets the name column take the spare width, so the badge keeps its natural size at
    // the right edge.
    row->addLayout(identity, 1);
    row->addSpacing(10);
    badge_ = new AccountModeBadge(context, view.isDemo(), topRow_);
    badge_->setObjectName(QStringLiteral("modeBadge"));
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    // Equity: caption, amount, unit; right-aligned.
    equityBlock_ = new QWidget(this);
    equityBlock_->setObjectName(QStringLiteral("equityBlock"));
    auto* equity = new QVBoxLayout(equityBlock_);
    equity->setContentsMargins(0, 0, 0, 0);
    equity->setSpacing(0);
    auto* caption = new ElidedLabel(context, TextRole::labelSmall, equityBlock_);
    caption->setObjectName(QStringLiteral("equityCaption"));
    caption->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    equity->addWidget(caption);
    equityValue_ = new ElidedLabel(context, TextRole::headlineMedium, equityBlock_);
    equityValue_->setObjectName(QStringLiteral("equityValue"));
    equityValue_->setWeight(700);
    equityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    equity->addWidget(equityValue_);
    auto* unit = new ElidedLabel(context, TextRole::labelSmall, equityBlock_);
    unit->setColorRole([](const Theme& t) { return AppSemantics::of(t).muted; });
    unit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    equity->addWidget(unit);

    // The layout starts stacked; arrange switches it once the width reaches kWideFrom.
    layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    layout_->addWidget(topRow_, 1);
    layout_->addWidget(equityBlock_, 0, Qt::AlignLeft);
    // The Maximum vertical policy keeps the header from growing taller than its size hint when the
    // card has spare height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The caption and unit hold only localized fixed texts, so they are set here from the context
    // rather than in setView.
    followContext(this, context_, [this, caption, unit] {
        caption->setText(context_.l10n().equity());
        unit->setText(context_.l10n().usdt());
    });
    // The view is set first, so arrange works on a header whose contents and equity visibility are
    // already decided.
    setView(view);
    arrange(width());
}

void AccountHeader::setView(const AccountView& view)
{
    // view_ is empty on the first call, so the full path always runs once. After that, a view that
    // differs only in sync time updates just the staleness notice.
    if (view_ && view.sameApartFromSyncTime(*view_)) {
        view_ = view;
        stale_->setLastSyncAt(view.lastSyncAt());
        return;
    }
    view_ = view;
    const QString label = displayLabel(view.label());
    label_->setText(label);
    setPlainToolTip(label_, label);
    const QString exchange = QString::fromStdString(view.exchange());
    // "Bybit 2" already names its exchange.
    exchange_->setText(exchange);
    // exchange_'s parent is the withGapAbove holder, so the 2-pixel gap goes along with the line.
    // The comparison ignores case, and an empty exchange name is always contained, so it also
    // hides the line.
    exchange_->parentWidget()->setVisible(!label.toLower().contains(exchange.toLower()));
    stale_->setLastSyncAt(view.lastSyncAt());
    dot_->setView(view);
    badge_->setDemo(view.isDemo());
    // With no equity, the old amount text stays in place, but the whole block is hidden on the
    // next line.
    if (view.equity()) {
        equityValue_->setText(formatMoney(*view.equity()));
    }
    equityBlock_->setVisible(view.equity().has_value());
}

void AccountHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void AccountHeader::arrange(int width)
{
    const bool sideBySide = width >= kWideFrom;
    // Both the cached flag and the layout's actual direction are compared, so a flag that already
    // matches while the layout still runs the other way is still rearranged.
    if (sideBySide == sideBySide_ && layout_->direction() == (sideBySide ? QBoxLayout::LeftToRight
                                                                          : QBoxLayout::TopToBottom)) {
        return;
    }
    sideBySide_ = sideBySide;
    if (sideBySide) {
        layout_->setDirection(QBoxLayout::LeftToRight);
        layout_->setSpacing(16);
        layout_->setAlignment(topRow_, Qt::AlignTop);
        layout_->setAlignment(equityBlock_, Qt::AlignTop);
        // setFixedWidth sets both the minimum and maximum widths, so the stacked branch resets
        // both to undo it.
        equityBlock_->setFixedWidth(200);
    } else {
        layout_->setDirection(QBoxLayout::TopToBottom);
        layout_->setSpacing(12);
        layout_->setAlignment(topRow_, {});
        layout_->setAlignment(equityBlock_, Qt::AlignLeft);
        equityBlock_->setMinimumWidth(0);
        equityBlock_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // This makes enclosing layouts ask for the new size hint after the switch.
    updateGeometry();
}

// ---- AccountCard -----------------------------------------------------------

AccountCard::AccountCard(UiContext& context, const AccountView& view, std::optional<RiskLimits> draft,
                         AccountCardCallbacks callbacks, QWidget* parent, Clock clock)
    : QWidget(parent), context_(context), view_(view), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("accountCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    header_ = new AccountHeader(context, view, std::move(clock), this);
    header_->setObjectName(QStringLiteral("accountHeader"));
    column->addWidget(header_);

    // The retry button runs whatever task onReconnect returns as a detached task, and does nothing
    // when no callback was given.
    errorNote_ = new ErrorNote(
        context,
        [this] {
            if (callbacks_.onReconnect) {
                runDetached(callbacks_.onReconnect(), "account card retry");
            }
        },
        this);
    errorNote_->setObjectName(QStringLiteral("errorNote"));
    // The note sits 14 pixels below the header, and refresh shows or hides this holder, gap
    // included.
    errorBox_ = withGapAbove(errorNote_, 14, this);
    column->addWidget(errorBox_);

    // The draft limits move into the protection section. The section also learns whether
    // credentials exist, which setView later passes it again.
    protection_ = new ProtectionSection(context, view, std::move(draft), view.hasCredentials(), this);
    protection_->setObjectName(QStringLiteral("protectionSection"));
    // The section calls these directly, so the card never relays limit or draft changes itself.
    protection_->onLimitsChanged = callbacks_.onLimitsChanged;
    protection_->onDraftChanged = callbacks_.onDraftChanged;
    column->addSpacing(18);
    column->addWidget(protection_);

    positions_ = new PositionsSection(context, this);
    positions_->setObjectName(QStringLiteral("positionsSection"));
    orders_ = new OrdersSection(context, this);
    orders_->setObjectName(QStringLiteral("ordersSection"));
    events_ = new EventsSection(context, this);
    events_->setObjectName(QStringLiteral("eventsSection"));
    // Each of the three sections is preceded by the same 22-pixel gap.
    for (QWidget* section : {static_cast<QWidget*>(positions_), static_cast<QWidget*>(orders_),
                             static_cast<QWidget*>(events_)}) {
        column->addSpacing(22);
        column->addWidget(section);
    }

    column->addSpacing(22);
    auto* divider = new Divider(context, this);
    divider->setObjectName(QStringLiteral("apiKeysDivider"));
    column->addWidget(divider);
    column->addSpacing(16);
    apiKeysSlot_ = makeSlot(QStringLiteral("apiKeysSlot"), this);
    ApiKeysSection::Callbacks keyCallbacks{
        .onSaveCredentials = callbacks_.onSaveCredentials,
        .onReconnect = callbacks_.onReconnect,
        .onClearCredentials = callbacks_.onClearCredentials,
    };
    apiKeys_ = new ApiKeysSection(context, std::move(keyCallbacks), apiKeysSlot_);
    apiKeys_->setObjectName(QStringLiteral("apiKeysSection"));
    apiKeysSlot_->layout()->addWidget(apiKeys_);
    column->addWidget(apiKeysSlot_);
    // The trailing stretch keeps the sections packed at the top when the card is taller than its
    // content.
    column->addStretch(1);

    // paintEvent reads the scheme and semantic colours from the context, so any context change
    // triggers a repaint.
    followContext(this, context_, [this] { update(); });
    // The header already got the view in its constructor; refresh fills the remaining sections
    // from view_.
    refresh();
}

const std::string& AccountCard::accountId() const
{
    return view_.id();
}

void AccountCard::setView(const AccountView& view)
{
    // A view for a different id is logged and dropped, and the card keeps showing its own account.
    if (view.id() != view_.id()) {
        qWarning().noquote() << "account card of" << QString::fromStdString(view_.id())
                             << "was given a view of another account";
        return;
    }
    // The workspace passes the shown account's view again whenever any
    // account publishes; an unchanged view would only relayout and repaint
    // the whole card. Equal views render the same (decimals are normalised).
    if (view == view_) {
        return;
    }
    // Every poll brings a new sync time: only the staleness notice shows it.
    if (view.sameApartFromSyncTime(view_)) {
        view_ = view;
        header_->setView(view);
        return;
    }
    view_ = view;
    header_->setView(view);
    // Protection gets the view here rather than in refresh, so the constructor's call to refresh
    // does not hand it the view it was just built with.
    protection_->setView(view, view.hasCredentials());
    refresh();
}

void AccountCard::refresh()
{
    positions_->setView(view_);
    orders_->setView(view_);
    // Only the newest kEventRows events are shown as rows, although the whole list is passed.
    events_->setEvents(view_.events(), kEventRows);
    apiKeys_->setInputs(view_.hasCredentials(), view_.isDemo(), view_.connection(), view_.lastError());
    const bool error = showsErrorNote(view_);
    if (error) {
        // showsErrorNote has already confirmed that lastError holds a non-empty message, so
        // dereferencing it here is valid.
        errorNote_->setMessage(QString::fromStdString(*view_.lastError()));
    }
    errorBox_->setVisible(error);
}

void AccountCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(context_.scheme().surfaceContainerLow);
    painter.setPen(QPen(context_.semantics().border, 1));
    // The half-pixel inset centres the 1-pixel pen on whole pixels, so the border is drawn crisply
    // inside the widget's rectangle.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Theme::cardRadius, Theme::cardRadius);
}

} // namespace stelmar::ui
