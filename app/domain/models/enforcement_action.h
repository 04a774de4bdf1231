#pragma once

#include "domain/models/decimal.h"

#include <cstdint>
#include <string>
#include <variant>

namespace stelmar {

// Cancel an open order.
struct CancelOrderAction {
    std::string symbol;
    std::string message;  // finished explanation for the journal
    std::string orderId;

    friend bool operator==(const CancelOrderAction&, const CancelOrderAction&) = default;
};

// Amend an open order down to a new total quantity (filled part included).
struct AmendOrderAction {
    std::string symbol;
    std::string message;
    std::string orderId;
    Decimal newQty;

    friend bool operator==(const AmendOrderAction&, const AmendOrderAction&) = default;
};

// Close part of a position leg with a reduce-only market order.
struct ReducePositionAction {
    std::string symbol;
    std::string message;
    Decimal qty;
    std::string side;  // side of the leg: "Buy" for long, "Sell" for short
    std::int64_t positionIdx = 0;

    friend bool operator==(const ReducePositionAction&, const ReducePositionAction&) = default;
};

// What the engine asks the runtime to do; tell the kinds apart with
// std::get_if / std::visit.
using EnforcementAction = std::variant<CancelOrderAction, AmendOrderAction, ReducePositionAction>;

const std::string& symbolOf(const EnforcementAction& action);
const std::string& messageOf(const EnforcementAction& action);

} // namespace stelmar
