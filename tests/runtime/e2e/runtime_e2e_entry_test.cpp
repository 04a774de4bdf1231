#include "runtime_e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// Entries the program judges for itself: only growth the account really
// made is an entry. Real client, loopback exchange and stream; the runtime
// in virtual time.

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpReply;
using test::legAt;
using test::limitsOf;

class RuntimeEntryTest : public test::RuntimeEndToEnd {
protected:
    void SetUp() override
    {
        RuntimeEndToEnd::SetUp();
        virtualTime = true;
    }

    // A long of 0.100 BTC at 60 000 (6 000 USDT) held all along under an
    // entry limit of 5 000 USDT, and the next position read answered with a
    // valid, empty list.
    void holdLongAndQueueAnEmptyPositionAnswer()
    {
        test::FakeLeg held = legAt("0.1");
        held.markPrice = "60000"_d;
        held.avgPrice = "60000"_d;
        server.setLeg(held);
        startWith(limitsOf(std::nullopt, "5000"_d));
        server.enqueue("/v5/position/list", FakeHttpReply::ok({{"category", "linear"},
                                                               {"list", nlohmann::json::array()},
                                                               {"nextPageCursor", ""}}));
    }

    // Four more polls and a cooldown later the leg shows again as it was,
    // and nothing was sold or journalled.
    void expectTheLongShownAgainAndNeverCut()
    {
        for (int poll = 0; poll < 4; ++poll) {
            pollOnce();
        }
        advance(config.reduceCooldown);
        settleRequests();

        ASSERT_EQ(runtime->view().positions().size(), 1u);
        EXPECT_EQ(server.leg("BTCUSDT")->size, "0.1"_d);
        EXPECT_TRUE(createdBodies().empty());
        EXPECT_TRUE(journalled().empty());
    }
};

// The exchange answers one position read with a valid, empty list while the
// account holds its long of 0.100 BTC (6 000 USDT) all along: the next list
// shows the leg as it was, which is no entry.
TEST_F(RuntimeEntryTest, OneEmptyPositionAnswerMakesNoEntryOfAnUntouchedLeg)
{
    holdLongAndQueueAnEmptyPositionAnswer();
    ASSERT_EQ(runtime->view().positions().size(), 1u);

    pollOnce();
    EXPECT_TRUE(runtime->view().positions().empty());
    expectTheLongShownAgainAndNeverCut();
}

// The same short answer to the read the client makes on its own once its
// stream has subscribed again: that list is a read's answer, not pushed rows
// that closed the leg, so the leg showing again later is no entry either.
TEST_F(RuntimeEntryTest, EmptyAnswerToTheClientsOwnReadAfterResubscribeMakesNoEntry)
{
    holdLongAndQueueAnEmptyPositionAnswer();
    ASSERT_EQ(runtime->view().positions().size(), 1u);

    const auto reads = server.requestsTo("/v5/position/list").size();
    const int subscribes = stream.subscribeCount();
    stream.dropAll();
    ASSERT_TRUE(waitFor([&] { return stream.subscribeCount() > subscribes; }, 15000));
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() > reads; }));
    settleRequests();
    EXPECT_TRUE(runtime->view().positions().empty());

    expectTheLongShownAgainAndNeverCut();
}

// A long of 0.100 BTC at 60 000 (6 000 USDT) over a position limit of 5 000
// USDT is cut; the cut's answer is lost, so the client reads that leg back
// alone, and the exchange answers that read with a valid, empty list. The
// next list shows the cut leg as the cut left it: that is no entry over the
// limit of 1 000 USDT, and nothing more is sold.
TEST_F(RuntimeEntryTest, EmptyReadBackOfTheCutLegMakesNoEntryWhenTheLegShowsAgain)
{
    test::FakeLeg held = legAt("0.1");
    held.markPrice = "60000"_d;
    held.avgPrice = "60000"_d;
    server.setLeg(held);
    silenceStream();  // only the client's reads tell of the leg
    // The cut is carried out and its answer lost; Qt's own resend meets the
    // rate limit, so the client settles it by the order and the leg read.
    server.answerInTurn("/v5/order/create",
                        {{FakeHttpReply::drop(), true}, {FakeHttpReply::raw(429, "too many visits")}});
    auto readBacks = std::make_shared<int>(0);
    server.failWhen(
        "/v5/position/list",
        [readBacks](const test::FakeHttpRequest& request) {
            return request.query.find("symbol=BTCUSDT") != std::string::npos && (*readBacks)++ == 0;
        },
        FakeHttpReply::ok({{"category", "linear"}, {"list", nlohmann::json::array()}, {"nextPageCursor", ""}}));
    startWith(limitsOf("5000"_d, "1000"_d));
    advance(config.tickDebounce);
    ASSERT_TRUE(waitFor([&] { return *readBacks > 0 && runtime->view().positions().empty(); }));
    ASSERT_EQ(server.createdOrders().size(), 1u);
    const Decimal cutTo = server.leg("BTCUSDT")->size;
    ASSERT_LT(cutTo, "0.1"_d);
    server.clearFailures("/v5/order/create");

    for (int poll = 0; poll < 4; ++poll) {
        pollOnce();
    }
    advance(config.reduceCooldown);
    settleRequests();

    ASSERT_EQ(runtime->view().positions().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, cutTo);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    ASSERT_EQ(journalled().size(), 1u);
    EXPECT_EQ(journalled()[0].kind, EnforcementKind::positionReduced);
}

} // namespace
} // namespace stelmar
