/*
 * Builders for the small RiskLimits, Position, OpenOrder and AccountView values the card and
 * protection editor tests use, each setting only the fields those tests read. accountOf wraps
 * limits, positions and orders into one fixed account, and withLimits derives a copy that differs
 * only in its limits.
 */
#pragma once

// Small account views for the card and protection editor tests.

#include "runtime/account_view.h"

#include <optional>
#include <string>
#include <vector>

namespace stelmar::test {

// Either limit may be std::nullopt to leave it unset; by default the basis is notional and the
// limits are enabled.
inline RiskLimits limitsOf(std::optional<Decimal> position, std::optional<Decimal> entry = std::nullopt,
                           LimitBasis basis = LimitBasis::notional, bool enabled = true)
{
    RiskLimits limits;
    limits.maxPositionValue = std::move(position);
    limits.maxEntryValue = std::move(entry);
    limits.basis = basis;
    limits.enabled = enabled;
    return limits;
}

inline Position positionOf(const std::string& symbol, const Decimal& notional, const Decimal& leverage = Decimal(10),
                           PositionSide side = PositionSide::long_)
{
    // Size is 1 and entry and mark price both equal the notional, so size times price agrees with
    // the notional given.
    Position position;
    position.symbol = symbol;
    position.side = side;
    position.size = Decimal(1);
    position.entryPrice = notional;
    position.markPrice = notional;
    position.notional = notional;
    position.leverage = leverage;
    return position;
}

inline OpenOrder orderOf(const std::string& symbol, const Decimal& qty, const Decimal& price, bool reduceOnly = false,
                         const std::string& side = "Buy")
{
    OpenOrder order;
    // The id is built from symbol and quantity, so two orders with the same symbol and quantity
    // get the same id.
    order.orderId = symbol + "-" + qty.toString();
    order.symbol = symbol;
    order.side = side;
    order.qty = qty;
    order.price = price;
    order.reduceOnly = reduceOnly;
    order.orderType = OrderType::limit;
    return order;
}

inline AccountView accountOf(RiskLimits limits, std::vector<Position> positions = {},
                             std::vector<OpenOrder> orders = {}, bool hasCredentials = true,
                             ConnectionState connection = ConnectionState::connected)
{
    AccountView::Fields fields;
    // Every account built here has the same id, exchange and label; only limits, positions,
    // orders, credentials and connection vary.
    fields.id = "acc_1";
    fields.exchange = "Bybit";
    fields.label = "Main";
    fields.connection = connection;
    fields.hasCredentials = hasCredentials;
    fields.limits = std::move(limits);
    fields.positions = std::move(positions);
    fields.openOrders = std::move(orders);
    return AccountView(std::move(fields));
}

inline AccountView withLimits(const AccountView& view, RiskLimits limits)
{
    // Only limits is set in the changes, so copyWith keeps every other field of the view.
    AccountView::Changes changes;
    changes.limits = std::move(limits);
    return view.copyWith(std::move(changes));
}

} // namespace stelmar::test
