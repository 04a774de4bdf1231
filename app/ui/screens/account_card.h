#pragma once

// The main panel of the workspace for the selected account: header with
// name, state and equity, the connection error, the protection editor, the
// positions, orders and latest events, and the API key section.

#include "domain/models/risk_limits.h"
#include "domain/models/time_point.h"
#include "runtime/account_view.h"
#include "ui/state/ui_context.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QBoxLayout;
class QVBoxLayout;

namespace stelmar::ui {

class ApiKeysSection;

class AccountModeBadge;
class ElidedLabel;
class ErrorNote;
class EventsSection;
class OrdersSection;
class PositionsSection;
class ProtectionDot;
class ProtectionSection;
class StaleDataNotice;

/// What the card's controls ask of the account. The workspace binds them to
/// the account's commands.
struct AccountCardCallbacks {
    std::function<QCoro::Task<void>(RiskLimits)> onLimitsChanged;
    std::function<QCoro::Task<void>(std::string apiKey, std::string apiSecret, bool isDemo)> onSaveCredentials;
    std::function<QCoro::Task<void>()> onReconnect;
    std::function<QCoro::Task<void>()> onClearCredentials;
    /// The unsaved limits draft of this account, or none when nothing is
    /// pending.
    std::function<void(std::optional<RiskLimits>)> onDraftChanged;
};

/// The account's name, status dot, mode badge, stale-data notice and
/// equity. Side by side from 520 px, stacked below that.
class AccountHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 520;

    AccountHeader(UiContext& context, const AccountView& view, Clock clock = systemClock(),
                  QWidget* parent = nullptr);

    void setView(const AccountView& view);
    /// True when the equity block sits to the right of the top row.
    bool isSideBySide() const { return sideBySide_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    UiContext& context_;
    std::optional<AccountView> view_;
    ProtectionDot* dot_;
    ElidedLabel* label_;
    ElidedLabel* exchange_;
    StaleDataNotice* stale_;
    AccountModeBadge* badge_;
    QWidget* topRow_;
    QWidget* equityBlock_;
    ElidedLabel* equityValue_;
    QBoxLayout* layout_;
    bool sideBySide_ = false;
};

/// The card of one account. It is keyed by the account id: a view of
/// another account needs a new card, while views of the same account update
/// it in place so focus, typed text and open dialogs survive.
class AccountCard : public QWidget {
    Q_OBJECT
public:
    AccountCard(UiContext& context, const AccountView& view, std::optional<RiskLimits> draft,
                AccountCardCallbacks callbacks, QWidget* parent = nullptr, Clock clock = systemClock());

    const std::string& accountId() const;
    /// A view of the same account: updates in place. A view of another
    /// account is ignored (the owner builds a new card for it).
    void setView(const AccountView& view);
    /// The area below the divider that holds the API keys section.
    QWidget* apiKeysSlot() const { return apiKeysSlot_; }
    ApiKeysSection* apiKeysSection() const { return apiKeys_; }

    AccountHeader* header() const { return header_; }
    ProtectionSection* protectionSection() const { return protection_; }
    PositionsSection* positionsSection() const { return positions_; }
    OrdersSection* ordersSection() const { return orders_; }
    EventsSection* eventsSection() const { return events_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    UiContext& context_;
    AccountView view_;
    AccountCardCallbacks callbacks_;
    AccountHeader* header_;
    QWidget* errorBox_;
    ErrorNote* errorNote_;
    ProtectionSection* protection_;
    PositionsSection* positions_;
    OrdersSection* orders_;
    EventsSection* events_;
    QWidget* apiKeysSlot_;
    ApiKeysSection* apiKeys_;
};

} // namespace stelmar::ui
