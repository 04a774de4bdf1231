#pragma once

#include "domain/models/decimal.h"

#include <cstdint>
#include <string>

namespace stelmar {

// Order link identifiers of market reductions. One reduction (leg and
// quantity) sent again within the same minute and sequence gets the same
// identifier, so the exchange refuses the repeat instead of cutting twice.
class BybitOrderIds {
public:
    static constexpr const char* kPrefix = "sx-";
    static constexpr int kHexDigits = 24;
    static constexpr std::int64_t kMinuteMs = 60000;

    // "symbol|positionIdx|qty" with the quantity in canonical text (0.5, never 0.500).
    static std::string reduceSeed(const std::string& symbol, std::int64_t positionIdx,
                                  const Decimal& qty);
    // "sx-" and the first 24 hex digits of SHA-256 over the seed, the minute
    // of `nowMs` and the sequence.
    static std::string reduceLinkId(std::int64_t nowMs, const std::string& symbol,
                                    std::int64_t positionIdx, const Decimal& qty, int seq);
    // A link identifier of the same form that no earlier reduction can have
    // used: the seed and a random value. For a cut that must go out although
    // the exchange already holds its derived identifier from elsewhere.
    static std::string freshLinkId(const std::string& seed);
};

} // namespace stelmar
