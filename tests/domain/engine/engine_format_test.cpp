#include "domain/engine/engine_format.h"

#include <gtest/gtest.h>

namespace stelmar {
namespace {

std::string moneyOfQuotient(const Decimal& value, const Decimal& divisor)
{
    MessageWriter writer;
    writer.moneyQuotient(value, divisor);
    return writer.take();
}

TEST(EngineFormatTest, MoneyIsRoundedToCentsGroupedWithBlanksAndSuffixed)
{
    const std::pair<const char*, const char*> cases[] = {
        {"123456.7", "123 456.70 $"},
        {"999.995", "1 000.00 $"},
        {"0", "0.00 $"},
        {"-2500", "-2 500.00 $"},
        {"-0.004", "0.00 $"},        // rounds to zero: no sign
        {"-0.005", "-0.01 $"},       // half away from zero
        {"0.5", "0.50 $"},
        {"100", "100.00 $"},
        {"1234567890.125", "1 234 567 890.13 $"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatMoney(Decimal::fromString(value)), text) << value;
    }
}

TEST(EngineFormatTest, MoneyOfAQuotientMatchesTheQuotientPrinted)
{
    // Exact halves, signs, quotients without a finite expansion, divisors of
    // more than one word and scales far apart: rounding the exact quotient
    // once must give the text of the quotient taken to 18 places.
    const std::pair<const char*, const char*> cases[] = {
        {"0.05", "10"},                    // 0.005: a half, away from zero
        {"-0.05", "10"},
        {"0.0499999", "10"},
        {"100", "3"},
        {"-100", "3"},
        {"2", "-3"},
        {"12345.675", "1"},
        {"1", "0.0000000000000000000000003"},
        {"123456789012345678901234567890", "98765432109876543210987654321"},
        {"2.5e-30", "1e-28"},              // 0.025 exactly
        {"7e40", "1.6e20"},
        {"-0.0000001", "7"},               // rounds to zero: no sign
    };
    for (const auto& [value, divisor] : cases) {
        const Decimal a = Decimal::fromString(value);
        const Decimal b = Decimal::fromString(divisor);
        EXPECT_EQ(moneyOfQuotient(a, b), formatMoney(a.divide(b))) << value << " / " << divisor;
    }
    EXPECT_EQ(moneyOfQuotient(Decimal::fromString("0.05"), Decimal(10)), "0.01 $");
    EXPECT_EQ(moneyOfQuotient(Decimal::fromString("-0.05"), Decimal(10)), "-0.01 $");
}

TEST(EngineFormatTest, QuantityUsesThePlacesOfTheStep)
{
    struct Case {
        const char* qty;
        const char* step;
        const char* text;
    };
    const Case cases[] = {
        {"0.123456789", "0.001", "0.123"},
        {"0.125", "0.01", "0.13"},
        {"0.1000", "0.01", "0.1"},
        {"5", "1", "5"},
        {"1.5", "0", "1.5"},
        {"0.071428571428571428", "0", "0.07142857"},   // no step: 8 places
        {"0.123456789", "-1", "0.12345679"},           // a negative step is no step
        {"1700", "100", "1700"},                        // whole step, no grouping
        {"2.5", "0.0010", "2.5"},                        // trailing zeros of the step do not count
        {"1234567.5", "1", "1234568"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatQty(Decimal::fromString(c.qty), Decimal::fromString(c.step)), c.text)
            << c.qty << " step " << c.step;
    }
}

TEST(EngineFormatTest, BaseAssetDropsTheQuoteAndExpiry)
{
    const std::pair<const char*, const char*> cases[] = {
        {"btcusdt", "BTC"},  {"XRPUSDC", "XRP"}, {"ETHBTC", "ETH"},    {"1000PEPEUSDT", "1000PEPE"},
        {"BTC-26DEC25", "BTC"}, {"USDT", "USDT"}, {"BTCUSD", "BTC"},  {"ETHEUR", "ETH"},
        {"SOLETH", "SOL"},   {"ABC", "ABC"},     {"", ""},
    };
    for (const auto& [symbol, asset] : cases) {
        EXPECT_EQ(baseAsset(symbol), asset) << symbol;
    }
}

TEST(EngineFormatTest, QuantityWithAsset)
{
    EXPECT_EQ(formatQtyWithAsset(Decimal::fromString("0.5"), "BTCUSDT", Decimal::fromString("0.001")), "0.5 BTC");
    EXPECT_EQ(formatQtyWithAsset(Decimal::fromString("0.1284"), "ethusdt", Decimal::fromString("0.01")), "0.13 ETH");
}

TEST(EngineFormatTest, OneWriterServesMessageAfterMessage)
{
    // Long amounts, powers of ten reused and replaced, shorter texts after
    // longer ones: each message holds exactly what was written for it.
    const Decimal huge = Decimal::fromString("123456789.123456789e40");
    const Decimal tiny = Decimal::fromString("0.000000000000000000000000123456789");
    const Decimal step = Decimal::fromString("0.001");
    MessageWriter writer;
    writer << "a ";
    writer.money(huge) << " / ";
    writer.moneyQuotient(huge, tiny) << " / ";
    writer.qty(tiny, Decimal(0));
    EXPECT_EQ(writer.take(), "a " + formatMoney(huge) + " / " + moneyOfQuotient(huge, tiny) + " / " + "0");
    writer.money(Decimal::fromString("-1234.565")) << " ";
    writer.qty(Decimal::fromString("2.00049"), step);
    EXPECT_EQ(writer.take(), "-1 234.57 $ 2");
    writer.moneyQuotient(Decimal(5), Decimal(2000)) << " ";
    writer.qty(Decimal::fromString("0.0995"), Decimal::fromString("0.01"));
    EXPECT_EQ(writer.take(), "0.00 $ 0.1");
    EXPECT_EQ(writer.take(), "");
}

} // namespace
} // namespace stelmar
