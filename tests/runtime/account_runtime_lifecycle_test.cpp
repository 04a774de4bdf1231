/*
 * Runs the account runtime through its life in virtual time against a fake exchange client:
 * starting with and without keys, polling, pushed lists, PnL figures, connection errors, stop,
 * staleness and disposal. Each test sets `prepare` to shape the client the fixture creates, builds
 * and starts the runtime, then advances `time` and reads the latest published view through view().
 * Gates on the fake client hold chosen operations so that a test can slip a push, a restart or a
 * teardown between a fetch going out and its answer arriving. VirtualTime::settle lets the
 * released work finish before the test checks anything.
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

class AccountRuntimeLifecycleTest : public test::RuntimeFixture {};

// Without credentials, start must not read secure storage or create a client, yet it still
// publishes a view that shows the account disconnected.
TEST_F(AccountRuntimeLifecycleTest, WithoutCredentialsStartStaysIdleAndReadsNoKeys)
{
    make(test::positionLimit(), false);
    launch(runtime->start());
    EXPECT_TRUE(secure->calls.empty());
    EXPECT_TRUE(clients.empty());
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(view().connection(), ConnectionState::disconnected);
}

TEST_F(AccountRuntimeLifecycleTest, MissingSecretLeavesTheAccountWithoutKeysAndUnjournalled)
{
    // An empty stored secret counts as missing keys: no client is made, the credentials flag
    // drops, and neither the log nor the event list gets an entry.
    secure->values["account.acc_1.apiSecret"] = "";
    makeAndStart();
    EXPECT_TRUE(clients.empty());
    EXPECT_EQ(view().connection(), ConnectionState::disconnected);
    EXPECT_FALSE(view().hasCredentials());
    EXPECT_EQ(view().lastError(), "API-ключи не найдены");
    EXPECT_TRUE(log->lines.empty());
    EXPECT_TRUE(view().events().empty());
}

TEST_F(AccountRuntimeLifecycleTest, StartConnectsWithTheStoredKeysAndPollsEveryThreeSeconds)
{
    prepare = [](test::FakeExchangeClient& c) {
        // The ETHUSDT leg of size 0 is dropped, so only BTCUSDT is shown, and its 30 is the
        // floating PnL checked below.
        c.positions = {legOf("BTCUSDT", "1", 0, PositionSide::long_, "30"), legOf("ETHUSDT", "0")};
        c.orders = {orderOf("o1", "2", "2")};  // the poll keeps orders as fetched
        c.equity = "1000"_d;
        c.todayRealizedPnl = "50"_d;
    };
    makeAndStart();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(client().connectCalls, (std::vector<ExchangeCredentials>{{"key", "secret", true}}));
    EXPECT_EQ(view().connection(), ConnectionState::connected);
    ASSERT_EQ(view().positions().size(), 1u);
    EXPECT_EQ(view().positions()[0].symbol, "BTCUSDT");
    EXPECT_EQ(view().openOrders().size(), 1u);
    EXPECT_EQ(view().equity(), "1000"_d);
    EXPECT_EQ(view().floatingPnl(), "30"_d);
    EXPECT_EQ(view().todayPnl(), "50"_d);
    // 920 is the start-of-day equity: the 1000 of equity less the 50 realised today and the 30
    // floating.
    EXPECT_EQ(view().todayPnlPercent(), "5.43"_d);  // 50 / 920, 12 places, then 2
    EXPECT_EQ(view().lastSyncAt(), time.now);
    EXPECT_EQ(evaluations(), 1);

    // Each 3 s poll reads the lists again and leads to one more evaluation.
    time.advance(3s);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 2);
    EXPECT_EQ(evaluations(), 2);
    // Another 6 s brings two more polls, four reads in all.
    time.advance(6s);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 4);
}

TEST_F(AccountRuntimeLifecycleTest, RealisedPnlIsFetchedAtMostEveryThirtySecondsEvenAfterAFailure)
{
    makeAndStart();
    EXPECT_EQ(client().callCount(Op::fetchTodayRealizedPnl), 1);
    // 27 s means nine more polls, but the realised PnL has its own 30 s period and is not due yet.
    time.advance(27s);
    EXPECT_EQ(client().callCount(Op::fetchTodayRealizedPnl), 1);
    client().failWith(Op::fetchTodayRealizedPnl, "down");
    client().todayRealizedPnl = "7"_d;
    time.advance(3s);  // exactly 30 s: fetched again, and it fails
    EXPECT_EQ(client().callCount(Op::fetchTodayRealizedPnl), 2);
    EXPECT_EQ(view().todayPnl(), "0"_d);  // the old value stays
    EXPECT_TRUE(view().events().empty());
    client().clearFailure(Op::fetchTodayRealizedPnl);
    // The 30 s period counts from the failed attempt, so the next read comes at 60 s and not at
    // the following poll.
    time.advance(27s);
    EXPECT_EQ(client().callCount(Op::fetchTodayRealizedPnl), 2);
    time.advance(3s);
    EXPECT_EQ(client().callCount(Op::fetchTodayRealizedPnl), 3);
    EXPECT_EQ(view().todayPnl(), "7"_d);
}

// A missing percent marks a case whose start-of-day equity is not positive, so the view must keep
// the 12.34 it showed before.
struct PnlCase {
    const char* name;
    const char* equity;
    const char* today;
    const char* floating;
    std::optional<Decimal> percent;
};

void PrintTo(const PnlCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountRuntimePnlTest : public test::RuntimeFixture,
                              public ::testing::WithParamInterface<PnlCase> {};

// The start-of-day equity is equity less today's realised PnL less the floating PnL. The first
// poll gives 1012.34 - 12.34 - 900 = 100, so 12.34 / 100 is 12.34 %.
TEST_P(AccountRuntimePnlTest, TodaysPercentIsTakenAgainstTheStartOfDayEquity)
{
    const PnlCase& c = GetParam();
    // A first poll shows 12.34 %, so a case without a percent must keep it.
    prepare = [](test::FakeExchangeClient& client) {
        client.equity = "1012.34"_d;
        client.todayRealizedPnl = "12.34"_d;
        client.positions = {legOf("BTCUSDT", "1", 0, PositionSide::long_, "900")};
    };
    makeAndStart();
    ASSERT_EQ(view().todayPnlPercent(), "12.34"_d);
    // At 27 s the realised PnL is not yet due, so the percent must still be the first one.
    time.advance(27s);
    ASSERT_EQ(view().todayPnlPercent(), "12.34"_d);
    client().equity = Decimal::fromString(c.equity);
    client().todayRealizedPnl = Decimal::fromString(c.today);
    client().positions = {legOf("BTCUSDT", "1", 0, PositionSide::long_, c.floating)};
    time.advance(3s);  // the realised PnL is due again
    EXPECT_EQ(view().todayPnl(), Decimal::fromString(c.today));
    EXPECT_EQ(view().todayPnlPercent(), c.percent ? c.percent : std::optional<Decimal>("12.34"_d));
}

// Worked bases: Loss gives 1000 + 20 - 0 = 1020 and -20 / 1020 = -1.96 %. Both half cases divide
// by 1000 and give ±0.005 %, which rounds away from zero to ±0.01. NoStartOfDayEquity gives 100 -
// 150 = -50, so no percent is worked out.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRuntimePnlTest,
    ::testing::Values(PnlCase{"Gain", "1000", "50", "30", "5.43"_d},
                      PnlCase{"Loss", "1000", "-20", "0", "-1.96"_d},
                      PnlCase{"Flat", "1000", "0", "10", "0"_d},
                      PnlCase{"HalfRoundsUp", "1000.05", "0.05", "0", "0.01"_d},
                      PnlCase{"HalfRoundsDown", "999.95", "-0.05", "0", "-0.01"_d},
                      PnlCase{"NoStartOfDayEquity", "100", "150", "0", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountRuntimeLifecycleTest, FiguresAnsweredAfterAFailureKeepTheShownOnes)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.equity = "1000"_d;
        c.todayRealizedPnl = "50"_d;
    };
    makeAndStart();
    // The client answers failed fetches with 0 and the reason in lastError.
    client().equity = "0"_d;
    client().todayRealizedPnl = "0"_d;
    client().fallbackFetches = {Op::fetchEquity, Op::fetchTodayRealizedPnl};
    // Over 30 s the equity and PnL reads both come back as the fallback 0, and the view must still
    // hold 1000 and 50.
    time.advance(30s);
    EXPECT_EQ(client().callCount(Op::fetchTodayRealizedPnl), 2);
    EXPECT_EQ(view().equity(), "1000"_d);
    EXPECT_EQ(view().todayPnl(), "50"_d);
    EXPECT_EQ(view().todayPnlPercent(), "5.26"_d);  // 50 / 950
}

// Until some position list arrives the floating PnL is absent rather than 0, and an empty pushed
// list is enough to make it 0.
TEST_F(AccountRuntimeLifecycleTest, FloatingPnlAppearsWithTheFirstPositionList)
{
    prepare = [](test::FakeExchangeClient& c) { c.failWith(Op::fetchPositions, "down"); };
    makeAndStart();
    EXPECT_FALSE(view().floatingPnl());
    client().pushPositions({});
    EXPECT_EQ(view().floatingPnl(), "0"_d);
}

TEST_F(AccountRuntimeLifecycleTest, EachPushedListReplacesTheKnownOne)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "1"), legOf("ETHUSDT", "2"), legOf("XRPUSDT", "3")};
        c.orders = {orderOf("o1", "1"), orderOf("o2", "2")};
    };
    makeAndStart();
    // Complete lists: a leg or order they leave out is gone (XRPUSDT closed,
    // o2 filled), and neither a leg of size 0 nor a filled order is kept.
    client().pushPositions({legOf("ETHUSDT", "0"), legOf("SOLUSDT", "4"), legOf("BTCUSDT", "1.5")});
    client().pushOrders({orderOf("o1", "1", "1"), orderOf("o3", "3")});

    std::vector<std::pair<std::string, Decimal>> legs;
    for (const Position& p : view().positions()) {
        legs.emplace_back(p.symbol, p.size);
    }
    // Legs keep the order of the pushed list, SOLUSDT before BTCUSDT, and the ETHUSDT leg of size
    // 0 is gone.
    EXPECT_EQ(legs, (std::vector<std::pair<std::string, Decimal>>{{"SOLUSDT", "4"_d}, {"BTCUSDT", "1.5"_d}}));
    std::vector<std::string> ids;
    for (const OpenOrder& o : view().openOrders()) {
        ids.push_back(o.orderId);
    }
    // o1 is dropped because its filled quantity equals its quantity.
    EXPECT_EQ(ids, (std::vector<std::string>{"o3"}));
}

TEST_F(AccountRuntimeLifecycleTest, PushDuringThePollsOrderFetchIsNotOverwrittenByItsOlderPositions)
{
    prepare = [](test::FakeExchangeClient& c) { c.positions = {legOf("BTCUSDT", "5")}; };
    makeAndStart();
    client().gatedOperations = {Op::fetchOpenOrders};
    client().gate.close();
    time.advance(3s);  // positions answered, orders held
    // This push comes after the poll's position read has already answered 5, so that older answer
    // must not replace the 15 once the order fetch completes.
    client().pushPositions({legOf("BTCUSDT", "15")});
    client().gate.open();
    // 350 ms lets the evaluation after the push run, so the engine's snapshot can be checked too.
    time.advance(350ms);
    EXPECT_EQ(view().positions(), std::vector<Position>{legOf("BTCUSDT", "15")});
    EXPECT_EQ(engine->snapshots.back().positions, std::vector<Position>{legOf("BTCUSDT", "15")});
}

TEST_F(AccountRuntimeLifecycleTest, AnIdlePollPublishesTheAccountOnce)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "1")};
        c.orders = {orderOf("o1", "1")};
    };
    makeAndStart();
    // An idle poll publishes exactly once, and that one publication carries the new sync time even
    // though nothing else changed.
    for (int poll = 0; poll < 3; ++poll) {
        published.clear();
        time.advance(3s);
        ASSERT_EQ(published.size(), 1u) << "poll " << poll;
        EXPECT_EQ(published.back().lastSyncAt(), time.now);
    }

    // A change a read brings is published, still once per poll.
    client().positions = {legOf("BTCUSDT", "2")};
    published.clear();
    time.advance(3s);
    // A changed read may publish one or two times within a poll, not more.
    ASSERT_GE(published.size(), 1u);
    EXPECT_LE(published.size(), 2u);
    EXPECT_EQ(view().positions(), std::vector<Position>{legOf("BTCUSDT", "2")});

    // A failed poll still carries the sync time of the lists it received.
    client().failWith(Op::fetchOpenOrders, "boom");
    published.clear();
    time.advance(3s);
    EXPECT_EQ(view().lastSyncAt(), time.now);
}

// The view mirrors the client's error state and reason, and a later connected state clears that
// reason.
TEST_F(AccountRuntimeLifecycleTest, ConnectionErrorPushedShowsTheClientsReasonUntilTheClientRecovers)
{
    makeAndStart();
    client().setState(ConnectionState::error, "auth failed");
    EXPECT_EQ(view().connection(), ConnectionState::error);
    EXPECT_EQ(view().lastError(), "auth failed");
    client().setState(ConnectionState::connected);
    EXPECT_EQ(view().connection(), ConnectionState::connected);
    EXPECT_FALSE(view().lastError().has_value());
}

TEST_F(AccountRuntimeLifecycleTest, AFailingWalletReadStopsShowingAnErrorOnceTheReadsSucceedAgain)
{
    makeAndStart();
    // The wallet read fails for a few polls: the client answers with a
    // fallback, leaves its reason and reports the error state.
    client().fallbackFetches = {Op::fetchEquity};
    client().fetchError = "Bybit 10016: service unavailable";
    time.advance(3s);
    client().setState(ConnectionState::error, "Bybit 10016: service unavailable");
    time.advance(6s);
    EXPECT_EQ(view().connection(), ConnectionState::error);
    EXPECT_EQ(view().lastError(), "Bybit 10016: service unavailable");

    // The exchange answers again: the client's success reports the
    // connected state, and the account no longer says it is failing.
    client().fallbackFetches.clear();
    time.advance(3s);
    client().setState(ConnectionState::connected);
    time.advance(3s);
    EXPECT_EQ(view().connection(), ConnectionState::connected);
    EXPECT_FALSE(view().lastError().has_value());
    // Protection counts as on again only because the connection is back to connected and the
    // limits are configured.
    EXPECT_TRUE(view().isProtecting());

    // An error of the account's own (not the connection's) is not cleared
    // by the connection state.
    runtime->recordError("Движок лимитов: boom");
    client().setState(ConnectionState::connected);
    time.advance(3s);
    EXPECT_EQ(view().lastError(), "Движок лимитов: boom");
}

// A throwing connect is journalled once as an error and starts no polling. A second start does not
// retry, and only a restart disposes the failed client and connects a new one.
TEST_F(AccountRuntimeLifecycleTest, ConnectThatThrowsIsJournalledAndOnlyARestartTriesAgain)
{
    prepare = [](test::FakeExchangeClient& c) { c.failWith(Op::connect, "boom"); };
    makeAndStart();
    EXPECT_EQ(view().connection(), ConnectionState::error);
    EXPECT_EQ(view().lastError(), "Подключение не удалось: boom");
    const auto events = journalled();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EnforcementKind::error);
    EXPECT_EQ(events[0].message, "Подключение не удалось: boom");

    time.advance(10s);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 0);
    // Start on an account that already holds a client, even a failed one, makes no new client.
    launch(runtime->start());
    EXPECT_EQ(clients.size(), 1u);

    // The next client connects normally, so the restart can be seen to succeed.
    prepare = [](test::FakeExchangeClient&) {};
    launch(runtime->restart());
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]->disconnectCalls, 1);
    EXPECT_TRUE(clients[0]->disposed);
    EXPECT_EQ(view().connection(), ConnectionState::connected);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 1);
}

// When the factory refuses, no client is kept, so a later start tries the factory again and
// connects.
TEST_F(AccountRuntimeLifecycleTest, FactoryRefusalLeavesNoClientSoTheNextStartTriesAgain)
{
    factoryFails = true;
    makeAndStart();
    EXPECT_EQ(view().connection(), ConnectionState::error);
    EXPECT_EQ(view().lastError(), "Подключение не удалось: unsupported exchange Bybit");
    factoryFails = false;
    launch(runtime->start());
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(view().connection(), ConnectionState::connected);
}

// With hasCredentials set to false, restart: true stops the account instead of restarting it. The
// client is disconnected and disposed, and the lists and error are cleared, while equity and
// events stay and floating PnL falls back to 0.
TEST_F(AccountRuntimeLifecycleTest, StopClearsLiveDataButKeepsEventsEquityAndPnl)
{
    prepare = [](test::FakeExchangeClient& c) {
        c.positions = {legOf("BTCUSDT", "1")};
        c.orders = {orderOf("o1", "1")};
        c.equity = "500"_d;
    };
    makeAndStart();
    runtime->recordError("older trouble");
    launch(runtime->updateMeta({.hasCredentials = false, .restart = true}));

    EXPECT_EQ(clients.size(), 1u);  // not restarted
    EXPECT_EQ(client().disconnectCalls, 1);
    EXPECT_TRUE(client().disposed);
    EXPECT_EQ(view().connection(), ConnectionState::disconnected);
    EXPECT_FALSE(view().hasCredentials());
    EXPECT_TRUE(view().positions().empty());
    EXPECT_TRUE(view().openOrders().empty());
    EXPECT_FALSE(view().lastError());
    EXPECT_EQ(view().equity(), "500"_d);
    EXPECT_EQ(view().floatingPnl(), "0"_d);
    // The single event left is the one recordError added above, since the connect itself
    // journalled nothing.
    EXPECT_EQ(view().events().size(), 1u);

    const auto publications = published.size();
    time.advance(20s);
    EXPECT_EQ(client().callCount(Op::fetchPositions), 1);
    EXPECT_EQ(published.size(), publications);
    // No timer is left, so no poll and no publication follow the stop.
    EXPECT_EQ(time.activeTimers(), 0);
}

// Staleness is checked at exactly 12 s without data, where it is still fresh, and at 1 µs past
// that, where it has turned stale.
TEST_F(AccountRuntimeLifecycleTest, StalenessFlipsOnceAfterTwelveSecondsWithoutData)
{
    makeAndStart();
    const Timestamp synced = time.now;
    client().gate.close();  // every later poll hangs
    time.advance(12s);
    EXPECT_FALSE(runtime->isStale());
    time.advance(1us);
    EXPECT_TRUE(runtime->isStale());

    const auto before = published.size();
    time.advance(3s);  // the timer at 15 s sees the flip
    ASSERT_EQ(published.size(), before + 1);
    // The publication that the flip causes carries a view equal to the one before it.
    EXPECT_EQ(published.back(), published[before - 1]);
    // While the data stays stale, later timers publish nothing more.
    time.advance(9s);
    EXPECT_EQ(published.size(), before + 1);
    EXPECT_EQ(view().lastSyncAt(), synced);
    // The gate is opened so that the held fetches can complete before the test tears down.
    client().gate.open();
}

// After dispose, neither start nor a restarting updateMeta creates a client again.
TEST_F(AccountRuntimeLifecycleTest, DisposedRuntimeNeverStartsAgain)
{
    makeAndStart();
    launch(runtime->dispose());
    EXPECT_TRUE(client().disposed);
    launch(runtime->start());
    launch(runtime->updateMeta({.restart = true}));
    EXPECT_EQ(clients.size(), 1u);
}

TEST_F(AccountRuntimeLifecycleTest, RuntimeDestroyedDuringAPollPublishesNothingMore)
{
    makeAndStart();
    client().gate.close();
    time.advance(3s);
    const auto publications = published.size();
    const auto held = clients.back();
    runtime.reset();
    // The held fetch answers only after the runtime is gone, and neither its answer nor any later
    // timer may publish.
    held->gate.open();
    test::VirtualTime::settle();
    time.advance(10s);
    EXPECT_EQ(published.size(), publications);
}

} // namespace
} // namespace stelmar
