#include "exchange_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <set>
#include <string>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::ExchangeFixture;
using test::FakeHttpReply;
using test::FakeLeg;
using test::FakeOrder;
using test::runTask;
using Json = nlohmann::json;

constexpr const char* kPageCapText =
    "список не поместился в 10 страниц — снимок мог оказаться неполным";

std::vector<std::string> keysOf(const std::vector<Position>& list)
{
    std::vector<std::string> keys;
    for (const Position& p : list) {
        keys.push_back(p.symbol + "#" + std::to_string(p.positionIdx) + "=" + p.size.toString());
    }
    return keys;
}

std::vector<std::string> idsOf(const std::vector<OpenOrder>& list)
{
    std::vector<std::string> ids;
    for (const OpenOrder& o : list) {
        ids.push_back(o.orderId + "=" + o.qty.toString());
    }
    return ids;
}

Json legPush(const char* symbol, const char* size, std::int64_t idx = 0,
             const char* category = "linear")
{
    FakeLeg leg = test::longLeg(symbol, size, idx);
    Json row = test::legRow(leg);
    row["category"] = category;
    return row;
}

class LiveListsTest : public ExchangeFixture {};

TEST_F(LiveListsTest, ConnectLoadsBothSnapshotsInTheExchangesOrder)
{
    server_.setLeg(test::longLeg("ETHUSDT", "2"));
    server_.setLeg(test::longLeg("BTCUSDT", "1", 1));
    server_.addOrder(test::limitOrder("BTCUSDT", "0.5"));
    makeClient();
    connectClient();

    // REST first (key test and snapshot), then the stream; its confirmed
    // subscription loads the snapshot once more.
    EXPECT_EQ(states_, (std::vector{ConnectionState::connecting, ConnectionState::connected,
                                    ConnectionState::connecting, ConnectionState::connected}));
    EXPECT_EQ(stream_.subscribeCount(), 1);
    ASSERT_FALSE(positionLists_.empty());
    EXPECT_EQ(keysOf(positionLists_.back()),
              (std::vector<std::string>{"ETHUSDT#0=2", "BTCUSDT#1=1"}));
    EXPECT_EQ(idsOf(orderLists_.back()), (std::vector<std::string>{"ord-1=0.5"}));
    const auto positionRequests = server_.requestsTo("/v5/position/list");
    ASSERT_EQ(positionRequests.size(), 2u);
    EXPECT_EQ(positionRequests[0].query, "category=linear&settleCoin=USDT&limit=200");
}

TEST_F(LiveListsTest, PagedSnapshotStopsAtTheTenPageCapAndKeepsTheLastList)
{
    makeClient();
    connectClient();
    for (int i = 0; i < 2000; ++i) {
        server_.setLeg(test::longLeg("S" + std::to_string(i) + "USDT", "1"));
    }
    server_.clearRequests();
    runTask(client_->fetchPositions());
    EXPECT_EQ(server_.requestsTo("/v5/position/list").size(), 10u);
    EXPECT_EQ(positionLists_.back().size(), 2000u);

    server_.setLeg(test::longLeg("LASTUSDT", "1"));
    const std::size_t emitted = positionLists_.size();
    const std::vector<Position> answered = runTask(client_->fetchPositions());
    EXPECT_EQ(answered.size(), 2000u);
    EXPECT_EQ(positionLists_.size(), emitted);
    EXPECT_EQ(client_->lastError(), kPageCapText);
    EXPECT_EQ(client_->state(), ConnectionState::error);
}

TEST_F(LiveListsTest, PushedRowsChangeRemoveAndSkipOtherProducts)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    server_.setLeg(test::longLeg("ETHUSDT", "3"));
    FakeOrder order = test::limitOrder("BTCUSDT", "1");
    order.orderId = "o1";
    server_.addOrder(order);
    makeClient();
    connectClient();
    const std::size_t before = positionLists_.size();

    client_->applyPositionData({legPush("BTCUSDT", "0.5"), legPush("SOLUSDT", "9", 0, "spot"),
                                legPush("XRPUSDT", "4", 0, "inverse")});
    EXPECT_EQ(keysOf(positionLists_.back()),
              (std::vector<std::string>{"BTCUSDT#0=0.5", "ETHUSDT#0=3"}));

    client_->applyPositionData({legPush("ETHUSDT", "0")});
    EXPECT_EQ(keysOf(positionLists_.back()), (std::vector<std::string>{"BTCUSDT#0=0.5"}));
    EXPECT_EQ(positionLists_.size(), before + 2);
    // Removing a leg that is already gone, or only other products: no broadcast.
    client_->applyPositionData({legPush("ETHUSDT", "0"), legPush("SOLUSDT", "0", 0, "option")});
    client_->applyPositionData({Json{{"symbol", ""}, {"size", "5"}}});
    EXPECT_EQ(positionLists_.size(), before + 2);

    Json spotOrder = test::orderRow(test::limitOrder("BTCUSDT", "7"));
    spotOrder["orderId"] = "spot-1";
    spotOrder["category"] = "spot";
    Json filled = test::orderRow(order);
    filled["orderStatus"] = "Filled";
    client_->applyOrderData({spotOrder});
    EXPECT_EQ(idsOf(orderLists_.back()), (std::vector<std::string>{"o1=1"}));
    client_->applyOrderData({filled});
    EXPECT_TRUE(orderLists_.back().empty());
}

TEST_F(LiveListsTest, SlowSnapshotDoesNotUndoANewerPush)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    server_.setLeg(test::longLeg("ETHUSDT", "2"));
    FakeOrder order = test::limitOrder("BTCUSDT", "1");
    order.orderId = "o1";
    server_.addOrder(order);
    makeClient();
    connectClient();

    // Both snapshots leave with the exchange still showing the old rows; the
    // pushes arrive before their answers.
    auto positions = client_->fetchPositions();
    auto orders = client_->fetchOpenOrders();
    client_->applyPositionData({legPush("BTCUSDT", "0.4")});
    Json cancelled = test::orderRow(order);
    cancelled["orderStatus"] = "Cancelled";
    client_->applyOrderData({cancelled});
    runTask(std::move(positions));
    runTask(std::move(orders));

    EXPECT_EQ(keysOf(positionLists_.back()),
              (std::vector<std::string>{"BTCUSDT#0=0.4", "ETHUSDT#0=2"}));
    EXPECT_TRUE(orderLists_.back().empty());

    // A snapshot that leaves after the push takes the exchange's word again.
    runTask(client_->fetchPositions());
    EXPECT_EQ(keysOf(positionLists_.back()),
              (std::vector<std::string>{"BTCUSDT#0=1", "ETHUSDT#0=2"}));
}

TEST_F(LiveListsTest, DisconnectClearsTheListsAndForgetsTheKey)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    server_.addOrder(test::limitOrder("BTCUSDT", "1"));
    makeClient();
    connectClient();
    runTask(client_->disconnect());

    EXPECT_TRUE(positionLists_.back().empty());
    EXPECT_TRUE(orderLists_.back().empty());
    EXPECT_EQ(states_.back(), ConnectionState::disconnected);
    EXPECT_EQ(client_->state(), ConnectionState::disconnected);
    EXPECT_TRUE(runTask(client_->fetchPositions()).empty());
    EXPECT_EQ(client_->lastError(), "API-ключ не задан — проверьте API-ключ и его права");
}

TEST_F(LiveListsTest, FailedKeyTestStartsNoSnapshot)
{
    makeClient();
    runTask(client_->connect({"WRONGKEY", "nope", false}));
    EXPECT_EQ(client_->state(), ConnectionState::error);
    ASSERT_TRUE(client_->lastError());
    EXPECT_NE(client_->lastError()->find("10003"), std::string::npos);
    EXPECT_TRUE(server_.requestsTo("/v5/position/list").empty());
}

TEST_F(LiveListsTest, ThrowingListenerReachesNeitherTheStreamNorTheLoop)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    QObject::connect(client_.get(), &ExchangeClient::positionUpdates,
                     [](const std::vector<Position>&) { throw std::runtime_error("listener bug"); });
    QObject::connect(client_.get(), &ExchangeClient::orderUpdates,
                     [](const std::vector<OpenOrder>&) { throw 42; });
    connectClient();
    EXPECT_EQ(client_->state(), ConnectionState::connected);
    // An escaped exception would end the process here, inside the socket's signal.
    stream_.pushPosition(Json::array({legPush("BTCUSDT", "2")}));
    ASSERT_TRUE(test::waitFor([&] {
        return keysOf(positionLists_.back()) == std::vector<std::string>{"BTCUSDT#0=2"};
    }));
    EXPECT_EQ(client_->state(), ConnectionState::connected);
    EXPECT_EQ(runTask(client_->fetchPositions()).size(), 1u);
}

// The stream can deliver a change after a list read that already shows a
// later one. Taken as news, the leg would shrink back and then grow again,
// and that growth would be judged as a second entry.
TEST_F(LiveListsTest, APushOlderThanTheLegAlreadyReadIsDropped)
{
    const FakeLeg cut = server_.setLeg(test::longLeg("BTCUSDT", "36"));
    server_.setLeg(test::longLeg("BTCUSDT", "61"));
    makeClient();
    connectClient();
    ASSERT_EQ(keysOf(positionLists_.back()), std::vector<std::string>{"BTCUSDT#0=61"});
    const std::size_t emitted = positionLists_.size();

    stream_.pushPosition(Json::array({test::legRow(cut)}));
    const FakeLeg later = server_.setLeg(test::longLeg("BTCUSDT", "70"));
    stream_.pushPosition(Json::array({test::legRow(later)}));
    ASSERT_TRUE(test::waitFor([&] {
        return keysOf(positionLists_.back()) == std::vector<std::string>{"BTCUSDT#0=70"};
    }));
    EXPECT_EQ(positionLists_.size(), emitted + 1);

    // A read answered with an older row than a push already taken keeps the push.
    server_.setLeg(test::longLeg("BTCUSDT", "72"));
    Json older = test::legRow(later);
    older["size"] = "65";
    older["seq"] = later.seq - 1;
    server_.enqueue("/v5/position/list",
                    FakeHttpReply::ok({{"list", Json::array({older})}, {"nextPageCursor", ""}}));
    EXPECT_EQ(keysOf(runTask(client_->fetchPositions())), std::vector<std::string>{"BTCUSDT#0=70"});
}

// The client reloads its lists on its own (after a reconnect) while the
// account's poll may be under way: an earlier read answered last is stale.
// A row that cannot be read is no close: the leg stays as it was, in a push
// and in a list read alike; only a size that reads as 0 closes it.
TEST_F(LiveListsTest, RowThatCannotBeReadLeavesTheLegAsItWas)
{
    const FakeLeg held = server_.setLeg(test::longLeg("BTCUSDT", "5"));
    server_.setLeg(test::longLeg("ETHUSDT", "2"));
    makeClient();
    connectClient();
    const std::vector<std::string> before{"BTCUSDT#0=5", "ETHUSDT#0=2"};
    ASSERT_EQ(keysOf(positionLists_.back()), before);

    Json huge = test::legRow(held);
    huge["size"] = std::string(150, '9');
    huge["seq"] = held.seq + 1;
    Json sideless = test::legRow(held);
    sideless.erase("side");
    sideless["seq"] = held.seq + 2;
    stream_.pushPosition(Json::array({huge, sideless}));
    // A later push of the other leg shows the whole list as the client holds it.
    const FakeLeg eth = server_.setLeg(test::longLeg("ETHUSDT", "3"));
    stream_.pushPosition(Json::array({test::legRow(eth)}));
    ASSERT_TRUE(test::waitFor([&] {
        return keysOf(positionLists_.back()) == std::vector<std::string>{"BTCUSDT#0=5", "ETHUSDT#0=3"};
    }));

    Json unreadable = test::legRow(held);
    unreadable["size"] = "1e999999";
    server_.enqueue("/v5/position/list",
                    FakeHttpReply::ok({{"list", Json::array({unreadable, test::legRow(eth)})},
                                       {"nextPageCursor", ""}}));
    std::vector<std::string> read = keysOf(runTask(client_->fetchPositions()));
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<std::string>{"BTCUSDT#0=5", "ETHUSDT#0=3"}));

    Json closed = test::legRow(held);
    closed["size"] = "0";
    closed["side"] = "";
    closed["seq"] = held.seq + 3;
    stream_.pushPosition(Json::array({closed}));
    ASSERT_TRUE(test::waitFor([&] {
        return keysOf(positionLists_.back()) == std::vector<std::string>{"ETHUSDT#0=3"};
    }));
}

// The exchange may number a leg's changes anew. A read showing a lower
// number than a row held for longer than one poll period is taken, and the
// pushes of the new numbering are judged by it; a recent row still wins.
TEST_F(LiveListsTest, SequenceThatStartsAgainIsTakenFromAListReadOnceTheHeldRowIsOld)
{
    using namespace std::chrono_literals;
    const FakeLeg held = server_.setLeg(test::longLeg("BTCUSDT", "5"));
    makeClient();
    connectClient();
    const auto listOf = [](const Json& row) {
        return FakeHttpReply::ok({{"list", Json::array({row})}, {"nextPageCursor", ""}});
    };
    const auto rowAt = [&](const char* size, std::int64_t seq) {
        Json row = test::legRow(held);
        row["size"] = size;
        row["seq"] = seq;
        return row;
    };

    server_.enqueue("/v5/position/list", listOf(rowAt("8", 12)));
    EXPECT_EQ(keysOf(runTask(client_->fetchPositions())), std::vector<std::string>{"BTCUSDT#0=5"});

    advance(3500ms);
    server_.enqueue("/v5/position/list", listOf(rowAt("8", 12)));
    EXPECT_EQ(keysOf(runTask(client_->fetchPositions())), std::vector<std::string>{"BTCUSDT#0=8"});

    // The new numbering goes on; a row older than it is still dropped.
    stream_.pushPosition(Json::array({rowAt("9", 13), rowAt("7", 11)}));
    ASSERT_TRUE(test::waitFor([&] { return positionLists_.back().front().size != "8"_d; }));
    EXPECT_EQ(keysOf(positionLists_.back()), std::vector<std::string>{"BTCUSDT#0=9"});
    server_.enqueue("/v5/position/list", listOf(rowAt("6", 10)));
    EXPECT_EQ(keysOf(runTask(client_->fetchPositions())), std::vector<std::string>{"BTCUSDT#0=9"});
}

TEST_F(LiveListsTest, ASnapshotAnsweredAfterALaterOneChangesNothing)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    connectClient();
    server_.holdNext("/v5/position/list", 300ms);
    const std::size_t asked = server_.requestsTo("/v5/position/list").size();
    auto slow = client_->fetchPositions();
    ASSERT_TRUE(test::waitFor([&] { return server_.requestsTo("/v5/position/list").size() > asked; }));

    server_.setLeg(test::longLeg("BTCUSDT", "0"));  // closed; the stream says nothing
    EXPECT_TRUE(runTask(client_->fetchPositions()).empty());
    EXPECT_TRUE(runTask(std::move(slow)).empty());
    EXPECT_TRUE(positionLists_.back().empty());
    EXPECT_EQ(client_->lastError(), std::nullopt);
}

// The later read's answer is published as a read's; the older one, answered
// after it, publishes the list as it stands without being a read's answer:
// a leg the later read left out is not left out by a second read.
TEST_F(LiveListsTest, ASnapshotAnsweredAfterALaterOneIsNotPublishedAsARead)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    connectClient();
    std::vector<bool> asRead;
    QObject::connect(client_.get(), &ExchangeClient::positionUpdates,
                     [this, &asRead] { asRead.push_back(client_->publishingRead()); });
    server_.holdNext("/v5/position/list", 300ms);
    const std::size_t asked = server_.requestsTo("/v5/position/list").size();
    auto slow = client_->fetchPositions();
    ASSERT_TRUE(test::waitFor([&] { return server_.requestsTo("/v5/position/list").size() > asked; }));

    server_.enqueue("/v5/position/list", test::FakeHttpReply::ok({{"category", "linear"},
                                                                  {"list", nlohmann::json::array()},
                                                                  {"nextPageCursor", ""}}));
    EXPECT_TRUE(runTask(client_->fetchPositions()).empty());
    EXPECT_TRUE(runTask(std::move(slow)).empty());

    EXPECT_EQ(asRead, (std::vector<bool>{true, false}));
    EXPECT_TRUE(positionLists_.back().empty());
}

// A leg pushed while a read of the whole list travels keeps the pushed row:
// the read's answer, published as such, says it does not speak for that leg,
// so its absence or its size there is no word of this read.
TEST_F(LiveListsTest, AReadsAnswerNamesTheLegsNewerWordKept)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    server_.setLeg(test::longLeg("ETHUSDT", "3"));
    makeClient();
    connectClient();
    std::vector<std::set<std::string>> aside;
    QObject::connect(client_.get(), &ExchangeClient::positionUpdates, [this, &aside] {
        if (client_->publishingRead()) {
            aside.push_back(client_->publishingReadAside());
        }
    });
    server_.holdNext("/v5/position/list", 300ms);
    const std::size_t asked = server_.requestsTo("/v5/position/list").size();
    auto slow = client_->fetchPositions();
    ASSERT_TRUE(test::waitFor([&] { return server_.requestsTo("/v5/position/list").size() > asked; }));
    client_->applyPositionData({legPush("BTCUSDT", "2")});
    runTask(std::move(slow));

    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside.front(), std::set<std::string>{"BTCUSDT#0"});
    EXPECT_TRUE(client_->publishingReadAside().empty());
}

TEST_F(LiveListsTest, AfterDisposeNothingIsBroadcastAndConnectDoesNothing)
{
    makeClient();
    int closed = 0;
    QObject::connect(client_.get(), &ExchangeClient::streamsClosed, [&closed] { ++closed; });
    client_->dispose();
    client_->dispose();
    runTask(client_->connect({kKey, kSecret, false}));
    client_->applyPositionData({legPush("BTCUSDT", "2")});
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(states_.empty());
    EXPECT_TRUE(positionLists_.empty());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LiveListsTest, ReconnectedStreamReloadsWhatHappenedWhileItWasDown)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    connectClient();

    stream_.dropAll();
    ASSERT_TRUE(test::waitFor([&] { return client_->state() == ConnectionState::error; }));
    ASSERT_TRUE(client_->lastError());
    // While the stream is down, a REST success clears the error but is no connection.
    runTask(client_->fetchEquity());
    EXPECT_EQ(client_->lastError(), std::nullopt);
    EXPECT_EQ(client_->state(), ConnectionState::error);

    // Missed while down: the leg closed, another opened.
    server_.setLeg(test::longLeg("BTCUSDT", "0"));
    server_.setLeg(test::longLeg("ETHUSDT", "5"));
    ASSERT_TRUE(test::waitFor([&] { return sleep_.pending() == 1; }));
    sleep_.releaseNext();
    ASSERT_TRUE(test::waitFor([&] {
        return client_->state() == ConnectionState::connected && !positionLists_.empty()
            && keysOf(positionLists_.back()) == std::vector<std::string>{"ETHUSDT#0=5"};
    }));
    EXPECT_EQ(stream_.subscribeCount(), 2);
}

TEST_F(LiveListsTest, TransientKeyTestFailureStartsTheStreamWithTheNextSuccess)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    server_.failAlways("/v5/account/wallet-balance", FakeHttpReply::raw(503, "busy"));
    runTask(client_->connect({kKey, kSecret, false}));
    EXPECT_EQ(client_->state(), ConnectionState::error);
    EXPECT_TRUE(server_.requestsTo("/v5/position/list").empty());
    EXPECT_EQ(stream_.connectionCount(), 0);

    server_.clearFailures("/v5/account/wallet-balance");
    runTask(client_->fetchPositions());
    ASSERT_TRUE(test::waitFor([&] {
        return stream_.subscribeCount() == 1 && client_->state() == ConnectionState::connected;
    }));
    EXPECT_EQ(client_->lastError(), std::nullopt);
    EXPECT_EQ(keysOf(positionLists_.back()), (std::vector<std::string>{"BTCUSDT#0=1"}));
}

TEST_F(LiveListsTest, RefusedKeyNeverStartsTheStream)
{
    makeClient();
    runTask(client_->connect({"WRONGKEY", "nope", false}));
    runTask(client_->fetchEquity());
    runTask(client_->disconnect());
    EXPECT_EQ(stream_.connectionCount(), 0);
}

TEST_F(LiveListsTest, ActionsAtTheExchangeReachTheListsThroughTheStream)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    FakeOrder order = test::limitOrder("BTCUSDT", "2");
    order.orderId = "o1";
    server_.addOrder(order);
    linkStreamToExchange();
    makeClient();
    connectClient();

    EXPECT_EQ(runTask(client_->reducePosition(0, Decimal::fromString("0.25"), "Buy", "BTCUSDT")),
              ActionOutcome::done);
    EXPECT_EQ(runTask(client_->amendOrderQty(Decimal(1), "o1", "BTCUSDT")), ActionOutcome::done);
    // The filled reduce order itself never shows as an open order.
    ASSERT_TRUE(test::waitFor([&] {
        return keysOf(positionLists_.back()) == std::vector<std::string>{"BTCUSDT#0=0.75"}
            && idsOf(orderLists_.back()) == std::vector<std::string>{"o1=1"};
    }));
    runTask(client_->disconnect());
    EXPECT_TRUE(test::waitFor([&] { return stream_.clientCloseCodes() == std::vector<int>{1000}; }));
}

TEST_F(LiveListsTest, AnswerArrivingAfterDisconnectRefillsNothing)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    // No stream, so the disconnect below completes before the fetch's answer.
    server_.failAlways("/v5/account/wallet-balance", FakeHttpReply::raw(503, "busy"));
    runTask(client_->connect({kKey, kSecret, false}));
    server_.clearFailures("/v5/account/wallet-balance");

    auto late = client_->fetchPositions();
    runTask(client_->disconnect());
    EXPECT_EQ(runTask(std::move(late)).size(), 1u);
    EXPECT_TRUE(positionLists_.back().empty());
    EXPECT_EQ(client_->state(), ConnectionState::disconnected);
    EXPECT_EQ(stream_.connectionCount(), 0);
}

TEST_F(LiveListsTest, StreamLogsInWhenTheComputerClockIsBehindTheExchange)
{
    // The computer's clock is 30 s slow: a login that expires 10 s after it
    // would already have expired on the exchange.
    setLocalNow(systemNow(), 30'000);
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    connectClient();
    EXPECT_EQ(stream_.authAcceptedCount(), 1);
    const std::int64_t expires = stream_.received().front()["args"][1].get<std::int64_t>();
    EXPECT_GE(expires, client_->rest().nowMs() - 1000 + 10'000);
    EXPECT_EQ(client_->lastError(), std::nullopt);
}

TEST_F(LiveListsTest, SilentStreamIsClosedAndReconnected)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    makeClient();
    connectClient();

    // A half-open connection: nothing comes back, not even a pong.
    stream_.setSilent(true);
    advance(20s);
    ticker_.tick();
    EXPECT_EQ(client_->state(), ConnectionState::connected);
    advance(20s);
    ticker_.tick();
    ASSERT_TRUE(test::waitFor([&] { return sleep_.pending() == 1; }));
    EXPECT_EQ(client_->state(), ConnectionState::error);
    EXPECT_TRUE(client_->lastError());
    EXPECT_EQ(sleep_.requested().back(), 1000ms);
    ASSERT_TRUE(test::waitFor([&] { return stream_.clientCloseCodes() == std::vector<int>{1000}; }));

    stream_.setSilent(false);
    server_.setLeg(test::longLeg("BTCUSDT", "3"));
    sleep_.releaseNext();
    ASSERT_TRUE(test::waitFor([&] {
        return client_->state() == ConnectionState::connected && stream_.subscribeCount() == 2
            && keysOf(positionLists_.back()) == std::vector<std::string>{"BTCUSDT#0=3"};
    }));
}

TEST_F(LiveListsTest, PushedRowsOfContractsSettledInAnotherCoinStayOut)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    const Decimal step = Decimal::fromString("0.001");
    server_.setInstrument("BTCPERP", step, step, Decimal::fromString("0.1"), "USDC");
    server_.setInstrument("ETH-27DEC26", step, step, Decimal::fromString("0.1"), "USDC");
    server_.setInstrument("ETHUSDT", step, step, Decimal::fromString("0.01"), "USDT");
    makeClient();
    connectClient();
    ASSERT_TRUE(runTask(client_->instrumentInfo("BTCPERP")));

    // A USDC perpetual whose rules are known, a USDC future and a USDT
    // perpetual that the client meets here for the first time.
    FakeOrder usdcOrder = test::limitOrder("ETH-27DEC26", "4");
    usdcOrder.orderId = "usdc-1";
    FakeOrder usdtOrder = test::limitOrder("ETHUSDT", "5");
    usdtOrder.orderId = "usdt-1";
    stream_.pushPosition(Json::array({legPush("BTCPERP", "2"), legPush("ETH-27DEC26", "3"),
                                      legPush("ETHUSDT", "6")}));
    stream_.pushOrder(Json::array({test::orderRow(usdcOrder), test::orderRow(usdtOrder)}));

    ASSERT_TRUE(test::waitFor([&] {
        return keysOf(positionLists_.back())
                == std::vector<std::string>{"BTCUSDT#0=1", "ETHUSDT#0=6"}
            && !orderLists_.empty()
            && idsOf(orderLists_.back()) == std::vector<std::string>{"usdt-1=5"};
    }));
    for (const auto& list : positionLists_) {
        for (const Position& p : list) {
            EXPECT_TRUE(p.symbol.ends_with("USDT")) << p.symbol;
        }
    }
    for (const auto& list : orderLists_) {
        for (const OpenOrder& o : list) {
            EXPECT_NE(o.orderId, "usdc-1");
        }
    }
}

TEST_F(LiveListsTest, WithoutRulesThePushedSymbolsNameDecidesItsSettleCoin)
{
    makeClient();
    connectClient();
    server_.failAlways("/v5/market/instruments-info", FakeHttpReply::raw(503, "busy"));

    stream_.pushPosition(Json::array({legPush("SOLPERP", "2"), legPush("SOLUSDT", "3"),
                                      legPush("SOLUSDT-26DEC26", "4")}));
    ASSERT_TRUE(test::waitFor([&] {
        return !positionLists_.empty()
            && keysOf(positionLists_.back())
                == std::vector<std::string>{"SOLUSDT#0=3", "SOLUSDT-26DEC26#0=4"};
    }));
    // Found rules that do not exist: the row is not ours.
    server_.clearFailures("/v5/market/instruments-info");
    const std::size_t emitted = positionLists_.size();
    stream_.pushPosition(Json::array({legPush("GHOSTUSDT", "1")}));
    ASSERT_TRUE(test::waitFor([&] {
        return server_.requestsTo("/v5/market/instruments-info").back().query.find("GHOSTUSDT")
            != std::string::npos;
    }));
    runTask(client_->instrumentInfo("GHOSTUSDT"));
    EXPECT_EQ(positionLists_.size(), emitted);
}

TEST_F(LiveListsTest, RowWaitingForItsRulesGivesWayToASnapshotThatLeftAfterIt)
{
    server_.setInstrument("ETHUSDT", Decimal::fromString("0.01"), Decimal::fromString("0.01"),
                          Decimal::fromString("0.01"));
    makeClient();
    connectClient();

    // The rules come slowly; meanwhile the leg grows again and a snapshot
    // that left after the row reports it.
    server_.holdNext("/v5/market/instruments-info", 300ms);
    stream_.pushPosition(Json::array({legPush("ETHUSDT", "6")}));
    ASSERT_TRUE(test::waitFor(
        [&] { return !server_.requestsTo("/v5/market/instruments-info").empty(); }));
    server_.setLeg(test::longLeg("ETHUSDT", "7"));
    runTask(client_->fetchPositions());
    EXPECT_EQ(keysOf(positionLists_.back()), std::vector<std::string>{"ETHUSDT#0=7"});

    ASSERT_TRUE(test::waitFor([&] { return server_.heldAnswersSent() == 1; }));
    runTask(client_->instrumentInfo("ETHUSDT"));
    for (const auto& list : positionLists_) {
        EXPECT_NE(keysOf(list), std::vector<std::string>{"ETHUSDT#0=6"});
    }
}

} // namespace
} // namespace stelmar
