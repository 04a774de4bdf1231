/*
 * Tests AccountView, the account snapshot that copies rather than changes: how an order's value
 * comes from its price and the leg it matches under the notional or margin basis, a leg's value,
 * the worst leg usage against the position limit, when protection counts as on, how copyWith
 * merges changes, and sameApartFromSyncTime. The helpers build size-1 legs, orders with id o1, and
 * a view with a given basis, legs and optional position limit.
 */
#include "runtime/account_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace stelmar {
namespace {

// The size is always 1. The mark price defaults to 0, which leaves no mark to value an order that
// has no price.
Position position(std::string symbol, PositionSide side, std::int64_t idx, Decimal notional, Decimal leverage,
                  Decimal mark = Decimal(0))
{
    Position p;
    p.symbol = std::move(symbol);
    p.side = side;
    p.size = Decimal(1);
    p.notional = notional;
    p.leverage = leverage;
    p.markPrice = mark;
    p.positionIdx = idx;
    return p;
}

// The trigger defaults to empty, the index to 0 (one-way) and the symbol to BTCUSDT.
OpenOrder order(std::string side, Decimal qty, std::optional<Decimal> price, std::optional<Decimal> trigger = {},
                std::int64_t idx = 0, std::string symbol = "BTCUSDT")
{
    OpenOrder o;
    o.orderId = "o1";
    o.symbol = std::move(symbol);
    o.side = std::move(side);
    o.qty = qty;
    o.price = price;
    o.triggerPrice = trigger;
    o.positionIdx = idx;
    return o;
}

// The limits get only the basis and the position limit, and the limit is left unset when none is
// given.
AccountView view(LimitBasis basis, std::vector<Position> positions, std::optional<Decimal> positionLimit = {})
{
    AccountView::Fields fields;
    fields.id = "acc_1";
    fields.exchange = "Bybit";
    fields.label = "Main";
    fields.limits.basis = basis;
    fields.limits.maxPositionValue = positionLimit;
    fields.positions = std::move(positions);
    return AccountView(std::move(fields));
}

struct OrderValueCase {
    const char* name;
    LimitBasis basis;
    std::vector<Position> positions;
    OpenOrder order;
    const char* expected;
};

void PrintTo(const OrderValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class OrderValue : public ::testing::TestWithParam<OrderValueCase> {};

TEST_P(OrderValue, UsesThePriceAndTheMatchingLeg)
{
    const auto& c = GetParam();
    EXPECT_EQ(view(c.basis, c.positions).orderValueOf(c.order).toString(), c.expected);
}

// kShort4 gives a margin sell 100 / 4 = 25. kHedgeShort5 is a long leg, but its index 2 is what a
// hedge-mode order matches, and it has no mark price.
const auto kLong10 = position("BTCUSDT", PositionSide::long_, 0, "1000"_d, "10"_d, "30000"_d);
const auto kShort4 = position("BTCUSDT", PositionSide::short_, 0, "1000"_d, "4"_d, "30000"_d);
const auto kHedgeShort5 = position("BTCUSDT", PositionSide::long_, 2, "1000"_d, "5"_d);
const auto kOtherSymbol = position("ETHUSDT", PositionSide::long_, 0, "1000"_d, "2"_d, "3000"_d);

// Worked values: 2 × 100 = 200 as notional, or 200 / 10 = 20 as margin. With no matching leg, or a
// leverage of 0, the margin falls back to 200. 100 / 3 is cut to 8 places. Without a price the
// trigger gives 3 × 50 = 150, or else the matching leg's mark gives 0.01 × 30000 = 300, and
// otherwise the value is 0.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderValue,
    ::testing::Values(
        OrderValueCase{"LimitNotional", LimitBasis::notional, {kLong10}, order("Buy", "2"_d, "100"_d), "200"},
        OrderValueCase{"LimitMargin", LimitBasis::margin, {kLong10}, order("Buy", "2"_d, "100"_d), "20"},
        OrderValueCase{"MarginWithoutPosition", LimitBasis::margin, {kOtherSymbol}, order("Buy", "2"_d, "100"_d), "200"},
        OrderValueCase{"MarginZeroLeverage", LimitBasis::margin,
                       {position("BTCUSDT", PositionSide::long_, 0, "1"_d, "0"_d)}, order("Buy", "2"_d, "100"_d), "200"},
        OrderValueCase{"MarginTruncatedAt8", LimitBasis::margin,
                       {position("BTCUSDT", PositionSide::long_, 0, "1"_d, "3"_d)}, order("Buy", "1"_d, "100"_d),
                       "33.33333333"},
        OrderValueCase{"TriggerPrice", LimitBasis::notional, {}, order("Sell", "3"_d, std::nullopt, "50"_d), "150"},
        OrderValueCase{"MarkPriceOfMatchingLeg", LimitBasis::notional, {kLong10},
                       order("Buy", "0.01"_d, std::nullopt), "300"},
        OrderValueCase{"NoPriceAnywhere", LimitBasis::notional, {kOtherSymbol}, order("Buy", "0.01"_d, std::nullopt),
                       "0"},
        OrderValueCase{"ZeroMarkPrice", LimitBasis::notional, {kHedgeShort5},
                       order("Buy", "1"_d, std::nullopt, std::nullopt, 2), "0"},
        OrderValueCase{"OneWaySellMatchesShort", LimitBasis::margin, {kLong10, kShort4}, order("sell", "1"_d, "100"_d),
                       "25"},
        OrderValueCase{"OneWayFallsBackToFirstOfSymbol", LimitBasis::margin, {kOtherSymbol, kLong10},
                       order("Sell", "1"_d, "100"_d), "10"},
        OrderValueCase{"HedgeMatchesByIndexNotSide", LimitBasis::margin, {kLong10, kHedgeShort5},
                       order("Buy", "1"_d, "100"_d, std::nullopt, 2), "20"},
        OrderValueCase{"FilledPartCounts", LimitBasis::notional, {}, [] {
                           // The filled part does not lower the value: quantity 2 at 100 still
                           // counts 200.
                           auto o = order("Buy", "2"_d, "100"_d);
                           o.filled = "1"_d;
                           return o;
                       }(), "200"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under the margin basis a leg counts its notional over its leverage: 100 / 8 = 12.5.
TEST(AccountView, ValueOfFollowsTheBasis)
{
    const auto leg = position("BTCUSDT", PositionSide::long_, 0, "100"_d, "8"_d);
    EXPECT_EQ(view(LimitBasis::notional, {leg}).valueOf(leg), "100"_d);
    EXPECT_EQ(view(LimitBasis::margin, {leg}).valueOf(leg), "12.5"_d);
}

TEST(AccountView, WorstPositionUsage)
{
    const auto a = position("BTCUSDT", PositionSide::long_, 0, "500"_d, "1"_d);
    const auto b = position("ETHUSDT", PositionSide::long_, 0, "1200"_d, "1"_d);
    // Usage is the largest leg value over the limit, 1200 / 1000 = 1.2, and under margin 1000 / 4
    // = 250 over 1000 = 0.25.
    EXPECT_DOUBLE_EQ(*view(LimitBasis::notional, {a, b}, "1000"_d).worstPositionUsage(), 1.2);
    EXPECT_DOUBLE_EQ(*view(LimitBasis::margin, {position("X", PositionSide::long_, 0, "1000"_d, "4"_d)}, "1000"_d)
                          .worstPositionUsage(),
                     0.25);
    // With no legs, no limit or a limit of 0 there is no usage.
    EXPECT_EQ(view(LimitBasis::notional, {}, "1000"_d).worstPositionUsage(), std::nullopt);
    EXPECT_EQ(view(LimitBasis::notional, {a, b}).worstPositionUsage(), std::nullopt);
    EXPECT_EQ(view(LimitBasis::notional, {a, b}, "0"_d).worstPositionUsage(), std::nullopt);

    auto disabled = view(LimitBasis::notional, {a, b}, "1000"_d);
    disabled = disabled.copyWith({.limits = disabled.limits().copyWith({.enabled = false})});
    EXPECT_DOUBLE_EQ(*disabled.worstPositionUsage(), 1.2) << "computed even with protection off";
}

// Protecting needs all three at once: the connected state, limits enabled and a position limit
// set.
TEST(AccountView, IsProtectingNeedsConnectionAndConfiguredLimits)
{
    auto configured = view(LimitBasis::notional, {}, "1000"_d);
    EXPECT_FALSE(configured.isProtecting());
    EXPECT_TRUE(configured.copyWith({.connection = ConnectionState::connected}).isProtecting());
    EXPECT_FALSE(configured.copyWith({.connection = ConnectionState::connecting}).isProtecting());
    EXPECT_FALSE(configured
                     .copyWith({.connection = ConnectionState::connected,
                                .limits = configured.limits().copyWith({.enabled = false})})
                     .isProtecting());
    // Connected with no position limit set is still not protecting.
    EXPECT_FALSE(view(LimitBasis::notional, {}).copyWith({.connection = ConnectionState::connected}).isProtecting());
}

// An empty change reproduces the view. A lastError of nullopt keeps the old error, and clearError
// is the only way to remove it.
TEST(AccountView, CopyWithKeepsWhatIsNotGiven)
{
    const auto original = view(LimitBasis::notional, {kLong10}, "1000"_d)
                              .copyWith({.equity = "100"_d, .lastError = std::string("boom")});
    EXPECT_EQ(original.copyWith({}), original);

    const auto noError = original.copyWith({.lastError = std::nullopt});
    EXPECT_EQ(noError.lastError(), "boom") << "none keeps the old error";
    EXPECT_EQ(noError.equity(), "100"_d);

    // clearError wins over an error given in the same change.
    const auto cleared = original.copyWith({.lastError = std::string("other"), .clearError = true});
    EXPECT_EQ(cleared.lastError(), std::nullopt);

    const auto relabelled = original.copyWith({.label = std::string("Second"), .positions = std::vector<Position>{}});
    EXPECT_EQ(relabelled.label(), "Second");
    EXPECT_TRUE(relabelled.positions().empty());
    EXPECT_EQ(original.positions().size(), 1u) << "the original view is unchanged";
    EXPECT_EQ(relabelled.id(), "acc_1");
    EXPECT_EQ(relabelled.exchange(), "Bybit");
}

TEST(AccountView, SameApartFromSyncTimeSeesEveryOtherField)
{
    const Timestamp at = fromEpochMicros(1'765'700'000'000'000);
    const auto base = view(LimitBasis::notional, {kLong10}, "1000"_d).copyWith({.equity = "100"_d, .lastSyncAt = at});
    EXPECT_TRUE(base.sameApartFromSyncTime(base));
    EXPECT_TRUE(base.copyWith({.lastSyncAt = at + std::chrono::seconds(3)}).sameApartFromSyncTime(base));

    EnforcementEvent event;
    event.message = "x";
    const std::vector<AccountView::Changes> changes = {
        {.label = std::string("Other")},
        {.connection = ConnectionState::error},
        {.isDemo = true},
        {.hasCredentials = true},
        {.limits = base.limits().copyWith({.enabled = false})},
        {.equity = "101"_d},
        {.todayPnl = "1"_d},
        {.todayPnlPercent = "0.1"_d},
        {.floatingPnl = "2"_d},
        {.positions = std::vector<Position>{}},
        {.openOrders = std::vector<OpenOrder>{order("Buy", "1"_d, "100"_d)}},
        {.events = std::vector<EnforcementEvent>{event}},
        {.lastError = std::string("boom")},
    };
    // Each listed field is changed alone, together with a 3 s later sync time, and must still make
    // the views differ; a field left out of this list would go unchecked.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        AccountView::Changes change = changes[i];
        change.lastSyncAt = at + std::chrono::seconds(3);
        EXPECT_FALSE(base.copyWith(std::move(change)).sameApartFromSyncTime(base)) << "change " << i;
    }
}

} // namespace
} // namespace stelmar
