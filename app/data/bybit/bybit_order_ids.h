#pragma once

#include <cstdint>
#include <string>

namespace stelmar {

// Order link identifiers of position cuts. Every cut gets an identifier no
// earlier cut of the account can have carried, in this run or another: part
// of it is drawn once per run, part counts the cuts of the run. All copies
// of one cut carry its identifier, so the exchange carries out at most one.
class BybitOrderIds {
public:
    static constexpr const char* kPrefix = "sx-";
    static constexpr int kHexDigits = 24;

    // "sx-" and the first 24 hex digits of SHA-256 over the leg, this run's
    // random part and the run's count of cuts so far.
    static std::string cutLinkId(const std::string& symbol, std::int64_t positionIdx);
};

} // namespace stelmar
