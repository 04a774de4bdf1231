#include "runtime_e2e_fixture.h"

#include "support/memory_cut_ledger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What became of a cut whose answer did not come back is what the exchange
// did with it: the order under its link id, never a guess from a list that
// merely changed. One link id per leg until its cut is settled; a cut
// written down before it leaves; a restart, a kill or a quit neither loses
// nor repeats it; one slow request holds no other leg. Real client, loopback
// exchange and stream, real engine and journal; the runtime in virtual time.

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpReply;
using test::legAt;
using test::limitsOf;

constexpr const char* kCreate = "/v5/order/create";

class CutOutcomeTest : public test::HeldAnswersEndToEnd {
protected:
    void TearDown() override
    {
        releaseHeld();
        killed.clear();
        HeldAnswersEndToEnd::TearDown();
    }

    bool showsLeg(const char* size, const char* symbol = "BTCUSDT") const
    {
        for (const Position& position : runtime->view().positions()) {
            if (position.symbol == symbol) {
                return position.size == Decimal::fromString(size);
            }
        }
        return false;
    }

    // The leg changes at the exchange and the stream says so; the runtime
    // evaluates after the quiet period.
    void trade(const test::FakeLeg& leg)
    {
        moveLeg(leg);
        ASSERT_TRUE(waitFor([&] { return showsLeg(leg.size.toString().c_str(), leg.symbol.c_str()); }));
        advance(config.tickDebounce);
        settleRequests();
    }

    int journalledOf(EnforcementKind kind, const std::string& symbol = "BTCUSDT") const
    {
        int count = 0;
        for (const EnforcementEvent& event : journalled()) {
            count += event.kind == kind && event.symbol == symbol ? 1 : 0;
        }
        return count;
    }

    bool journalSays(const std::string& text) const
    {
        for (const EnforcementEvent& event : journalled()) {
            if (event.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // From a leg of 5, the trader trades it to `size`; the cut that follows
    // is lost on its way, every copy stuck, and journalled as unknown.
    void cutLostOnItsWay(RiskLimits limits, const char* size)
    {
        server.setLeg(legAt("5"));
        startWith(std::move(limits));
        server.delayInTransit(kCreate);
        trade(legAt(size));
        ASSERT_TRUE(waitFor([&] { return journalledOf(EnforcementKind::outcomeUnknown) == 1; }));
    }

    // The look-ups of cut orders fail until the next cut request has left;
    // answers how many had left so far.
    std::size_t failLookUpsUntilTheNextCut()
    {
        const std::size_t sentSoFar = server.requestsTo(kCreate).size();
        server.failWhen(
            "/v5/order/realtime",
            [this, sentSoFar](const test::FakeHttpRequest& request) {
                const bool byLinkId = request.query.find("orderLinkId=") != std::string::npos;
                return byLinkId && server.requestsTo(kCreate).size() == sentSoFar;
            },
            FakeHttpReply::raw(503, "Service Unavailable"));
        return sentSoFar;
    }

    std::set<std::string> linkIdsSent() const
    {
        std::set<std::string> ids;
        for (const nlohmann::json& body : createdBodies()) {
            ids.insert(body.value("orderLinkId", ""));
        }
        return ids;
    }

    // The program ends without its quit (kill -9, a crash, power loss):
    // nothing it does from here reaches the journal the next run reads.
    void kill()
    {
        killed.push_back(std::move(runtime));
        log = std::make_shared<test::RecordingLog>();
    }

    void startAgain(RiskLimits limits)
    {
        engine = std::make_shared<test::RecordingEngine>();
        startWith(std::move(limits));
    }

    static void runAside(QCoro::Task<void> task, bool* done)
    {
        [](QCoro::Task<void> running, bool* flag) -> QCoro::Task<void> {
            co_await std::move(running);
            *flag = true;
        }(std::move(task), done);
    }

    std::vector<std::unique_ptr<AccountRuntime>> killed;
};

// A cut whose every copy is lost on its way is unknown, not failed. The
// trader adds to the leg; the next cut of it goes out under the same link
// id, so when the first copy arrives late, inside its receive window, the
// exchange refuses it: the leg is cut once, and the journal says what became
// of the first cut.
TEST_F(CutOutcomeTest, LostCutCarriedOutLateIsCutOnceAndJournalledForWhatItBecame)
{
    ASSERT_NO_FATAL_FAILURE(cutLostOnItsWay(limitsOf("1000"_d, std::nullopt), "15"));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "15"_d);

    trade(legAt("16"));  // the trader buys 1 more
    server.clearFailures(kCreate);
    advanceInSteps(config.reduceCooldown);
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    // The first copy arrives now, well inside its receive window.
    server.carryOutLate();
    advanceInSteps(3s);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(linkIdsSent().size(), 1u);
    EXPECT_EQ(journalledOf(EnforcementKind::error), 0);
    EXPECT_TRUE(journalSays("результат выяснен: биржа исполнила сокращение"));
}

// The lost copy arrives late while the stream is silent, and the trader
// adds before any list shows it. The next cut of the leg goes out under the
// same link id for another quantity and meets the order the late copy made:
// that is the cut made, settled and journalled as such, and what is still
// over the limit is cut under a new link id.
TEST_F(CutOutcomeTest, ALateCopyOfAnotherQuantityIsTheCutMadeAndTheRestIsCutAnew)
{
    // Cut 5, lost on its way.
    ASSERT_NO_FATAL_FAILURE(cutLostOnItsWay(limitsOf("1000"_d, std::nullopt), "15"));

    stream.setSilent(true);
    server.clearFailures(kCreate);
    ASSERT_EQ(server.carryOutLate(), 1);  // 15 -> 10 at the exchange
    stream.setSilent(false);
    failLookUpsUntilTheNextCut();
    trade(legAt("14"));  // the trader buys 4 more

    // Cut once the first cut's cooldown is over, not a cooldown later.
    advanceInSteps(config.reduceCooldown + 2s);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(linkIdsSent().size(), 2u);
    EXPECT_TRUE(journalSays("результат выяснен: биржа исполнила сокращение"));
    EXPECT_EQ(journalledOf(EnforcementKind::positionReduced), 2);
}

// The trader takes off part of a leg while its cut is lost on the way; the
// cut goes again under its link id for what is still over. That decrease
// of the trader's is no sign of the cut: the cut stays unknown, and when the
// lost copies arrive late the exchange carries out one cut of the leg.
TEST_F(CutOutcomeTest, TheTradersDecreaseBeforeACutGoesAgainIsNotThatCutMade)
{
    // Cut 5, lost on its way.
    ASSERT_NO_FATAL_FAILURE(cutLostOnItsWay(limitsOf("1000"_d, std::nullopt), "15"));
    trade(legAt("12"));  // the trader sells 3
    advanceInSteps(config.reduceCooldown + 1s);  // cut 2 again under the same id, lost too
    advanceInSteps(4s);                          // a poll shows the leg at 12

    server.clearFailures(kCreate);
    advanceInSteps(config.reduceCooldown + 1s);
    server.carryOutLate();
    advanceInSteps(3s);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(linkIdsSent().size(), 1u);
}

// While a cut is lost on its way the trader sells more than the cut: the
// lists show the leg smaller by the cut, which takes its growth off, but
// the decrease is the trader's. The trader buys again and the next cut of
// the leg goes out under the same link id, so when the lost copy arrives
// late the exchange carries out one cut, not two.
TEST_F(CutOutcomeTest, ATradersDecreaseLargerThanAnUnknownCutKeepsItsLinkId)
{
    // Cut 5, lost on its way.
    ASSERT_NO_FATAL_FAILURE(cutLostOnItsWay(limitsOf("1000"_d, std::nullopt), "15"));
    trade(legAt("9"));   // the trader sells 6
    advanceInSteps(4s);  // a poll shows it
    trade(legAt("14"));  // and buys 5
    server.clearFailures(kCreate);
    advanceInSteps(config.reduceCooldown + 2s);
    server.carryOutLate();
    advanceInSteps(3s);

    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(linkIdsSent().size(), 1u);
}

// The lost cut arrives late and the stream shows the leg cut by it before
// the cut goes again under its link id: the exchange refuses that copy as a
// duplicate, and its order tells of the earlier cut. The lists hold that cut
// already: neither the live list nor the entry counts it twice, and the leg
// is cut no lower than the entry allows.
TEST_F(CutOutcomeTest, ALateCopyTheListsShowedBeforeTheCutWentAgainIsNotCountedTwice)
{
    // An entry of 10 against 4 allowed: cut 6, lost on its way.
    ASSERT_NO_FATAL_FAILURE(cutLostOnItsWay(limitsOf(std::nullopt, "400"_d), "15"));
    trade(legAt("20"));  // the trader buys 5 more
    const std::size_t sentSoFar = failLookUpsUntilTheNextCut();
    server.clearFailures(kCreate);
    ASSERT_EQ(server.carryOutLate(), 1);  // 20 -> 14 at the exchange, and the stream says so
    ASSERT_TRUE(waitFor([&] { return showsLeg("14"); }));

    advanceInSteps(config.reduceCooldown + 2s);
    ASSERT_GT(server.requestsTo(kCreate).size(), sentSoFar);
    advanceInSteps(15s);
    // The leg holds 9 of the trader's 15: the 5 over what the limit allows
    // are cut, no more and no less.
    EXPECT_EQ(server.leg("BTCUSDT")->size, "9"_d);
    EXPECT_TRUE(journalSays("результат выяснен: биржа исполнила сокращение"));
}

// A cut of unknown outcome that never executed is not taken as made because
// the trader changed the leg: its growth stays held and the entry is cut.
TEST_F(CutOutcomeTest, UnknownCutIsNotTakenAsMadeWhenTheTraderAdds)
{
    // An entry of 1 600 USDT against 400.
    ASSERT_NO_FATAL_FAILURE(cutLostOnItsWay(limitsOf(std::nullopt, "400"_d), "21"));

    trade(legAt("22"));  // 1 BTC more
    server.clearFailures(kCreate);
    advanceInSteps(config.reduceCooldown + 1s);
    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    // The whole entry (17) less what the limit allows (4).
    EXPECT_EQ(server.leg("BTCUSDT")->size, "9"_d);

    server.carryOutLate();  // the lost copy, refused under the same link id
    advanceInSteps(25s);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "9"_d);
    EXPECT_EQ(server.createdOrders().size(), 1u);
}

// The evaluation goes on while a cut's read-back is slow, and the cut is
// settled as unknown ("Server Timeout", no order found yet) before the
// evaluation ends: the entry stays owed, and once its window has run out
// the cut goes again under its link id.
TEST_F(CutOutcomeTest, ACutFoundUnknownWhileItsEvaluationWentOnKeepsItsEntryOwed)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    // An order of the trader's above the entry limit: the evaluation
    // shrinks it after the cut.
    test::FakeOrder order;
    order.symbol = "BTCUSDT";
    order.qty = "10"_d;
    order.orderId = server.addOrder(order);
    stream.pushOrder(nlohmann::json::array({test::orderRow(order)}));
    ASSERT_TRUE(waitFor([&] { return runtime->view().openOrders().size() == 1; }));

    server.failAlways(kCreate, FakeHttpReply::retCode(10000, "Server Timeout"));
    server.holdNext("/v5/order/realtime", 1ms);  // the cut's read-back
    server.holdNext("/v5/order/amend", 1ms);
    trade(legAt("21"));  // an entry of 1 600 USDT against 400
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    advance(config.actionWait);  // the evaluation goes on without the cut
    ASSERT_TRUE(waitFor([&] { return held.size() == 2; }));
    held[0]();  // the order is not found: the cut's outcome is unknown
    ASSERT_TRUE(waitFor([&] { return journalledOf(EnforcementKind::outcomeUnknown) == 1; }));
    held[1]();  // the amendment is answered: the evaluation ends
    held.clear();
    settleRequests();
    ASSERT_EQ(server.leg("BTCUSDT")->size, "21"_d);

    server.clearFailures(kCreate);
    advanceInSteps(config.reduceCooldown + 1s);
    // The whole entry (16) less what the limit allows (4).
    EXPECT_EQ(server.leg("BTCUSDT")->size, "9"_d);
    EXPECT_EQ(linkIdsSent().size(), 1u);
}

// Right after a restart, a cut of the same leg and quantity as the cut
// before it is a new cut: it goes out under a new link id and is made.
TEST_F(CutOutcomeTest, CutRightAfterARestartIsANewCut)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    trade(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return server.leg("BTCUSDT")->size == "10"_d; }));

    bool restarted = false;
    runAside(runtime->restart(), &restarted);
    ASSERT_TRUE(waitFor([&] { return restarted && runtime->view().connection() == ConnectionState::connected; }));
    trade(legAt("15"));
    advanceInSteps(config.reduceCooldown + 1s);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 2; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(linkIdsSent().size(), 2u);
    EXPECT_EQ(journalledOf(EnforcementKind::positionReduced), 2);
}

// Killed with a cut on its way; started again: the cut written down is the
// leg's cut until the exchange tells, so the breach is cut once, and the
// journal of the new run has it.
TEST_F(CutOutcomeTest, KilledWithACutInFlightTheNextRunCutsOnceAndJournalsIt)
{
    cutLedger = std::make_shared<test::MemoryCutLedger>();
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    server.delayInTransit(kCreate);
    trade(legAt("15"));
    // Every copy is on its way (none can come back any more) when the
    // program dies.
    ASSERT_TRUE(waitFor([&] { return journalledOf(EnforcementKind::outcomeUnknown) == 1; }));
    ASSERT_FALSE(static_cast<test::MemoryCutLedger&>(*cutLedger).records.empty());
    kill();

    server.clearFailures(kCreate);
    startAgain(limitsOf("1000"_d, std::nullopt));
    advanceInSteps(config.reduceCooldown + 1s);
    server.carryOutLate();  // the killed run's copy arrives
    advanceInSteps(25s);

    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(journalledOf(EnforcementKind::positionReduced), 1);
    EXPECT_TRUE(static_cast<test::MemoryCutLedger&>(*cutLedger).records.empty());
}

// An earlier run may leave more than one cut of a leg written down (one a
// list showed made, whose journal line waited for its order, and the cut
// after it). Each is looked up after the next start and journalled for
// what the exchange did; the latest rules the leg's next cut.
TEST_F(CutOutcomeTest, EveryCutAnEarlierRunLeftOfALegIsJournalledForWhatItBecame)
{
    auto ledger = std::make_shared<test::MemoryCutLedger>();
    cutLedger = ledger;
    const Timestamp leftAt = time.clock()() - 60s;  // no copy can arrive any more
    for (const char* linkId : {"sx-earlier", "sx-later"}) {
        ledger->records.push_back(PendingCut{"acc_e2e", "BTCUSDT", 0, "Buy", "2"_d, linkId, leftAt, false});
        test::FakeOrder order;
        order.orderLinkId = linkId;
        order.symbol = "BTCUSDT";
        order.side = "Sell";
        order.orderType = "Market";
        order.qty = "2"_d;
        order.cumExecQty = "2"_d;
        order.orderStatus = "Filled";
        order.reduceOnly = true;
        server.addOrder(order);
    }
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    advanceInSteps(5s);

    EXPECT_EQ(journalledOf(EnforcementKind::positionReduced), 2);
    EXPECT_TRUE(ledger->records.empty());
}

// A cut the quit journalled as unknown is looked up after the next start,
// and the journal then says what the exchange did with it.
TEST_F(CutOutcomeTest, CutTheQuitLeftUnknownIsSettledAfterTheNextStart)
{
    cutLedger = std::make_shared<test::MemoryCutLedger>();
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    server.holdNext(kCreate, 1ms);  // carried out as it arrives, its answer held
    trade(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    bool quitted = false;
    runAside(runtime->quit(), &quitted);
    advanceInSteps(config.quitGrace + 500ms);
    ASSERT_TRUE(waitFor([&] { return quitted; }));
    ASSERT_EQ(journalledOf(EnforcementKind::outcomeUnknown), 1);
    killed.push_back(std::move(runtime));

    startAgain(limitsOf("1000"_d, std::nullopt));
    advanceInSteps(2s);
    ASSERT_TRUE(waitFor([&] { return journalledOf(EnforcementKind::positionReduced) == 1; }));
    EXPECT_TRUE(journalSays("результат выяснен: биржа исполнила сокращение"));
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_TRUE(static_cast<test::MemoryCutLedger&>(*cutLedger).records.empty());
}

// One cut left without an answer holds no other leg's cut: the evaluation
// waits for it about a second and goes on.
TEST_F(CutOutcomeTest, UnansweredCutHoldsNoOtherLegsCut)
{
    requestTimeout = 30s;
    server.setLeg(legAt("5"));
    server.setLeg(legAt("1", "Buy", "ETHUSDT"));
    startWith(limitsOf("1000"_d, std::nullopt));
    server.failWhen(
        kCreate, [](const test::FakeHttpRequest& request) { return request.body.find("BTCUSDT") != std::string::npos; },
        FakeHttpReply::hang());
    trade(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return server.requestsTo(kCreate).size() == 1; }));

    moveLeg(legAt("25", "Buy", "ETHUSDT"));
    ASSERT_TRUE(waitFor([&] { return showsLeg("25", "ETHUSDT"); }));
    advanceInSteps(1500ms);  // the quiet period, and a second for the cut in flight

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("ETHUSDT")->size, "10"_d);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "15"_d);
}

// The trader trades on while the leg's cut is on its way: the leg is not
// cut again before that cut is settled, and the entry made meanwhile must
// not run out of its window while it waits. Leg of 5, entry limit 400 USDT
// at 100 (4 BTC): the trader buys 10 and the cut of 6 travels for seconds.
struct WhileACutTravels {
    const char* name;
    // The cut is carried out and its answer comes late; else it is never
    // answered (unknown) and never carried out.
    bool made;
    // What the trader holds once the cut has left, and once it is settled.
    const char* side;
    const char* size;
    const char* after;
};

void PrintTo(const WhileACutTravels& c, std::ostream* out)
{
    *out << c.name;
}

class GrowthWhileACutTravels : public CutOutcomeTest, public ::testing::WithParamInterface<WhileACutTravels> {};

TEST_P(GrowthWhileACutTravels, IsCutOnceTheCutIsSettled)
{
    const WhileACutTravels& c = GetParam();
    requestTimeout = 6s;
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    if (c.made) {
        server.holdNext(kCreate, 6s);
    } else {
        server.failAlways(kCreate, FakeHttpReply::hang());
    }
    trade(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return server.requestsTo(kCreate).size() == 1; }));
    if (c.made) {
        ASSERT_TRUE(waitFor([&] { return server.leg("BTCUSDT")->size == "9"_d; }));
        ASSERT_TRUE(waitFor([&] { return showsLeg("9"); }));
    }

    trade(legAt(c.size, c.side));
    advanceInSteps(4s);  // the entry's window runs out while the cut travels
    if (c.made) {
        releaseHeld();
    } else {
        server.clearFailures(kCreate);
    }
    advanceInSteps(config.reduceCooldown + config.pollInterval + 3s);

    ASSERT_TRUE(waitFor([&] { return server.leg("BTCUSDT") && server.leg("BTCUSDT")->size == Decimal::fromString(c.after); }))
        << "the leg holds " << (server.leg("BTCUSDT") ? server.leg("BTCUSDT")->size.toString() : "nothing");
    // A made cut is followed by a new one; an unsettled one goes again
    // under its own link id.
    EXPECT_EQ(server.createdOrders().size(), c.made ? 2u : 1u);
    EXPECT_EQ(linkIdsSent().size(), c.made ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowthWhileACutTravels,
    ::testing::Values(
        // 10 more on the leg the cut left at 9: the 6 over the limit.
        WhileACutTravels{"AddedToWhileTheMadeCutsAnswerIsLate", true, "Buy", "19", "13"},
        // Flipped to a short of 12: the 8 over the limit, under the link id
        // of the cut no answer settled.
        WhileACutTravels{"FlippedWhileTheCutIsUnanswered", false, "Sell", "12", "4"}),
    [](const ::testing::TestParamInfo<WhileACutTravels>& info) { return std::string(info.param.name); });

// A refused entry cut waits out its cooldown; a reconnect meanwhile (same
// keys) keeps what it owes: the entry is cut once the cooldown allows.
TEST_F(CutOutcomeTest, ReconnectWhileARefusedEntryCutWaitsStillCutsTheEntry)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    server.enqueue(kCreate, FakeHttpReply::retCode(110017, "current position is zero, cannot fix reduce-only order qty"));
    trade(legAt("21"));  // an entry of 1 600 USDT against 400
    ASSERT_TRUE(waitFor([&] { return journalledOf(EnforcementKind::error) == 1; }));
    ASSERT_EQ(server.leg("BTCUSDT")->size, "21"_d);

    bool restarted = false;
    runAside(runtime->restart(), &restarted);
    ASSERT_TRUE(waitFor([&] { return restarted && runtime->view().connection() == ConnectionState::connected; }));
    advanceInSteps(config.reduceCooldown + config.pollInterval);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "9"_d);
}

// The same while the refused cut's answer is still on its way when the
// reconnect starts: the refusal that comes back to the old session gives
// the entry back, and it is cut once the cooldown allows.
TEST_F(CutOutcomeTest, ReconnectWhileAnEntryCutIsUnansweredStillCutsTheEntry)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "400"_d));
    server.enqueue(kCreate, FakeHttpReply::retCode(110017, "current position is zero, cannot fix reduce-only order qty"));
    server.holdNext(kCreate, 2s);
    trade(legAt("21"));  // an entry of 1 600 USDT against 400
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));

    bool restarted = false;
    runAside(runtime->restart(), &restarted);
    releaseHeld();  // the refusal reaches the session that sent it
    ASSERT_TRUE(waitFor([&] { return restarted && runtime->view().connection() == ConnectionState::connected; }));
    advanceInSteps(config.reduceCooldown + config.pollInterval);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    EXPECT_EQ(server.leg("BTCUSDT")->size, "9"_d);
}

} // namespace
} // namespace stelmar
