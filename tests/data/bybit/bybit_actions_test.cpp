#include "data/bybit/bybit_order_ids.h"
#include "exchange_fixture.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::ExchangeFixture;
using test::FakeHttpReply;
using test::FakeOrder;
using test::FakeBybitServer;
using test::runTask;
using Json = nlohmann::json;

constexpr const char* kCancel = "/v5/order/cancel";
constexpr const char* kAmend = "/v5/order/amend";
constexpr const char* kCreate = "/v5/order/create";
constexpr const char* kOrders = "/v5/order/realtime";
constexpr const char* kPositions = "/v5/position/list";

std::vector<std::string> keysOf(const std::vector<Position>& list)
{
    std::vector<std::string> keys;
    for (const Position& p : list) {
        keys.push_back(p.symbol + "#" + std::to_string(p.positionIdx) + "=" + p.size.toString());
    }
    return keys;
}

enum class Action { cancel, amend, reduce };
// What the action leaves in lastError/state, given an earlier failure in place.
enum class ErrorEffect { cleared, unchanged, set, rejected };

struct ActionCase {
    const char* name;
    Action action;
    // Scripts the fake (the order "o1" and the leg BTCUSDT#0 exist; the
    // client knows both plus the orders "ghost" (qty 3) and "ghost-small"
    // (qty 1), which the fake never had; amendments ask for qty 1).
    std::function<void(FakeBybitServer&)> script;
    ActionOutcome outcome;
    ErrorEffect error;
    // Cancel/amend: whether the client still lists the order afterwards.
    // Reduce: the leg's size in the client's list afterwards ("" = gone).
    std::string liveAfter;
    // Cancel/amend: active orders at the fake. Reduce: orders created there.
    int ordersAtFake;
    const char* orderId = "o1";
};

void times(int n, FakeBybitServer& server, const char* path, const FakeHttpReply& reply)
{
    for (int i = 0; i < n; ++i) {
        server.enqueue(path, reply);
    }
}

const auto nothing = [](FakeBybitServer&) {};
const auto drop = FakeHttpReply::drop();

// Carried out, but the answer is a 502; every repeat meets the rate limit.
const auto executedThenRateLimited = [](const char* path) {
    return [path](FakeBybitServer& s) {
        s.answerInTurn(path, {{FakeHttpReply::raw(502, "bad gateway"), true},
                              {FakeHttpReply::raw(429, "too many visits")}});
    };
};

std::ostream& operator<<(std::ostream& os, const ActionCase& c)
{
    return os << c.name;
}

class ActionMatrix : public ExchangeFixture, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionMatrix, OutcomeErrorListAndOrdersAtTheExchange)
{
    const ActionCase& c = GetParam();
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    FakeOrder order = test::limitOrder("ETHUSDT", "2");
    order.orderId = "o1";
    server_.addOrder(order);
    BybitExchangeClient& client = makeClient();
    connectClient();
    FakeOrder ghost = test::limitOrder("ETHUSDT", "3");
    ghost.orderId = "ghost";
    FakeOrder ghostSmall = test::limitOrder("ETHUSDT", "1");
    ghostSmall.orderId = "ghost-small";
    client.applyOrderData({test::orderRow(ghost), test::orderRow(ghostSmall)});

    // An earlier failure, so "unchanged" and "cleared" can be told apart.
    times(3, server_, "/v5/account/wallet-balance", FakeHttpReply::raw(503, "unavailable"));
    runTask(client.fetchEquity());
    const std::optional<std::string> earlier = client.lastError();
    ASSERT_TRUE(earlier);
    ASSERT_EQ(client.state(), ConnectionState::error);

    c.script(server_);
    ActionOutcome outcome{};
    switch (c.action) {
    case Action::cancel:
        outcome = runTask(client.cancelOrder(c.orderId, "ETHUSDT"));
        break;
    case Action::amend:
        outcome = runTask(client.amendOrderQty(Decimal(1), c.orderId, "ETHUSDT"));
        break;
    case Action::reduce:
        outcome = runTask(client.reducePosition(0, Decimal::fromString("0.4"), "Buy", "BTCUSDT"));
        break;
    }
    EXPECT_EQ(outcome, c.outcome);

    switch (c.error) {
    case ErrorEffect::cleared:
        EXPECT_EQ(client.lastError(), std::nullopt);
        EXPECT_EQ(client.state(), ConnectionState::connected);
        break;
    case ErrorEffect::unchanged:
        EXPECT_EQ(client.lastError(), earlier);
        EXPECT_EQ(client.state(), ConnectionState::error);
        break;
    case ErrorEffect::set:
        ASSERT_TRUE(client.lastError());
        EXPECT_NE(client.lastError(), earlier);
        EXPECT_EQ(client.state(), ConnectionState::error);
        break;
    case ErrorEffect::rejected:
        EXPECT_EQ(client.lastError(), "amend отклонён: новый размер не меньше текущего");
        EXPECT_EQ(client.state(), ConnectionState::error);
        break;
    }

    if (c.action == Action::reduce) {
        std::string size;
        for (const Position& p : positionLists_.back()) {
            if (p.symbol == "BTCUSDT") {
                size = p.size.toString();
            }
        }
        EXPECT_EQ(size, c.liveAfter);
        EXPECT_EQ(static_cast<int>(server_.createdOrders().size()), c.ordersAtFake);
        const auto leg = server_.leg("BTCUSDT");
        EXPECT_EQ(leg ? leg->size.toString() : "", c.ordersAtFake > 0 ? "0.6" : "1");
    } else {
        bool listed = false;
        for (const OpenOrder& o : orderLists_.back()) {
            listed = listed || o.orderId == c.orderId;
        }
        EXPECT_EQ(listed ? "listed" : "gone", c.liveAfter);
        int active = 0;
        for (const FakeOrder& o : server_.orders()) {
            active += o.orderStatus == "New" ? 1 : 0;
        }
        EXPECT_EQ(active, c.ordersAtFake);
    }
}

const auto filled = [](FakeBybitServer& s) {
    s.setOrderStatus("o1", "Filled");
    s.failAlways(kCancel, drop);
};

INSTANTIATE_TEST_SUITE_P(
    Cancel, ActionMatrix,
    ::testing::Values(
        ActionCase{"accepted", Action::cancel, nothing, ActionOutcome::done, ErrorEffect::cleared, "gone", 0},
        ActionCase{"orderGoneCode", Action::cancel, [](auto& s) { s.setOrderStatus("o1", "Cancelled"); },
                   ActionOutcome::done, ErrorEffect::unchanged, "gone", 0},
        // "order not exists or too late": the fill won the race, no cancellation happened.
        ActionCase{"orderGoneCodeButFilled", Action::cancel, [](auto& s) { s.setOrderStatus("o1", "Filled"); },
                   ActionOutcome::failed, ErrorEffect::unchanged, "gone", 0},
        ActionCase{"orderGoneCodeLookupFailed", Action::cancel,
                   [](auto& s) { s.setOrderStatus("o1", "Filled"); s.failAlways(kOrders, drop); },
                   ActionOutcome::unknown, ErrorEffect::set, "listed", 0},
        ActionCase{"executedThenAnswerLostThenRateLimited", Action::cancel, executedThenRateLimited(kCancel),
                   ActionOutcome::done, ErrorEffect::cleared, "gone", 0},
        ActionCase{"executedThenAnswerLostThenRepeatSeesItGone", Action::cancel,
                   [](auto& s) { s.afterExecution(kCancel, drop); },
                   ActionOutcome::done, ErrorEffect::unchanged, "gone", 0},
        ActionCase{"lostNoRecord", Action::cancel, [](auto& s) { s.failAlways(kCancel, drop); },
                   ActionOutcome::done, ErrorEffect::cleared, "gone", 1, "ghost"},
        ActionCase{"lostRecordActive", Action::cancel, [](auto& s) { s.failAlways(kCancel, drop); },
                   ActionOutcome::failed, ErrorEffect::set, "listed", 1},
        ActionCase{"lostRecordFilled", Action::cancel, filled, ActionOutcome::failed, ErrorEffect::set,
                   "gone", 0},
        ActionCase{"lostRecordCancelled", Action::cancel, [](auto& s) { s.failAlways(kCancel, drop, true); },
                   ActionOutcome::done, ErrorEffect::cleared, "gone", 0},
        ActionCase{"lostLookupFailed", Action::cancel,
                   [](auto& s) { s.failAlways(kCancel, drop); s.failAlways(kOrders, drop); },
                   ActionOutcome::unknown, ErrorEffect::set, "listed", 1},
        ActionCase{"businessRefusal", Action::cancel,
                   [](auto& s) { s.enqueue(kCancel, FakeHttpReply::retCode(110020, "too many")); },
                   ActionOutcome::failed, ErrorEffect::set, "listed", 1},
        ActionCase{"http403NoLookup", Action::cancel,
                   [](auto& s) { s.failAlways(kCancel, FakeHttpReply::raw(403, "no")); s.failAlways(kOrders, drop); },
                   ActionOutcome::failed, ErrorEffect::set, "listed", 1},
        ActionCase{"serverTimeout10000Executed", Action::cancel,
                   [](auto& s) { s.afterExecution(kCancel, FakeHttpReply::retCode(10000, "Server Timeout")); },
                   ActionOutcome::done, ErrorEffect::cleared, "gone", 0},
        ActionCase{"code10016NotExecuted", Action::cancel,
                   [](auto& s) { s.failAlways(kCancel, FakeHttpReply::retCode(10016, "Server error")); },
                   ActionOutcome::failed, ErrorEffect::set, "listed", 1},
        ActionCase{"code170007LookupFailed", Action::cancel,
                   [](auto& s) {
                       s.failAlways(kCancel, FakeHttpReply::retCode(170007, "Timeout waiting for response"));
                       s.failAlways(kOrders, drop);
                   },
                   ActionOutcome::unknown, ErrorEffect::set, "listed", 1}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Amend, ActionMatrix,
    ::testing::Values(
        // The live list keeps the old quantity until the stream or a snapshot says otherwise.
        ActionCase{"accepted", Action::amend, nothing, ActionOutcome::done, ErrorEffect::cleared, "listed", 1},
        ActionCase{"orderGoneCode", Action::amend, [](auto& s) { s.setOrderStatus("o1", "Cancelled"); },
                   ActionOutcome::failed, ErrorEffect::unchanged, "gone", 0},
        ActionCase{"notSmallerRejectedLocally", Action::amend,
                   [](auto& s) { s.failAlways(kAmend, FakeHttpReply::raw(500, "must not be asked")); },
                   ActionOutcome::failed, ErrorEffect::rejected, "listed", 1, "ghost-small"},
        // The order is read before the amendment goes out: one that has left
        // is never amended.
        ActionCase{"neverAtTheExchange", Action::amend,
                   [](auto& s) { s.failAlways(kAmend, FakeHttpReply::raw(500, "must not be asked")); },
                   ActionOutcome::failed, ErrorEffect::unchanged, "gone", 1, "ghost"},
        ActionCase{"endedBeforeSending", Action::amend,
                   [](auto& s) {
                       s.setOrderStatus("o1", "Filled");
                       s.failAlways(kAmend, FakeHttpReply::raw(500, "must not be asked"));
                   },
                   ActionOutcome::failed, ErrorEffect::unchanged, "gone", 0},
        ActionCase{"lostActiveWithNewQty", Action::amend, [](auto& s) { s.failAlways(kAmend, drop, true); },
                   ActionOutcome::done, ErrorEffect::cleared, "listed", 1},
        ActionCase{"lostActiveWithOtherQty", Action::amend, [](auto& s) { s.failAlways(kAmend, drop); },
                   ActionOutcome::failed, ErrorEffect::set, "listed", 1},
        // The read before the amendment works; the read after its lost answer does not.
        ActionCase{"lostLookupFailed", Action::amend,
                   [](auto& s) {
                       s.failAlways(kAmend, drop);
                       s.failWhen(kOrders, [reads = 0](const test::FakeHttpRequest&) mutable { return reads++ > 0; },
                                  drop);
                   },
                   ActionOutcome::unknown, ErrorEffect::set, "listed", 1},
        ActionCase{"businessRefusal", Action::amend,
                   [](auto& s) { s.enqueue(kAmend, FakeHttpReply::retCode(110003, "price too high")); },
                   ActionOutcome::failed, ErrorEffect::set, "listed", 1},
        ActionCase{"serverTimeout10000Executed", Action::amend,
                   [](auto& s) { s.afterExecution(kAmend, FakeHttpReply::retCode(10000, "Server Timeout")); },
                   ActionOutcome::done, ErrorEffect::cleared, "listed", 1},
        ActionCase{"code170007NotExecuted", Action::amend,
                   [](auto& s) { s.failAlways(kAmend, FakeHttpReply::retCode(170007, "Timeout")); },
                   ActionOutcome::failed, ErrorEffect::set, "listed", 1}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Reduce, ActionMatrix,
    ::testing::Values(
        ActionCase{"accepted", Action::reduce, nothing, ActionOutcome::done, ErrorEffect::cleared, "1", 1},
        // The exchange refuses the id but shows no order under it: nothing
        // tells whether a cut was made, so none is sent again.
        ActionCase{"duplicateWithoutAnOrder", Action::reduce,
                   [](auto& s) { s.enqueue(kCreate, FakeHttpReply::retCode(110072, "OrderLinkedID is duplicate")); },
                   ActionOutcome::unknown, ErrorEffect::set, "1", 0},
        ActionCase{"executedThenAnswerLostThenRateLimited", Action::reduce, executedThenRateLimited(kCreate),
                   ActionOutcome::done, ErrorEffect::cleared, "0.6", 1},
        // Carried out, then the kept-alive connection drops: Qt resends the
        // order itself and the client meets only the rate limit. The order
        // under the link id shows the cut was made.
        ActionCase{"executedConnectionDroppedQtResendRateLimited", Action::reduce,
                   [](auto& s) {
                       s.answerInTurn(kCreate, {{drop, true}, {FakeHttpReply::raw(429, "too many visits")}});
                   },
                   ActionOutcome::done, ErrorEffect::cleared, "0.6", 1},
        ActionCase{"rateLimitedNeverCarriedOut", Action::reduce,
                   [](auto& s) { s.failAlways(kCreate, FakeHttpReply::raw(429, "too many visits")); },
                   ActionOutcome::failed, ErrorEffect::set, "1", 0},
        // The transport repeats the create after the lost answer; the fake
        // refuses the repeat by its link id: one order, one cut.
        ActionCase{"executedAnswerLostTransportRepeats", Action::reduce,
                   [](auto& s) { s.afterExecution(kCreate, FakeHttpReply::raw(502, "bad gateway")); },
                   ActionOutcome::done, ErrorEffect::cleared, "0.6", 1},
        ActionCase{"lostPositionCut", Action::reduce, [](auto& s) { s.failAlways(kCreate, drop, true); },
                   ActionOutcome::done, ErrorEffect::cleared, "0.6", 1},
        // No answer came and no order shows: a copy may still arrive within
        // the receive window, so the outcome is open, never failed.
        ActionCase{"lostNotFoundYet", Action::reduce, [](auto& s) { s.failAlways(kCreate, drop); },
                   ActionOutcome::unknown, ErrorEffect::set, "1", 0},
        ActionCase{"lostLookupFailed", Action::reduce,
                   [](auto& s) { s.failAlways(kCreate, drop); s.failAlways(kOrders, drop); },
                   ActionOutcome::unknown, ErrorEffect::set, "1", 0},
        ActionCase{"businessRefusal", Action::reduce,
                   [](auto& s) { s.enqueue(kCreate, FakeHttpReply::retCode(110017, "position is zero")); },
                   ActionOutcome::failed, ErrorEffect::set, "1", 0},
        ActionCase{"serverTimeout10000Executed", Action::reduce,
                   [](auto& s) { s.afterExecution(kCreate, FakeHttpReply::retCode(10000, "Server Timeout")); },
                   ActionOutcome::done, ErrorEffect::cleared, "0.6", 1},
        ActionCase{"code10016ExecutedEveryRepeatRefused", Action::reduce,
                   [](auto& s) { s.failAlways(kCreate, FakeHttpReply::retCode(10016, "Server error"), true); },
                   ActionOutcome::done, ErrorEffect::cleared, "0.6", 1},
        ActionCase{"code170007NotFoundYet", Action::reduce,
                   [](auto& s) { s.failAlways(kCreate, FakeHttpReply::retCode(170007, "Timeout")); },
                   ActionOutcome::unknown, ErrorEffect::set, "1", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The client's list is stale when the amendment is asked for: the order at
// the exchange has since been amended down or partly filled. An amendment
// computed from the old quantity must never raise the order.
struct StaleOrderCase {
    const char* name;
    // The order at the exchange (the client still lists 4 filled 0).
    const char* qtyAtExchange;
    const char* filledAtExchange;
    const char* status;
    bool readFails;
    ActionOutcome outcome;
    // The order in the client's list afterwards ("" = gone).
    const char* listedAfter;
};

std::ostream& operator<<(std::ostream& os, const StaleOrderCase& c)
{
    return os << c.name;
}

class StaleOrderAmend : public ExchangeFixture, public ::testing::WithParamInterface<StaleOrderCase> {};

TEST_P(StaleOrderAmend, NeverRaisesTheOrderAtTheExchange)
{
    const StaleOrderCase& c = GetParam();
    FakeOrder order = test::limitOrder("ETHUSDT", "4");
    order.orderId = "o1";
    server_.addOrder(order);
    BybitExchangeClient& client = makeClient();
    connectClient();

    // Behind the client's back (the stream is silent).
    order.qty = Decimal::fromString(c.qtyAtExchange);
    order.cumExecQty = Decimal::fromString(c.filledAtExchange);
    order.orderStatus = c.status;
    server_.replaceOrder(order);
    if (c.readFails) {
        server_.failAlways(kOrders, drop);
    }
    server_.clearRequests();

    // Shrinking the stale 4 to 2.5.
    EXPECT_EQ(runTask(client.amendOrderQty(Decimal::fromString("2.5"), "o1", "ETHUSDT")), c.outcome);
    EXPECT_TRUE(server_.requestsTo(kAmend).empty());
    EXPECT_EQ(server_.order("o1")->qty, Decimal::fromString(c.qtyAtExchange));
    EXPECT_FALSE(server_.requestsTo(kOrders).empty());

    std::string listed;
    for (const OpenOrder& o : orderLists_.back()) {
        if (o.orderId == "o1") {
            listed = o.qty.toString();
        }
    }
    EXPECT_EQ(listed, c.listedAfter);
    if (c.readFails) {
        // Never sent: a failure naming the read, which the runtime journals as an error.
        ASSERT_TRUE(client.lastError());
        EXPECT_EQ(client.lastError()->rfind("Не удалось прочитать ордер перед изменением: ", 0), 0u)
            << *client.lastError();
        EXPECT_EQ(client.state(), ConnectionState::error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleOrderAmend,
    ::testing::Values(
        // The list now shows the exchange's quantity, so the next pass judges the truth.
        StaleOrderCase{"amendedDownBelowTheTarget", "1", "0", "New", false, ActionOutcome::failed, "1"},
        StaleOrderCase{"amendedDownToTheTarget", "2.5", "0", "New", false, ActionOutcome::failed, "2.5"},
        StaleOrderCase{"partlyFilledBelowTheTarget", "2", "1.5", "PartiallyFilled", false,
                       ActionOutcome::failed, "2"},
        StaleOrderCase{"filledMeanwhile", "4", "4", "Filled", false, ActionOutcome::failed, ""},
        StaleOrderCase{"cancelledMeanwhile", "1", "0", "Cancelled", false, ActionOutcome::failed, ""},
        // Nothing is known: no amendment goes out blind, and none was made.
        StaleOrderCase{"readBackFails", "1", "0", "New", true, ActionOutcome::failed, "4"}),
    [](const auto& info) { return std::string(info.param.name); });

class ReduceTest : public ExchangeFixture {
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        // A whole minute, so 10 s steps stay inside it.
        setLocalNow(fromEpochMicros(1'700'000'000'000'000LL - 20'000'000LL));
        server_.setLeg(test::longLeg("BTCUSDT", "1"));
        makeClient();
        connectClient();
    }

    void carriedOutAnswerLost();

    std::vector<std::string> linkIds() const
    {
        std::vector<std::string> ids;
        for (const auto& request : server_.requestsTo(kCreate)) {
            ids.push_back(Json::parse(request.body).value("orderLinkId", ""));
        }
        return ids;
    }

    ActionOutcome reduce(const char* qty = "0.4")
    {
        return runTask(client_->reducePosition(0, Decimal::fromString(qty), "Buy", "BTCUSDT"));
    }
};

TEST(BybitOrderIdsTest, EveryCutGetsALinkIdNoEarlierCutCarried)
{
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) {
        const std::string id = BybitOrderIds::cutLinkId("BTCUSDT", 0);
        EXPECT_EQ(id.size(), 27u);
        EXPECT_EQ(id.rfind("sx-", 0), 0u);
        ids.insert(id);
    }
    ids.insert(BybitOrderIds::cutLinkId("BTCUSDT", 1));
    EXPECT_EQ(ids.size(), 101u);
}

TEST_F(ReduceTest, LostCutIsUnknownAndKeepsItsLinkIdWhateverTheQuantity)
{
    server_.failAlways(kCreate, FakeHttpReply::drop());
    EXPECT_EQ(reduce("0.4"), ActionOutcome::unknown);
    advance(10s);
    // The leg or the price moved: another quantity, the same cut.
    EXPECT_EQ(reduce("0.3"), ActionOutcome::unknown);
    server_.clearFailures(kCreate);
    advance(70s);
    EXPECT_EQ(reduce("0.3"), ActionOutcome::done);

    const std::vector<std::string> ids = linkIds();
    ASSERT_GE(ids.size(), 7u);
    for (const std::string& id : ids) {
        EXPECT_EQ(id, ids[0]);
    }
    EXPECT_EQ(server_.createdOrders().size(), 1u);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.7"));
}

TEST_F(ReduceTest, SettledCutAskedAgainGetsANewLinkId)
{
    EXPECT_EQ(reduce(), ActionOutcome::done);
    advance(1s);
    EXPECT_EQ(reduce(), ActionOutcome::done);
    const std::vector<std::string> ids = linkIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[1], ids[0]);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.2"));
}

TEST_F(ReduceTest, TwoReductionsInFlightTogetherMakeOneOrder)
{
    auto first = client_->reducePosition(0, Decimal::fromString("0.4"), "Buy", "BTCUSDT");
    auto second = client_->reducePosition(0, Decimal::fromString("0.4"), "Buy", "BTCUSDT");
    EXPECT_EQ(runTask(std::move(first)), ActionOutcome::done);
    EXPECT_EQ(runTask(std::move(second)), ActionOutcome::done);
    EXPECT_EQ(server_.createdOrders().size(), 1u);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.6"));
}

TEST_F(ReduceTest, NeverCutsMoreThanTheKnownLegAndUnknownLegIsJudgedByItsOrder)
{
    EXPECT_EQ(reduce("5"), ActionOutcome::done);
    EXPECT_EQ(Json::parse(server_.requestsTo(kCreate).back().body)["qty"], "1");
    EXPECT_FALSE(server_.leg("BTCUSDT"));

    // A leg the client does not know is cut as asked; its lost answer is
    // judged by the order under the link id, which never arrived.
    server_.clearRequests();
    server_.failAlways(kCreate, FakeHttpReply::drop());
    EXPECT_EQ(runTask(client_->reducePosition(0, Decimal(2), "Sell", "XRPUSDT")),
              ActionOutcome::unknown);
    const Json body = Json::parse(server_.requestsTo(kCreate).back().body);
    EXPECT_EQ(body["qty"], "2");
    EXPECT_EQ(body["side"], "Buy");
    const auto lookups = server_.requestsTo(kOrders);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_NE(lookups[0].query.find("orderLinkId=" + body["orderLinkId"].get<std::string>()),
              std::string::npos);
}

// The live list is stale (the stream is silent) when the cut goes out: the
// leg at the exchange has grown or shrunk since. The outcome follows what
// the exchange did with this very order, never the stale size.
struct StaleLegCase {
    const char* name;
    const char* sizeAtExchange;  // the client still lists 1
    std::function<void(FakeBybitServer&)> script;
    ActionOutcome outcome;
    int ordersAtFake;
    const char* legAfter;
};

std::ostream& operator<<(std::ostream& os, const StaleLegCase& c)
{
    return os << c.name;
}

class StaleLegReduce : public ReduceTest, public ::testing::WithParamInterface<StaleLegCase> {};

TEST_P(StaleLegReduce, OutcomeFollowsTheOrderNotTheStaleSize)
{
    const StaleLegCase& c = GetParam();
    server_.setLeg(test::longLeg("BTCUSDT", c.sizeAtExchange));
    c.script(server_);
    EXPECT_EQ(reduce("0.4"), c.outcome);
    EXPECT_EQ(static_cast<int>(server_.createdOrders().size()), c.ordersAtFake);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString(c.legAfter));

    // Asked again at once (the runtime's own retry): a cut that was made is
    // not made twice, one that never arrived goes out under the same id.
    server_.clearFailures(kCreate);
    server_.clearAfterExecution();
    advance(5s);
    reduce("0.4");
    const std::vector<std::string> ids = linkIds();
    ASSERT_GE(ids.size(), 2u);
    if (c.outcome == ActionOutcome::unknown) {
        EXPECT_EQ(ids.back(), ids.front());
        EXPECT_EQ(server_.createdOrders().size(), 1u);
    } else {
        EXPECT_NE(ids.back(), ids.front());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleLegReduce,
    ::testing::Values(
        // Qt resends a POST on its own after a kept-alive connection drops
        // before the answer: the copy meets our own order and is refused as a
        // duplicate, which is all the client gets to see.
        StaleLegCase{"grownLegOwnCopyRefused", "2",
                     [](auto& s) { s.afterExecution(kCreate, FakeHttpReply::retCode(110072, "OrderLinkedID is duplicate")); },
                     ActionOutcome::done, 1, "1.6"},
        StaleLegCase{"grownLegAnswerLost", "2", [](auto& s) { s.failAlways(kCreate, drop, true); },
                     ActionOutcome::done, 1, "1.6"},
        StaleLegCase{"shrunkLegLostBeforeExecution", "0.5", [](auto& s) { s.failAlways(kCreate, drop); },
                     ActionOutcome::unknown, 0, "0.5"},
        StaleLegCase{"shrunkLegServerTimeoutBeforeExecution", "0.5",
                     [](auto& s) { s.failAlways(kCreate, FakeHttpReply::retCode(10000, "Server Timeout")); },
                     ActionOutcome::unknown, 0, "0.5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReduceTest, CutAfterARestartGoesOutUnderANewLinkId)
{
    EXPECT_EQ(reduce(), ActionOutcome::done);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.6"));

    // The account restarts: a new client, the same leg still over its
    // limit, the same cut at once. It is a new cut, never the one before.
    client_->dispose();
    makeClient();
    connectClient();
    advance(1s);
    EXPECT_EQ(reduce(), ActionOutcome::done);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.2"));
    const std::vector<std::string> ids = linkIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[1], ids[0]);
    EXPECT_EQ(client_->lastError(), std::nullopt);
}

// A duplicate of the link id is no proof of a cut: only the order under it is.
TEST_F(ReduceTest, DuplicateAnswerIsJudgedByTheOrderUnderTheLinkId)
{
    const std::string linkId = client_->newCutLinkId("BTCUSDT", 0);
    FakeOrder ended;
    ended.symbol = "BTCUSDT";
    ended.side = "Sell";
    ended.orderType = "Market";
    ended.qty = Decimal::fromString("0.4");
    ended.orderStatus = "Cancelled";
    ended.orderLinkId = linkId;
    server_.addOrder(ended);
    server_.enqueue(kCreate, FakeHttpReply::retCode(110072, "OrderLinkedID is duplicate"));
    const CutReply reply =
        runTask(client_->placeCut({"BTCUSDT", 0, "Buy", Decimal::fromString("0.4"), linkId}));
    EXPECT_EQ(reply.outcome, ActionOutcome::failed);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal(1));
}

// What the exchange shows of a cut's order settles it; an order not found
// settles it only once no copy of its request can arrive.
struct LookUpCase {
    const char* name;
    const char* status;  // "" = no order under the link id
    const char* executed;
    bool noCopyCanArrive;
    bool lookupFails;
    ActionOutcome outcome;
};

std::ostream& operator<<(std::ostream& os, const LookUpCase& c)
{
    return os << c.name;
}

class CutLookUp : public ReduceTest, public ::testing::WithParamInterface<LookUpCase> {};

TEST_P(CutLookUp, SettlesByTheOrderUnderTheLinkId)
{
    const LookUpCase& c = GetParam();
    const std::string linkId = client_->newCutLinkId("BTCUSDT", 0);
    if (*c.status) {
        FakeOrder order;
        order.symbol = "BTCUSDT";
        order.side = "Sell";
        order.orderType = "Market";
        order.qty = Decimal::fromString("0.4");
        order.cumExecQty = Decimal::fromString(c.executed);
        order.orderStatus = c.status;
        order.orderLinkId = linkId;
        server_.addOrder(order);
    }
    if (c.lookupFails) {
        server_.failAlways(kOrders, drop);
    }
    EXPECT_EQ(runTask(client_->lookUpCut({"BTCUSDT", 0, "Buy", Decimal::fromString("0.4"), linkId},
                                         c.noCopyCanArrive))
                  .outcome,
              c.outcome);
    EXPECT_TRUE(server_.requestsTo(kCreate).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutLookUp,
    ::testing::Values(LookUpCase{"filled", "Filled", "0.4", false, false, ActionOutcome::done},
                      LookUpCase{"endedAfterAPart", "PartiallyFilledCanceled", "0.1", false, false,
                                 ActionOutcome::done},
                      LookUpCase{"cancelledUnfilled", "Cancelled", "0", false, false, ActionOutcome::failed},
                      LookUpCase{"stillWorking", "New", "0", true, false, ActionOutcome::unknown},
                      LookUpCase{"absentWhileACopyMayArrive", "", "0", false, false, ActionOutcome::unknown},
                      LookUpCase{"absentOnceNoCopyCanArrive", "", "0", true, false, ActionOutcome::failed},
                      LookUpCase{"lookupFails", "", "0", true, true, ActionOutcome::unknown}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut is carried out and its answer lost; the stream is silent, so
// the client still lists the leg at 1 while the exchange holds 0.6.
void ReduceTest::carriedOutAnswerLost()
{
    server_.failAlways(kCreate, drop, true);
}

// The exchange's own word on a request the client never heard back from:
// it may still arrive and be carried out while its receive window lasts.
TEST_F(ReduceTest, LostRequestIsCarriedOutLateOnlyInsideItsReceiveWindow)
{
    server_.delayInTransit(kCreate);
    EXPECT_EQ(reduce("0.4"), ActionOutcome::unknown);
    ASSERT_GT(server_.inTransit(), 0u);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal(1));
    const std::string linkId = linkIds().front();
    const CutOrder cut{"BTCUSDT", 0, "Buy", Decimal::fromString("0.4"), linkId};

    // Every copy carries the same link id: one is carried out, the rest refused.
    EXPECT_EQ(server_.carryOutLate(), 1);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.6"));
    const CutReply told = runTask(client_->lookUpCut(cut, false));
    EXPECT_EQ(told.outcome, ActionOutcome::done);
    EXPECT_EQ(told.executedQty, std::optional<Decimal>(Decimal::fromString("0.4")));
    // The same link id sent again for another quantity is refused as a
    // duplicate: the answer says what the earlier copy cut.
    server_.clearFailures(kCreate);
    const CutReply again = runTask(client_->placeCut({"BTCUSDT", 0, "Buy", Decimal::fromString("0.3"), linkId}));
    EXPECT_EQ(again.outcome, ActionOutcome::done);
    EXPECT_EQ(again.executedQty, std::optional<Decimal>(Decimal::fromString("0.4")));
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.6"));

    // A copy that arrives once its window has passed is refused.
    server_.delayInTransit(kCreate);
    const std::string later = client_->newCutLinkId("BTCUSDT", 0);
    EXPECT_EQ(runTask(client_->placeCut({"BTCUSDT", 0, "Buy", Decimal::fromString("0.2"), later})).outcome,
              ActionOutcome::unknown);
    server_.setServerOffsetMs(25000);
    EXPECT_EQ(server_.carryOutLate(), 0);
    server_.setServerOffsetMs(0);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.6"));
    EXPECT_EQ(runTask(client_->lookUpCut({"BTCUSDT", 0, "Buy", Decimal::fromString("0.2"), later}, true)).outcome,
              ActionOutcome::failed);
}

// The lost copy was carried out late and the stream showed it before the
// cut went again under its link id. The order found is that earlier copy's,
// which the list holds already: the client never takes it off the leg again.
TEST_F(ReduceTest, AnEarlierCopyTheListShowsAlreadyIsNotTakenOffTheLegAgain)
{
    server_.delayInTransit(kCreate);
    EXPECT_EQ(reduce("0.4"), ActionOutcome::unknown);
    const std::string linkId = linkIds().front();
    ASSERT_EQ(server_.carryOutLate(), 1);
    stream_.pushPosition(Json::array({test::legRow(server_.setLeg(test::longLeg("BTCUSDT", "0.6")))}));
    const std::vector<std::string> shown{"BTCUSDT#0=0.6"};
    ASSERT_TRUE(test::waitFor([&] { return !positionLists_.empty() && keysOf(positionLists_.back()) == shown; }));
    const std::size_t listsBefore = positionLists_.size();

    server_.clearFailures(kCreate);
    const CutReply again =
        runTask(client_->placeCut({"BTCUSDT", 0, "Buy", Decimal::fromString("0.3"), linkId, true}));
    EXPECT_EQ(again.outcome, ActionOutcome::done);
    EXPECT_EQ(again.executedQty, std::optional<Decimal>(Decimal::fromString("0.4")));
    EXPECT_FALSE(again.accepted);
    QTest::qWait(100);  // the leg's read-back
    for (std::size_t i = listsBefore; i < positionLists_.size(); ++i) {
        EXPECT_EQ(keysOf(positionLists_[i]), shown);
    }
}

TEST_F(ReduceTest, LegReadBackNeverReplacesWhatTheStreamToldMeanwhile)
{
    carriedOutAnswerLost();

    // The leg is read back slowly; meanwhile the trader adds and the stream says so.
    server_.holdNext("/v5/position/list", 300ms);
    QTimer::singleShot(100ms, &server_, [this] {
        stream_.pushPosition(Json::array({test::legRow(server_.setLeg(test::longLeg("BTCUSDT", "0.9")))}));
    });
    EXPECT_EQ(reduce(), ActionOutcome::done);
    ASSERT_TRUE(test::waitFor([this] { return server_.heldAnswersSent() == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(keysOf(positionLists_.back()), std::vector<std::string>{"BTCUSDT#0=0.9"});
}

// A refused cut reads the leg back; that read is slow. Meanwhile the trader
// changes the leg and a quick list read takes the change. The slow answer,
// however old the quick one's row is by then, is older still: it left first,
// so its lower sequence is no numbering that starts again.
TEST_F(ReduceTest, SlowLegReadBackThatLeftBeforeANewerListNeverBringsTheOldLegBack)
{
    server_.enqueue(kCreate, FakeHttpReply::retCode(110017, "position is zero"));
    server_.holdNext(kPositions, 300ms);
    const std::size_t asked = server_.requestsTo(kPositions).size();
    auto cut = client_->reducePosition(0, Decimal::fromString("0.4"), "Buy", "BTCUSDT");
    ASSERT_TRUE(test::waitFor([&] { return server_.requestsTo(kPositions).size() > asked; }));

    server_.setLeg(test::longLeg("BTCUSDT", "0.7"));
    ASSERT_EQ(keysOf(runTask(client_->fetchPositions())), std::vector<std::string>{"BTCUSDT#0=0.7"});
    advance(4000ms);
    runTask(std::move(cut));

    EXPECT_EQ(keysOf(positionLists_.back()), std::vector<std::string>{"BTCUSDT#0=0.7"});
}

TEST_F(ReduceTest, AcceptedCutShowsInTheListUntilTheExchangeSaysOtherwise)
{
    // The stream says nothing of the cut (silent, or the push is late).
    EXPECT_EQ(reduce(), ActionOutcome::done);
    const std::vector<std::string> afterCut{"BTCUSDT#0=0.6", "BTCUSDT#1=3"};

    // A push of another leg broadcasts the whole list: the cut leg shows cut,
    // never at the size it had before.
    stream_.pushPosition(Json::array({test::legRow(test::longLeg("BTCUSDT", "3", 1))}));
    ASSERT_TRUE(test::waitFor([&] { return positionLists_.back().size() == 2; }));
    EXPECT_EQ(keysOf(positionLists_.back()), afterCut);
    // So does a read that fails and answers the last known list.
    server_.failAlways(kPositions, FakeHttpReply::raw(503, "unavailable"));
    EXPECT_EQ(keysOf(runTask(client_->fetchPositions())), afterCut);
    server_.clearFailures(kPositions);

    // The exchange pushes the next cut before answering it: the leg already
    // carries the exchange's word and is not cut once more in the list.
    linkStreamToExchange();
    server_.holdNext(kCreate, 300ms);
    EXPECT_EQ(reduce("0.2"), ActionOutcome::done);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.4"));
    EXPECT_EQ(keysOf(positionLists_.back()),
              (std::vector<std::string>{"BTCUSDT#0=0.4", "BTCUSDT#1=3"}));
    server_.failAlways(kPositions, FakeHttpReply::raw(503, "unavailable"));
    EXPECT_EQ(keysOf(runTask(client_->fetchPositions())),
              (std::vector<std::string>{"BTCUSDT#0=0.4", "BTCUSDT#1=3"}));
}

TEST_F(ReduceTest, ClientDestroyedWhileItsRequestsAreInFlight)
{
    auto reduction = client_->reducePosition(0, Decimal::fromString("0.4"), "Buy", "BTCUSDT");
    auto positions = client_->fetchPositions();
    auto pnl = client_->fetchTodayRealizedPnl();
    client_.reset();
    EXPECT_EQ(runTask(std::move(reduction)), ActionOutcome::unknown);
    EXPECT_TRUE(runTask(std::move(positions)).empty());
    EXPECT_EQ(runTask(std::move(pnl)), Decimal(0));
}

} // namespace
} // namespace stelmar
