#pragma once

#include "domain/models/decimal.h"

#include <string>

namespace stelmar {

// Trading rules of one symbol. A qtyStep of 0 or below means no step.
struct Instrument {
    std::string symbol;
    Decimal qtyStep;
    Decimal minOrderQty;
    Decimal tickSize;

    friend bool operator==(const Instrument&, const Instrument&) = default;
};

} // namespace stelmar
