/*
 * Pins down Decimal, an exact decimal type that can be constructed from a GMP integer and a scale.
 * The tests cover its text grammar and canonical output, ordering and hashing by value, exact
 * sums, differences and products, division cut toward zero at a chosen number of places, rounding,
 * rounding to a step, and conversion to double. Each table is a parameterised suite whose rows
 * print through PrintTo. The factor table builds its values with GMP alone and writes the expected
 * text by hand, so canonical output is checked without relying on Decimal itself.
 */
#include "domain/models/decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <ostream>
#include <unordered_set>

namespace stelmar {
namespace {

// Quoted, and clipped so that a long input keeps test names short; the length
// tells apart inputs that share their head.
void printText(const std::string& text, std::ostream* os)
{
    // Inputs of up to 40 characters print whole; a longer one prints its first 40 characters and
    // its length, so 101 nines show as 40 nines and then "(101 chars)".
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) {
        *os << '"' << text << '"';
    } else {
        *os << '"' << text.substr(0, kShown) << "...\" (" << text.size() << " chars)";
    }
}

// One parse row: the input text and the canonical text it must print back as.
struct ParseCase {
    std::string text;
    std::optional<std::string> canonical;  // none: the text is not a decimal
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    printText(c.text, os);
}

class DecimalParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DecimalParse, ReadsTheGrammarAndWritesCanonicalText)
{
    const auto& c = GetParam();
    // parse returns an empty optional on bad text, where fromString would throw.
    auto value = Decimal::parse(c.text);
    if (!c.canonical) {
        // The streamed message is evaluated only when the expectation fails, that is when value
        // holds something, so the dereference never reads an empty optional.
        EXPECT_FALSE(value.has_value()) << c.text << " gave " << *value;
        return;
    }
    ASSERT_TRUE(value.has_value()) << c.text;
    // Canonical text has no leading zeros, no trailing fractional zeros, no exponent and no sign
    // on zero: "0001.1000" gives "1.1" and "-0.000" gives "0".
    EXPECT_EQ(value->toString(), *c.canonical);
}

// Rejected forms include a bare leading or trailing point, surrounding spaces, a comma separator,
// hex and non-finite words; the last rows test the exponent bound of ±1000 and the 100-character
// bound from both sides.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalParse,
    ::testing::Values(ParseCase{"0", "0"}, ParseCase{"-0", "0"}, ParseCase{"-0.000", "0"},
                      ParseCase{"+12.50", "12.5"}, ParseCase{"100.50", "100.5"},
                      ParseCase{"1000", "1000"}, ParseCase{"0.25", "0.25"},
                      ParseCase{"-2500", "-2500"}, ParseCase{"1e3", "1000"},
                      ParseCase{"1E+3", "1000"}, ParseCase{"12.5e-3", "0.0125"},
                      ParseCase{"0001.1000", "1.1"}, ParseCase{"5e0", "5"},
                      ParseCase{"123456789012345678901234567890.123456789012345678901",
                                "123456789012345678901234567890.123456789012345678901"},
                      ParseCase{"", std::nullopt}, ParseCase{"abc", std::nullopt},
                      ParseCase{" 1", std::nullopt}, ParseCase{"1 ", std::nullopt},
                      ParseCase{".5", std::nullopt}, ParseCase{"5.", std::nullopt},
                      ParseCase{"1e", std::nullopt}, ParseCase{"1e+", std::nullopt},
                      ParseCase{"+", std::nullopt}, ParseCase{"--1", std::nullopt},
                      ParseCase{"1,5", std::nullopt}, ParseCase{"0x10", std::nullopt},
                      ParseCase{"NaN", std::nullopt}, ParseCase{"Infinity", std::nullopt},
                      // Bounded input: no exponent beyond 1000, no text over 100 characters.
                      ParseCase{"1e1000", "1" + std::string(1000, '0')},
                      ParseCase{"1e1001", std::nullopt}, ParseCase{"1e-1001", std::nullopt},
                      ParseCase{"1e99999999999999999999", std::nullopt},
                      ParseCase{std::string(100, '9'), std::string(100, '9')},
                      ParseCase{std::string(101, '9'), std::nullopt}));

// Trailing zeros change neither equality nor hash, so a set given three spellings of one holds a
// single element.
TEST(Decimal, EqualityAndHashingAreByValue)
{
    EXPECT_EQ("1.50"_d, "1.5"_d);
    EXPECT_EQ("1.50"_d.hash(), "1.5"_d.hash());
    EXPECT_EQ("-0"_d, Decimal(0));
    std::unordered_set<Decimal> set{"1.0"_d, "1"_d, "1.000"_d};
    EXPECT_EQ(set.size(), 1u);
    // Ordering crosses sign and scale: -1000 sorts below 0.001 although it has more digits.
    EXPECT_LT("0.1"_d, "0.10001"_d);
    EXPECT_GT("-0.1"_d, "-0.2"_d);
    EXPECT_LT("-1000"_d, "0.001"_d);
}

// Ordering across scales: values of close magnitude many places apart, words
// scaled past two words, and long values that only the full comparison tells apart.
struct OrderCase {
    std::string a;
    std::string b;
    int order;  // of a against b
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    printText(c.a, os);
    *os << " against ";
    printText(c.b, os);
}

class DecimalOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DecimalOrder, ComparesByValue)
{
    const auto& c = GetParam();
    const Decimal a = Decimal::fromString(c.a);
    const Decimal b = Decimal::fromString(c.b);
    // Reduces a strong_ordering to -1, 0 or 1 so it can be compared with the row's order.
    const auto sign = [](std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); };
    // Each row is checked in both directions and against ==, so a comparison that is not
    // antisymmetric, or that disagrees with equality, fails.
    EXPECT_EQ(sign(a <=> b), c.order);
    EXPECT_EQ(sign(b <=> a), -c.order);
    EXPECT_EQ(a == b, c.order == 0);
}

// Pairs include 1 against ninety-eight nines after the point, 1e300 against a value just below it
// written with exponent 299, and long values that agree on many leading digits and differ only
// near their last place.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalOrder,
    ::testing::Values(OrderCase{"1", "0." + std::string(98, '9'), 1},
                      OrderCase{"1e300", "9." + std::string(90, '9') + "e299", 1},
                      OrderCase{"-1e300", "-1." + std::string(90, '0') + "1e300", 1},
                      OrderCase{"123456789012345678901234567890",
                                "123456789012345678901234567890.0000000000000000000001", -1},
                      OrderCase{"18446744073709551615", "18446744073709551615e-38", 1},
                      OrderCase{"10208471007628153904", "0.18446744073709551615", 1},  // scaled past 2^128
                      OrderCase{"0.00000000000000000000000000000000000002", "1", -1},
                      OrderCase{"-0.00000000000000000000000000000000000002",
                                "-0.000000000000000000000000000000000000019", -1},
                      OrderCase{"3.4028236692093846346337460743176821145e-1",
                                "340282366920938463463374607431768211455e-39", -1},
                      OrderCase{"1e-1000", "1e-999", -1}, OrderCase{"5", "5.0000", 0}));

// A value left behind by a move (QCoro moves from what co_return names) is
// still a proper decimal: its text reads back to it and it hashes like its equal.
TEST(Decimal, MovedFromValueKeepsEqualityAndHashConsistent)
{
    // A value must survive a round trip through its own text and keep its hash, which is what a
    // hashed container relies on.
    const auto expectWellFormed = [](const Decimal& value) {
        const Decimal reread = Decimal::fromString(value.toString());
        EXPECT_EQ(value, reread) << value;
        EXPECT_EQ(value.hash(), reread.hash()) << value;
    };
    Decimal source = "1.25"_d;
    Decimal taken = std::move(source);
    // Only consistency is required of the moved-from value, not any particular number.
    expectWellFormed(source);
    EXPECT_EQ(taken, "1.25"_d);

    Decimal target = "10"_d;
    Decimal other = "3.75"_d;
    // Move assignment is checked separately from move construction, on the object the value was
    // taken from.
    target = std::move(other);
    expectWellFormed(other);
    EXPECT_EQ(target, "3.75"_d);
}

TEST(Decimal, ArithmeticIsExact)
{
    // 0.1 + 0.2 comes out exactly 0.3, which binary floating point cannot give.
    EXPECT_EQ(("0.1"_d + "0.2"_d).toString(), "0.3");
    EXPECT_EQ(("1"_d - "0.0000000000000000000001"_d).toString(), "0.9999999999999999999999");
    EXPECT_EQ(("0.5"_d * "60000"_d).toString(), "30000");
    EXPECT_EQ(("1.25"_d * "-0.2"_d).toString(), "-0.25");
    EXPECT_EQ((-"3.5"_d).toString(), "-3.5");
    EXPECT_EQ("-3.5"_d.abs().toString(), "3.5");
    // Operands hundreds of places apart.
    const std::string zeros(299, '0');
    // 1e300 + 1e-300 keeps every digit: a 1 followed by 300 zeros, the point, then 299 zeros and a
    // final 1.
    EXPECT_EQ(("1e300"_d + "1e-300"_d).toString(), "1" + zeros + "0." + zeros + "1");
    EXPECT_EQ(("1e-300"_d - "1e300"_d).toString(), "-" + std::string(300, '9') + "." + std::string(300, '9'));
    // The two 2e150 terms cancel exactly, leaving 2e-150 with nothing lost to the huge
    // intermediate sum.
    EXPECT_EQ(("-2e150"_d + "2e-150"_d + "2e150"_d).toString(), "0." + std::string(149, '0') + "2");
}

// Sums and products of operands of one machine word whose exact results need
// two words, cancel to zero or end in zeros to drop.
struct WordCase {
    std::string a;
    char op;
    std::string b;
    std::string expected;
};

void PrintTo(const WordCase& c, std::ostream* os)
{
    *os << c.a << ' ' << c.op << ' ' << c.b;
}

class DecimalWordArithmetic : public ::testing::TestWithParam<WordCase> {};

TEST_P(DecimalWordArithmetic, ResultIsExactAndNormalised)
{
    const auto& c = GetParam();
    const Decimal a = Decimal::fromString(c.a);
    const Decimal b = Decimal::fromString(c.b);
    // Any op other than '*' or '+' is taken as subtraction.
    const Decimal result = c.op == '*' ? a * b : (c.op == '+' ? a + b : a - b);
    EXPECT_EQ(result.toString(), c.expected);
    const Decimal expected = Decimal::fromString(c.expected);
    EXPECT_EQ(result, expected);
    // Equal scale shows that trailing zeros were stripped the same way from arithmetic as from
    // text; 10000000000000000000 × 0.0000000000000000001 must have scale 0, as "1" does.
    EXPECT_EQ(result.scale(), expected.scale());
    EXPECT_EQ(result.hash(), expected.hash());
}

// Rows include products that land exactly on 1 or -3.2, a sum that carries into a new digit,
// differences that grow past one word, and results that cancel to zero.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalWordArithmetic,
    ::testing::Values(
        WordCase{"18446744073709551615", '*', "18446744073709551615", "340282366920938463426481119284349108225"},
        WordCase{"10000000000000000000", '*', "0.0000000000000000001", "1"},
        WordCase{"12345678901234567890", '*', "0.00000000000000000002", "0.2469135780246913578"},
        WordCase{"-4294967296", '*', "0.0000000007450580596923828125", "-3.2"},
        WordCase{"9999999999999999999", '+', "0.000000000000000001", "9999999999999999999.000000000000000001"},
        WordCase{"-18446744073709551615", '-', "18446744073709551615", "-36893488147419103230"},
        WordCase{"18446744073709551615", '+', "1", "18446744073709551616"},
        WordCase{"-18446744073709551615", '-', "0.0000000000000000001",
                 "-18446744073709551615.0000000000000000001"},
        WordCase{"5000000000000000000", '+', "5000000000000000000", "10000000000000000000"},
        WordCase{"0.000000000000000001", '-', "-18446744073709551615", "18446744073709551615.000000000000000001"},
        WordCase{"-0.3", '+', "0.1", "-0.2"}, WordCase{"1.5", '-', "1.5", "0"},
        WordCase{"-2.5", '*', "0", "0"}, WordCase{"0", '-', "7.25", "-7.25"}));

struct DivisionCase {
    std::string a;
    std::string b;
    // Digits kept after the point; a negative count also drops whole tens, hundreds and so on
    // before it.
    int places;
    std::string expected;
};

void PrintTo(const DivisionCase& c, std::ostream* os)
{
    *os << c.a << " / " << c.b << " to " << c.places << " places";
}

class DecimalDivision : public ::testing::TestWithParam<DivisionCase> {};

TEST_P(DecimalDivision, ExactWhenFiniteOtherwiseTruncated)
{
    const auto& c = GetParam();
    // A quotient with a finite expansion comes back exact however many places it needs, while an
    // endless one is cut to the given places toward zero: 1/3 at 2 places is 0.33, and -2/3 ends
    // in 6 rather than 7.
    EXPECT_EQ(Decimal::fromString(c.a).divide(Decimal::fromString(c.b), c.places).toString(),
              c.expected);
}

// Negative places on an endless quotient: 12345 / 7 = 1763.5… truncates at -2 places to 1700.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalDivision,
    ::testing::Values(DivisionCase{"1", "3", 18, "0.333333333333333333"},
                      DivisionCase{"2", "3", 18, "0.666666666666666666"},  // truncated, not rounded
                      DivisionCase{"-2", "3", 18, "-0.666666666666666666"},  // toward zero
                      DivisionCase{"1", "1024", 18, "0.0009765625"},
                      // Finite expansions stay exact past the 18th place.
                      DivisionCase{"1", "1048576", 18, "0.00000095367431640625"},
                      DivisionCase{"1", "3", 2, "0.33"}, DivisionCase{"100", "3", 8, "33.33333333"},
                      DivisionCase{"100", "8", 8, "12.5"}, DivisionCase{"1000", "20", 18, "50"},
                      DivisionCase{"0", "7", 18, "0"}, DivisionCase{"1.5", "-0.5", 18, "-3"},
                      DivisionCase{"10", "0.3", 18, "33.333333333333333333"},
                      // Places below zero keep whole tens or hundreds.
                      DivisionCase{"12345", "7", -2, "1700"},
                      DivisionCase{"-12345", "0.7", -3, "-17000"},
                      // Dividends of a word scaled up to two words, or past them.
                      DivisionCase{"18446744073709551615", "7", 18, "2635249153387078802.142857142857142857"},
                      DivisionCase{"18446744073709551615", "0.07", 18,
                                   "263524915338707880214.285714285714285714"},
                      DivisionCase{"-1", "0.0000000000000000003", 18,
                                   "-3333333333333333333.333333333333333333"},
                      DivisionCase{"12.5", "-0.0000000000000000004096", 18, "-30517578125000000000"},
                      // Long divisors: 3^190 * 53 * 7 * 11 / (3^190 * 53 * 4000) is finite, one more is not.
                      DivisionCase{"183571387932470479376715367784046581159732039539"
                                   "78948637102074867605487906115500834901250771369",
                                   "953617599649197295463456456021021200829776828778"
                                   "127201927380512602882488629376666748116923188000",
                                   2, "0.01925"},
                      DivisionCase{"183571387932470479376715367784046581159732039539"
                                   "78948637102074867605487906115500834901250771370",
                                   "953617599649197295463456456021021200829776828778"
                                   "127201927380512602882488629376666748116923188000",
                                   2, "0.01"}));

TEST(Decimal, DivisionByZeroThrows)
{
    EXPECT_THROW("1"_d.divide(Decimal(0)), std::domain_error);
}

struct RoundCase {
    std::string value;
    int places;
    std::string rounded;    // half away from zero
    std::string truncated;  // toward zero
};

void PrintTo(const RoundCase& c, std::ostream* os)
{
    *os << c.value << " to " << c.places << " places";
}

class DecimalRounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(DecimalRounding, HalfAwayFromZeroAndTruncation)
{
    const auto& c = GetParam();
    auto value = Decimal::fromString(c.value);
    // Each row rounds and truncates the same value at one place count; 2.5 → 3 shows that ties go
    // away from zero rather than to even, and 999.995 carries through every digit to 1000.
    EXPECT_EQ(value.roundHalfAwayFromZero(c.places).toString(), c.rounded);
    EXPECT_EQ(value.truncate(c.places).toString(), c.truncated);
}

INSTANTIATE_TEST_SUITE_P(Table, DecimalRounding,
                         ::testing::Values(RoundCase{"0.125", 2, "0.13", "0.12"},
                                           RoundCase{"-0.125", 2, "-0.13", "-0.12"},
                                           RoundCase{"999.995", 2, "1000", "999.99"},
                                           RoundCase{"0.124999", 2, "0.12", "0.12"},
                                           RoundCase{"-0.004", 2, "0", "0"},
                                           RoundCase{"1.5", 0, "2", "1"},
                                           RoundCase{"2.5", 0, "3", "2"},
                                           RoundCase{"1.23", 5, "1.23", "1.23"}));

struct StepCase {
    std::string value;
    std::string step;
    std::string floor;
    std::string ceil;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.value << " by step " << c.step;
}

class DecimalSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(DecimalSteps, FloorAndCeilOnTheExactQuotient)
{
    const auto& c = GetParam();
    auto value = Decimal::fromString(c.value);
    auto step = Decimal::fromString(c.step);
    // Both work on the exact quotient value / step: 1 / 0.3 = 3.33… gives 0.9 and 1.2, and for
    // negatives floor moves away from zero, so -0.35 gives -0.4.
    EXPECT_EQ(value.floorToStep(step).toString(), c.floor);
    EXPECT_EQ(value.ceilToStep(step).toString(), c.ceil);
}

// A zero or negative step returns the value unchanged, as the last two rows show.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalSteps,
    ::testing::Values(StepCase{"0.1234", "0.001", "0.123", "0.124"},
                      StepCase{"0.123", "0.001", "0.123", "0.123"},
                      StepCase{"7", "5", "5", "10"}, StepCase{"10", "5", "10", "10"},
                      StepCase{"0.35", "0.1", "0.3", "0.4"},
                      // A quotient that a truncated division would get wrong.
                      StepCase{"0.333333333333333333333", "0.000000000000000000001",
                               "0.333333333333333333333", "0.333333333333333333333"},
                      StepCase{"1", "0.3", "0.9", "1.2"},
                      StepCase{"-0.35", "0.1", "-0.4", "-0.3"},
                      // Steps far coarser or finer than the value's places.
                      StepCase{"1e-150", "0.01", "0", "0.01"},
                      StepCase{"-7e-150", "1e150", "-1" + std::string(150, '0'), "0"},
                      StepCase{"12345", "1e-150", "12345", "12345"},
                      // No step: unchanged.
                      StepCase{"1.2345", "0", "1.2345", "1.2345"},
                      StepCase{"1.2345", "-1", "1.2345", "1.2345"}));

// mantissa * 2^twos * 5^fives * 10^-scale: values near the exponent bound
// carry hundreds of factors 2 and 5, and the counts around which zeros are
// stripped matter (as many fives as twos, a few more or fewer, many fewer).
struct FactorCase {
    std::string mantissa;
    unsigned long twos;
    unsigned long fives;
    int scale;
};

void PrintTo(const FactorCase& c, std::ostream* os)
{
    *os << c.mantissa << " * 2^" << c.twos << " * 5^" << c.fives << " / 10^" << c.scale;
}

// Builds mantissa × 5^fives × 2^twos with GMP alone, so {"3", 1, 1, 0} gives 30, and the expected
// value never passes through Decimal.
mpz_class integerOf(const FactorCase& c)
{
    mpz_class fives;
    mpz_ui_pow_ui(fives.get_mpz_t(), 5, c.fives);
    mpz_class value = mpz_class(c.mantissa) * fives;
    mpz_mul_2exp(value.get_mpz_t(), value.get_mpz_t(), c.twos);
    return value;
}

// The canonical text written out digit by digit: the point put `scale` digits
// from the right, then the zeros after it dropped.
std::string textByHand(const mpz_class& integer, int scale)
{
    // Works on the digits of the absolute value and puts the sign back at the end.
    std::string digits = mpz_class(abs(integer)).get_str();
    const std::string sign = integer < 0 ? "-" : "";
    if (scale == 0) {
        return sign + digits;
    }
    const std::size_t places = static_cast<std::size_t>(scale);
    // Too few digits for the fraction: pad with zeros to places + 1 so that one zero stands before
    // the point, so 7 at scale 3 becomes "0007" and then "0.007".
    if (digits.size() <= places) {
        digits.insert(0, places + 1 - digits.size(), '0');
    }
    std::string text = digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
    // With a scale above zero the text always holds a point, so the search never comes back empty;
    // "12.00" trims to "12." and the next step drops the point.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return sign + text;
}

class DecimalFactors : public ::testing::TestWithParam<FactorCase> {};

TEST_P(DecimalFactors, TrailingZerosAreFoundWhateverTheirCount)
{
    const auto& c = GetParam();
    const mpz_class integer = integerOf(c);
    const std::string expected = textByHand(integer, c.scale);
    const std::size_t point = expected.find('.');
    // The expected scale is read from the hand-written text: the number of places left after
    // trailing zeros go.
    const int places = point == std::string::npos ? 0 : static_cast<int>(expected.size() - point - 1);

    // Decimal(integer, scale) stands for integer / 10^scale; its scale must shrink to `places`
    // however many factors of ten the integer carries.
    const Decimal value(integer, c.scale);
    EXPECT_EQ(value.toString(), expected);
    EXPECT_EQ(value.scale(), places);
    // Negating must agree with building the value from the negated integer.
    EXPECT_EQ(-value, Decimal(-integer, c.scale));

    // The same value reached as a product and as an exact quotient.
    const Decimal product = Decimal(integer, 0) * Decimal(mpz_class(1), c.scale);
    EXPECT_EQ(product.toString(), expected);
    EXPECT_EQ(product.scale(), places);
    mpz_class powerOfTen;
    mpz_ui_pow_ui(powerOfTen.get_mpz_t(), 10, static_cast<unsigned long>(c.scale));
    // Dividing by 10^scale has a finite expansion, so divide must return it in full, here up to
    // about a thousand places.
    EXPECT_EQ(Decimal(integer, 0).divide(Decimal(powerOfTen, 0)).toString(), expected);

    // A divisor made of the same factors: 21 / (3 * 2^twos * 5^fives) has a
    // finite expansion, which the quotient must give exactly.
    const Decimal divisor(integerOf({"3", c.twos, c.fives, 0}), 0);
    const Decimal quotient = Decimal(21).divide(divisor);
    // Multiplying back gives exactly 21 only if no digit of the quotient was cut.
    EXPECT_EQ(quotient * divisor, Decimal(21));
}

// Rows set twos and fives equal, a few apart or hundreds apart, around scales of up to 1100, with
// short, long and negative mantissas.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalFactors,
    ::testing::Values(FactorCase{"7", 900, 900, 1000}, FactorCase{"7", 903, 900, 1000},
                      FactorCase{"7", 900, 903, 1000}, FactorCase{"-7", 960, 900, 1100},
                      FactorCase{"3", 1000, 930, 1100}, FactorCase{"3", 1000, 936, 1100},
                      FactorCase{"3", 1000, 60, 1100},
                      FactorCase{"1", 60, 60, 55}, FactorCase{"1", 53, 53, 53},
                      FactorCase{"1", 40, 60, 40}, FactorCase{"-3", 20, 30, 25},
                      FactorCase{"1", 54, 54, 54}, FactorCase{"-11", 700, 1200, 900},
                      FactorCase{"123456789", 950, 948, 0}, FactorCase{"-9", 1200, 1000, 0},
                      FactorCase{"31415926535897932384626433832795028841971", 908, 910, 1000},
                      FactorCase{"31415926535897932384626433832795028841971", 908, 908, 500}));

TEST(Decimal, ConversionsForDisplay)
{
    EXPECT_DOUBLE_EQ("12.5"_d.toDouble(), 12.5);
    // decimalPlaces counts places after normalising, so 12.500 has 1.
    EXPECT_EQ("12.500"_d.decimalPlaces(), 1);
    EXPECT_EQ(Decimal(7).decimalPlaces(), 0);
    EXPECT_EQ(Decimal(-42LL).toString(), "-42");
    // fromString throws std::invalid_argument where parse would return an empty optional.
    EXPECT_THROW(Decimal::fromString("x"), std::invalid_argument);
}

// On-screen ratios of extreme (but readable) values saturate instead of throwing.
TEST(Decimal, ToDoubleOfValuesOutsideTheDoubleRange)
{
    // Below the smallest double the result goes to zero and above the largest to ±infinity, with
    // no exception.
    EXPECT_EQ("1e-400"_d.toDouble(), 0.0);
    EXPECT_EQ("-1e-400"_d.toDouble(), 0.0);
    EXPECT_EQ("1e400"_d.toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ("-1e400"_d.toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ("1e-300"_d.toDouble(), 1e-300);
}

// The Qt application sets the C locale from the environment; a locale with a
// decimal comma must not change how "12.5" reads.
TEST(Decimal, ToDoubleIgnoresTheProcessLocale)
{
    // Copied into a string because the pointer setlocale returns can be overwritten by the next
    // setlocale call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* commaLocale = nullptr;
    // Tries common decimal-comma locales in turn and keeps the first one the system accepts.
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.utf8", "de_DE.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            commaLocale = name;
            break;
        }
    }
    // When every attempt fails no locale was changed, so skipping here needs no restore.
    if (commaLocale == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const double value = "12.5"_d.toDouble();
    const double small = "-0.25"_d.toDouble();
    // Restored before the checks so that later tests in the process run in the locale they started
    // with.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_DOUBLE_EQ(value, 12.5) << commaLocale;
    EXPECT_DOUBLE_EQ(small, -0.25) << commaLocale;
}

} // namespace
} // namespace stelmar
