#pragma once

#include "domain/models/decimal.h"

#include <cstdint>
#include <string>

namespace stelmar {

// `long` and `short` are C++ keywords, hence the trailing underscore.
enum class PositionSide { long_, short_ };

const char* toString(PositionSide side);

// One leg of an open position as the exchange reports it.
struct Position {
    std::string symbol;
    PositionSide side = PositionSide::long_;
    Decimal size;           // absolute quantity in base-asset units
    Decimal entryPrice;     // 0 when unknown
    Decimal markPrice;      // 0 when unknown
    Decimal notional;       // value in USDT as reported; 0 when unknown
    Decimal leverage;
    Decimal unrealisedPnl;
    std::int64_t positionIdx = 0;  // 0 one-way, 1 long leg, 2 short leg of hedge mode

    // notional / leverage, truncated after 8 places when the quotient has no
    // finite expansion; 0 when the leverage is not positive.
    Decimal initialMargin() const;

    friend bool operator==(const Position&, const Position&) = default;
};

} // namespace stelmar
