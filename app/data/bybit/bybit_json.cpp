/*
 * Reads typed values out of exchange JSON without throwing. Each reader first looks the key up
 * through field, which turns a non-object or a missing key into one shared null. It then takes the
 * native JSON type where it can, or else parses the textForm of the value, so 5 and "5" read
 * alike. Whatever cannot be read gives the caller's fallback, and asList narrows an array to its
 * object elements.
 */
#include "data/bybit/bybit_json.h"

#include "domain/models/text_util.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace stelmar {
namespace {

// A function-local static, so the reference that field returns stays valid after every call.
const nlohmann::json& nullJson()
{
    static const nlohmann::json value;
    return value;
}

// Takes an optional sign and decimal digits only, after trimming. An empty text, a lone sign,
// "4.2" or "1e3" gives none, while " -42 " reads -42.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    text = trimmed(text);
    if (text.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read the magnitude unsigned so that the most negative value fits too.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // A negative magnitude may be one past this. "-9223372036854775808" gives 9223372036854775808,
    // which only the min() branch below can return, since negating it as int64 would overflow.
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > maxPositive) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive + 1) {
        return std::nullopt;
    }
    if (magnitude == maxPositive + 1) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return -static_cast<std::int64_t>(magnitude);
}

} // namespace

const nlohmann::json& BybitJson::field(const Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return nullJson();
    }
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

std::string BybitJson::textForm(const Json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "true" : "false";
    }
    // Numbers print in their shortest round-trip form (0.1 stays 0.1).
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string BybitJson::str(const Json& object, std::string_view key, std::string fallback)
{
    const Json& value = field(object, key);
    if (value.is_null()) {
        return fallback;
    }
    std::string text = textForm(value);
    return text.empty() ? fallback : text;
}

std::int64_t BybitJson::integer(const Json& object, std::string_view key, std::int64_t fallback)
{
    const Json& value = field(object, key);
    if (value.is_null()) {
        return fallback;
    }
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // Large positives are stored as unsigned. One above the int64 maximum, such as
    // 18446744073709551615, gives the fallback instead of wrapping.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fallback;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        // Fractions drop toward zero, so 12.9 reads 12 and -12.9 reads -12.
        const double number = std::trunc(value.get<double>());
        // Outside this range the conversion would be undefined.
        if (!std::isfinite(number) || number < -9223372036854775808.0
            || number >= 9223372036854775808.0) {
            return fallback;
        }
        return static_cast<std::int64_t>(number);
    }
    // Texts and every other kind go through parseInteger by their text form. So "123" reads 123,
    // while "12.5" or an object ("{}") gives the fallback.
    return parseInteger(textForm(value)).value_or(fallback);
}

bool BybitJson::boolean(const Json& object, std::string_view key, bool fallback)
{
    const Json& value = field(object, key);
    if (value.is_null()) {
        return fallback;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    std::string text = textForm(value);
    if (text.empty()) {
        return fallback;
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only "true" and "1", in any case, read true. Any other non-empty text, such as "0", "no" or
    // "yes", reads false rather than the fallback.
    return text == "true" || text == "1";
}

std::optional<Decimal> BybitJson::decOrNull(const Json& object, std::string_view key)
{
    const Json& value = field(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    const std::string text = textForm(value);
    // Decimal::parse refuses over-long texts and huge exponents.
    return Decimal::parse(trimmed(text));
}

Decimal BybitJson::dec(const Json& object, std::string_view key, std::optional<Decimal> fallback)
{
    // A present but unreadable value and an absent one both end in the fallback. Without a
    // fallback the result is a default-constructed Decimal.
    if (auto value = decOrNull(object, key)) {
        return *value;
    }
    return fallback.value_or(Decimal());
}

Decimal BybitJson::decAny(const Json& object, std::initializer_list<std::string_view> keys,
                          std::optional<Decimal> fallback)
{
    // A key that is present but unreadable is skipped like a missing one, so
    // {"avgPrice":"n/a","entryPrice":"3"} reads 3.
    for (const auto key : keys) {
        if (auto value = decOrNull(object, key)) {
            return *value;
        }
    }
    return fallback.value_or(Decimal());
}

std::vector<nlohmann::json> BybitJson::asList(const Json& value)
{
    std::vector<Json> objects;
    if (!value.is_array()) {
        return objects;
    }
    // Numbers, texts, nulls and nested arrays are dropped, and each kept object is copied into the
    // result.
    for (const auto& element : value) {
        if (element.is_object()) {
            objects.push_back(element);
        }
    }
    return objects;
}

} // namespace stelmar
