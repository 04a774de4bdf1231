#pragma once

#include "domain/models/decimal.h"
#include "domain/models/time_point.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace stelmar {

// Key of every per-leg map: the symbol, "#", and the position index.
std::string legKey(std::string_view symbol, std::int64_t positionIdx);

// Recent growth of one position leg within the current entry window.
struct LegIncrease {
    std::string symbol;
    std::int64_t positionIdx = 0;
    Decimal qty;
    Decimal price;  // the leg's latest mark price, else its entry price
    Timestamp since;

    std::string key() const { return legKey(symbol, positionIdx); }
    Decimal notional() const { return qty * price; }

    friend bool operator==(const LegIncrease&, const LegIncrease&) = default;
};

} // namespace stelmar
