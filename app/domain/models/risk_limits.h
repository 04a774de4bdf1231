#pragma once

#include "domain/models/decimal.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace stelmar {

enum class LimitBasis { notional, margin };
enum class EntryViolationPolicy { shrink, cancel };

const char* toString(LimitBasis basis);
const char* toString(EntryViolationPolicy policy);

// Raised when a stored limits object holds a value of the wrong JSON type
// where no fallback exists; readers of stored records catch it.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments of RiskLimits::copyWith: an absent value keeps the old one.
struct RiskLimitsChanges {
    std::optional<Decimal> maxPositionValue;
    std::optional<Decimal> maxEntryValue;
    std::optional<LimitBasis> basis;
    std::optional<bool> enabled;
    bool clearPositionLimit = false;
    bool clearEntryLimit = false;
};

// Per-account limit settings. A limit counts only when present and above 0.
struct RiskLimits {
    std::optional<Decimal> maxPositionValue;
    std::optional<Decimal> maxEntryValue;
    LimitBasis basis = LimitBasis::notional;
    bool enabled = true;
    EntryViolationPolicy entryPolicy = EntryViolationPolicy::shrink;

    bool hasPositionLimit() const { return maxPositionValue && maxPositionValue->isPositive(); }
    bool hasEntryLimit() const { return maxEntryValue && maxEntryValue->isPositive(); }
    bool isConfigured() const { return enabled && (hasPositionLimit() || hasEntryLimit()); }

    // The policy is never changed by copyWith.
    using Changes = RiskLimitsChanges;
    RiskLimits copyWith(const Changes& changes) const;
    RiskLimits copyWith() const { return *this; }

    nlohmann::ordered_json toJson() const;
    // Reads a stored limits object. Throws JsonTypeError when "enabled" is
    // neither a boolean, null nor missing.
    static RiskLimits fromJson(const nlohmann::json& object);

    friend bool operator==(const RiskLimits&, const RiskLimits&) = default;
};

// Limits of a stored account record whose limits are missing or unreadable.
extern const RiskLimits defaultLimits;
// Limits of an account the user has just added.
extern const RiskLimits newAccountLimits;

} // namespace stelmar
