#pragma once

#include "domain/models/decimal.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stelmar {

// Lenient readers of the exchange's JSON: numbers arrive as texts or numbers,
// fields may be empty, null or hold garbage. None of them throws; each gives
// its fallback instead. An absent key and a JSON null read alike; a value
// that is not an object reads as an empty object.
class BybitJson {
public:
    using Json = nlohmann::json;

    static std::string str(const Json& object, std::string_view key, std::string fallback = {});
    static std::int64_t integer(const Json& object, std::string_view key,
                                std::int64_t fallback = 0);
    static bool boolean(const Json& object, std::string_view key, bool fallback = false);
    static std::optional<Decimal> decOrNull(const Json& object, std::string_view key);
    static Decimal dec(const Json& object, std::string_view key,
                       std::optional<Decimal> fallback = std::nullopt);
    // The first key, in order, whose value reads as a decimal (0 counts).
    static Decimal decAny(const Json& object, std::initializer_list<std::string_view> keys,
                          std::optional<Decimal> fallback = std::nullopt);
    // The object elements of a JSON list, in order; anything else gives none.
    static std::vector<Json> asList(const Json& value);

    // The value under `key`, or null when `object` is no object or lacks it.
    static const Json& field(const Json& object, std::string_view key);
    // The text form of a value that is not a text: numbers in their shortest
    // decimal form, booleans as "true"/"false", the rest as compact JSON.
    static std::string textForm(const Json& value);
};

} // namespace stelmar
