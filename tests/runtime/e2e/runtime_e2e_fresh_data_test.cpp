#include "runtime_e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

// The runtime acts only on what the account holds now: each list the client
// publishes replaces the last one, a failed read is no news, a slow read
// never overwrites a newer one, and a cut in flight is always journalled.
// Real client, loopback exchange and stream; the runtime in virtual time.

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpReply;
using test::FakeOrder;
using test::legAt;
using test::limitsOf;

class RuntimeFreshDataTest : public test::RuntimeEndToEnd {
protected:
    void SetUp() override
    {
        RuntimeEndToEnd::SetUp();
        virtualTime = true;
    }

    bool showsLeg(const char* size) const
    {
        const auto& positions = runtime->view().positions();
        return positions.size() == 1 && positions[0].size == Decimal::fromString(size);
    }

    // The evaluation after the pushes' quiet period, and what it sends.
    void evaluateAfterPushes()
    {
        const int before = engine->evaluations;
        advance(config.tickDebounce);
        ASSERT_TRUE(waitFor([&] { return engine->evaluations > before; }));
        settleRequests();
    }

    std::size_t sentCuts() const { return server.requestsTo("/v5/order/create").size(); }

    int journalledOf(EnforcementKind kind) const
    {
        int count = 0;
        for (const EnforcementEvent& event : journalled()) {
            count += event.kind == kind ? 1 : 0;
        }
        return count;
    }
};

TEST_F(RuntimeFreshDataTest, LegClosedAndReopenedBetweenPollsCountsItsWholeSizeAsEntry)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "1000"_d));

    moveLeg(legAt("0"));   // closed by the trader
    moveLeg(legAt("12"));  // and reopened: an entry of 1200 USDT, not a growth of 700
    ASSERT_TRUE(waitFor([&] { return showsLeg("12"); }));
    evaluateAfterPushes();

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

TEST_F(RuntimeFreshDataTest, LegTheTraderClosedGetsNoReduceOrder)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));

    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    moveLeg(legAt("0"));  // closed before the evaluation came
    settleRequests();
    evaluateAfterPushes();

    EXPECT_EQ(sentCuts(), 0u);
    EXPECT_TRUE(runtime->view().positions().empty());
    EXPECT_TRUE(journalled().empty());
}

TEST_F(RuntimeFreshDataTest, OrderFilledBeforeTheEvaluationGetsNoCancel)
{
    startWith(limitsOf(std::nullopt, "1000"_d, EntryViolationPolicy::cancel));
    FakeOrder order;
    order.symbol = "BTCUSDT";
    order.qty = "20"_d;  // 2000 USDT
    order.orderId = server.addOrder(order);
    stream.pushOrder(nlohmann::json::array({test::orderRow(order)}));
    ASSERT_TRUE(waitFor([&] { return runtime->view().openOrders().size() == 1; }));
    server.setOrderStatus(order.orderId, "Filled");
    order.orderStatus = "Filled";
    order.cumExecQty = order.qty;
    stream.pushOrder(nlohmann::json::array({test::orderRow(order)}));
    settleRequests();
    evaluateAfterPushes();

    EXPECT_TRUE(server.requestsTo("/v5/order/cancel").empty());
    EXPECT_EQ(journalledOf(EnforcementKind::orderCancelled), 0);
    EXPECT_TRUE(runtime->view().openOrders().empty());
}

TEST_F(RuntimeFreshDataTest, FailingPositionListPastTheCooldownDoesNotCutTheLegAgain)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    silenceStream();
    server.setLeg(legAt("15"));  // grown; only a poll can tell
    pollOnce();
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    // The list fails for three polls (9 s, past the 5 s cooldown); the
    // client answers them with its last list, which still shows 15.
    server.failAlways("/v5/position/list", FakeHttpReply::retCode(10001, "params error"));
    pollOnce();
    pollOnce();
    pollOnce();
    EXPECT_EQ(sentCuts(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    // Once the list reads again it shows the cut leg, within its limit.
    server.clearFailures("/v5/position/list");
    pollOnce();
    EXPECT_EQ(sentCuts(), 1u);
    EXPECT_TRUE(showsLeg("10"));
}

TEST_F(RuntimeFreshDataTest, SlowPollIsNotOvertakenByTheNextOne)
{
    requestTimeout = 10s;
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "500"_d));
    silenceStream();

    // This poll's list is read while the leg is 5 and arrives late.
    const auto lists = server.requestsTo("/v5/position/list").size();
    server.holdNext("/v5/position/list", 1500ms);
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() > lists; }));
    server.setLeg(legAt("8"));  // an entry of 300 USDT, within the limit
    advance(config.pollInterval);  // the next poll period comes while it waits
    settleRequests();
    ASSERT_TRUE(waitFor([&] { return server.heldAnswersSent() == 1; }));
    settleRequests();
    pollOnce();
    pollOnce();

    // The 300 USDT were counted once: the late 5 never replaced the 8.
    EXPECT_EQ(sentCuts(), 0u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "8"_d);
}

TEST_F(RuntimeFreshDataTest, CutInFlightDuringARestartIsJournalledWithItsOutcome)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    server.holdNext("/v5/order/create", 1000ms);
    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return sentCuts() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);  // carried out; the answer is held

    bool restarted = false;
    [](AccountRuntime* r, bool* flag) -> QCoro::Task<void> {
        co_await r->restart();
        *flag = true;
    }(runtime.get(), &restarted);

    ASSERT_TRUE(waitFor([&] { return server.heldAnswersSent() == 1; }));
    ASSERT_TRUE(waitFor([&] { return journalledOf(EnforcementKind::positionReduced) == 1; }));
    ASSERT_TRUE(waitFor([&] { return restarted; }));
    ASSERT_TRUE(waitFor([&] { return runtime->view().connection() == ConnectionState::connected; }));

    // The restarted runtime sees the cut leg and leaves it alone.
    pollOnce();
    pollOnce();
    EXPECT_EQ(sentCuts(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(journalled().size(), 1u);
}

TEST_F(RuntimeFreshDataTest, EntryThatCouldNotBeJudgedForWantOfRulesIsCutOnceTheyLoad)
{
    server.setLeg(legAt("5"));
    server.failAlways("/v5/market/instruments-info", FakeHttpReply::retCode(10001, "params error"));
    startWith(limitsOf(std::nullopt, "500"_d));

    moveLeg(legAt("15"));  // an entry of 1000 USDT, twice the limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    evaluateAfterPushes();
    ASSERT_EQ(sentCuts(), 0u);  // no rules, no judgement

    // The rules load again later, long past the entry's 3 s window (and
    // past any cache of the failed load).
    server.clearFailures("/v5/market/instruments-info");
    advance(61s);
    settleRequests();
    pollOnce();

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

TEST_F(RuntimeFreshDataTest, StreamTalkingAgainWhileReadsFailDoesNotCutTheLegAgain)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    silenceStream();
    server.setLeg(legAt("15"));
    pollOnce();
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    server.failAlways("/v5/position/list", FakeHttpReply::retCode(10001, "params error"));
    pollOnce();
    pollOnce();  // past the cooldown
    // The stream talks again about another leg: the client publishes its
    // whole list, in which the cut leg may still show its old size.
    moveLeg(legAt("1", "Buy", "ETHUSDT"));
    ASSERT_TRUE(waitFor([&] { return runtime->view().positions().size() == 2; }));
    evaluateAfterPushes();
    EXPECT_EQ(sentCuts(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    // A read of the leg still over its limit is cut again.
    server.clearFailures("/v5/position/list");
    server.setLeg(legAt("12"));
    pollOnce();
    ASSERT_TRUE(waitFor([&] { return sentCuts() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

TEST_F(RuntimeFreshDataTest, RestartWhileThePositionListFailsTakesNoOpenLegForAnEntry)
{
    server.setLeg(legAt("5"));
    server.setLeg(legAt("2", "Buy", "ETHUSDT"));
    startWith(limitsOf(std::nullopt, "100"_d));
    server.failAlways("/v5/position/list", FakeHttpReply::retCode(10001, "params error"));
    const auto subscribed = stream.subscribeCount();
    bool restarted = false;
    [](AccountRuntime* r, bool* flag) -> QCoro::Task<void> {
        co_await r->restart();
        *flag = true;
    }(runtime.get(), &restarted);
    ASSERT_TRUE(waitFor([&] { return restarted && stream.subscribeCount() > subscribed; }));
    settleRequests();

    // The new client knows only what its stream pushes.
    moveLeg(legAt("2.5", "Buy", "ETHUSDT"));
    ASSERT_TRUE(waitFor([&] { return runtime->view().positions().size() == 1; }));
    evaluateAfterPushes();
    pollOnce();

    server.clearFailures("/v5/position/list");
    pollOnce();
    ASSERT_TRUE(waitFor([&] { return runtime->view().positions().size() == 2; }));
    pollOnce();
    EXPECT_EQ(sentCuts(), 0u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "5"_d);
}

} // namespace
} // namespace stelmar
