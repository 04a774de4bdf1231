/*
 * Checks that parseJsonKeepingNumbers keeps each number's text exactly as written and refuses
 * malformed documents. It also checks that RiskLimits read from such a document see those exact
 * digits. One parameterised test runs every row of the table below. Each document puts a string
 * member "s" before the number "n". The row's expected text, or none, decides whether the parse
 * must succeed.
 */
#include "domain/models/exact_json.h"
#include "domain/models/risk_limits.h"
#include "domain/test_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace stelmar {
namespace {

// One table row, whose name also becomes the GoogleTest parameter name through testNameOf.
struct ExactCase {
    const char* name;
    std::string document;
    // The text kept for the member "n", or none when the document is refused.
    std::optional<std::string> number;
};

// GoogleTest uses this to show a failing case by its readable name instead of dumping its bytes.
void PrintTo(const ExactCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExactJson : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactJson, KeepsNumbersAsWrittenAndRefusesMalformedText)
{
    const auto& c = GetParam();
    const auto document = parseJsonKeepingNumbers(c.document);
    if (!c.number) {
        EXPECT_FALSE(document.has_value());
        return;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the optional document.
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(numberText(document->at("n")), c.number);
    // "s" holds digits, escaped quotes and "e3" inside a string; reading it back decoded and
    // unchanged shows that number-keeping never rewrites string contents.
    EXPECT_EQ(document->at("s"), "1.50 \"2\" e3");
}

std::string withNumber(const std::string& number)
{
    // The number is pasted in raw, so malformed tokens reach the parser as they are; "1 2", for
    // example, yields ...,"n":1 2}.
    return R"({"s":"1.50 \"2\" e3","n":)" + number + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactJson,
    ::testing::Values(
        ExactCase{"many decimals", withNumber("30000.000000000000000001"), "30000.000000000000000001"},
        ExactCase{"beyond double range", withNumber("1e400"), "1e400"},
        ExactCase{"negative with exponent", withNumber("-1.25E+2"), "-1.25E+2"},
        ExactCase{"huge integer", withNumber("123456789012345678901234567890"),
                  "123456789012345678901234567890"},
        ExactCase{"trailing zeros kept", withNumber("100.50"), "100.50"},
        ExactCase{"leading zero", withNumber("01"), std::nullopt},
        ExactCase{"bare point", withNumber("1."), std::nullopt},
        ExactCase{"lone minus", withNumber("-"), std::nullopt},
        ExactCase{"two points", withNumber("1.2.3"), std::nullopt},
        ExactCase{"two numbers", withNumber("1 2"), std::nullopt},
        ExactCase{"cut off", R"({"s":"1.50 \"2\" e3","n":1)", std::nullopt},
        ExactCase{"nested too deep", std::string(65, '[') + std::string(65, ']'), std::nullopt}),
    [](const auto& info) { return test::testNameOf(info.param.name); });

TEST(ExactJsonTest, LimitsReadTheDigitsTheDocumentHolds)
{
    const auto document = parseJsonKeepingNumbers(
        R"({"maxPositionValue":30000.000000000000000001,"maxEntryValue":1e3,"repeated":[1,{"x":2}]})");
    ASSERT_TRUE(document.has_value());
    const RiskLimits limits = RiskLimits::fromJson(*document);
    // The twenty-one decimals pass through into Decimal unrounded, while 1e3 is read as the
    // canonical text "1000".
    EXPECT_EQ(limits.maxPositionValue->toString(), "30000.000000000000000001");
    EXPECT_EQ(limits.maxEntryValue->toString(), "1000");
    // A number nested in an array inside an object also keeps its text.
    EXPECT_EQ(numberText(document->at("repeated").at(1).at("x")), "2");
}

} // namespace
} // namespace stelmar
