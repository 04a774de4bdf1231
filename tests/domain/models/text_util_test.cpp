/*
 * Tests cutToLength, which limits text to a count of units and marks a cut with a trailing
 * ellipsis. The ellipsis is appended beyond the limit and is not counted. Cyrillic letters count
 * one unit each, U+1F600 counts two, and an invalid byte counts one. Text that fits is returned
 * unchanged.
 */
#include "domain/models/text_util.h"

#include <gtest/gtest.h>

#include <string>

namespace stelmar {
namespace {

struct CutCase {
    const char* name;
    std::string text;
    // The limit in units, not bytes or characters.
    std::size_t maxUnits;
    std::string expected;
};

class CutToLength : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutToLength, KeepsWholeCharactersWithinTheUnits)
{
    EXPECT_EQ(cutToLength(GetParam().text, GetParam().maxUnits), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutToLength,
    ::testing::Values(CutCase{"FitsExactly", "abc", 3, "abc"},
                      CutCase{"OneOver", "abcd", 3, "abc\u2026"},
                      CutCase{"CyrillicIsOneUnitEach", "\u0436\u0436\u0436\u0436", 3, "\u0436\u0436\u0436\u2026"},
                      // U+1F600 takes two units: a pair that would cross the limit goes whole.
                      CutCase{"PairAtTheEdge", "ab\U0001F600", 3, "ab\u2026"},
                      CutCase{"PairWithin", "a\U0001F600b", 3, "a\U0001F600\u2026"},
                      CutCase{"StrayBytesCountOneEach", "\xFF\xFE\xFD", 2, "\xFF\xFE\u2026"},
                      CutCase{"NothingLeft", "abc", 0, "\u2026"},
                      CutCase{"Empty", "", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace stelmar
