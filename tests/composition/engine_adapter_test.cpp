/*
 * Tests LimitEngineAdapter::evaluate, which turns an AccountSnapshot into engine actions. It first
 * looks up instrument rules through the snapshot's lookup callback, once per distinct symbol and
 * one lookup at a time, taking positions first and then orders. It then runs the engine on the
 * rules it found. The fake client records each request and can hold requests behind a gate, so the
 * tests can check the lookup order, lookups running one after another, and a task that outlives
 * its adapter.
 */
#include "composition/engine_adapter.h"

#include "support/fake_exchange_client.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace stelmar {
namespace {

using test::FakeExchangeClient;
using test::runTask;

// A long leg of 0.5 at 70000, giving notional 35000. idx lets two legs share a symbol, as in the
// lookup-order test.
Position btcLeg(std::int64_t idx = 0)
{
    Position p;
    p.symbol = "BTCUSDT";
    p.side = PositionSide::long_;
    p.size = "0.5"_d;
    p.markPrice = "70000"_d;
    p.notional = "35000"_d;
    p.leverage = "10"_d;
    p.positionIdx = idx;
    return p;
}

Position ethLeg()
{
    Position p;
    p.symbol = "ETHUSDT";
    p.side = PositionSide::short_;
    p.size = "20"_d;
    p.markPrice = "3000"_d;
    p.notional = "60000"_d;
    p.leverage = "10"_d;
    return p;
}

// Only the id and symbol matter here; the rest just fills a valid limit order.
OpenOrder order(std::string id, std::string symbol)
{
    OpenOrder o;
    o.orderId = std::move(id);
    o.symbol = std::move(symbol);
    o.side = "Buy";
    o.qty = "0.001"_d;
    o.price = "1"_d;
    o.orderType = OrderType::limit;
    return o;
}

Instrument rules(std::string symbol)
{
    return Instrument{std::move(symbol), "0.001"_d, "0.001"_d, "0.1"_d};
}

RiskLimits positionLimit(const char* value)
{
    RiskLimits limits;
    limits.maxPositionValue = Decimal::fromString(value);
    return limits;
}

class EngineAdapterTest : public ::testing::Test {
protected:
    FakeExchangeClient client;
    LimitEngineAdapter adapter{LimitEngine("0.005"_d)};

    // Every lookup goes through the fake client, so instrumentRequests records each symbol asked
    // for, in order.
    InstrumentLookup lookup()
    {
        return [this](std::string symbol) { return client.instrumentInfo(std::move(symbol)); };
    }

    AccountSnapshot snapshot(RiskLimits limits, std::vector<Position> positions,
                             std::vector<OpenOrder> orders = {},
                             std::map<std::string, LegIncrease> increases = {})
    {
        return AccountSnapshot(std::move(limits), std::move(positions), std::move(orders),
                               std::move(increases), lookup());
    }
};

TEST_F(EngineAdapterTest, LooksUpEverySymbolOnceInPositionThenOrderOrder)
{
    RiskLimits limits = positionLimit("1000000");
    // Positions give BTC, ETH, BTC and orders give SOL, ETH, XRP, SOL. Dropping repeats in
    // first-seen order leaves BTC, ETH, SOL, XRP.
    runTask(adapter.evaluate(snapshot(
        limits, {btcLeg(1), ethLeg(), btcLeg(2)},
        {order("o1", "SOLUSDT"), order("o2", "ETHUSDT"), order("o3", "XRPUSDT"), order("o4", "SOLUSDT")})));
    EXPECT_EQ(client.instrumentRequests,
              (std::vector<std::string>{"BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT"}));
}

TEST_F(EngineAdapterTest, RunsTheEngineWithTheLookedUpRules)
{
    client.instruments.emplace("BTCUSDT", rules("BTCUSDT"));
    const auto actions = runTask(adapter.evaluate(snapshot(positionLimit("30000"), {btcLeg()})));
    ASSERT_EQ(actions.size(), 1u);
    const auto* reduce = std::get_if<ReducePositionAction>(&actions[0]);
    ASSERT_NE(reduce, nullptr);
    EXPECT_EQ(reduce->symbol, "BTCUSDT");
    // Notional 35000 against a 30000 cap is 5000 over. 5000 / 70000 ≈ 0.0714, which matches 0.072
    // once taken up to the 0.001 step.
    EXPECT_EQ(reduce->qty, "0.072"_d);
    EXPECT_EQ(reduce->side, "Buy");
}

// A symbol without rules (unknown, failing or throwing before it even
// returns a task) is left alone; the other symbols are still enforced.
TEST_F(EngineAdapterTest, SymbolWithoutRulesIsLeftAloneWhileOthersAreEnforced)
{
    enum class Miss { unknown, fails, throwsAtOnce };
    // Three ways BTCUSDT ends up with no rules: never registered, marked failing at the fake, or
    // the lookup throws before returning a task. ETHUSDT has rules in every case.
    for (const Miss miss : {Miss::unknown, Miss::fails, Miss::throwsAtOnce}) {
        SCOPED_TRACE(static_cast<int>(miss));
        client.instruments = {{"ETHUSDT", rules("ETHUSDT")}};
        // The fixture is shared across loop passes, so the failure set from an earlier pass must
        // be reset.
        client.failingInstruments.clear();
        if (miss == Miss::fails) {
            client.failingInstruments.insert("BTCUSDT");
        }
        InstrumentLookup lookUp = lookup();
        if (miss == Miss::throwsAtOnce) {
            lookUp = [inner = lookUp](std::string symbol) {
                if (symbol == "BTCUSDT") {
                    throw std::runtime_error("no lookup for BTCUSDT");
                }
                return inner(std::move(symbol));
            };
            // BTC is registered here, so only the throw can leave it without rules.
            client.instruments.emplace("BTCUSDT", rules("BTCUSDT"));
        }
        const auto actions = runTask(adapter.evaluate(
            AccountSnapshot(positionLimit("30000"), {btcLeg(), ethLeg()}, {}, {}, lookUp)));
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(symbolOf(actions[0]), "ETHUSDT");
    }
}

TEST_F(EngineAdapterTest, EmptyAccountNeedsNoLookup)
{
    const auto actions = runTask(adapter.evaluate(snapshot(positionLimit("30000"), {}, {})));
    EXPECT_TRUE(actions.empty());
    // With no positions and no orders there is no symbol, so no request is made.
    EXPECT_TRUE(client.instrumentRequests.empty());
}

TEST_F(EngineAdapterTest, PassesLegIncreasesOnToTheEngine)
{
    client.instruments.emplace("BTCUSDT", rules("BTCUSDT"));
    RiskLimits limits;
    limits.maxEntryValue = "10000"_d;
    const Timestamp since = fromEpochMicros(1'000'000);
    std::map<std::string, LegIncrease> increases{
        {"BTCUSDT#0", LegIncrease{"BTCUSDT", 0, "0.3"_d, "70000"_d, since}},
        // A leg the snapshot has no position for: the engine ignores it.
        {"DOGEUSDT#0", LegIncrease{"DOGEUSDT", 0, "100000"_d, "1"_d, since}},
    };
    const auto actions = runTask(adapter.evaluate(snapshot(limits, {btcLeg()}, {}, increases)));
    ASSERT_EQ(actions.size(), 1u);
    const auto* reduce = std::get_if<ReducePositionAction>(&actions[0]);
    ASSERT_NE(reduce, nullptr);
    // 0.3 × 70000 = 21000 entered against a 10000 cap leaves 11000 over. 11000 / 70000 ≈ 0.1571,
    // matching 0.158 at the 0.001 step. DOGEUSDT is never looked up because no position or order
    // names it.
    EXPECT_EQ(reduce->qty, "0.158"_d);
    EXPECT_EQ(client.instrumentRequests, std::vector<std::string>{"BTCUSDT"});
}

TEST_F(EngineAdapterTest, LookupsRunOneAfterAnother)
{
    client.gate.close();
    // The closed gate holds the first request. Only BTC being recorded shows that the ETH lookup
    // waits for it.
    auto task = adapter.evaluate(snapshot(positionLimit("30000"), {btcLeg(), ethLeg()}));
    // The second lookup has not started while the first one is held.
    EXPECT_EQ(client.instrumentRequests, std::vector<std::string>{"BTCUSDT"});
    client.gate.open();
    runTask(std::move(task));
    EXPECT_EQ(client.instrumentRequests, (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
}

TEST_F(EngineAdapterTest, EvaluationOutlivesTheAdapter)
{
    client.instruments.emplace("BTCUSDT", rules("BTCUSDT"));
    client.gate.close();
    auto own = std::make_unique<LimitEngineAdapter>(LimitEngine("0.005"_d));
    auto task = own->evaluate(snapshot(positionLimit("30000"), {btcLeg()}));
    // The adapter is destroyed while its task waits at the gate. The task must still finish on its
    // own.
    own.reset();
    client.gate.open();
    const auto actions = runTask(std::move(task));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(symbolOf(actions[0]), "BTCUSDT");
}

TEST(AccountSnapshotTest, TwoSnapshotsOfTheSameDataHaveDifferentCaptureTimes)
{
    // A null lookup is accepted here. takenAt must strictly increase between two constructions,
    // even when their inputs are identical.
    const AccountSnapshot first(RiskLimits(), {}, {}, {}, nullptr);
    const AccountSnapshot second(RiskLimits(), {}, {}, {}, nullptr);
    EXPECT_LT(first.takenAt, second.takenAt);
}

} // namespace
} // namespace stelmar
