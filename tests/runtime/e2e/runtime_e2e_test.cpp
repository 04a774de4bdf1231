/*
 * End-to-end tests that run the account runtime against the fixture's fake exchange server and
 * check which orders it sends and what it journals. Each test seeds legs or orders on the server,
 * starts the runtime with limits through startWith, and changes the account with moveLeg or server
 * handlers. It then polls with waitFor for created orders, journal entries and leg sizes. Cases
 * cover position-limit cuts and their cooldown, lost and held answers, entry-limit policies for
 * resting and market orders, and a stop while requests hang.
 */
#include "runtime_e2e_fixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <set>

#include <chrono>
#include <ostream>

namespace stelmar {
namespace {

using test::FakeHttpReply;
using test::FakeHttpRequest;
using test::FakeLeg;
using test::FakeOrder;
using test::legAt;
using test::legRow;
using test::limitsOf;

class RuntimeEndToEndTest : public test::RuntimeEndToEnd {
protected:
    // Gives the engine's first answered action when it is a ReducePositionAction; null if the
    // engine answered nothing or the first action is of another kind.
    const ReducePositionAction* onlyReduction() const
    {
        if (engine->answered.empty()) {
            return nullptr;
        }
        return std::get_if<ReducePositionAction>(&engine->answered.front());
    }
};

// Limit 1000 USDT; the leg goes from 500 to 1500 USDT, so the order's qty must match the engine's
// reduction and the server leg must shrink by exactly that amount.
TEST_F(RuntimeEndToEndTest, PushOverThePositionLimitIsCutOnceAndNotAgainOnOldSizes)
{
    server.setLeg(legAt("5"));  // 500 USDT
    startWith(limitsOf("1000"_d, std::nullopt));
    moveLeg(legAt("15"));  // 1500 USDT

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    const auto* reduction = onlyReduction();
    ASSERT_NE(reduction, nullptr);
    const nlohmann::json order = createdBodies().at(0);
    EXPECT_EQ(order.value("reduceOnly", false), true);
    EXPECT_EQ(order.value("orderType", ""), "Market");
    EXPECT_EQ(order.value("side", ""), "Sell");
    EXPECT_EQ(Decimal::fromString(order.value("qty", "")), reduction->qty);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "15"_d - reduction->qty);
    ASSERT_TRUE(waitFor([&] { return !journalled().empty(); }));
    EXPECT_EQ(journalled()[0].kind, EnforcementKind::positionReduced);
    EXPECT_EQ(journalled()[0].message, reduction->message);

    // Polls inside the cooldown still report the old size: nothing more is sent.
    server.setHandler("/v5/position/list", [](const FakeHttpRequest&) {
        return FakeHttpReply::ok({{"list", nlohmann::json::array({legRow(legAt("15"))})},
                                  {"nextPageCursor", ""}});
    });
    // Counts polls first and waits for a newer one, so at least one stale answer is actually
    // served before the handler is removed.
    const auto polls = server.requestsTo("/v5/position/list").size();
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() > polls; }));
    test::RuntimeEndToEnd::idle(500);
    server.clearHandler("/v5/position/list");
    // Past the cooldown the polls show the real size again.
    test::RuntimeEndToEnd::idle(5500);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(journalled().size(), 1u);
}

TEST_F(RuntimeEndToEndTest, SlowPollThatLeftBeforeTheCutDoesNotBringItBackAfterTheCooldown)
{
    // The poll is held for 6.5 s, so the default timeout would drop it before the old size is
    // delivered.
    requestTimeout = std::chrono::milliseconds(10000);  // the held poll must not time out
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));

    // The next position poll is answered with 15 (as the account is when it
    // arrives), but only after the cut and its 5 s cooldown; 6.5 s lands
    // between two regular polls, so no fresh answer covers the old size.
    const auto polls = server.requestsTo("/v5/position/list").size();
    // setLeg comes after holdNext but before the poll is sent, so the held answer carries 15 while
    // the cut then brings the leg to 10.
    server.holdNext("/v5/position/list", std::chrono::milliseconds(6500));
    server.setLeg(legAt("15"));
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() > polls; }));
    moveLeg(legAt("15"));

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    // Timed from the first created order, to prove the held answer lands after the 5000 ms
    // cooldown.
    QElapsedTimer sinceCut;
    sinceCut.start();
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);

    // The 8000 ms wait leaves room for the 6500 ms hold.
    ASSERT_TRUE(waitFor([&] { return server.heldAnswersSent() == 1; }, 8000));
    EXPECT_GT(sinceCut.elapsed(), 5000);  // the old size arrives past the cooldown
    // The held poll evaluates what it merged; one more poll after it, too.
    const auto afterHeld = server.requestsTo("/v5/position/list").size();
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() > afterHeld; }));
    test::RuntimeEndToEnd::idle(500);

    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    ASSERT_EQ(journalled().size(), 1u);
    EXPECT_EQ(journalled()[0].kind, EnforcementKind::positionReduced);
}

TEST_F(RuntimeEndToEndTest, LostAnswerOfTheCutIsDecidedByTheReadBack)
{
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    // The order is executed on the server but its reply is dropped; one order and a leg of 10 show
    // the outcome was settled by reading back, not by sending again.
    server.afterExecution("/v5/order/create", FakeHttpReply::drop());
    moveLeg(legAt("15"));

    ASSERT_TRUE(waitFor([&] { return !journalled().empty(); }));
    test::RuntimeEndToEnd::idle(500);
    EXPECT_EQ(server.createdOrders().size(), 1u);
    EXPECT_EQ(journalled()[0].kind, EnforcementKind::positionReduced);
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
}

// status and qty are what the resting order should show after the policy is applied.
struct OrderPolicyCase {
    const char* name;
    EntryViolationPolicy policy;
    EnforcementKind kind;
    const char* status;
    const char* qty;
};

// Lets gtest print a case by its name.
void PrintTo(const OrderPolicyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RuntimeOversizeOrderTest : public RuntimeEndToEndTest,
                                 public ::testing::WithParamInterface<OrderPolicyCase> {};

TEST_P(RuntimeOversizeOrderTest, RestingOrderOverTheEntryLimitFollowsThePolicy)
{
    const OrderPolicyCase& c = GetParam();
    FakeOrder resting;
    resting.symbol = "BTCUSDT";
    // 20 at 100 is 2000 USDT against a 1000 USDT entry limit: shrink leaves qty 10 with status
    // New, cancel leaves qty 20 with status Cancelled.
    resting.qty = "20"_d;  // 2000 USDT at 100
    const std::string id = server.addOrder(resting);
    startWith(limitsOf(std::nullopt, "1000"_d, c.policy));

    ASSERT_TRUE(waitFor([&] { return !journalled().empty(); }));
    EXPECT_EQ(journalled()[0].kind, c.kind);
    EXPECT_EQ(server.order(id)->orderStatus, c.status);
    EXPECT_EQ(server.order(id)->qty, Decimal::fromString(c.qty));
    // The idle period checks that the order is handled once and not again on later polls.
    test::RuntimeEndToEnd::idle(500);
    EXPECT_EQ(journalled().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeOversizeOrderTest,
    ::testing::Values(OrderPolicyCase{"Shrink", EntryViolationPolicy::shrink, EnforcementKind::orderShrunk,
                                      "New", "10"},
                      OrderPolicyCase{"Cancel", EntryViolationPolicy::cancel,
                                      EnforcementKind::orderCancelled, "Cancelled", "20"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EntryCase {
    const char* name;
    FakeLeg after;
    const char* orderSide;
    const char* remaining;  // the entry cut back to 1000 USDT
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

class RuntimeMarketEntryTest : public RuntimeEndToEndTest,
                               public ::testing::WithParamInterface<EntryCase> {};

TEST_P(RuntimeMarketEntryTest, MarketEntryOverTheEntryLimitIsTrimmed)
{
    const EntryCase& c = GetParam();
    server.setLeg(legAt("5"));
    startWith(limitsOf(std::nullopt, "1000"_d));
    moveLeg(c.after);

    ASSERT_TRUE(waitFor([&] { return server.createdOrders().size() == 1; }));
    const auto* reduction = onlyReduction();
    ASSERT_NE(reduction, nullptr);
    const nlohmann::json order = createdBodies().at(0);
    EXPECT_EQ(order.value("side", ""), c.orderSide);
    EXPECT_EQ(order.value("reduceOnly", false), true);
    EXPECT_EQ(server.leg("BTCUSDT")->size, Decimal::fromString(c.remaining));
    ASSERT_TRUE(waitFor([&] { return !journalled().empty(); }));
    EXPECT_EQ(journalled()[0].kind, EnforcementKind::positionReduced);
}

// Growth from 5 to 25 is a 2000 USDT entry, cut by Sell to 15; a flip from long 5 to short 15
// counts the whole 1500 USDT, so a Buy cut leaves 10.
INSTANTIATE_TEST_SUITE_P(Cases, RuntimeMarketEntryTest,
                         ::testing::Values(EntryCase{"Growth", legAt("25"), "Sell", "15"},
                                           EntryCase{"FlipLongToShort", legAt("15", "Sell"), "Buy", "10"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuntimeEndToEndTest, StopWhileAPollAndAnEvaluationAreInFlightSendsNothingMoreButJournalsTheCutsSent)
{
    server.setLeg(legAt("5"));
    server.setLeg(legAt("1", "Buy", "ETHUSDT"));
    startWith(limitsOf("1000"_d, std::nullopt));
    // No cut gets an answer, and neither does the next poll. The evaluation
    // waits for one cut about a second, then cuts the other leg.
    server.setHandler("/v5/order/create", [](const FakeHttpRequest&) { return FakeHttpReply::hang(); });
    moveLeg(legAt("15"));
    moveLeg(legAt("15", "Buy", "ETHUSDT"));
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/order/create").size() == 2; }));
    std::set<std::string> sent;
    std::set<std::string> symbols;
    for (const nlohmann::json& body : createdBodies()) {
        sent.insert(body.value("orderLinkId", ""));
        symbols.insert(body.value("symbol", ""));
    }
    // Two distinct orderLinkIds mean two separate cuts, one per symbol.
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(symbols, (std::set<std::string>{"BTCUSDT", "ETHUSDT"}));
    // Hangs the poll as well, so a position request is in flight when the runtime stops.
    server.setHandler("/v5/position/list", [](const FakeHttpRequest&) { return FakeHttpReply::hang(); });
    const auto polls = server.requestsTo("/v5/position/list").size();
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() > polls; }));

    bool stopped = false;
    // The coroutine lambda calls updateMeta without credentials to stop the runtime and sets the
    // flag only once that call has completed.
    [](AccountRuntime* r, bool* flag) -> QCoro::Task<void> {
        co_await r->updateMeta({.hasCredentials = false});
        *flag = true;
    }(runtime.get(), &stopped);
    ASSERT_TRUE(waitFor([&] { return stopped; }));
    EXPECT_TRUE(runtime->view().positions().empty());

    // The cuts already sent are settled by their client (which may repeat
    // the same requests) and journalled, each once, with whatever could be
    // learnt of them.
    ASSERT_TRUE(waitFor([&] { return journalled().size() >= 2; }, 30000));
    test::RuntimeEndToEnd::idle(300);
    std::set<std::string> journalledSymbols;
    for (const EnforcementEvent& event : journalled()) {
        journalledSymbols.insert(event.symbol);
    }
    EXPECT_EQ(journalled().size(), 2u);
    EXPECT_EQ(journalledSymbols, symbols);
    // Any repeats by the client reuse the sent orderLinkIds; a new id would mean a cut was sent
    // after the stop.
    for (const nlohmann::json& body : createdBodies()) {
        EXPECT_TRUE(sent.contains(body.value("orderLinkId", "")));  // nothing else was sent
    }
    EXPECT_EQ(runtime->view().connection(), ConnectionState::disconnected);
    EXPECT_TRUE(runtime->view().positions().empty());
}

} // namespace
} // namespace stelmar
