/*
 * Checks the lenient readers of BybitJson that pull strings, integers, booleans, decimals and
 * object lists out of a reply. Each case places one value under a key in a fresh object and
 * asserts what a reader returns. The cases cover absent keys, nulls, blank strings, numbers given
 * as text or as JSON numbers, and values too large or too malformed to read. Where nothing can be
 * read, the readers return their fallback, no value or an empty list.
 */
#include "data/bybit/bybit_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace stelmar {
namespace {

using Json = nlohmann::json;

// Each case puts `value` under "v" (or leaves the key out when absent).
Json holder(const Json& value, bool absent = false)
{
    Json object = Json::object();
    // When absent, the object stays empty, so a reader sees a missing key rather than a JSON null.
    if (!absent) {
        object["v"] = value;
    }
    return object;
}

TEST(BybitJsonTest, StrReadsEveryKindOfValue)
{
    // A missing key, a null and an empty string all give the fallback, which defaults to empty.
    // Non-blank text is kept untrimmed, and numbers and booleans come back as their text form.
    EXPECT_EQ(BybitJson::str(holder(nullptr, true), "v"), "");
    EXPECT_EQ(BybitJson::str(holder(nullptr, true), "v", "fb"), "fb");
    EXPECT_EQ(BybitJson::str(holder(nullptr), "v", "fb"), "fb");
    EXPECT_EQ(BybitJson::str(holder(""), "v", "fb"), "fb");
    EXPECT_EQ(BybitJson::str(holder(" x "), "v"), " x ");
    EXPECT_EQ(BybitJson::str(holder(12), "v"), "12");
    EXPECT_EQ(BybitJson::str(holder(0.1), "v"), "0.1");
    EXPECT_EQ(BybitJson::str(holder(true), "v"), "true");
    EXPECT_EQ(BybitJson::str(holder(false), "v"), "false");
    // Not an object at all.
    EXPECT_EQ(BybitJson::str(Json::array({1}), "v", "fb"), "fb");
    EXPECT_EQ(BybitJson::str(Json("text"), "v", "fb"), "fb");
}

TEST(BybitJsonTest, IntegerIsLenient)
{
    struct Case {
        Json value;
        bool absent;
        std::int64_t expected;
    };
    // Text must be an optionally signed, space-padded integer within int64, so "12.9", "1e3" and
    // twenty nines fall back to 7, while the int64 minimum is read. JSON floats are truncated
    // toward zero, 12.9 to 12 and -12.9 to -12, unless out of range like 1e300. The uint64
    // maximum, a boolean and an object fall back as well.
    const Case cases[] = {
        {nullptr, true, 7},
        {nullptr, false, 7},
        {"", false, 7},
        {"   ", false, 7},
        {"12", false, 12},
        {" 12 ", false, 12},
        {"+12", false, 12},
        {"-12", false, -12},
        {"12.9", false, 7},
        {"1e3", false, 7},
        {"abc", false, 7},
        {"99999999999999999999", false, 7},
        {"-9223372036854775808", false, std::numeric_limits<std::int64_t>::min()},
        {12, false, 12},
        {12.9, false, 12},
        {-12.9, false, -12},
        {1e300, false, 7},
        {std::numeric_limits<std::uint64_t>::max(), false, 7},
        {true, false, 7},
        {Json::object(), false, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BybitJson::integer(holder(c.value, c.absent), "v", 7), c.expected)
            << c.value.dump();
    }
    // Without an explicit fallback the integer reader returns 0.
    EXPECT_EQ(BybitJson::integer(holder(nullptr), "v"), 0);
}

TEST(BybitJsonTest, BooleanIsLenient)
{
    struct Case {
        Json value;
        bool fallback;
        bool expected;
    };
    // A string is true only when it is "true" in any case or "1", and it is not trimmed. Any other
    // non-empty string is false rather than the fallback. The JSON integer 1 is true but the float
    // 1.0 is not, and a null or an empty string gives the fallback.
    const Case cases[] = {
        {nullptr, true, true},
        {"", true, true},
        {"true", false, true},
        {"TRUE", false, true},
        {"1", false, true},
        {" true", true, false},  // not trimmed
        {"yes", true, false},
        {1, false, true},
        {1.0, false, false},
        {0, true, false},
        {true, false, true},
        {false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BybitJson::boolean(holder(c.value), "v", c.fallback), c.expected)
            << c.value.dump();
    }
}

TEST(BybitJsonTest, DecimalsAreExactAndBounded)
{
    struct Case {
        Json value;
        std::optional<std::string> expected;
    };
    // Decimal text is trimmed and normalised, so 12.50 becomes 12.5 and 1e3 becomes 1000. A comma
    // separator, booleans and arrays are rejected. The bounds are 100 characters of text and an
    // exponent of magnitude 1000: 101 digits, 1e1001 and 1e-1001 give no value, while 1e1000
    // expands to 1 followed by a thousand zeros.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"0.1", "0.1"},
        {" 12.50 ", "12.5"},
        {"-3", "-3"},
        {"1e3", "1000"},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {0.1, "0.1"},
        {42, "42"},
        {1e20, "100000000000000000000"},
        {true, std::nullopt},
        {Json::array(), std::nullopt},
        // Bounded: an over-long text or a huge exponent is no value.
        {std::string(101, '1'), std::nullopt},
        {std::string(100, '1'), std::string(100, '1')},
        {"1e1001", std::nullopt},
        {"1e-1001", std::nullopt},
        {"1e1000", "1" + std::string(1000, '0')},
    };
    for (const auto& c : cases) {
        const auto value = BybitJson::decOrNull(holder(c.value), "v");
        if (c.expected) {
            ASSERT_TRUE(value.has_value()) << c.value.dump();
            EXPECT_EQ(value->toString(), *c.expected);
        } else {
            EXPECT_FALSE(value.has_value()) << c.value.dump();
        }
    }
    // A missing key also gives no value.
    EXPECT_FALSE(BybitJson::decOrNull(holder(nullptr, true), "v").has_value());
}

TEST(BybitJsonTest, DecAndDecAnyFallBack)
{
    const Json row = {{"zero", "0"}, {"empty", ""}, {"bad", "x"}, {"five", "5"}};
    // dec falls back when no decimal can be read, with 0 as its default fallback, but a real 0 is
    // kept over the fallback.
    EXPECT_EQ(BybitJson::dec(row, "empty"), Decimal(0));
    EXPECT_EQ(BybitJson::dec(row, "empty", Decimal(1)), Decimal(1));
    EXPECT_EQ(BybitJson::dec(row, "zero", Decimal(1)), Decimal(0));
    // decAny tries the keys in order and skips missing, unreadable and empty ones, so "five"
    // supplies 5.
    EXPECT_EQ(BybitJson::decAny(row, {"missing", "bad", "empty", "five"}), Decimal(5));
    // A value of 0 counts: the first key that yields a value wins.
    EXPECT_EQ(BybitJson::decAny(row, {"zero", "five"}), Decimal(0));
    EXPECT_EQ(BybitJson::decAny(row, {"missing", "bad"}, Decimal(9)), Decimal(9));
    EXPECT_EQ(BybitJson::decAny(row, {"missing"}), Decimal(0));
}

TEST(BybitJsonTest, AsListKeepsOnlyObjects)
{
    // Only object elements survive, in their original order; numbers, strings and nulls are
    // dropped.
    const Json list = Json::array({Json::object({{"a", 1}}), 5, "x", nullptr,
                                   Json::object({{"b", 2}})});
    const auto objects = BybitJson::asList(list);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["a"], 1);
    EXPECT_EQ(objects[1]["b"], 2);
    // Anything that is not an array, whether null, a string or an object, gives an empty list.
    EXPECT_TRUE(BybitJson::asList(Json()).empty());
    EXPECT_TRUE(BybitJson::asList(Json("list")).empty());
    EXPECT_TRUE(BybitJson::asList(Json::object({{"a", 1}})).empty());
}

} // namespace
} // namespace stelmar
