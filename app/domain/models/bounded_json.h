#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace stelmar {

/// Deepest nesting of objects and arrays accepted from outside (exchange answers,
/// stream messages, the settings file, journal lines). Readers and printers of
/// nlohmann values recurse, so a deeper document could exhaust the stack.
inline constexpr int kMaxJsonDepth = 64;

/// True when `text` is well-formed JSON nested no deeper than `maxDepth`.
bool jsonWithinDepth(std::string_view text, int maxDepth = kMaxJsonDepth);

/// Parses JSON that comes from outside: no value when the text is malformed or
/// nested deeper than `maxDepth`. Never throws.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, int maxDepth = kMaxJsonDepth);

} // namespace stelmar
