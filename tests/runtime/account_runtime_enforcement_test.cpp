/*
 * Tests the account runtime's enforcement loop against the fixture's fake exchange client, fake
 * limits engine and virtual clock. Each test builds a runtime with make or makeAndStart, then
 * drives it by pushing positions and orders, advancing time, or calling applyLimits. It then
 * checks how many evaluations ran, what snapshot the engine was given, which calls reached the
 * client and which events were journalled. The fixture's engine answers each evaluation with the
 * actions held in next and empties it. Two parameterised suites cover per-key cooldowns and how
 * each action outcome becomes exactly one event, and the last group covers races with stop and
 * restart.
 */
#include "runtime_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::legOf;
using test::orderOf;
using Op = test::FakeExchangeClient::Operation;

// Builds a reduction of qty on leg idx of symbol, with side "Buy" and message text "M" (done cases
// journal that text as is). Differing idx values are distinct legs, which the cooldown cases use
// to show that one leg's cooldown does not hold back another.
EnforcementAction reduceOf(const char* qty, std::int64_t idx = 0, std::string symbol = "BTCUSDT")
{
    return ReducePositionAction{std::move(symbol), "M", Decimal::fromString(qty), "Buy", idx};
}

// Builds an amendment of orderId to newQty on BTCUSDT. The cooldown cases show it shares its
// cooldown key with a cancel of the same order.
EnforcementAction amendOf(std::string orderId, const char* newQty = "1")
{
    return AmendOrderAction{"BTCUSDT", "M", std::move(orderId), Decimal::fromString(newQty)};
}

// Builds a cancel of orderId on BTCUSDT; its journal text is "M" as well.
EnforcementAction cancelOf(std::string orderId)
{
    return CancelOrderAction{"BTCUSDT", "M", std::move(orderId)};
}

// Evaluations happen only when a test asks for them (the poll runs once at
// start), and the engine answers what the test set last, once.
class AccountRuntimeEnforcementTest : public test::RuntimeFixture {
protected:
    // The engine's answer to the next evaluation. std::exchange in the engine callback empties it,
    // so a later evaluation that the test did not prepare gets no actions.
    std::vector<EnforcementAction> next;

    void SetUp() override
    {
        RuntimeFixture::SetUp();
        // An hour-long poll keeps timer polls, and the evaluations they trigger, out of every
        // test's time span. Tests that need polling set a shorter interval after SetUp and before
        // makeAndStart.
        config.pollInterval = std::chrono::hours(1);
        engine->decide = [this](const AccountSnapshot&) { return std::exchange(next, {}); };
    }

    // Runs one evaluation now with the given answer.
    void evaluate(std::vector<EnforcementAction> actions)
    {
        next = std::move(actions);
        // Re-applying the limits the runtime already holds changes nothing but requests an
        // evaluation, so it serves as a trigger.
        runtime->applyLimits(view().limits());
        // Drains pending virtual-time work so the evaluation and every action it sends have
        // finished before the test checks.
        test::VirtualTime::settle();
    }

    int actionCalls()
    {
        // Counts every action that reached the client, of any kind, so a suppressed action shows
        // up as a missing increment.
        return static_cast<int>(client().reduceCalls.size() + client().amendCalls.size() +
                                client().cancelCalls.size());
    }
};

// The start's own poll is evaluation 1. Pushes then land at 100, 200, …, 600 ms, and the 350 ms
// quiet period after the last one ends at 950 ms, before the 1 s cap counted from the first push
// (1100 ms).
TEST_F(AccountRuntimeEnforcementTest, PushBurstIsEvaluatedOnce350msAfterTheLastPush)
{
    makeAndStart();
    ASSERT_EQ(evaluations(), 1);
    // Six pushes 100 ms apart: the last one's quiet period ends within a
    // second of the first.
    for (int i = 1; i <= 6; ++i) {
        time.advance(100ms);
        client().pushPositions({legOf("BTCUSDT", std::to_string(i).c_str())});
    }
    // At 949 ms the quiet period has 1 ms left, so no evaluation yet; at 950 ms it ends and
    // exactly one evaluation covers all six pushes.
    time.advance(349ms);
    EXPECT_EQ(evaluations(), 1);
    time.advance(1ms);
    EXPECT_EQ(evaluations(), 2);
    // A further second with no new pushes gives no extra evaluation, so the burst is evaluated
    // once.
    time.advance(1s);
    EXPECT_EQ(evaluations(), 2);
}

// Pushes 100 ms apart never leave a quiet period: they are evaluated one
// second after the first push not yet evaluated, and again a second later.
TEST_F(AccountRuntimeEnforcementTest, PushesThatNeverPauseAreEvaluatedASecondAfterTheFirst)
{
    makeAndStart();
    ASSERT_EQ(evaluations(), 1);
    // Each push carries the next size, so every push differs from the one before it.
    int size = 1;
    const auto pushFor = [&](Duration span) {
        for (Duration done{0}; done < span; done += 100ms) {
            client().pushPositions({legOf("BTCUSDT", std::to_string(size++).c_str())});
            time.advance(100ms);
        }
    };
    // Pushes at 0, 100, …, 800 ms and leaves the clock at 900 ms; the push at 900 ms keeps the
    // quiet period from ever ending.
    pushFor(900ms);
    client().pushPositions({legOf("BTCUSDT", std::to_string(size++).c_str())});
    // At 999 ms the 1 s cap from the push at 0 ms has not run out; at 1000 ms it forces evaluation
    // 2.
    time.advance(99ms);
    EXPECT_EQ(evaluations(), 1);
    time.advance(1ms);
    EXPECT_EQ(evaluations(), 2);
    // Pushes at 1000 to 1900 ms; the first of them is the first not yet evaluated, so its cap
    // falls at 2000 ms, where this call leaves the clock.
    pushFor(1s);
    EXPECT_EQ(evaluations(), 3);
}

TEST_F(AccountRuntimeEnforcementTest, RequestsDuringAnEvaluationFoldIntoOneMoreRun)
{
    makeAndStart();
    // With the engine gate closed, the next evaluation blocks inside the engine.
    engine->gate.close();
    // Starts evaluation 2, which stays held. The three requests and order pushes that follow
    // arrive while it runs and fold into one owed rerun rather than three.
    runtime->applyLimits(view().limits());
    for (int i = 0; i < 3; ++i) {
        runtime->applyLimits(view().limits());
        client().pushOrders({orderOf("o" + std::to_string(i), "1")});
    }
    time.advance(1s);
    EXPECT_EQ(evaluations(), 2);  // the first start's plus the held one
    engine->gate.open();
    time.advance(1s);
    EXPECT_EQ(evaluations(), 3);
    // Three finished evaluations: the start's, the held one, and a single rerun for everything
    // requested meanwhile.
    EXPECT_EQ(engine->finished, 3);
}

// Disabled limits give no evaluations, neither at start nor from 3 s polls over 10 s.
TEST_F(AccountRuntimeEnforcementTest, UnconfiguredLimitsAskNothingOfTheEngine)
{
    RiskLimits disabled = test::positionLimit();
    disabled.enabled = false;
    config.pollInterval = 3s;
    makeAndStart(disabled);
    time.advance(10s);
    EXPECT_EQ(evaluations(), 0);

    // A fresh runtime that has not been started takes new enabled limits into its view but still
    // evaluates nothing.
    make();
    runtime->applyLimits(test::positionLimit("5"));
    test::VirtualTime::settle();
    EXPECT_EQ(view().limits(), test::positionLimit("5"));
    EXPECT_EQ(evaluations(), 0);
}

TEST_F(AccountRuntimeEnforcementTest, SnapshotCarriesTheMergedDataAndTheClientsInstrumentRules)
{
    // The client starts with a 1-size leg, an open order and instrument rules for BTCUSDT.
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "1")};
        c.orders = {orderOf("o1", "2")};
        c.instruments.emplace("BTCUSDT", Instrument{"BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d});
    };
    makeAndStart();
    // The leg grows from 1 to 3; 350 ms of quiet afterwards triggers evaluation 2.
    client().pushPositions({legOf("BTCUSDT", "3")});
    time.advance(350ms);
    ASSERT_EQ(evaluations(), 2);
    const AccountSnapshot& snapshot = engine->snapshots.back();
    EXPECT_EQ(snapshot.limits, test::positionLimit());
    EXPECT_EQ(snapshot.positions, std::vector<Position>{legOf("BTCUSDT", "3")});
    EXPECT_EQ(snapshot.orders, std::vector<OpenOrder>{orderOf("o1", "2")});
    ASSERT_EQ(snapshot.increases.size(), 1u);
    // The increase is keyed by symbol and leg index, and its qty is the growth since the start's
    // list: 3 - 1 = 2.
    EXPECT_EQ(snapshot.increases.at("BTCUSDT#0").qty, "2"_d);
    // The snapshot's lookup forwards to the client's instruments, so it returns the qty step set
    // in prepare.
    EXPECT_EQ(test::runTask(snapshot.instrumentLookup("BTCUSDT"))->qtyStep, "0.001"_d);
}

// An order action waits behind a cut whose answer is slow; meanwhile the
// order leaves the account's list (an earlier cancel of ours ended, or the
// trader cancelled it). Nothing is sent for it, so the journal never claims
// a cancellation that was not this one.
TEST_F(AccountRuntimeEnforcementTest, OrderGoneWhileItsActionWaitedIsNotActedOn)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "20")};
        c.orders = {orderOf("o1", "2"), orderOf("o2", "3")};
        // Only reductions wait on the client gate; cancels go straight through.
        c.gatedOperations = std::set<Op>{Op::reducePosition};
    };
    makeAndStart();
    client().gate.close();
    // The cut comes first, so both cancels wait behind it while the closed gate holds its answer.
    next = {reduceOf("10"), cancelOf("o1"), cancelOf("o2")};
    runtime->applyLimits(view().limits());
    test::VirtualTime::settle();
    ASSERT_EQ(client().reduceCalls.size(), 1u);
    // The account's list now holds only o2, so o1 left while its cancel waited.
    client().pushOrders({orderOf("o2", "3")});
    // Once actionWait passes without an answer to the cut, the runtime moves on to the order
    // actions and checks them against the newest list.
    time.advance(config.actionWait);
    test::VirtualTime::settle();

    EXPECT_EQ(client().cancelCalls, (std::vector<test::FakeExchangeClient::CancelCall>{{"o2", "BTCUSDT"}}));
    // Lets the held reduction finish before the test ends.
    client().gate.open();
    test::VirtualTime::settle();
}

// One cooldown scenario: a first action with a given outcome, a wait of gap, then a second action,
// and whether that second action reaches the client.
struct CooldownCase {
    const char* name;
    EnforcementAction first;
    ActionOutcome firstOutcome;
    EnforcementAction second;
    Duration gap;
    bool secondSent;
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const CooldownCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountRuntimeCooldownTest : public AccountRuntimeEnforcementTest,
                                   public ::testing::WithParamInterface<CooldownCase> {};

TEST_P(AccountRuntimeCooldownTest, SecondAttemptWaitsForTheKeysCooldown)
{
    const CooldownCase& c = GetParam();
    prepare = [&c](test::FakeExchangeClient& client) {
        client.outcomes = {c.firstOutcome};
        client.orders = {orderOf("o1", "2")};
    };
    makeAndStart();
    // The first action always goes out; the cooldown only bears on the second.
    evaluate({c.first});
    ASSERT_EQ(actionCalls(), 1);
    time.advance(c.gap);
    // The account's lists as the exchange pushes them after the first action.
    client().pushPositions(client().livePositions());
    evaluate({c.second});
    EXPECT_EQ(actionCalls(), c.secondSent ? 2 : 1);
    // A second action held back by a cooldown is neither sent nor journalled, so the event count
    // follows the call count.
    EXPECT_EQ(view().events().size(), c.secondSent ? 2u : 1u);
}

// The cases show reductions cooling down for 5 s per leg, whether the first cut succeeded or
// failed. Amends and cancels cool down for 2 s per order id and share that key, while another leg
// or another order is not held back at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRuntimeCooldownTest,
    ::testing::Values(
        CooldownCase{"ReductionAfter4s", reduceOf("1"), ActionOutcome::done, reduceOf("1"), 4s, false},
        CooldownCase{"ReductionAfter5s", reduceOf("1"), ActionOutcome::done, reduceOf("2"), 5s, true},
        CooldownCase{"FailedReductionStartsIt", reduceOf("1"), ActionOutcome::failed, reduceOf("1"), 3s,
                     false},
        CooldownCase{"OtherLegIsFree", reduceOf("1", 1), ActionOutcome::done, reduceOf("1", 2), 0s, true},
        CooldownCase{"AmendThenCancelWithin2s", amendOf("o1"), ActionOutcome::done, cancelOf("o1"), 1s,
                     false},
        CooldownCase{"OrderAgainAfter2s", amendOf("o1"), ActionOutcome::done, cancelOf("o1"), 2s, true},
        CooldownCase{"OtherOrderIsFree", cancelOf("o1"), ActionOutcome::done, cancelOf("o2"), 0s, true}),
    [](const auto& info) { return std::string(info.param.name); });

// One action outcome and the single event it must produce.
struct OutcomeCase {
    const char* name;
    EnforcementAction action;
    std::optional<ActionOutcome> outcome;  // none: the call throws "boom"
    std::optional<std::string> reason;     // the client's last error afterwards
    // Whether o1 is in the client's order list when a failed order action is checked.
    bool orderStillListed;
    EnforcementKind kind;
    std::string message;
    bool success;
    // Whether the outcome forces an extra positions fetch (2 fetches counted instead of the
    // start's 1).
    bool repolled;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountRuntimeOutcomeTest : public AccountRuntimeEnforcementTest,
                                  public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(AccountRuntimeOutcomeTest, EachOutcomeIsOneEventWithItsText)
{
    const OutcomeCase& c = GetParam();
    makeAndStart();
    // A set outcome is what the action call returns; otherwise every action kind is made to throw
    // "boom", whichever one the case sends.
    if (c.outcome) {
        client().outcomes = {*c.outcome};
    } else {
        client().failWith(Op::reducePosition, "boom");
        client().failWith(Op::amendOrderQty, "boom");
        client().failWith(Op::cancelOrder, "boom");
    }
    // The reason the client reports after the action; empty or blank reasons are exercised below.
    client().actionError = c.reason;
    if (c.orderStillListed) {
        client().orders = {orderOf("o1", "2")};
    }
    evaluate({c.action});

    const auto events = journalled();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, c.kind);
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].success, c.success);
    EXPECT_EQ(events[0].symbol, "BTCUSDT");
    EXPECT_EQ(events[0].accountId, "acc_1");
    ASSERT_EQ(view().events().size(), 1u);
    EXPECT_EQ(view().events()[0], events[0]);
    // Only an error thrown by the call becomes the account's last error.
    EXPECT_EQ(view().lastError(), c.outcome ? std::nullopt : std::optional<std::string>(c.message));
    EXPECT_EQ(client().callCount(Op::fetchPositions), c.repolled ? 2 : 1);
}

// Journal text used when a failed order action finds its order no longer listed: the order had
// already filled, so the position limit takes over.
const std::string kGone = "M — ордер уже исполнился, дальше работает лимит позиции";

// The failure cases show that a missing or whitespace-only reason falls back to a fixed text,
// while a real reason is trimmed and appended. A failed order action whose order is gone counts as
// success and forces a repoll. An unknown outcome appends the reason and repolls. A thrown error
// is prefixed with the symbol.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRuntimeOutcomeTest,
    ::testing::Values(
        OutcomeCase{"ReductionDone", reduceOf("1"), ActionOutcome::done, std::nullopt, false,
                    EnforcementKind::positionReduced, "M", true, false},
        OutcomeCase{"AmendDone", amendOf("o1"), ActionOutcome::done, std::nullopt, true,
                    EnforcementKind::orderShrunk, "M", true, false},
        OutcomeCase{"CancelDone", cancelOf("o1"), ActionOutcome::done, std::nullopt, true,
                    EnforcementKind::orderCancelled, "M", true, false},
        OutcomeCase{"FailedWithoutReason", reduceOf("1"), ActionOutcome::failed, std::nullopt, false,
                    EnforcementKind::error, "M — не удалось: отказ биржи", false, false},
        OutcomeCase{"FailedWithBlankReason", reduceOf("1"), ActionOutcome::failed, " \n", false,
                    EnforcementKind::error, "M — не удалось: отказ биржи", false, false},
        OutcomeCase{"FailedOrderStillListed", amendOf("o1"), ActionOutcome::failed,
                    " Bybit error 110001: order not exists \n", true, EnforcementKind::error,
                    "M — не удалось: Bybit error 110001: order not exists", false, false},
        OutcomeCase{"FailedOrderGone", cancelOf("o1"), ActionOutcome::failed, "x", false,
                    EnforcementKind::entryFilledFirst, kGone, true, true},
        OutcomeCase{"AmendFailedOrderGone", amendOf("o1"), ActionOutcome::failed, "x", false,
                    EnforcementKind::entryFilledFirst, kGone, true, true},
        OutcomeCase{"Unknown", reduceOf("1"), ActionOutcome::unknown, "таймаут 10s", false,
                    EnforcementKind::outcomeUnknown,
                    "M — связь потеряна, результат неизвестен, проверяю: таймаут 10s", true, true},
        OutcomeCase{"Throws", cancelOf("o1"), std::nullopt, std::nullopt, true, EnforcementKind::error,
                    "BTCUSDT: boom", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs twice: once with the open-orders fetch throwing, once with it answering a last-known list
// instead of a fresh one.
TEST_F(AccountRuntimeEnforcementTest, VanishedOrderCheckThatCannotFetchKeepsTheFailure)
{
    makeAndStart();
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        client().outcomes = {ActionOutcome::failed};
        if (throws) {
            client().failWith(Op::fetchOpenOrders, "down");
        } else {
            // The fallback answer is an empty last-known list; the runtime must not take it as
            // proof that o1 is gone.
            client().fallbackFetches = {Op::fetchOpenOrders};  // an empty last-known list
        }
        // The 2 s advance ends the cooldown that the previous round's cancel of o1 started.
        time.advance(2s);
        evaluate({cancelOf("o1")});
        // Without a fresh list that lacks the order, the failure stays a plain error.
        EXPECT_EQ(view().events()[0].kind, EnforcementKind::error);
        client().clearFailure(Op::fetchOpenOrders);
    }
}

TEST_F(AccountRuntimeEnforcementTest, ActionsRunInOrderAndAThrowingOneDoesNotStopTheRest)
{
    makeAndStart();
    client().failWith(Op::amendOrderQty, "boom");
    // The amend throws, but the cancel after it is still sent.
    evaluate({reduceOf("1"), amendOf("o1"), cancelOf("o2")});
    EXPECT_EQ((std::vector<Op>(client().calls.end() - 3, client().calls.end())),
              (std::vector<Op>{Op::reducePosition, Op::amendOrderQty, Op::cancelOrder}));
    // The three events come back newest first: the cancel, the thrown amend as an error with the
    // symbol prefix, then the reduction.
    ASSERT_EQ(view().events().size(), 3u);  // newest first
    EXPECT_EQ(view().events()[0].kind, EnforcementKind::orderCancelled);
    EXPECT_EQ(view().events()[1].message, "BTCUSDT: boom");
    EXPECT_EQ(view().events()[2].kind, EnforcementKind::positionReduced);
}

// Each action has an unknown outcome, which asks for a repoll; distinct order ids keep the order
// cooldown out of the way.
TEST_F(AccountRuntimeEnforcementTest, ForcedRepollsAreAtLeastThreeSecondsApartAndDroppedNotDeferred)
{
    makeAndStart();
    client().defaultOutcome = ActionOutcome::unknown;
    const auto polls = [this] { return client().callCount(Op::fetchPositions); };
    // At t = 0 the unknown outcome forces a positions fetch, the second after the start's.
    evaluate({cancelOf("o1")});
    EXPECT_EQ(polls(), 2);
    time.advance(1s);
    // At 1 s the repoll request comes under 3 s after the last one and is dropped.
    evaluate({cancelOf("o2")});
    EXPECT_EQ(polls(), 2);  // dropped
    time.advance(1500ms);
    // At 2.5 s nothing is requested, and the dropped request was not queued to run later.
    evaluate({});
    EXPECT_EQ(polls(), 2);  // not deferred
    time.advance(500ms);
    // At 3 s a new unknown outcome repolls again.
    evaluate({cancelOf("o3")});
    EXPECT_EQ(polls(), 3);  // exactly 3 s after the last one
}

TEST_F(AccountRuntimeEnforcementTest, EngineFailureIsRecordedAndTheOwedRerunStillComes)
{
    makeAndStart();
    engine->gate.close();
    // Every evaluation from here on fails inside the engine.
    engine->failure = "bad snapshot";
    // The first request runs and blocks at the gate; the second, made while it runs, is owed a
    // rerun.
    runtime->applyLimits(view().limits());
    runtime->applyLimits(view().limits());
    engine->gate.open();
    test::VirtualTime::settle();
    // The start's evaluation plus both failing runs all finished, so a failure does not cancel the
    // owed rerun.
    EXPECT_EQ(engine->finished, 3);
    // Each failed run is journalled, and the newest one's message carries the engine prefix and
    // also becomes the last error.
    ASSERT_EQ(view().events().size(), 2u);
    EXPECT_EQ(view().events()[0].message, "Движок лимитов: bad snapshot");
    EXPECT_EQ(view().lastError(), "Движок лимитов: bad snapshot");
}

TEST_F(AccountRuntimeEnforcementTest, PollFailureIsRecordedAndTheTimerGoesOn)
{
    config.pollInterval = 3s;
    makeAndStart();
    // Only the open-orders fetch fails, so the poll at 3 s fails while its positions fetch still
    // counts.
    client().failWith(Op::fetchOpenOrders, "socket closed");
    time.advance(3s);
    ASSERT_EQ(view().events().size(), 1u);
    EXPECT_EQ(view().events()[0].message, "Опрос биржи: socket closed");
    EXPECT_EQ(view().lastError(), "Опрос биржи: socket closed");
    client().clearFailure(Op::fetchOpenOrders);
    time.advance(3s);
    // Fetches at start, 3 s and 6 s: the failed poll did not stop the timer, and the successful
    // poll at 6 s adds no event.
    EXPECT_EQ(client().callCount(Op::fetchPositions), 3);
    EXPECT_EQ(view().events().size(), 1u);
}

TEST_F(AccountRuntimeEnforcementTest, DoneReductionIsTakenOffTheLegsEntryGrowth)
{
    prepare = [](test::FakeExchangeClient& c) { c.positions = {legOf("BTCUSDT", "1")}; };
    makeAndStart();
    // The leg grows from 1 to 3, an increase of 2.
    client().pushPositions({legOf("BTCUSDT", "3")});
    evaluate({reduceOf("0.5")});
    // An empty evaluation shows the increase as it stands after the 0.5 cut: 2 - 0.5 = 1.5.
    evaluate({});
    EXPECT_EQ(engine->snapshots.back().increases.at("BTCUSDT#0").qty, "1.5"_d);
}

// The trader flips a one-way leg while our cut of its long side is in
// flight. Whether the cut is confirmed at once or its outcome is settled by
// a later list, it took nothing from the short leg: all of it is an entry.
TEST_F(AccountRuntimeEnforcementTest, CutOfTheOldSideLeavesAFlippedLegsWholeSizeAnEntry)
{
    for (const ActionOutcome outcome : {ActionOutcome::done, ActionOutcome::unknown}) {
        SCOPED_TRACE(outcome == ActionOutcome::done ? "done" : "unknown");
        // Each round starts from a fresh set of fake clients and a runtime built by makeAndStart.
        clients.clear();
        prepare = [outcome](test::FakeExchangeClient& c) {
            c.positions = {legOf("BTCUSDT", "1")};
            c.defaultOutcome = outcome;
            c.gatedOperations = std::set<Op>{Op::reducePosition};
        };
        makeAndStart();
        client().pushPositions({legOf("BTCUSDT", "3")});
        client().gate.close();
        // Cuts 2 from the long leg of 3 while the closed gate holds the answer.
        evaluate({reduceOf("2")});
        ASSERT_EQ(client().reduceCalls.size(), 1u);
        // The same leg index flips to a 1.5 short before the cut's outcome is known.
        const Position flipped = legOf("BTCUSDT", "1.5", 0, PositionSide::short_);
        client().positions = {flipped};
        client().pushPositions({flipped});
        client().gate.open();
        // An unknown outcome is settled by the read that follows it.
        test::VirtualTime::settle();
        evaluate({});
        ASSERT_TRUE(engine->snapshots.back().increases.contains("BTCUSDT#0"));
        // The cut is not subtracted from the short side, so the full 1.5 counts as entry growth on
        // key BTCUSDT#0.
        EXPECT_EQ(engine->snapshots.back().increases.at("BTCUSDT#0").qty, "1.5"_d);
        // Drops the runtime so the next round builds its own.
        runtime.reset();
        test::VirtualTime::settle();
    }
}

TEST_F(AccountRuntimeEnforcementTest, EventListKeepsTheNewest200AndRestoredHistoryGoesBehind)
{
    make();
    std::vector<EnforcementEvent> restored;
    for (int i = 0; i < 150; ++i) {
        // 150 restored events, old 0 to old 149, all at the current time.
        restored.push_back({time.now, "acc_1", "", EnforcementKind::error, "old " + std::to_string(i), false});
    }
    for (int i = 0; i < 100; ++i) {
        runtime->recordError("new " + std::to_string(i));
    }
    // Restored events are placed behind the 100 newer ones, so only old 0 to old 99 fit under the
    // 200 cap.
    runtime->restoreEvents(restored);
    ASSERT_EQ(view().events().size(), 200u);
    EXPECT_EQ(view().events()[0].message, "new 99");
    EXPECT_EQ(view().events()[99].message, "new 0");
    EXPECT_EQ(view().events()[100].message, "old 0");
    EXPECT_EQ(view().events()[199].message, "old 99");
    // A new event pushes the oldest kept one, old 99, off the end.
    runtime->recordError("newest");
    EXPECT_EQ(view().events().size(), 200u);
    EXPECT_EQ(view().events()[0].message, "newest");
    EXPECT_EQ(view().events()[199].message, "old 98");
    // 100 recorded errors plus the newest one reach the log.
    EXPECT_EQ(log->lines.size(), 101u);  // restored events are not journalled again
}

// ---- Races with a stop --------------------------------------------------------

TEST_F(AccountRuntimeEnforcementTest, StartOrRestartDuringTheKeyReadStartsExactlyOnce)
{
    // A second start waits for nothing; a restart's stop supersedes the
    // first start, which must neither attach a client nor block the restart.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        clients.clear();
        secure->calls.clear();
        make();
        // The closed secure gate holds the first start inside its key read.
        secure->gate.close();
        launch(runtime->start());
        launch(restart ? runtime->restart() : runtime->start());
        secure->gate.open();
        test::VirtualTime::settle();
        // Key and secret of the start that runs; the superseded one quits after its key.
        EXPECT_EQ(secure->calls.size(), restart ? 3u : 2u);
        ASSERT_EQ(clients.size(), 1u);
        EXPECT_EQ(view().connection(), ConnectionState::connected);
        EXPECT_EQ(client().callCount(Op::fetchPositions), 1);
        // One client, one poll and one poll timer, whichever way the two calls raced.
        EXPECT_EQ(time.activeTimers(), 1);
    }
}

TEST_F(AccountRuntimeEnforcementTest, StopDuringConnectWinsAndTheLateClientIsReleased)
{
    config.pollInterval = 3s;
    // The client's connect hangs on its closed gate.
    prepare = [](test::FakeExchangeClient& c) { c.gate.close(); };
    make();
    launch(runtime->start());
    ASSERT_EQ(clients.size(), 1u);
    // Marks where the stop begins, so only views published after it are checked.
    const auto stopAt = published.size();
    // Removing the credentials stops the runtime while the connect is still pending.
    launch(runtime->updateMeta({.hasCredentials = false}));
    client().gate.open();
    time.advance(10s);

    EXPECT_EQ(client().callCount(Op::fetchPositions), 0);
    EXPECT_EQ(time.activeTimers(), 0);
    // The client that connects after the stop is released, not polled, and leaves no timer.
    EXPECT_TRUE(client().disposed);
    EXPECT_EQ(client().state(), ConnectionState::disconnected);
    EXPECT_EQ(view().connection(), ConnectionState::disconnected);
    for (auto it = published.begin() + static_cast<std::ptrdiff_t>(stopAt); it != published.end(); ++it) {
        EXPECT_NE(it->connection(), ConnectionState::connected);
    }
    // The next client connects at once; turning credentials back on with a restart gives a second,
    // connected client.
    prepare = [](test::FakeExchangeClient&) {};
    launch(runtime->updateMeta({.hasCredentials = true, .restart = true}));
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(view().connection(), ConnectionState::connected);
}

TEST_F(AccountRuntimeEnforcementTest, LatePollOfTheOldClientIsDiscardedAfterARestart)
{
    // The old client starts with ETHUSDT 1 and, by its next poll, would report 4.
    prepare = [](test::FakeExchangeClient& c) { c.positions = {legOf("ETHUSDT", "1")}; };
    config.pollInterval = 3s;
    makeAndStart();
    clients[0]->positions = {legOf("ETHUSDT", "4")};
    clients[0]->gate.close();
    // The poll at 3 s blocks on the old client's closed gate.
    time.advance(3s);  // this poll waits on the old client
    const auto stopAt = published.size();

    prepare = [](test::FakeExchangeClient& c) { c.positions = {legOf("BTCUSDT", "2")}; };
    // The restart cannot finish until the old client disconnects, so opening the gate lets both
    // the late poll and the restart complete.
    launch(runtime->restart());  // waits for the old client's disconnect
    clients[0]->gate.open();
    time.advance(100ms);
    ASSERT_EQ(clients.size(), 2u);

    // No view published after the restart shows the old client's ETHUSDT data.
    for (auto it = published.begin() + static_cast<std::ptrdiff_t>(stopAt); it != published.end(); ++it) {
        for (const Position& p : it->positions()) {
            EXPECT_EQ(p.symbol, "BTCUSDT");
        }
    }
    EXPECT_EQ(view().positions(), std::vector<Position>{legOf("BTCUSDT", "2")});
    // The old client's growth from 1 to 4 is never credited as an entry, nor is the switch to the
    // new client's list.
    for (const AccountSnapshot& snapshot : engine->snapshots) {
        EXPECT_TRUE(snapshot.increases.empty());
    }
    time.advance(3s);
    EXPECT_TRUE(engine->snapshots.back().increases.empty());
}

TEST_F(AccountRuntimeEnforcementTest, StopDuringAnEvaluationSendsAndJournalsNothing)
{
    makeAndStart();
    engine->gate.close();
    next = {reduceOf("1"), cancelOf("o1")};
    // The evaluation holds in the engine while the stop is launched, so its actions come back
    // after the stop.
    runtime->applyLimits(view().limits());
    launch(runtime->updateMeta({.hasCredentials = false}));
    engine->gate.open();
    time.advance(1s);
    EXPECT_EQ(actionCalls(), 0);
    EXPECT_TRUE(log->lines.empty());
    EXPECT_TRUE(view().events().empty());
}

TEST_F(AccountRuntimeEnforcementTest, OutcomeArrivingAfterAStopIsJournalledAndTheRestIsNotSent)
{
    makeAndStart();
    // The closed gate holds the reduction's answer after it has been sent.
    client().gate.close();
    next = {reduceOf("1"), cancelOf("o1")};
    runtime->applyLimits(view().limits());
    ASSERT_EQ(client().reduceCalls.size(), 1u);
    const auto held = clients.back();
    launch(runtime->updateMeta({.hasCredentials = false}));
    // The cut may have been made: its client stays until the outcome is in.
    EXPECT_EQ(held->disconnectCalls, 0);
    held->gate.open();
    time.advance(1s);
    // Once the outcome arrives it is journalled, the cancel queued behind it is never sent, and
    // only then is the client disconnected once and disposed.
    EXPECT_TRUE(held->cancelCalls.empty());
    ASSERT_EQ(journalled().size(), 1u);
    EXPECT_EQ(journalled()[0].kind, EnforcementKind::positionReduced);
    EXPECT_EQ(held->disconnectCalls, 1);
    EXPECT_TRUE(held->disposed);
}

TEST_F(AccountRuntimeEnforcementTest, FailedFirstPollDoesNotPrimeTheEntryTracker)
{
    config.pollInterval = 3s;
    // The first positions fetch answers the client's empty last-known list instead of failing
    // outright.
    prepare = [](test::FakeExchangeClient& c) { c.fallbackFetches = {Op::fetchPositions}; };
    makeAndStart();  // the client answers its empty last-known list
    client().positions = {legOf("BTCUSDT", "5")};
    client().fallbackFetches.clear();
    time.advance(3s);
    // Because the first list was not fresh, the size 5 seen at 3 s is treated as a position
    // already open, not as growth.
    EXPECT_TRUE(engine->snapshots.back().increases.empty());  // long open, not a fresh entry
    client().positions = {legOf("BTCUSDT", "6")};
    time.advance(3s);
    ASSERT_EQ(engine->snapshots.back().increases.size(), 1u);
    // The poll at 6 s compares against 5, giving an increase of 1.
    EXPECT_EQ(engine->snapshots.back().increases.at("BTCUSDT#0").qty, "1"_d);
}

TEST_F(AccountRuntimeEnforcementTest, CooldownsAreForgottenOnceTheyHavePassed)
{
    // A new order cancelled every 10 s for an hour: each cooldown ends long
    // before the next attempt, so the bookkeeping never holds more than one.
    int next = 0;
    engine->decide = [&next](const AccountSnapshot&) {
        ++next;
        return std::vector<EnforcementAction>{cancelOf("o" + std::to_string(next)),
                                               reduceOf("1", 0, "SYM" + std::to_string(next))};
    };
    config.pollInterval = 3s;
    // With 3 s polls, each 10 s step brings about three evaluations, each sending one cancel and
    // one reduction.
    makeAndStart();
    for (int i = 0; i < 360; ++i) {
        time.advance(10s);
        // At most the newest cancel (2 s) and the last two reductions (5 s).
        ASSERT_LE(runtime->coolingDown(), 3u);
    }
    // An hour of steps gives far more than 300 of each, which shows sending never stalled while
    // old cooldowns were dropped.
    EXPECT_GT(client().cancelCalls.size(), 300u);
    EXPECT_GT(client().reduceCalls.size(), 300u);
}

} // namespace
} // namespace stelmar
