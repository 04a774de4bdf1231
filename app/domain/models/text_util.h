#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace stelmar {

// White space in the ASCII sense (blank, tab, line feed, carriage return,
// vertical tab, form feed), the same whatever the process locale says.
constexpr bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text without leading and trailing ASCII white space.
constexpr std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAsciiSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

namespace detail {

// Bytes and UTF-16 units of the UTF-8 character at `at`; a byte that does not
// start a well-formed sequence counts as one of each.
inline std::pair<std::size_t, std::size_t> utf8Step(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead < 0xF0 ? 3 : 1;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    if (at + length > text.size()) {
        return {1, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return {1, 1};
        }
    }
    return {length, length == 4 ? 2 : 1};
}

} // namespace detail

// The UTF-8 `text` as it is when it has at most `maxUnits` UTF-16 units;
// otherwise its longest prefix of whole characters within `maxUnits` units
// (never half of a surrogate pair) followed by "…".
inline std::string cutToLength(std::string_view text, std::size_t maxUnits)
{
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto [bytes, width] = detail::utf8Step(text, at);
        if (units + width > maxUnits) {
            return std::string(text.substr(0, at)) + "\u2026";
        }
        units += width;
        at += bytes;
    }
    return std::string(text);
}

} // namespace stelmar
