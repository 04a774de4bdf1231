#pragma once

#include "domain/models/decimal.h"
#include "domain/models/enforcement_event.h"
#include "domain/models/open_order.h"
#include "domain/models/position.h"
#include "domain/models/risk_limits.h"
#include "domain/models/time_point.h"
#include "domain/ports/exchange_client.h"

#include <optional>
#include <string>
#include <vector>

namespace stelmar {

// The immutable state of one account as the user interface sees it. Only the
// account's runtime produces new views, always as a modified copy of the
// previous one.
class AccountView {
public:
    struct Fields {
        std::string id;
        std::string exchange;  // "Bybit"
        std::string label;
        ConnectionState connection = ConnectionState::disconnected;
        bool isDemo = false;
        bool hasCredentials = false;
        RiskLimits limits;
        std::optional<Decimal> equity;
        std::optional<Decimal> todayPnl;
        std::optional<Decimal> todayPnlPercent;  // at most 2 decimal places
        std::optional<Decimal> floatingPnl;      // none until a first position list arrived
        std::vector<Position> positions;         // size above 0
        std::vector<OpenOrder> openOrders;
        std::vector<EnforcementEvent> events;    // newest first, at most 200
        std::optional<std::string> lastError;
        std::optional<Timestamp> lastSyncAt;     // when positions or orders were last received

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Arguments of copyWith: a field left empty keeps its old value; only the
    // last error can be cleared, with `clearError`.
    struct Changes {
        std::optional<std::string> label;
        std::optional<ConnectionState> connection;
        std::optional<bool> isDemo;
        std::optional<bool> hasCredentials;
        std::optional<RiskLimits> limits;
        std::optional<Decimal> equity;
        std::optional<Decimal> todayPnl;
        std::optional<Decimal> todayPnlPercent;
        std::optional<Decimal> floatingPnl;
        std::optional<std::vector<Position>> positions;
        std::optional<std::vector<OpenOrder>> openOrders;
        std::optional<std::vector<EnforcementEvent>> events;
        std::optional<std::string> lastError;
        std::optional<Timestamp> lastSyncAt;
        bool clearError = false;
    };

    explicit AccountView(Fields fields) : fields_(std::move(fields)) {}

    const std::string& id() const { return fields_.id; }
    const std::string& exchange() const { return fields_.exchange; }
    const std::string& label() const { return fields_.label; }
    ConnectionState connection() const { return fields_.connection; }
    bool isDemo() const { return fields_.isDemo; }
    bool hasCredentials() const { return fields_.hasCredentials; }
    const RiskLimits& limits() const { return fields_.limits; }
    const std::optional<Decimal>& equity() const { return fields_.equity; }
    const std::optional<Decimal>& todayPnl() const { return fields_.todayPnl; }
    const std::optional<Decimal>& todayPnlPercent() const { return fields_.todayPnlPercent; }
    const std::optional<Decimal>& floatingPnl() const { return fields_.floatingPnl; }
    const std::vector<Position>& positions() const { return fields_.positions; }
    const std::vector<OpenOrder>& openOrders() const { return fields_.openOrders; }
    const std::vector<EnforcementEvent>& events() const { return fields_.events; }
    const std::optional<std::string>& lastError() const { return fields_.lastError; }
    const std::optional<Timestamp>& lastSyncAt() const { return fields_.lastSyncAt; }
    const Fields& fields() const { return fields_; }

    // A new view with the given changes; `id` and `exchange` never change.
    AccountView copyWith(Changes changes) const;

    // Connected and the limits are configured.
    bool isProtecting() const;
    // The position's value under the limit basis: its initial margin with
    // basis margin, its notional with basis notional.
    Decimal valueOf(const Position& position) const;
    // The order's value under the limit basis: whole quantity times its price
    // (else trigger price, else the matching position's mark price); 0 without
    // a price. With basis margin, divided by the matching position's leverage
    // (8 places, truncated) when there is one above 0.
    Decimal orderValueOf(const OpenOrder& order) const;
    // The largest share of the position limit one position uses (1.0 = at the
    // limit); none without a position limit or without positions.
    std::optional<double> worstPositionUsage() const;

    friend bool operator==(const AccountView&, const AccountView&) = default;
    // Equal but for `lastSyncAt`: a poll that brought nothing new.
    bool sameApartFromSyncTime(const AccountView& other) const;

private:
    // The position an order belongs to: by leg index in hedge mode, by
    // direction in one-way mode, else the first one of its symbol.
    const Position* positionFor(const OpenOrder& order) const;

    Fields fields_;
};

} // namespace stelmar
