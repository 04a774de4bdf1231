/*
 * Checks LimitEngine as a whole: when it decides nothing at all, in what order it emits actions
 * across several legs and an order, and that its tolerance comes from its constructor. Each check
 * runs decide() and evaluate() on the same snapshot and expects evaluate() to equal decide()'s
 * action list.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

namespace stelmar {
namespace {

using namespace engine_test;

Decimal d(const char* text)
{
    return Decimal::fromString(text);
}

// Far over every limit: a leg worth 35000 that just grew by 0.3 and an order worth 14000.
EngineSnapshot overLimits(RiskLimits l)
{
    return snapshot(std::move(l),
                    {Position{.symbol = "BTCUSDT", .side = PositionSide::long_, .size = d("0.5"),
                              .markPrice = d("70000"), .notional = d("35000"), .leverage = d("10")}},
                    {OpenOrder{.orderId = "A1", .symbol = "BTCUSDT", .side = "Buy", .qty = d("0.2"), .filled = d("0"),
                               .price = d("70000"), .orderType = OrderType::limit}},
                    {instrument("BTCUSDT", d("0.001"), d("0.001"))}, {increase("BTCUSDT", 0, d("0.3"), d("70000"))});
}

TEST(LimitEngineTest, NothingToEvaluateYieldsTheEmptyDecision)
{
    const LimitEngine engine(kTolerance);
    RiskLimits disabled = limits(d("1"), d("1"));
    disabled.enabled = false;
    // Every case leaves nothing to enforce: limits switched off, both limits absent, zero, or
    // negative. Even a snapshot far over any real limit then yields no action.
    const RiskLimits cases[] = {
        disabled,
        limits(std::nullopt, std::nullopt),
        limits(d("0"), d("0")),
        limits(d("-5"), d("-1")),
    };
    for (const RiskLimits& l : cases) {
        EXPECT_TRUE(engine.decide(overLimits(l)).actions.empty());
        EXPECT_TRUE(engine.evaluate(overLimits(l)).empty());
    }
    EXPECT_TRUE(EngineDecision::empty().actions.empty());
    // empty() hands out one shared object, so two calls give the same address.
    EXPECT_EQ(&EngineDecision::empty(), &EngineDecision::empty());
}

TEST(LimitEngineTest, ReductionsComeBeforeOrderChanges)
{
    const LimitEngine engine(kTolerance);
    // The BTC leg at 35000 and the ETH leg at 40000 both pass the 30000 position limit, and order
    // A1 would add to a leg already over it. Both reductions, in leg order, come before the
    // order's cancellation.
    EngineSnapshot s = overLimits(limits(d("30000"), d("10000")));
    // A second leg over the limit: both reductions still precede the order's cancellation.
    s.positions.push_back(Position{.symbol = "ETHUSDT", .side = PositionSide::short_, .size = d("10"),
                                   .markPrice = d("4000"), .notional = d("40000"), .leverage = d("5"),
                                   .positionIdx = 2});
    s.instruments.emplace("ETHUSDT", instrument("ETHUSDT", d("0.01"), d("0.01")));

    const auto decision = engine.decide(s);
    ASSERT_EQ(decision.actions.size(), 3u);
    EXPECT_EQ(std::get<ReducePositionAction>(decision.actions[0]).symbol, "BTCUSDT");
    EXPECT_EQ(std::get<ReducePositionAction>(decision.actions[1]).symbol, "ETHUSDT");
    EXPECT_EQ(std::get<CancelOrderAction>(decision.actions[2]).orderId, "A1");
    EXPECT_EQ(engine.evaluate(s), decision.actions);
}

TEST(LimitEngineTest, ToleranceIsTheEnginesOwnSetting)
{
    const EngineSnapshot s = snapshot(
        limits(d("1000"), std::nullopt),
        {Position{.symbol = "BTCUSDT", .side = PositionSide::long_, .size = d("1"), .notional = d("1040"),
                  .leverage = d("1")}},
        {}, {instrument("BTCUSDT", d("0.001"), d("0.001"))});
    // A notional of 1040 against a limit of 1000 is over the 1005 threshold of tolerance 0.005 but
    // under the 1050 threshold of tolerance 0.05.
    EXPECT_EQ(LimitEngine(kTolerance).evaluate(s).size(), 1u);
    EXPECT_TRUE(LimitEngine(d("0.05")).evaluate(s).empty());
    EXPECT_EQ(LimitEngine(d("0.05")).tolerance(), d("0.05"));
}

} // namespace
} // namespace stelmar
