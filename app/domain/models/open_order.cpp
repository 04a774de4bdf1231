/*
 * Gives order types their text names and tells buy orders from sells by the side the exchange
 * writes.
 */
#include "domain/models/open_order.h"

#include <algorithm>
#include <cctype>

namespace stelmar {

const char* toString(OrderType type)
{
    switch (type) {
    case OrderType::limit:
        return "limit";
    case OrderType::market:
        return "market";
    case OrderType::conditional:
        return "conditional";
    case OrderType::unknown:
        break;
    }
    return "unknown";
}

bool OpenOrder::isBuy() const
{
    // Only `side` is lowered, so this reference must stay lowercase; "BUY" and "Buy" match, and
    // "Buyer" fails the length check.
    static const std::string buy = "buy";
    return side.size() == buy.size()
           && std::equal(side.begin(), side.end(), buy.begin(), [](char a, char b) {
                  return std::tolower(static_cast<unsigned char>(a)) == b;
              });
}

} // namespace stelmar
