#include "runtime_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::legOf;
using Op = test::FakeExchangeClient::Operation;

class AccountRuntimeFreshDataTest : public test::RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        // The engine cuts BTCUSDT back to 10 whenever it sees it above.
        engine->decide = [](const AccountSnapshot& snapshot) {
            std::vector<EnforcementAction> actions;
            for (const Position& leg : snapshot.positions) {
                if (leg.symbol == "BTCUSDT" && leg.size > "10"_d) {
                    actions.push_back(
                        ReducePositionAction{"BTCUSDT", "cut", leg.size - "10"_d, "Buy", leg.positionIdx});
                }
            }
            return actions;
        };
    }
};

TEST_F(AccountRuntimeFreshDataTest, CutLegWaitsForAListReadAfterTheCutAndNotForAFailedOne)
{
    prepare = [](test::FakeExchangeClient& c) { c.positions = {legOf("BTCUSDT", "15")}; };
    makeAndStart();
    ASSERT_EQ(client().reduceCalls.size(), 1u);
    time.advance(350ms);  // the evaluation after the lists published at connect
    ASSERT_EQ(client().reduceCalls.size(), 1u);
    const int evaluated = evaluations();

    // Reads fail for 9 s, past the cooldown: the answers (the client's last
    // list, still 15) are neither shown as fresh nor evaluated.
    client().fallbackFetches = {Op::fetchPositions, Op::fetchOpenOrders};
    const auto syncedAt = view().lastSyncAt();
    time.advance(9s);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 4);
    EXPECT_EQ(client().reduceCalls.size(), 1u);
    EXPECT_EQ(evaluations(), evaluated);
    EXPECT_EQ(view().lastSyncAt(), syncedAt);

    // A list read after the cut that still shows the leg over its limit is
    // cut again.
    client().fallbackFetches.clear();
    time.advance(3s);
    EXPECT_EQ(client().reduceCalls.size(), 2u);
}

TEST_F(AccountRuntimeFreshDataTest, PollPeriodWhileAPollWaitsIsSkipped)
{
    makeAndStart();
    ASSERT_EQ(client().callCount(Op::fetchPositions), 1);
    client().gatedOperations = {Op::fetchPositions};
    client().gate.close();
    time.advance(3s);
    time.advance(3s);
    time.advance(3s);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 2);

    client().gate.open();
    test::VirtualTime::settle();
    time.advance(3s);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 3);
}

TEST_F(AccountRuntimeFreshDataTest, RestartDuringAnEvaluationEvaluatesAgainOnlyOnListsReadAfterIt)
{
    makeAndStart();
    const auto first = clients.back();
    engine->gate.close();
    runtime->applyLimits(view().limits());
    const int held = evaluations();

    launch(runtime->restart());
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(view().connection(), ConnectionState::connected);
    EXPECT_EQ(evaluations(), held);  // the new client's first poll waits for the old evaluation
    EXPECT_EQ(first->disconnectCalls, 0);

    engine->gate.open();
    test::VirtualTime::settle();
    EXPECT_EQ(first->disconnectCalls, 1);
}

// The leg an evaluation was cutting when the account restarted is cut again
// only on a list asked for once that cut was settled: the lists the new
// client read meanwhile may not show it yet.
TEST_F(AccountRuntimeFreshDataTest, LegCutByAnEvaluationThatOutlivedARestartWaitsForAListReadAfterIt)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "15")};
        c.gatedOperations = {Op::reducePosition};
        c.gate.close();
    };
    makeAndStart();
    const auto first = clients.back();
    ASSERT_EQ(first->reduceCalls.size(), 1u);
    const int held = evaluations();

    launch(runtime->restart());
    ASSERT_EQ(clients.size(), 2u);
    client().gate.open();
    first->gate.open();
    test::VirtualTime::settle();
    time.advance(config.tickDebounce);
    EXPECT_GT(evaluations(), held);  // the lists at hand are judged, that leg aside
    EXPECT_TRUE(client().reduceCalls.empty());

    time.advance(6s);  // polls read the list anew, past the cut's cooldown
    EXPECT_EQ(client().reduceCalls.size(), 1u);
}

// A cut leg is cut again only on a list that shows it anew: a list the
// client publishes again unchanged (its stream back after silence, its reads
// failing) still shows the size the cut was made from.
TEST_F(AccountRuntimeFreshDataTest, ListRepublishedUnchangedAfterACutDoesNotCutAgain)
{
    prepare = [](test::FakeExchangeClient& c) { c.positions = {legOf("BTCUSDT", "15")}; };
    makeAndStart();
    ASSERT_EQ(client().reduceCalls.size(), 1u);
    client().fallbackFetches = {Op::fetchPositions, Op::fetchOpenOrders};
    time.advance(6s);  // past the cooldown

    client().pushPositions({legOf("BTCUSDT", "15")});
    time.advance(1s);
    EXPECT_EQ(client().reduceCalls.size(), 1u);

    // The leg as the exchange shows it after the cut, then grown again.
    client().pushPositions({legOf("BTCUSDT", "10")});
    time.advance(1s);
    client().pushPositions({legOf("BTCUSDT", "12")});
    time.advance(1s);
    ASSERT_EQ(client().reduceCalls.size(), 2u);
    EXPECT_EQ(client().reduceCalls.back().qty, "2"_d);
}

TEST_F(AccountRuntimeFreshDataTest, CutWorkedOutForALegThatChangedSinceIsNotSent)
{
    engine->decide = [](const AccountSnapshot& snapshot) {
        std::vector<EnforcementAction> actions;
        for (const Position& leg : snapshot.positions) {
            if (leg.size > "10"_d) {
                actions.push_back(ReducePositionAction{leg.symbol, "cut", leg.size - "10"_d, "Buy", leg.positionIdx});
            }
        }
        return actions;
    };
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "15"), legOf("ETHUSDT", "15")};
        c.gatedOperations = {Op::reducePosition};
        c.gate.close();
    };
    makeAndStart();
    ASSERT_EQ(client().reduceCalls.size(), 1u);

    // While the first cut is on its way the trader closes part of the second leg.
    client().positions = {legOf("BTCUSDT", "15"), legOf("ETHUSDT", "12")};
    client().pushPositions(client().positions);
    client().gate.open();
    time.advance(1s);
    ASSERT_EQ(client().reduceCalls.size(), 2u);
    EXPECT_EQ(client().reduceCalls[1].symbol, "ETHUSDT");
    EXPECT_EQ(client().reduceCalls[1].qty, "2"_d);
}

// After a restart the new client may know only the legs its stream pushed
// while its reads fail: legs open all along are no entries once a read
// lists them.
TEST_F(AccountRuntimeFreshDataTest, LegsOpenBeforeARestartAreNoEntriesWhenReadsFailAtFirst)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("ETHUSDT", "5"), legOf("SOLUSDT", "2")};
    };
    makeAndStart();
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("ETHUSDT", "5"), legOf("SOLUSDT", "2")};
        c.fallbackFetches = {Op::fetchPositions};
    };
    launch(runtime->restart());
    client().pushPositions({legOf("ETHUSDT", "5.5")});
    time.advance(1s);
    client().positions = {legOf("ETHUSDT", "5.5"), legOf("SOLUSDT", "2")};
    client().fallbackFetches.clear();
    time.advance(3s);
    EXPECT_TRUE(engine->snapshots.back().increases.empty());

    client().pushPositions({legOf("ETHUSDT", "5.5"), legOf("SOLUSDT", "3")});
    time.advance(1s);
    ASSERT_EQ(engine->snapshots.back().increases.size(), 1u);
    EXPECT_EQ(engine->snapshots.back().increases.at("SOLUSDT#0").qty, "1"_d);
}

// After a restart the first read answers short, and a leg pushed while it
// travelled is all its published answer holds: the legs the next read
// lists were open all along and are no entries.
TEST_F(AccountRuntimeFreshDataTest, LegsOpenBeforeARestartAreNoEntriesWhenTheFirstReadAnswersShort)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("ETHUSDT", "5"), legOf("SOLUSDT", "2")};
    };
    makeAndStart();
    prepare = [](test::FakeExchangeClient& c) {
        c.gatedOperations = {Op::fetchPositions};
        c.gate.close();
    };
    launch(runtime->restart());
    test::VirtualTime::settle();
    ASSERT_EQ(client().callCount(Op::fetchPositions), 1);
    client().pushPositions({legOf("ETHUSDT", "5.5")});
    client().gate.open();
    test::VirtualTime::settle();
    client().positions = {legOf("ETHUSDT", "5.5"), legOf("SOLUSDT", "2")};
    time.advance(3s);
    EXPECT_TRUE(engine->snapshots.back().increases.empty());

    client().pushPositions({legOf("ETHUSDT", "5.5"), legOf("SOLUSDT", "3")});
    time.advance(1s);
    ASSERT_EQ(engine->snapshots.back().increases.size(), 1u);
    EXPECT_EQ(engine->snapshots.back().increases.at("SOLUSDT#0").qty, "1"_d);
}

struct FirstCutCase {
    ActionOutcome outcome;
    const char* secondCut;
};

// The engine trims every leg's growth to 1.
class AccountRuntimeEntryCooldownTest : public test::RuntimeFixture,
                                        public ::testing::WithParamInterface<FirstCutCase> {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        engine->decide = [](const AccountSnapshot& snapshot) {
            std::vector<EnforcementAction> actions;
            for (const auto& [key, increase] : snapshot.increases) {
                if (increase.qty > "1"_d) {
                    actions.push_back(ReducePositionAction{increase.symbol, "entry", increase.qty - "1"_d,
                                                           "Sell", increase.positionIdx});
                }
            }
            return actions;
        };
    }

    void trade(const char* size)
    {
        client().positions = {legOf("BTCUSDT", size)};
        client().pushPositions(client().positions);
    }
};

// An entry made while the leg's last cut cools down is trimmed as soon as the
// cooldown has passed, although that is past its entry window, and without
// waiting for the next poll. What the
// first cut took counts no more, also when its outcome was unknown and a
// later list shows the leg smaller by at least the cut. A refused cut
// leaves its growth to be cut with the new entry as soon as the cooldown
// allows, as far as the leg still holds it: the trader's sale of 2 in
// between left 4 of the 6.
TEST_P(AccountRuntimeEntryCooldownTest, EntryWithinTheCooldownOfACutIsTrimmedOnceItEnds)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "5")};
        c.outcomes = {GetParam().outcome, ActionOutcome::done};
    };
    makeAndStart();
    trade("8");
    time.advance(400ms);  // cut at 350 ms
    ASSERT_EQ(client().reduceCalls.size(), 1u);
    EXPECT_EQ(client().reduceCalls[0].qty, "2"_d);
    trade("6");
    time.advance(1s);

    trade("9");  // 3 more within the cooldown
    time.advance(3900ms);
    EXPECT_EQ(client().reduceCalls.size(), 1u);
    time.advance(100ms);  // the cooldown has ended
    ASSERT_EQ(client().reduceCalls.size(), 2u);
    EXPECT_EQ(client().reduceCalls[1].qty, Decimal::fromString(GetParam().secondCut));

    trade("6");
    time.advance(15s);
    EXPECT_EQ(client().reduceCalls.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(FirstCut, AccountRuntimeEntryCooldownTest,
                         ::testing::Values(FirstCutCase{ActionOutcome::done, "2"},
                                           FirstCutCase{ActionOutcome::unknown, "2"},
                                           FirstCutCase{ActionOutcome::failed, "3"}),
                         [](const auto& info) { return std::string(toString(info.param.outcome)); });

} // namespace
} // namespace stelmar
