/*
 * Tests how RiskLimits is read from JSON, written back, queried through derived flags and copied
 * with changes. The same file also tests small value helpers on Position, LegIncrease, OpenOrder
 * and EnforcementKind. The LimitsRead table passes each document through RiskLimits::fromJson and
 * compares every field. It shows that a missing or unusable field falls back to its default
 * without affecting the others. The other tests check the written key order, a write-then-read
 * round trip, and which limit values count as configured.
 */
#include "domain/models/enforcement_event.h"
#include "domain/models/leg_increase.h"
#include "domain/models/open_order.h"
#include "domain/models/position.h"
#include "domain/models/risk_limits.h"
#include "domain/test_names.h"

#include <gtest/gtest.h>

#include <ostream>

namespace stelmar {
namespace {

using nlohmann::json;

// position and entry hold the expected toString texts of the two limits, or none when the limit
// stays unset.
struct LimitsReadCase {
    const char* name;
    const char* document;
    std::optional<std::string> position;
    std::optional<std::string> entry;
    LimitBasis basis;
    bool enabled;
    EntryViolationPolicy policy;
};

void PrintTo(const LimitsReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LimitsRead : public ::testing::TestWithParam<LimitsReadCase> {};

TEST_P(LimitsRead, FallsBackFieldByField)
{
    const auto& c = GetParam();
    auto limits = RiskLimits::fromJson(json::parse(c.document));
    // Turning each optional Decimal into optional text lets an unset limit compare equal to an
    // expected nullopt.
    auto text = [](const std::optional<Decimal>& d) {
        return d ? std::optional<std::string>(d->toString()) : std::nullopt;
    };
    EXPECT_EQ(text(limits.maxPositionValue), c.position);
    EXPECT_EQ(text(limits.maxEntryValue), c.entry);
    EXPECT_EQ(limits.basis, c.basis);
    EXPECT_EQ(limits.enabled, c.enabled);
    EXPECT_EQ(limits.entryPolicy, c.policy);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LimitsRead,
    ::testing::Values(
        LimitsReadCase{"empty", "{}", std::nullopt, std::nullopt, LimitBasis::notional, true,
                       EntryViolationPolicy::shrink},
        LimitsReadCase{"numbers", R"({"maxPositionValue":1000,"maxEntryValue":100.5})", "1000",
                       "100.5", LimitBasis::notional, true, EntryViolationPolicy::shrink},
        LimitsReadCase{"texts", R"({"maxPositionValue":"100.50","maxEntryValue":"1e3"})", "100.5",
                       "1000", LimitBasis::notional, true, EntryViolationPolicy::shrink},
        LimitsReadCase{"garbage", R"({"maxPositionValue":"abc","maxEntryValue":" 5"})",
                       std::nullopt, std::nullopt, LimitBasis::notional, true,
                       EntryViolationPolicy::shrink},
        LimitsReadCase{"empty text and null", R"({"maxPositionValue":"","maxEntryValue":null})",
                       std::nullopt, std::nullopt, LimitBasis::notional, true,
                       EntryViolationPolicy::shrink},
        LimitsReadCase{"zero and negative", R"({"maxPositionValue":0,"maxEntryValue":"-5"})", "0",
                       "-5", LimitBasis::notional, true, EntryViolationPolicy::shrink},
        LimitsReadCase{"names", R"({"basis":"margin","enabled":false,"entryPolicy":"cancel"})",
                       std::nullopt, std::nullopt, LimitBasis::margin, false,
                       EntryViolationPolicy::cancel},
        LimitsReadCase{"names are case-sensitive", R"({"basis":"MARGIN","entryPolicy":"Cancel"})",
                       std::nullopt, std::nullopt, LimitBasis::notional, true,
                       EntryViolationPolicy::shrink},
        LimitsReadCase{"non-text names", R"({"basis":1,"entryPolicy":true,"enabled":null})",
                       std::nullopt, std::nullopt, LimitBasis::notional, true,
                       EntryViolationPolicy::shrink},
        LimitsReadCase{"huge exponent", R"({"maxPositionValue":"1e5000"})", std::nullopt,
                       std::nullopt, LimitBasis::notional, true, EntryViolationPolicy::shrink}),
    [](const auto& info) { return test::testNameOf(info.param.name); });

TEST(RiskLimits, EnabledOfAnotherTypeFailsTheRead)
{
    // Unlike the other fields, a present non-boolean, non-null "enabled" makes the whole read
    // throw instead of falling back.
    EXPECT_THROW(RiskLimits::fromJson(json::parse(R"({"enabled":"true"})")), JsonTypeError);
    EXPECT_THROW(RiskLimits::fromJson(json::parse(R"({"enabled":1})")), JsonTypeError);
}

TEST(RiskLimits, WritesKeysInOrderWithCanonicalValues)
{
    auto limits = RiskLimits::fromJson(json::parse(R"({"maxPositionValue":"100.50"})"));
    // All five keys are always written in a fixed order: limits as canonical text or null, and
    // enums by name.
    EXPECT_EQ(limits.toJson().dump(),
              R"({"maxPositionValue":"100.5","maxEntryValue":null,"basis":"notional",)"
              R"("enabled":true,"entryPolicy":"shrink"})");
    auto back = RiskLimits::fromJson(json::parse(limits.toJson().dump()));
    EXPECT_EQ(back, limits);
    // An empty object reads as defaultLimits.
    EXPECT_EQ(RiskLimits::fromJson(json::object()), defaultLimits);
}

TEST(RiskLimits, DerivedFlags)
{
    RiskLimits limits = newAccountLimits;
    EXPECT_FALSE(limits.isConfigured());
    limits.maxPositionValue = Decimal(0);
    // Zero and negative values do not make hasPositionLimit or hasEntryLimit true.
    limits.maxEntryValue = Decimal(-5);
    EXPECT_FALSE(limits.hasPositionLimit());
    EXPECT_FALSE(limits.hasEntryLimit());
    EXPECT_FALSE(limits.isConfigured());
    limits.maxEntryValue = Decimal(10);
    // A single positive limit is enough for isConfigured, but only while enabled stays true.
    EXPECT_TRUE(limits.isConfigured());
    limits.enabled = false;
    EXPECT_FALSE(limits.isConfigured());
}

TEST(RiskLimits, CopyWithKeepsClearsAndNeverTouchesThePolicy)
{
    RiskLimits limits = defaultLimits;
    limits.maxPositionValue = Decimal(1000);
    limits.maxEntryValue = Decimal(100);
    limits.entryPolicy = EntryViolationPolicy::cancel;

    // With no options, copyWith returns a copy equal to the original.
    EXPECT_EQ(limits.copyWith(), limits);

    // When clearPositionLimit is set, the clear wins over a value given in the same call, so the 5
    // is dropped.
    auto cleared = limits.copyWith({.maxPositionValue = Decimal(5), .clearPositionLimit = true});
    EXPECT_FALSE(cleared.maxPositionValue.has_value());
    EXPECT_EQ(cleared.maxEntryValue, Decimal(100));
    EXPECT_EQ(cleared.entryPolicy, EntryViolationPolicy::cancel);

    auto changed = limits.copyWith(
        {.maxEntryValue = Decimal(7), .basis = LimitBasis::margin, .enabled = false,
         .clearEntryLimit = false});
    EXPECT_EQ(changed.maxEntryValue, Decimal(7));
    EXPECT_EQ(changed.maxPositionValue, Decimal(1000));
    EXPECT_EQ(changed.basis, LimitBasis::margin);
    EXPECT_FALSE(changed.enabled);
    // entryPolicy is carried over unchanged whatever options are passed.
    EXPECT_EQ(changed.entryPolicy, EntryViolationPolicy::cancel);
}

TEST(MarketValues, InitialMarginAndLegs)
{
    Position leg;
    leg.notional = Decimal(100);
    leg.leverage = Decimal(3);
    // initialMargin is notional divided by leverage: 100 / 3 shows as eight decimals, and 100 / 8
    // gives 12.5.
    EXPECT_EQ(leg.initialMargin().toString(), "33.33333333");
    leg.leverage = Decimal(8);
    EXPECT_EQ(leg.initialMargin().toString(), "12.5");
    leg.leverage = Decimal(0);
    // A zero or negative leverage yields 0 instead of a division.
    EXPECT_EQ(leg.initialMargin().toString(), "0");
    leg.leverage = Decimal(-2);
    EXPECT_EQ(leg.initialMargin().toString(), "0");

    // legKey joins the symbol and the leg index with "#".
    EXPECT_EQ(legKey("BTCUSDT", 2), "BTCUSDT#2");
    EXPECT_EQ(legKey("ETHUSDT", 0), "ETHUSDT#0");
    LegIncrease increase{"BTCUSDT", 1, "0.5"_d, Decimal(60000), Timestamp{}};
    // notional is quantity times price: 0.5 × 60000 = 30000.
    EXPECT_EQ(increase.notional().toString(), "30000");
    EXPECT_EQ(increase.key(), "BTCUSDT#1");
}

TEST(MarketValues, OrderSideAndKinds)
{
    OpenOrder order;
    for (const char* buy : {"Buy", "BUY", "buy"}) {
        order.side = buy;
        EXPECT_TRUE(order.isBuy()) << buy;
    }
    // isBuy ignores case but needs the whole word, so "buyer" and the empty side are not buys.
    for (const char* other : {"Sell", "", "buyer"}) {
        order.side = other;
        EXPECT_FALSE(order.isBuy()) << other;
    }
    order.qty = "1.5"_d;
    order.filled = "0.4"_d;
    // remaining is qty minus filled: 1.5 − 0.4 = 1.1.
    EXPECT_EQ(order.remaining().toString(), "1.1");

    for (auto kind : {EnforcementKind::positionReduced, EnforcementKind::limitHitNoAction,
                      EnforcementKind::error}) {
        // Each kind's name reads back to the same kind.
        EXPECT_EQ(enforcementKindFromName(toString(kind)), kind);
    }
    // The name lookup is case-sensitive.
    EXPECT_FALSE(enforcementKindFromName("PositionReduced").has_value());
}

} // namespace
} // namespace stelmar
