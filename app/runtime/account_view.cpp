/*
 * Implements the derived queries of the immutable account view: building a modified copy, telling
 * whether a poll changed anything, and valuing positions and orders under the limit basis.
 * copyWith starts from a full copy of the old Fields, so an existing view is never altered.
 * orderValueOf relies on positionFor to find the leg an order belongs to, and worstPositionUsage
 * measures each position with valueOf against the position limit.
 */
#include "runtime/account_view.h"

#include <tuple>
#include <utility>

namespace stelmar {

namespace {

// Places kept when an order's notional is divided by leverage under basis margin.
constexpr int kOrderMarginPlaces = 8;

template<typename T>
void replaceIfGiven(T& field, std::optional<T>& change)
{
    if (change) {
        field = std::move(*change);
    }
}

// Overload for fields that are themselves optional: the given optional replaces the field whole,
// so a change cannot empty the field, which is why clearError exists.
template<typename T>
void replaceIfGiven(std::optional<T>& field, std::optional<T>& change)
{
    if (change) {
        field = std::move(change);
    }
}

} // namespace

bool AccountView::sameApartFromSyncTime(const AccountView& other) const
{
    const auto tied = [](const Fields& f) {
        // Every field but lastSyncAt; a field added to Fields belongs here.
        return std::tie(f.id, f.exchange, f.label, f.connection, f.isDemo, f.hasCredentials, f.limits, f.equity,
                        f.todayPnl, f.todayPnlPercent, f.floatingPnl, f.positions, f.openOrders, f.events,
                        f.lastError);
    };
    // std::tie builds tuples of references, so the comparison copies no field.
    return tied(fields_) == tied(other.fields_);
}

AccountView AccountView::copyWith(Changes changes) const
{
    Fields next = fields_;
    replaceIfGiven(next.label, changes.label);
    replaceIfGiven(next.connection, changes.connection);
    replaceIfGiven(next.isDemo, changes.isDemo);
    replaceIfGiven(next.hasCredentials, changes.hasCredentials);
    replaceIfGiven(next.limits, changes.limits);
    replaceIfGiven(next.equity, changes.equity);
    replaceIfGiven(next.todayPnl, changes.todayPnl);
    replaceIfGiven(next.todayPnlPercent, changes.todayPnlPercent);
    replaceIfGiven(next.floatingPnl, changes.floatingPnl);
    replaceIfGiven(next.positions, changes.positions);
    replaceIfGiven(next.openOrders, changes.openOrders);
    replaceIfGiven(next.events, changes.events);
    replaceIfGiven(next.lastError, changes.lastError);
    replaceIfGiven(next.lastSyncAt, changes.lastSyncAt);
    // Runs after the lastError replacement, so clearError wins when both are given.
    if (changes.clearError) {
        next.lastError.reset();
    }
    return AccountView(std::move(next));
}

bool AccountView::isProtecting() const
{
    return fields_.connection == ConnectionState::connected && fields_.limits.isConfigured();
}

Decimal AccountView::valueOf(const Position& position) const
{
    if (fields_.limits.basis == LimitBasis::margin) {
        return position.initialMargin();
    }
    return position.notional;
}

const Position* AccountView::positionFor(const OpenOrder& order) const
{
    const bool buy = order.isBuy();
    const Position* firstOfSymbol = nullptr;
    for (const auto& position : fields_.positions) {
        if (position.symbol != order.symbol) {
            continue;
        }
        // Hedge mode: the order's nonzero leg index picks the leg directly.
        if (order.positionIdx != 0 && position.positionIdx == order.positionIdx) {
            return &position;
        }
        // One-way mode (index 0): a buy belongs to the long leg, a sell to the short one.
        if (order.positionIdx == 0 && (position.side == PositionSide::long_) == buy) {
            return &position;
        }
        if (!firstOfSymbol) {
            firstOfSymbol = &position;
        }
    }
    return firstOfSymbol;
}

Decimal AccountView::orderValueOf(const OpenOrder& order) const
{
    const Position* position = positionFor(order);
    std::optional<Decimal> price = order.price;
    if (!price) {
        price = order.triggerPrice;
    }
    // The mark price is used only when the order has neither a price nor a trigger price.
    if (!price && position && position->markPrice.isPositive()) {
        price = position->markPrice;
    }
    if (!price || !price->isPositive()) {
        return Decimal(0);
    }
    const Decimal notional = order.qty * *price;
    if (fields_.limits.basis == LimitBasis::notional) {
        return notional;
    }
    // Without a matching leg the leverage is 0, and the notional is returned unchanged below.
    const Decimal leverage = position ? position->leverage : Decimal(0);
    if (!leverage.isPositive()) {
        return notional;
    }
    // Example: qty 2 at price 100 with leverage 10 gives 200 / 10 = 20.
    return notional.divide(leverage, kOrderMarginPlaces);
}

std::optional<double> AccountView::worstPositionUsage() const
{
    if (!fields_.limits.hasPositionLimit() || fields_.positions.empty()) {
        return std::nullopt;
    }
    const double limit = fields_.limits.maxPositionValue->toDouble();
    // The negated test also rejects zero, negative and NaN limits, which would make the division
    // meaningless.
    if (!(limit > 0.0)) {
        return std::nullopt;
    }
    double worst = 0.0;
    for (const auto& position : fields_.positions) {
        // Example: a limit of 1000 and a position worth 1500 give 1.5, above the limit.
        const double usage = valueOf(position).toDouble() / limit;
        if (usage > worst) {
            worst = usage;
        }
    }
    return worst;
}

} // namespace stelmar
