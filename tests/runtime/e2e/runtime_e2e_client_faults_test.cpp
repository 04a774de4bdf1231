#include "runtime_e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace stelmar {
namespace {

using test::FakeHttpReply;
using test::FakeHttpRequest;
using test::FakeLeg;
using test::FakeOrder;
using test::legRow;
using test::legAt;
using test::limitsOf;

class RuntimeClientFaultsTest : public test::RuntimeEndToEnd {};

TEST_F(RuntimeClientFaultsTest, AmendmentNotSentForAFailedReadIsJournalledAsAnError)
{
    FakeOrder resting;
    resting.symbol = "BTCUSDT";
    resting.qty = "20"_d;  // 2000 USDT at 100, over the entry limit of 1000
    const std::string id = server.addOrder(resting);
    // The order read by its id fails; the list reads still work.
    server.failWhen(
        "/v5/order/realtime",
        [](const FakeHttpRequest& request) { return request.query.find("orderId=") != std::string::npos; },
        FakeHttpReply::retCode(10001, "params error"));
    startWith(limitsOf(std::nullopt, "1000"_d, EntryViolationPolicy::shrink));

    ASSERT_TRUE(waitFor([&] { return !journalled().empty(); }));
    const EnforcementEvent event = journalled().front();
    EXPECT_EQ(event.kind, EnforcementKind::error);
    EXPECT_FALSE(event.success);
    EXPECT_NE(event.message.find("Не удалось прочитать ордер перед изменением: params error"), std::string::npos)
        << event.message;
    EXPECT_TRUE(server.requestsTo("/v5/order/amend").empty());
    EXPECT_EQ(server.order(id)->qty, "20"_d);
}

// The cut is carried out, its kept-alive connection drops, Qt resends it on
// its own and every copy meets the rate limit: the order under its link id
// shows the cut was made, so it is journalled as made and never sent again.
TEST_F(RuntimeClientFaultsTest, CutCarriedOutWhoseResendsMeetTheRateLimitIsJournalledAsMade)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    server.answerInTurn("/v5/order/create", {{FakeHttpReply::drop(), true},
                                             {FakeHttpReply::raw(429, "too many visits")}});
    moveLeg(legAt("15"));

    ASSERT_TRUE(waitFor([&] { return !journalled().empty(); }, 8000));
    const EnforcementEvent event = journalled().front();
    EXPECT_EQ(event.kind, EnforcementKind::positionReduced) << event.message;
    EXPECT_TRUE(event.success);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// One pushed row that cannot be read is no close: the next poll, which
// shows the leg as it always was, finds no new entry to trim.
TEST_F(RuntimeClientFaultsTest, UnreadablePushedRowNeverTurnsTheLegIntoANewEntry)
{
    const FakeLeg held = server.setLeg(legAt("15"));  // 1500 USDT, there before the start
    startWith(limitsOf(std::nullopt, "1000"_d));
    nlohmann::json row = legRow(held);
    row["size"] = std::string(150, '9');
    row["seq"] = held.seq + 1;
    stream.pushPosition(nlohmann::json::array({row}));

    const auto polls = server.requestsTo("/v5/position/list").size();
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() >= polls + 2; }, 8000));
    idle(500);
    EXPECT_TRUE(server.createdOrders().empty());
    EXPECT_TRUE(journalled().empty());
    ASSERT_EQ(runtime->view().positions().size(), 1u);
    EXPECT_EQ(runtime->view().positions()[0].size, "15"_d);
}

TEST_F(RuntimeClientFaultsTest, WalletReadsFailingForAWhileShowAnErrorOnlyWhileTheyFail)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));

    // About 8 s of a busy exchange on the wallet read, with the stream open.
    server.failAlways("/v5/account/wallet-balance", FakeHttpReply::retCode(10016, "Service is restarting"));
    for (int poll = 0; poll < 3; ++poll) {
        pollOnce();
    }
    ASSERT_TRUE(waitFor([&] { return runtime->view().connection() == ConnectionState::error; }));
    ASSERT_TRUE(runtime->view().lastError().has_value());

    // The exchange answers again: the next successful poll ends the error.
    server.clearFailures("/v5/account/wallet-balance");
    pollOnce();
    EXPECT_TRUE(waitFor([&] { return runtime->view().connection() == ConnectionState::connected; }));
    EXPECT_FALSE(runtime->view().lastError().has_value()) << *runtime->view().lastError();
    EXPECT_TRUE(runtime->view().isProtecting());
    pollOnce();
    EXPECT_EQ(runtime->view().connection(), ConnectionState::connected);
    EXPECT_FALSE(runtime->view().lastError().has_value());
}

} // namespace
} // namespace stelmar
