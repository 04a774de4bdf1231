/*
 * Printers that make engine actions readable in GoogleTest output, and builders that make engine
 * inputs. The builders fill in what a case leaves implicit: limits switched on, zero tick size and
 * an empty increase time. A test can then name only the values it checks. Both printer families
 * route an EnforcementAction to its alternative with std::visit.
 */
#pragma once

// Small builders and printers shared by the limit engine tests.

#include "domain/engine/limit_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace stelmar {

// GoogleTest uses a matching PrintTo overload to show a value in a failed expectation, so a
// mismatched action prints its fields and message.
inline void PrintTo(const ReducePositionAction& a, std::ostream* os)
{
    *os << "Reduce{" << a.symbol << ", qty " << a.qty << ", " << a.side << ", idx " << a.positionIdx << ", \""
        << a.message << "\"}";
}

inline void PrintTo(const AmendOrderAction& a, std::ostream* os)
{
    *os << "Amend{" << a.symbol << ", " << a.orderId << ", newQty " << a.newQty << ", \"" << a.message << "\"}";
}

inline void PrintTo(const CancelOrderAction& a, std::ostream* os)
{
    *os << "Cancel{" << a.symbol << ", " << a.orderId << ", \"" << a.message << "\"}";
}

inline void PrintTo(const EnforcementAction& action, std::ostream* os)
{
    // The generic lambda picks the overload for whichever alternative the variant holds, so an
    // action kind with no PrintTo of its own stops this from compiling.
    std::visit([os](const auto& a) { PrintTo(a, os); }, action);
}

// One short phrase for what a case expects the engine to do; parameterised
// cases print it instead of their whole action (messages run long).
inline void printOutcome(const ReducePositionAction& a, std::ostream* os)
{
    *os << "reduce " << a.side << ' ' << a.qty;
}

inline void printOutcome(const AmendOrderAction& a, std::ostream* os)
{
    *os << "amend " << a.orderId << " to " << a.newQty;
}

inline void printOutcome(const CancelOrderAction& a, std::ostream* os)
{
    *os << "cancel " << a.orderId;
}

inline void printOutcome(const EnforcementAction& action, std::ostream* os)
{
    std::visit([os](const auto& a) { printOutcome(a, os); }, action);
}

// An empty optional means a case expects the engine to leave the order alone, and it prints as
// such.
template<class Action>
void printOutcome(const std::optional<Action>& action, std::ostream* os)
{
    if (action) {
        printOutcome(*action, os);
    } else {
        *os << "no action";
    }
}

namespace engine_test {

// A copy of `value` changed by `change`.
template<class T, class F>
T with(T value, F change)
{
    // The value arrives as a copy, so the caller's original is untouched and only the returned
    // copy carries the change.
    change(value);
    return value;
}

// With this tolerance the engine acts only on values more than 0.5 % over a limit, so a limit of
// 1000 is crossed only above 1005.
inline const Decimal kTolerance = Decimal::fromString("0.005");

inline RiskLimits limits(std::optional<Decimal> maxPosition, std::optional<Decimal> maxEntry,
                         LimitBasis basis = LimitBasis::notional,
                         EntryViolationPolicy policy = EntryViolationPolicy::shrink)
{
    RiskLimits l;
    l.maxPositionValue = std::move(maxPosition);
    l.maxEntryValue = std::move(maxEntry);
    l.basis = basis;
    // The limits are switched on here; a test that needs them off clears enabled afterwards.
    l.enabled = true;
    l.entryPolicy = policy;
    return l;
}

inline Instrument instrument(std::string symbol, Decimal step, Decimal minQty)
{
    return Instrument{.symbol = std::move(symbol), .qtyStep = step, .minOrderQty = minQty, .tickSize = Decimal(0)};
}

inline LegIncrease increase(std::string symbol, std::int64_t idx, Decimal qty, Decimal price)
{
    return LegIncrease{.symbol = std::move(symbol), .positionIdx = idx, .qty = qty, .price = price, .since = {}};
}

inline EngineSnapshot snapshot(RiskLimits l, std::vector<Position> positions, std::vector<OpenOrder> orders,
                               std::vector<Instrument> instruments, std::vector<LegIncrease> increases = {})
{
    EngineSnapshot s;
    s.limits = std::move(l);
    s.positions = std::move(positions);
    s.orders = std::move(orders);
    for (auto& i : instruments) {
        s.instruments.emplace(i.symbol, std::move(i));
    }
    for (auto& inc : increases) {
        s.increases.emplace(inc.key(), std::move(inc));
    }
    return s;
}

} // namespace engine_test
} // namespace stelmar
