#pragma once

#include "domain/models/decimal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace stelmar {

enum class OrderType { limit, market, conditional, unknown };

const char* toString(OrderType type);

// One active order on the exchange.
struct OpenOrder {
    std::string orderId;
    std::string symbol;
    std::string side;  // "Buy" or "Sell" as the exchange writes it
    Decimal qty;       // total quantity, the filled part included
    Decimal filled;
    std::optional<Decimal> price;  // none when the exchange gives no positive price
    bool reduceOnly = false;
    OrderType orderType = OrderType::unknown;
    std::int64_t positionIdx = 0;
    std::optional<Decimal> triggerPrice;  // none when not positive

    Decimal remaining() const { return qty - filled; }
    // Case-insensitive comparison of `side` with "buy".
    bool isBuy() const;

    friend bool operator==(const OpenOrder&, const OpenOrder&) = default;
};

} // namespace stelmar
