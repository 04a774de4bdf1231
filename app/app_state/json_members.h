#pragma once

#include "domain/models/risk_limits.h"

#include <nlohmann/json.hpp>

#include <string>

namespace stelmar::json_members {

// Readers of the members of a stored object. A missing member and JSON null
// both count as absent and give the fallback; a member of another type throws
// JsonTypeError.

inline const nlohmann::json* present(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

inline bool readBool(const nlohmann::json& object, const char* key, bool fallback)
{
    const nlohmann::json* value = present(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        throw JsonTypeError(std::string("\"") + key + "\" is not a boolean");
    }
    return value->get<bool>();
}

inline std::string readText(const nlohmann::json& object, const char* key, std::string fallback)
{
    const nlohmann::json* value = present(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_string()) {
        throw JsonTypeError(std::string("\"") + key + "\" is not a string");
    }
    return value->get<std::string>();
}

} // namespace stelmar::json_members
