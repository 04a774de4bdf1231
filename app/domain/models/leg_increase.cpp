/*
 * Builds the per-leg map key by joining symbol and position index with "#"; for example "BTCUSDT"
 * and 2 give "BTCUSDT#2".
 */
#include "domain/models/leg_increase.h"

namespace stelmar {

std::string legKey(std::string_view symbol, std::int64_t positionIdx)
{
    std::string key(symbol);
    key += '#';
    key += std::to_string(positionIdx);
    return key;
}

} // namespace stelmar
