/*
 * Parses JSON while keeping each number's exact text. A first pass copies the input, replacing
 * each well-formed number outside strings with 0 and saving its text in order. nlohmann's SAX
 * parser then walks the masked text, and Builder swaps each number it meets for a binary value
 * holding the next saved text. Both passes must meet numbers in the same order. Any failure,
 * excess depth or exception gives no value.
 */
#include "domain/models/exact_json.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace stelmar {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNumberChar(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && isDigit(token[i])) {
            ++i;
        }
        return i > start;
    };
    if (i < token.size() && token[i] == '-') {
        ++i;
    }
    // A leading zero stands alone, so in "01" only the 0 is taken and the final length check
    // fails.
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    // The whole token must be used up: "1.2.3" matches as far as "1.2" and fails here.
    return i == token.size();
}

// Replaces every well-formed number outside strings with "0" and keeps its
// text, so the parser never converts it (and never overflows on it). A
// malformed number is left in place for the parser to refuse.
std::string maskNumbers(std::string_view text, std::vector<std::string>& numbers)
{
    std::string masked;
    masked.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            masked += c;
            // An escaped character is copied together with its backslash and skipped, so an
            // escaped quote does not end the string.
            if (c == '\\' && i + 1 < text.size()) {
                masked += text[i + 1];
                i += 2;
                continue;
            }
            inString = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            masked += c;
            ++i;
            continue;
        }
        // A token starts at a minus or a digit and runs over every number-like character. "12e" or
        // "1-2" is taken whole and, failing the grammar, copied unchanged for the parser to
        // reject.
        if (c == '-' || isDigit(c)) {
            std::size_t end = i;
            while (end < text.size() && isNumberChar(text[end])) {
                ++end;
            }
            const std::string_view token = text.substr(i, end - i);
            if (isJsonNumber(token)) {
                numbers.emplace_back(token);
                // One placeholder digit per number keeps the structure the parser sees unchanged;
                // for example [1e400, -0.5] becomes [0, 0].
                masked += '0';
            } else {
                masked.append(token);
            }
            i = end;
            continue;
        }
        masked += c;
        ++i;
    }
    return masked;
}

// Builds the document; the n-th number met is the n-th masked text.
class Builder {
public:
    Builder(std::vector<std::string> numbers, int maxDepth)
        : numbers_(std::move(numbers)), maxDepth_(maxDepth)
    {
    }

    nlohmann::json take() { return std::move(root_); }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    // The parser's converted value is ignored; the saved text for the same position is used
    // instead.
    bool number_integer(nlohmann::json::number_integer_t) { return putNumber(); }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return putNumber(); }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return putNumber(); }
    bool string(std::string& value) { return put(std::move(value)); }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(nlohmann::json::object()); }
    bool key(std::string& name)
    {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(nlohmann::json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }

private:
    // Inserts under the innermost open container, or as root when none is open, and returns where
    // the value now lives so a new container can be pushed onto open_.
    nlohmann::json* place(nlohmann::json value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        // Pointers in open_ stay valid because only the innermost container grows; an outer array
        // gets a new element only after its last child has closed and been popped.
        nlohmann::json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated key keeps the later value, as the ordinary parser does.
        nlohmann::json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    bool put(nlohmann::json value)
    {
        place(std::move(value));
        return true;
    }

    bool putNumber()
    {
        // More number events than saved texts means the two passes disagree, so the parse stops
        // rather than misplace a value.
        if (next_ >= numbers_.size()) {
            return false;
        }
        const std::string& text = numbers_[next_++];
        return put(nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
    }

    bool open(nlohmann::json container)
    {
        // Depth counts open containers: with maxDepth 2, [[1]] opens two and passes, while [[[1]]]
        // fails at the third.
        if (static_cast<int>(open_.size()) >= maxDepth_) {
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    std::vector<std::string> numbers_;
    std::size_t next_ = 0;
    int maxDepth_;
    nlohmann::json root_;
    std::vector<nlohmann::json*> open_;
    std::string key_;
};

} // namespace

std::optional<nlohmann::json> parseJsonKeepingNumbers(std::string_view text, int maxDepth)
{
    // Any exception from masking, parsing or building becomes no value, keeping the promise never
    // to throw.
    try {
        std::vector<std::string> numbers;
        const std::string masked = maskNumbers(text, numbers);
        Builder builder(std::move(numbers), maxDepth);
        if (!nlohmann::json::sax_parse(masked, &builder)) {
            return std::nullopt;
        }
        return builder.take();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> numberText(const nlohmann::json& value)
{
    if (!value.is_binary()) {
        return std::nullopt;
    }
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace stelmar
