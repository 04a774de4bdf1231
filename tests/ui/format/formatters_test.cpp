/*
 * Tests the display formatters with tables of inputs and expected texts. The cases cover money
 * with thin-space grouping, signed money and percents, plain percents, quantities and leverage,
 * limit text parsing and printing, label whitespace, and local times under a fixed TZ. shown()
 * swaps U+2009 for an underscore so groupings can be read in failure messages.
 */
#include "ui/format/formatters.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace stelmar::ui {
namespace {

// Thin-space grouping is invisible in failure output; spell it as "_".
std::string shown(const QString& text)
{
    QString visible = text;
    // Only thin spaces are replaced; a no-break space would still print as itself.
    visible.replace(QChar(0x2009), QLatin1Char('_'));
    return visible.toStdString();
}

struct DecimalCase {
    const char* input;
    const char* expected;  // "_" stands for U+2009
};

TEST(FormattersTest, MoneyGroupsWithThinSpaceAndRoundsHalfAwayOnTheBinaryValue)
{
    // 999.995 rounds up into a new digit group, giving 1_000.00, while a negative value keeps its
    // sign in front of the grouped digits.
    const std::vector<DecimalCase> cases = {
        {"1234567.891", "1_234_567.89"},
        {"0", "0.00"},
        {"-5", "-5.00"},
        {"1.005", "1.00"},          // stored a hair below 1.005
        {"999.995", "1_000.00"},    // stored a hair above
        {"0.125", "0.13"},          // exact in binary: half away from zero
        {"-0.125", "-0.13"},
        {"1000", "1_000.00"},
        {"100", "100.00"},
        {"-1234.5", "-1_234.50"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(formatMoney(Decimal::fromString(c.input))), c.expected) << c.input;
    }
}

TEST(FormattersTest, SignedMoneyTakesTheSignOfTheUnroundedAmount)
{
    // -0.004 rounds to zero but keeps its minus, and 0.004 gets a plus; only an exact zero prints
    // with no sign.
    const std::vector<DecimalCase> cases = {
        {"12.5", "+12.50"},
        {"-12.5", "-12.50"},
        {"0", "0.00"},
        {"-0.004", "-0.00"},
        {"0.004", "+0.00"},
        {"-1234567", "-1_234_567.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(formatSigned(Decimal::fromString(c.input))), c.expected) << c.input;
    }
}

TEST(FormattersTest, SignedPercentFallsThroughToFourDecimalsThenToTheFloor)
{
    // Two decimals are used unless they would round to zero, then four. Below 0.0001 in size a
    // bound is shown instead: -0.004 gives -0.0040% and 0.00004 gives <0.0001%.
    const std::vector<DecimalCase> cases = {
        {"1.234", "+1.23%"},
        {"-0.004", "-0.0040%"},
        {"0.00004", "<0.0001%"},
        {"-0.00004", ">-0.0001%"},
        {"0", "0.00%"},
        {"0.005", "+0.01%"},      // exact half, away from zero
        {"0.00005", "+0.0001%"},
        {"-12.5", "-12.50%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(formatSignedPercent(Decimal::fromString(c.input))), c.expected) << c.input;
    }
}

TEST(FormattersTest, PercentDropsTheDecimalOnlyFrom100OnTheUnroundedValue)
{
    struct Case {
        double ratio;
        const char* expected;
    };
    // The ratio is scaled by 100, and the choice to drop the decimal is made before rounding.
    // 0.99999 is 99.999, under 100, so it keeps its decimal and shows 100.0%; 1.005 is over 100
    // and shows no decimal.
    const std::vector<Case> cases = {
        {0.456, "45.6%"},
        {1.0, "100%"},
        {1.234, "123%"},
        {0.99999, "100.0%"},  // below 100 keeps its decimal even when it rounds up
        {0.0, "0.0%"},
        {-0.2, "-20.0%"},
        {0.0005, "0.1%"},     // 0.05 lies a hair above the half in binary
        {0.00025, "0.0%"},
        {1.005, "100%"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(formatPercent(c.ratio)), c.expected) << c.ratio;
    }
}

TEST(FormattersTest, QuantitiesAndLeverageAreTheShortestPlainText)
{
    // Trailing zeros and exponent notation go and no grouping is added, so 1e3 and 1000 both print
    // 1000.
    const std::vector<DecimalCase> qty = {
        {"0.0100", "0.01"}, {"25.000", "25"}, {"120", "120"}, {"1000", "1000"}, {"1e3", "1000"},
        {"-0.50", "-0.5"},
    };
    for (const auto& c : qty) {
        EXPECT_EQ(shown(formatQty(Decimal::fromString(c.input))), c.expected) << c.input;
    }
    EXPECT_EQ(formatLeverage(Decimal::fromString("10")), QStringLiteral("10x"));
    EXPECT_EQ(formatLeverage(Decimal::fromString("12.50")), QStringLiteral("12.5x"));
}

TEST(FormattersTest, LimitTextRoundTrips)
{
    // An unset limit prints as empty text; a set one prints in its shortest form with no grouping,
    // ready to parse back.
    EXPECT_EQ(limitToInput(std::nullopt), QString());
    EXPECT_EQ(limitToInput(Decimal::fromString("250.50")), QStringLiteral("250.5"));
    EXPECT_EQ(limitToInput(Decimal::fromString("1234567")), QStringLiteral("1234567"));

    struct Case {
        QString text;
        std::optional<Decimal> expected;
    };
    // Spaces, thin spaces and no-break spaces inside the number are dropped, and a comma or a
    // point is taken as the decimal mark. Zero, negative, blank or non-numeric text and more than
    // one mark give nullopt. A bare leading or trailing mark is accepted (',5' is 0.5, '100.' is
    // 100), but '0.' is still zero.
    const std::vector<Case> cases = {
        {QStringLiteral("  12,5 "), Decimal::fromString("12.5")},
        {QStringLiteral("1 5"), Decimal(15)},
        {QStringLiteral("1\u20090\u00a000"), Decimal(1000)},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("-3"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("1,2,3"), std::nullopt},
        {QStringLiteral("0.0001"), Decimal::fromString("0.0001")},
        {QStringLiteral("100."), Decimal(100)},
        {QStringLiteral(",5"), Decimal::fromString("0.5")},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("0."), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLimitInput(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(FormattersTest, LabelsCollapseEveryWhitespaceRun)
{
    EXPECT_EQ(displayLabel(QStringLiteral("  Main \t\n account  ")), QStringLiteral("Main account"));
    // No-break spaces count as whitespace too, and the std::string overload collapses them the
    // same way.
    EXPECT_EQ(displayLabel(std::string("a\u00a0\u00a0b")), QStringLiteral("a b"));
    EXPECT_EQ(displayLabel(QString()), QString());
}

// Formats in a fixed zone for the test's duration.
class ZoneGuard {
public:
    // Saves TZ and calls tzset so the C library rereads it. The destructor restores the old value,
    // or unsets TZ if there was none, so later tests see the original zone.
    explicit ZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(FormattersTest, TimesAreLocal)
{
    using namespace std::chrono;
    // 2025-03-07 11:05:09.750 UTC
    const Timestamp at = Timestamp(sys_days(year(2025) / March / 7).time_since_epoch() + hours(11) +
                                   minutes(5) + seconds(9) + milliseconds(750));
    {
        const ZoneGuard zone("Europe/Moscow");
        // Moscow is UTC+3, turning 11:05 UTC into 14:05; the 750 ms are dropped, not rounded up.
        EXPECT_EQ(formatTime(at), QStringLiteral("14:05:09"));
        EXPECT_EQ(formatDate(at), QStringLiteral("07.03.2025"));
        EXPECT_EQ(formatDateTime(at), QStringLiteral("07.03.2025 14:05:09"));
    }
    {
        const ZoneGuard zone("America/Los_Angeles");
        // Los Angeles is UTC-8 at this instant, before its daylight saving begins, giving 03:05.
        EXPECT_EQ(formatDateTime(at), QStringLiteral("07.03.2025 03:05:09"));
    }
}

} // namespace
} // namespace stelmar::ui
