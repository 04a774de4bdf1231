/*
 * Holds the two stock limit settings, applies partial changes to limits and converts them to and
 * from stored JSON. Limits are written as decimal text to keep every digit. Reading accepts text,
 * numbers kept exact by parseJsonKeepingNumbers, or ordinary numbers, and falls back to defaults
 * for missing or unrecognised enum names. Only a non-boolean "enabled" throws.
 */
#include "domain/models/risk_limits.h"

#include "domain/models/exact_json.h"

namespace stelmar {

// Both leave the limits unset and enabled with the shrink policy; they differ only in basis.
const RiskLimits defaultLimits{std::nullopt, std::nullopt, LimitBasis::notional, true,
                               EntryViolationPolicy::shrink};
const RiskLimits newAccountLimits{std::nullopt, std::nullopt, LimitBasis::margin, true,
                                  EntryViolationPolicy::shrink};

const char* toString(LimitBasis basis)
{
    return basis == LimitBasis::margin ? "margin" : "notional";
}

const char* toString(EntryViolationPolicy policy)
{
    return policy == EntryViolationPolicy::cancel ? "cancel" : "shrink";
}

RiskLimits RiskLimits::copyWith(const Changes& changes) const
{
    RiskLimits result = *this;
    if (changes.maxPositionValue) {
        result.maxPositionValue = changes.maxPositionValue;
    }
    if (changes.maxEntryValue) {
        result.maxEntryValue = changes.maxEntryValue;
    }
    if (changes.basis) {
        result.basis = *changes.basis;
    }
    if (changes.enabled) {
        result.enabled = *changes.enabled;
    }
    // Clears run after the sets, so a change that both sets and clears a limit leaves it unset.
    if (changes.clearPositionLimit) {
        result.maxPositionValue.reset();
    }
    if (changes.clearEntryLimit) {
        result.maxEntryValue.reset();
    }
    return result;
}

namespace {

nlohmann::ordered_json limitToJson(const std::optional<Decimal>& value)
{
    if (!value) {
        return nullptr;
    }
    // Canonical decimal text, so 30000.50 is stored as "30000.5" and reads back equal.
    return value->toString();
}

std::optional<Decimal> limitFromJson(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    // Any other value is read through its text form: a JSON number gives its
    // own digits, taken as written when the reader kept them.
    std::string text;
    if (it->is_string()) {
        text = it->get<std::string>();
    } else if (auto written = numberText(*it)) {
        text = std::move(*written);
    } else {
        // An ordinary double, or any other type, is parsed from its dumped form; true dumps as
        // "true" and gives no value.
        text = it->dump();
    }
    // Unparsable or over-long text gives no limit rather than an error.
    return Decimal::parse(text);
}

template<typename Enum>
Enum enumFromJson(const nlohmann::json& object, const char* key, Enum first, Enum second,
                  Enum fallback)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fallback;
    }
    const auto& text = it->get_ref<const std::string&>();
    // Names are compared exactly, case included, against toString; any other text or a non-string
    // gives the fallback.
    if (text == toString(first)) {
        return first;
    }
    if (text == toString(second)) {
        return second;
    }
    return fallback;
}

} // namespace

nlohmann::ordered_json RiskLimits::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["maxPositionValue"] = limitToJson(maxPositionValue);
    object["maxEntryValue"] = limitToJson(maxEntryValue);
    object["basis"] = toString(basis);
    object["enabled"] = enabled;
    object["entryPolicy"] = toString(entryPolicy);
    return object;
}

RiskLimits RiskLimits::fromJson(const nlohmann::json& object)
{
    RiskLimits limits;
    // A non-object fails at once; every missing key inside an object falls back instead.
    if (!object.is_object()) {
        throw JsonTypeError("limits: not a JSON object");
    }
    limits.maxPositionValue = limitFromJson(object, "maxPositionValue");
    limits.maxEntryValue = limitFromJson(object, "maxEntryValue");
    limits.basis = enumFromJson(object, "basis", LimitBasis::notional, LimitBasis::margin,
                                LimitBasis::notional);
    auto enabled = object.find("enabled");
    // Null and missing both mean enabled, matching the default limits.
    if (enabled == object.end() || enabled->is_null()) {
        limits.enabled = true;
    } else if (enabled->is_boolean()) {
        limits.enabled = enabled->get<bool>();
    } else {
        throw JsonTypeError("limits: \"enabled\" is not a boolean");
    }
    limits.entryPolicy = enumFromJson(object, "entryPolicy", EntryViolationPolicy::shrink,
                                      EntryViolationPolicy::cancel, EntryViolationPolicy::shrink);
    return limits;
}

} // namespace stelmar
