#include "runtime_e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Every breach the runtime has seen is cut within a bound: a push is judged
// whatever read is under way, a stream that never pauses is still judged,
// a cut that did not happen is made again once its cooldown allows, a run
// of order actions never keeps a position cut waiting, and what is in
// flight when the program quits is journalled. Real client, loopback
// exchange and stream; the runtime in virtual time.

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpReply;
using test::FakeLeg;
using test::FakeOrder;
using test::legAt;
using test::limitsOf;

class RuntimeLivenessTest : public test::HeldAnswersEndToEnd {
protected:
    bool showsLeg(const char* size) const
    {
        const auto& positions = runtime->view().positions();
        return positions.size() == 1 && positions[0].size == Decimal::fromString(size);
    }

    std::size_t requestsTo(const char* path) const { return server.requestsTo(path).size(); }

    // The leg goes over its position limit and the evaluation's cut is
    // carried out, its answer held.
    void startWithACutInFlight()
    {
        server.setLeg(legAt("5"));
        startWith(limitsOf("1000"_d, std::nullopt));
        server.holdNext("/v5/order/create", 1ms);
        moveLeg(legAt("15"));
        ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
        advance(config.tickDebounce);
        ASSERT_TRUE(waitFor([&] { return !held.empty(); }));
    }

    // With the stream silent the leg goes over its limit; the poll's read
    // shows it 4 s after it was asked (old news), and the read asked for to
    // confirm the cut is held until the test releases it.
    void startWithASlowAnswerOverTheLimit()
    {
        requestTimeout = 30s;
        server.setLeg(legAt("5"));
        startWith(limitsOf("1000"_d, std::nullopt));
        silenceStream();

        server.setLeg(legAt("15"));
        server.holdNext("/v5/position/list", 1ms);
        advance(config.pollInterval);
        ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
        server.holdNext("/v5/position/list", 1ms);
        advance(4s);
        releaseHeld();
        ASSERT_TRUE(waitFor([&] { return showsLeg("15") && held.size() == 1; }));
        ASSERT_TRUE(server.createdOrders().empty());
    }

    // Runs `task` without waiting for it; `done` is set once it has ended.
    static void runAside(QCoro::Task<void> task, bool* done)
    {
        [](QCoro::Task<void> running, bool* flag) -> QCoro::Task<void> {
            co_await std::move(running);
            *flag = true;
        }(std::move(task), done);
    }

    // The account restarts; `meanwhile` runs once the restart has begun.
    // Returns when the new client is connected.
    void restartAndReconnect(const std::function<void()>& meanwhile = {})
    {
        bool restarted = false;
        runAside(runtime->restart(), &restarted);
        settleRequests();
        if (meanwhile) {
            meanwhile();
        }
        ASSERT_TRUE(waitFor([&] { return restarted; }));
        ASSERT_TRUE(waitFor([&] { return runtime->view().connection() == ConnectionState::connected; }));
        settleRequests();
    }

    int journalledOf(EnforcementKind kind) const
    {
        int count = 0;
        for (const EnforcementEvent& event : journalled()) {
            count += event.kind == kind ? 1 : 0;
        }
        return count;
    }

};

// ---- A push is judged whatever read is under way ---------------------------------

struct LimitCase {
    const char* name;
    std::optional<Decimal> position;
    std::optional<Decimal> entry;
};

class PushDuringASlowReadTest : public RuntimeLivenessTest,
                                public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PushDuringASlowReadTest, IsPublishedAndCutAfterTheQuietPeriod)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf(GetParam().position, GetParam().entry));

    // The next poll's position read is not answered for as long as the test runs.
    server.holdNext("/v5/position/list", 1ms);
    const auto lists = requestsTo("/v5/position/list");
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return requestsTo("/v5/position/list") > lists; }));

    moveLeg(legAt("15"));  // 1500 USDT: over the position limit, an entry of 1000
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

INSTANTIATE_TEST_SUITE_P(Limits, PushDuringASlowReadTest,
                         ::testing::Values(LimitCase{"position", "1000"_d, std::nullopt},
                                           LimitCase{"entry", std::nullopt, "500"_d}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A stream that never pauses -----------------------------------------------------

TEST_F(RuntimeLivenessTest, StreamThatNeverPausesIsEvaluatedWithinASecond)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));

    // A busy bot changes an order every 300 ms, never leaving the 350 ms
    // quiet period; the leg goes over its limit with the first change.
    FakeOrder order;
    order.symbol = "ETHUSDT";
    order.qty = "0.01"_d;
    order.orderId = "busy-1";
    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    for (int step = 0; step < 4; ++step) {
        order.qty += "0.01"_d;
        stream.pushOrder(nlohmann::json::array({test::orderRow(order)}));
        settleRequests();
        advance(300ms);
        settleRequests();
    }

    // 1.2 s in, well before the next poll.
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// ---- Growth no evaluation has seen ------------------------------------------------------

TEST_F(RuntimeLivenessTest, SecondEntryLateInTheWindowIsJudgedWithTheFirst)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "500"_d));
    advance(1s);  // away from the poll's own evaluations

    moveLeg(legAt("6"));  // 100 USDT, within the limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("6"); }));
    advanceInSteps(2800ms, 350ms);
    ASSERT_EQ(requestsTo("/v5/order/create"), 0u);

    moveLeg(legAt("12"));  // 600 more inside the same 3 s: 700 USDT of entries
    ASSERT_TRUE(waitFor([&] { return showsLeg("12"); }));
    advance(config.tickDebounce);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);  // the 200 USDT over the limit
}

// ---- A cut that did not happen gives its growth back ---------------------------------

struct RefusalCase {
    const char* name;
    FakeHttpReply reply;
    // Order reads fail too, so a lost answer cannot be read back.
    bool ordersUnreadable = false;
};

class RefusedEntryCutTest : public RuntimeLivenessTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedEntryCutTest, IsCutAgainOnceTheCooldownAllows)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "500"_d));
    advance(1s);  // away from the poll's own evaluations

    server.failAlways("/v5/order/create", GetParam().reply);
    if (GetParam().ordersUnreadable) {
        server.failAlways("/v5/order/realtime", FakeHttpReply::retCode(10016, "Service is restarting"));
        server.failAlways("/v5/order/history", FakeHttpReply::retCode(10016, "Service is restarting"));
    }
    moveLeg(legAt("15"));  // an entry of 1000 USDT, twice the limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return requestsTo("/v5/order/create") > 0; }));
    ASSERT_TRUE(waitFor([&] { return journalled().size() == 1; }));
    ASSERT_TRUE(server.createdOrders().empty());

    server.clearFailures("/v5/order/create");
    server.clearFailures("/v5/order/realtime");
    server.clearFailures("/v5/order/history");
    // Long past the entry's window; the cut comes once its cooldown is over.
    advanceInSteps(config.reduceCooldown + 250ms);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    advanceInSteps(6s);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedEntryCutTest,
    ::testing::Values(RefusalCase{"rateLimitHttp", FakeHttpReply::raw(429, "Too Many Requests")},
                      RefusalCase{"rateLimitCode", FakeHttpReply::retCode(10006, "Too many visits!")},
                      RefusalCase{"badGateway", FakeHttpReply::raw(502, "Bad Gateway")},
                      RefusalCase{"lostAndUnreadable", FakeHttpReply::drop(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two entries in windows of their own, the first one's cut refused: the cut
// made at last answers to the position limit and is larger than the first
// entry's excess. What it took beyond that is the second entry's too: the
// second is trimmed by the rest of its excess only, never cut in full again.
TEST_F(RuntimeLivenessTest, CutLargerThanTheFirstEntrysExcessCountsForTheNextEntry)
{
    server.setLeg(legAt("1"));
    startWith(limitsOf("1000"_d, "400"_d));
    advance(1s);  // away from the poll's own evaluations

    server.failAlways("/v5/order/create", FakeHttpReply::raw(429, "Too Many Requests"));
    moveLeg(legAt("9"));  // an entry of 8: 4 over the entry limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("9"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return requestsTo("/v5/order/create") > 0; }));
    ASSERT_TRUE(server.createdOrders().empty());

    advanceInSteps(3250ms);  // past the first entry's window
    moveLeg(legAt("17"));    // a second entry of 8; the leg is 7 over the position limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("17"); }));
    server.clearFailures("/v5/order/create");
    advanceInSteps(2 * config.reduceCooldown + 1s);

    // 7 for the position (3 of it beyond the first entry's excess), then
    // the 1 left of the second entry's 4.
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "9"_d);
    advanceInSteps(6s);
    EXPECT_EQ(server.createdOrders().size(), 2u);
}

// ---- A refused cut holds back no other leg --------------------------------------------

// A refused cut is settled by its order under the link id. The client then
// reads the leg back to correct its list; that read may be slow or never
// answer, and a breach of another leg pushed meanwhile is cut at once.
TEST_F(RuntimeLivenessTest, BreachOfAnotherLegIsCutWhileARefusedCutsLegIsReadBack)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    advance(1s);  // away from the poll's own evaluations

    // The exchange refuses every cut of BTCUSDT, and the next position read
    // (the client's read-back after the refusal) is not answered for as
    // long as the test runs.
    server.failWhen(
        "/v5/order/create",
        [](const test::FakeHttpRequest& request) { return request.body.find("BTCUSDT") != std::string::npos; },
        FakeHttpReply::retCode(110017, "current position is zero, cannot fix reduce-only order qty"));
    server.holdNext("/v5/position/list", 1ms);
    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    ASSERT_EQ(requestsTo("/v5/order/create"), 1u);

    moveLeg(legAt("25", "Buy", "ETHUSDT"));  // 2500 USDT, over the limit
    ASSERT_TRUE(waitFor([&] { return runtime->view().positions().size() == 2; }));
    advance(config.tickDebounce);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("ETHUSDT")->size, "10"_d);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "15"_d);
}

// ---- A breach held back by the cooldown of a cut that was made ------------------------

TEST_F(RuntimeLivenessTest, BreachAfterADoneCutIsCutWhenTheCooldownEndsWhilePollsHang)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    advance(1s);  // away from the poll's own evaluations

    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return showsLeg("10"); }));
    ASSERT_EQ(server.createdOrders().size(), 1u);

    // The trader adds to the leg a moment later: over the limit again,
    // inside the cut's cooldown.
    advance(500ms);
    moveLeg(legAt("12"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("12"); }));
    advanceInSteps(config.tickDebounce);
    ASSERT_EQ(server.createdOrders().size(), 1u);

    // From the next poll on, the position read never answers.
    server.holdNext("/v5/position/list", 1ms);
    advanceInSteps(config.reduceCooldown);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// Pushes during a read that never answers show the leg grown again after its
// cut: it is cut again once the cooldown allows.
TEST_F(RuntimeLivenessTest, LegPushedOverItsLimitAfterItsCutDuringAHungReadIsCutAgain)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    silenceStream();  // the cut itself is never pushed

    server.holdNext("/v5/position/list", 1ms);
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    advance(1s);
    moveLeg(legAt("12"));  // the trader buys again: over the limit
    settleRequests();
    advance(500ms);
    moveLeg(legAt("13"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("13"); }));
    advanceInSteps(config.reduceCooldown);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// The trader buys again after a cut and before any list has shown the cut:
// the new entry counts from the size the cut left, not from the size the
// runtime saw before it.
TEST_F(RuntimeLivenessTest, EntryMadeBeforeAListShowsTheCutCountsFromWhatTheCutLeft)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    advance(500ms);
    moveLeg(legAt("15"));  // a market entry of 10: 6 over the entry limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    silenceStream();  // from here only polls bring news, the cut's included
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "9"_d);

    // The next poll's position read fails; then the trader buys 8 (4 over
    // the limit), seconds after the first entry's window.
    server.failAlways("/v5/position/list", FakeHttpReply::raw(502, "Bad Gateway"));
    advanceInSteps(config.pollInterval);
    server.clearFailures("/v5/position/list");
    server.setLeg(legAt("17"));
    advanceInSteps(config.reduceCooldown + config.pollInterval);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "13"_d);
}

// The trader buys once more just before the cut lands, and that push comes
// in after the cut's answer: it does not show the cut, so it is not read as
// if it did (which would make the whole cut look like growth again).
TEST_F(RuntimeLivenessTest, PushOlderThanTheCutsAnswerAddsOnlyWhatItShows)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    advance(500ms);
    moveLeg(legAt("15"));  // a market entry of 10: 6 over the entry limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    const FakeLeg bought = server.setLeg(legAt("16"));  // its push is late
    silenceStream();
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    stream.pushPosition(nlohmann::json::array({test::legRow(bought)}));
    ASSERT_TRUE(waitFor([&] { return showsLeg("16"); }));
    stream.pushPosition(nlohmann::json::array({test::legRow(*server.leg("BTCUSDT"))}));
    ASSERT_TRUE(waitFor([&] { return showsLeg("10"); }));
    advanceInSteps(config.reduceCooldown + config.pollInterval);

    // The 1 bought after the entry was judged is judged on its own: within
    // the limit. Taking the late push for one that shows the cut would have
    // made 7 of growth out of it, and a second cut.
    advanceInSteps(6s);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// A slow poll read is overtaken by the list the client reads itself when its
// stream reconnects; a push during the read puts the leg over its limit just
// before the slow answer lands. The push is fresh news: the leg is cut
// without waiting for a read to confirm it, though every read fails now.
TEST_F(RuntimeLivenessTest, PushDuringAReadOvertakenByTheClientsOwnListIsCutAtOnce)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    advance(1s);

    server.holdNext("/v5/position/list", 1ms);
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    // The stream drops and comes back; the client reads its lists anew.
    const auto reads = requestsTo("/v5/position/list");
    const int subscribes = stream.subscribeCount();
    stream.dropAll();
    ASSERT_TRUE(waitFor([&] { return stream.subscribeCount() > subscribes; }, 15000));
    ASSERT_TRUE(waitFor([&] { return requestsTo("/v5/position/list") > reads; }));
    settleRequests();

    advance(4s);  // the held read is old news by now
    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    server.failAlways("/v5/position/list", FakeHttpReply::raw(502, "Bad Gateway"));
    releaseHeld();
    advanceInSteps(1s);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    // Reads still repeating their failures end before the runtime goes.
    server.clearFailures("/v5/position/list");
    idle(1500);
    advanceInSteps(1s);
}

// A cut held back by its cooldown goes out for an entry whose window has run
// out; the trader makes a new entry while its answer travels. The cut took
// only from the entry it was worked out for: the new one is cut in full.
TEST_F(RuntimeLivenessTest, EntryMadeWhileAnOlderEntrysCutTravelsIsCutInFull)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    advance(500ms);
    moveLeg(legAt("15"));  // an entry of 10: 6 over the limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "9"_d);

    // Past that entry's window the trader buys 5 (1 over the limit): its cut
    // waits for the cooldown, and its answer is held.
    advanceInSteps(3s);
    moveLeg(legAt("14"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("14"); }));
    server.holdNext("/v5/order/create", 1ms);
    advanceInSteps(config.reduceCooldown);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(server.leg("BTCUSDT")->size, "13"_d);

    // Past the window of the 5, before the answer: a new entry of 10.
    advanceInSteps(1s);
    moveLeg(legAt("23"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("23"); }));
    releaseHeld();
    advanceInSteps(config.reduceCooldown + config.pollInterval);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 3; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "17"_d);
    advanceInSteps(6s);
    EXPECT_EQ(server.createdOrders().size(), 3u);
}

// An entry's cut waits for the cooldown, goes out once the entry's window has
// run out and is refused; the trader buys a little more while it travels.
// The refused cut leaves the whole entry to be cut again.
TEST_F(RuntimeLivenessTest, EntryWhoseCutIsRefusedWhileTheLegGrowsIsCutAgain)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    advance(500ms);
    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "9"_d);

    advance(1s);
    moveLeg(legAt("19"));  // inside the cut's cooldown: an entry of 10, 6 over the limit
    ASSERT_TRUE(waitFor([&] { return showsLeg("19"); }));
    server.failAlways("/v5/order/create", FakeHttpReply::raw(429, "Too Many Requests"));
    server.holdNext("/v5/order/create", 1ms);
    advanceInSteps(config.reduceCooldown);
    ASSERT_EQ(held.size(), 1u);

    moveLeg(legAt("20"));  // 1 more, within the limit on its own
    ASSERT_TRUE(waitFor([&] { return showsLeg("20"); }));
    releaseHeld();
    ASSERT_TRUE(waitFor([&] { return journalledOf(EnforcementKind::error) == 1; }));
    server.clearFailures("/v5/order/create");
    advanceInSteps(config.reduceCooldown + 250ms);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "14"_d);
    advanceInSteps(6s);
    EXPECT_EQ(server.createdOrders().size(), 2u);
}

// With the stream silent, a cut's answer comes late, after the trader has
// added to the leg again. Only a list asked after that answer may be cut
// from: one is asked for at once, not left to the next poll, which hangs.
TEST_F(RuntimeLivenessTest, BreachWaitingForAListNewerThanALateCutsAnswerAsksForOne)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    silenceStream();

    server.setLeg(legAt("15"));
    server.holdNext("/v5/order/create", 1ms);
    pollOnce();
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);  // carried out, its answer held

    server.setLeg(legAt("14"));  // the trader buys again: over the limit
    pollOnce();
    ASSERT_TRUE(showsLeg("14"));
    const auto reads = requestsTo("/v5/position/list");
    releaseHeld();
    ASSERT_TRUE(waitFor([&] { return requestsTo("/v5/position/list") > reads; }));
    server.holdNext("/v5/position/list", 1ms);  // the polls from here on hang
    advanceInSteps(3s);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// ---- Position cuts before order actions --------------------------------------------------

TEST_F(RuntimeLivenessTest, PositionBreachWaitsBehindAtMostOneBatchOfOrderActions)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, "500"_d, EntryViolationPolicy::shrink));

    // Thirty orders of 1000 USDT each, every one over the entry limit.
    std::vector<FakeOrder> orders;
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 30; ++i) {
        FakeOrder order;
        order.symbol = "ETHUSDT";
        order.qty = "10"_d;
        order.orderId = server.addOrder(order);
        rows.push_back(test::orderRow(order));
    }
    // The first order action stays unanswered until the leg has gone over
    // its limit, so the breach comes while the run is under way.
    server.holdNext("/v5/order/amend", 1ms);
    server.holdNext("/v5/order/cancel", 1ms);
    stream.pushOrder(rows);
    ASSERT_TRUE(waitFor([&] { return runtime->view().openOrders().size() == 30; }));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return !held.empty(); }));
    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    releaseHeld();

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }, 10000));
    std::size_t orderActionsBefore = 0;
    for (const test::FakeHttpRequest& request : server.requests()) {
        if (request.path == "/v5/order/create") {
            break;
        }
        orderActionsBefore += request.path == "/v5/order/amend" || request.path == "/v5/order/cancel";
    }
    EXPECT_LE(orderActionsBefore, 10u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// ---- A restart waits for positions only --------------------------------------------------

TEST_F(RuntimeLivenessTest, RestartDuringAnEvaluationCutsWhileOrderListsFail)
{
    // An evaluation is sending a cut when the account restarts.
    ASSERT_NO_FATAL_FAILURE(startWithACutInFlight());

    // From here no order list can be read.
    server.failAlways("/v5/order/realtime", FakeHttpReply::retCode(10016, "Service is restarting"));
    ASSERT_NO_FATAL_FAILURE(restartAndReconnect([&] { releaseHeld(); }));

    moveLeg(legAt("25", "Buy", "ETHUSDT"));  // 2500 USDT, over the limit
    ASSERT_TRUE(waitFor([&] { return runtime->view().positions().size() == 2; }));
    advanceInSteps(config.pollInterval + config.tickDebounce);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("ETHUSDT")->size, "10"_d);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    // No poll is left between the retries of a failing read when the test ends.
    server.clearFailures("/v5/order/realtime");
    const std::size_t orderReads = requestsTo("/v5/order/realtime");
    advanceInSteps(config.pollInterval);
    EXPECT_TRUE(waitFor([&] { return requestsTo("/v5/order/realtime") > orderReads; }));
    settleRequests();
}

// The cut an evaluation was sending when the account restarted holds back
// only its own leg: another leg the new client showed over its limit is cut
// once that evaluation ends, though no list can be read after it.
TEST_F(RuntimeLivenessTest, RestartDuringAnEvaluationCutsAnotherLegFromTheListsItAlreadyHas)
{
    ASSERT_NO_FATAL_FAILURE(startWithACutInFlight());
    ASSERT_NO_FATAL_FAILURE(restartAndReconnect());
    moveLeg(legAt("25", "Buy", "ETHUSDT"));  // 2500 USDT, over the limit
    ASSERT_TRUE(waitFor([&] { return runtime->view().positions().size() == 2; }));

    // From here the stream is silent and no position list can be read.
    silenceStream();
    server.failAlways("/v5/position/list", FakeHttpReply::raw(503, "Service Unavailable"));
    releaseHeld();  // the old evaluation's cut is answered: it ends
    advanceInSteps(config.tickDebounce + 1s);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("ETHUSDT")->size, "10"_d);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    server.clearFailures("/v5/position/list");
}

// ---- A slow answer is old news ---------------------------------------------------------------

struct SlowAnswerCase {
    const char* name;
    const char* sizeMeanwhile;  // the leg when the slow answer comes
    const char* sizeAfter;
    std::size_t cuts;
};

class SlowPositionAnswerTest : public RuntimeLivenessTest,
                               public ::testing::WithParamInterface<SlowAnswerCase> {};

TEST_P(SlowPositionAnswerTest, CutIsSentOnlyWhenAFreshReadShowsTheSameLeg)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    silenceStream();

    server.setLeg(legAt("15"));  // over the limit; only a poll can tell
    server.holdNext("/v5/position/list", 1ms);
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return !held.empty(); }));
    server.setLeg(legAt(GetParam().sizeMeanwhile));  // the trader's own change
    advance(4s);  // the answer, showing 15, comes 4 s after its request left
    releaseHeld();
    ASSERT_TRUE(waitFor([&] { return showsLeg("15") || showsLeg(GetParam().sizeMeanwhile); }));
    settleRequests();
    settleRequests();

    EXPECT_EQ(server.createdOrders().size(), GetParam().cuts);
    EXPECT_EQ(server.leg("BTCUSDT")->size, Decimal::fromString(GetParam().sizeAfter));
}

INSTANTIATE_TEST_SUITE_P(Legs, SlowPositionAnswerTest,
                         ::testing::Values(SlowAnswerCase{"reducedMeanwhile", "8", "8", 0},
                                           SlowAnswerCase{"unchanged", "15", "10", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cut worked out from a slow answer waits for a read, but the evaluation
// does not: a breach of another leg pushed meanwhile is cut at once, while
// the confirming read never answers.
TEST_F(RuntimeLivenessTest, BreachOfAnotherLegIsCutWhileACutAwaitsItsConfirmingRead)
{
    ASSERT_NO_FATAL_FAILURE(startWithASlowAnswerOverTheLimit());

    moveLeg(legAt("25", "Buy", "ETHUSDT"));  // pushed: 2500 USDT
    ASSERT_TRUE(waitFor([&] { return runtime->view().positions().size() == 2; }));
    advance(config.tickDebounce);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("ETHUSDT")->size, "10"_d);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "15"_d);
}

// Only our own slow answer is old news: a leg pushed over its limit during
// the next read is cut at once, though every read since hangs.
TEST_F(RuntimeLivenessTest, PushAfterASlowAnswerIsCutWithoutWaitingForARead)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));

    server.holdNext("/v5/position/list", 1ms);
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    advance(4s);
    releaseHeld();  // a slow answer, within the limit
    settleRequests();
    server.holdNext("/v5/position/list", 1ms);
    advance(config.pollInterval - 4s + config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    server.holdNext("/v5/position/list", 1ms);  // any read after it hangs too

    moveLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("15"); }));
    advance(config.tickDebounce);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// A read repeated after a failure is as fresh as the attempt that answered
// it: a first attempt that failed slowly does not make the list old news,
// and the cut goes out without a confirming read.
TEST_F(RuntimeLivenessTest, ListAnsweredAtOnceAfterASlowFailureIsNotOldNews)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    silenceStream();
    std::optional<std::size_t> readsAtTheCut;
    server.setActionListener([&](const test::FakeActionRecord&) {
        readsAtTheCut = readsAtTheCut.value_or(requestsTo("/v5/position/list"));
    });

    server.setLeg(legAt("15"));  // over the limit; only a poll can tell
    const std::size_t readsBefore = requestsTo("/v5/position/list");
    server.enqueue("/v5/position/list", FakeHttpReply::raw(503, "busy"));
    server.holdNext("/v5/position/list", 1ms);
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    advance(4s);
    releaseHeld();  // the 503, 4 s late; the repeat is answered at once

    ASSERT_TRUE(waitFor([&] { return readsAtTheCut.has_value(); }));
    EXPECT_EQ(*readsAtTheCut, readsBefore + 2);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// With every read slow, two that show the leg the same confirm its cut: the
// confirming read is as slow as the first.
TEST_F(RuntimeLivenessTest, TwoSlowReadsThatAgreeConfirmTheCut)
{
    ASSERT_NO_FATAL_FAILURE(startWithASlowAnswerOverTheLimit());

    advance(4s);  // the second read is slow too, and shows the same leg
    releaseHeld();

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// ---- Quit journals what is in flight -------------------------------------------------------

struct QuitCase {
    const char* name;
    bool answered;  // the cut's answer comes within the grace
    EnforcementKind journalled;
};

class QuitWithACutInFlightTest : public RuntimeLivenessTest,
                                 public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitWithACutInFlightTest, JournalsTheCutBeforeQuitEnds)
{
    requestTimeout = 30s;
    ASSERT_NO_FATAL_FAILURE(startWithACutInFlight());
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);  // carried out; the answer is held

    bool quitDone = false;
    runAside(runtime->quit(), &quitDone);
    settleRequests();
    EXPECT_FALSE(quitDone);  // the quit waits for the cut
    if (GetParam().answered) {
        advance(1s);
        releaseHeld();
    } else {
        advance(2500ms);
    }
    ASSERT_TRUE(waitFor([&] { return quitDone; }));

    // What quit waited for is in the journal already.
    const auto events = journalled();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, GetParam().journalled);
    EXPECT_EQ(events[0].symbol, "BTCUSDT");

    // An answer that comes after the quit adds nothing.
    releaseHeld();
    settleRequests();
    EXPECT_EQ(journalled().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QuitWithACutInFlightTest,
    ::testing::Values(QuitCase{"withinTheGrace", true, EnforcementKind::positionReduced},
                      QuitCase{"never", false, EnforcementKind::outcomeUnknown}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace stelmar
