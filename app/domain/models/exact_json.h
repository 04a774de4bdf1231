#pragma once

#include "domain/models/bounded_json.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace stelmar {

/// Parses a stored document whose numbers must keep their own digits (limits
/// such as 30000.000000000000000001, or 1e400, which no double holds). Every
/// JSON number becomes a binary value holding the number's text exactly as
/// written; read it back with `numberText`. Everything else is an ordinary
/// value. No value when the text is malformed or nested deeper than
/// `maxDepth`. Never throws.
std::optional<nlohmann::json> parseJsonKeepingNumbers(std::string_view text,
                                                      int maxDepth = kMaxJsonDepth);

/// The text of a number read by parseJsonKeepingNumbers, or none for any
/// other value.
std::optional<std::string> numberText(const nlohmann::json& value);

} // namespace stelmar
