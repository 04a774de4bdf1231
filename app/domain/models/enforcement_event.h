#pragma once

#include "domain/models/time_point.h"

#include <optional>
#include <string>
#include <string_view>

namespace stelmar {

enum class EnforcementKind {
    positionReduced,
    orderShrunk,
    orderCancelled,
    limitHitNoAction,
    outcomeUnknown,
    entryFilledFirst,
    error,
};

const char* toString(EnforcementKind kind);
// The kind whose name equals the text exactly; none for anything else.
std::optional<EnforcementKind> enforcementKindFromName(std::string_view name);

// One journal entry.
struct EnforcementEvent {
    Timestamp at;
    std::string accountId;
    std::string symbol;  // empty for events about the whole account
    EnforcementKind kind = EnforcementKind::error;
    std::string message;
    bool success = true;

    friend bool operator==(const EnforcementEvent&, const EnforcementEvent&) = default;
};

} // namespace stelmar
