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
    EXPECT_EQ(evaluations(), held);  // its lists were read while the old one ran

    time.advance(3s);
    EXPECT_EQ(evaluations(), held + 1);
}

} // namespace
} // namespace stelmar
