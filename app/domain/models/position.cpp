/*
 * Names position sides and derives a leg's initial margin from its reported notional and leverage.
 */
#include "domain/models/position.h"

namespace stelmar {

const char* toString(PositionSide side)
{
    return side == PositionSide::short_ ? "short" : "long";
}

Decimal Position::initialMargin() const
{
    if (!leverage.isPositive()) {
        return Decimal();
    }
    return notional.divide(leverage, 8);
}

} // namespace stelmar
