/*
 * Checks JSON nesting with a SAX walk that stores no values, so a too-deep document is refused
 * before any recursive reader builds or prints it. parseBoundedJson runs that check first, then
 * parses with exceptions off, returning nothing for either failure.
 */
#include "domain/models/bounded_json.h"

#include <cstddef>
#include <string>

namespace stelmar {

namespace {

// Walks the document without building it; refuses at the first container past the bound.
class DepthCheck {
public:
    explicit DepthCheck(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(nlohmann::json::number_integer_t) { return true; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    // Each open container raises the depth. With maxDepth 64, 64 nested arrays pass and the 65th
    // stops the walk.
    bool start_object(std::size_t) { return ++depth_ <= maxDepth_; }
    bool key(std::string&) { return true; }
    bool end_object() { --depth_; return true; }
    bool start_array(std::size_t) { return ++depth_ <= maxDepth_; }
    bool end_array() { --depth_; return true; }
    // Returning false ends sax_parse with false rather than letting the error throw.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    int maxDepth_;
    int depth_ = 0;
};

} // namespace

bool jsonWithinDepth(std::string_view text, int maxDepth)
{
    DepthCheck check(maxDepth);
    try {
        return nlohmann::json::sax_parse(text.begin(), text.end(), &check);
    } catch (...) {
        return false;
    }
}

std::optional<nlohmann::json> parseBoundedJson(std::string_view text, int maxDepth)
{
    if (!jsonWithinDepth(text, maxDepth)) {
        return std::nullopt;
    }
    // With allow_exceptions false, bad input yields a discarded value instead of throwing.
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace stelmar
