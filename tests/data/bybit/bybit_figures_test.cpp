/*
 * Drives the exchange client against a fake HTTP server and a settable clock to check its account
 * figures: today's realised profit, equity and instrument rules. Each test moves the local clock
 * with setLocalNow and advance, then counts requests to one endpoint to prove when a cached value
 * is served and when it is loaded again. FiguresTest.startAt must run first. It sets the clock and
 * the exchange's lead over it, connects a client and clears the requests made while connecting, so
 * the counts that follow start at zero.
 */
#include "exchange_fixture.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

#include <string>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::ExchangeFixture;
using test::FakeHttpReply;
using test::runTask;

constexpr const char* kClosedPnl = "/v5/position/closed-pnl";
constexpr const char* kInstruments = "/v5/market/instruments-info";
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// 2026-12-14 00:00:00 UTC
constexpr std::int64_t kMidnightMs = 1'797'206'400'000LL;

// Reads one parameter from a recorded request's query string; QUrlQuery gives an empty string when
// the key is absent.
std::string queryValue(const test::FakeHttpRequest& request, const char* key)
{
    return QUrlQuery(QString::fromStdString(request.query)).queryItemValue(key).toStdString();
}

class FiguresTest : public ExchangeFixture {
protected:
    // serverAheadMs puts the exchange clock ahead of the local one, so the client's corrected time
    // is localMs plus that lead.
    void startAt(std::int64_t localMs, std::int64_t serverAheadMs = 0)
    {
        setLocalNow(fromEpochMicros(localMs * 1000), serverAheadMs);
        makeClient();
        connectClient();
        server_.clearRequests();
    }

    // Runs one realised-profit load to completion and returns its sum.
    Decimal pnl() { return runTask(client_->fetchTodayRealizedPnl()); }
};

TEST_F(FiguresTest, DayWindowFollowsTheCorrectedClockAcrossMidnight)
{
    // Local clock 10 s before midnight, exchange 20 s ahead: the day on the
    // exchange has begun, and yesterday's profit must not count.
    server_.addClosedPnl(Decimal(7), kMidnightMs - 5000);
    server_.addClosedPnl(Decimal(3), kMidnightMs + 5000);
    // Corrected time is kMidnightMs - 10 000 + 20 000 = kMidnightMs + 10 000, so the window starts
    // at kMidnightMs. The 7 at -5 s falls before it, and only the 3 at +5 s counts.
    startAt(kMidnightMs - 10'000, 20'000);

    EXPECT_EQ(pnl(), Decimal(3));
    const auto requests = server_.requestsTo(kClosedPnl);
    ASSERT_EQ(requests.size(), 1u);
    // The window's start goes to the exchange as startTime: the midnight of the corrected clock,
    // not of the local one.
    EXPECT_EQ(queryValue(requests[0], "startTime"), std::to_string(kMidnightMs));
}

TEST_F(FiguresTest, RealisedPnlReadsAtMostTenPagesAndStopsAtARowBeforeTheDay)
{
    // There are 1100 rows, but only ten pages are read, so 1000 are counted. Reaching that cap
    // leaves lastError empty here.
    for (int i = 0; i < 1100; ++i) {
        server_.addClosedPnl(Decimal(1), kMidnightMs + 1000 + i);
    }
    startAt(kMidnightMs + 3'600'000);
    EXPECT_EQ(pnl(), Decimal(1000));
    EXPECT_EQ(server_.requestsTo(kClosedPnl).size(), 10u);
    EXPECT_EQ(client_->lastError(), std::nullopt);

    // An exchange that also answers older rows: the page holding one is the last.
    server_.setHandler(kClosedPnl, [](const test::FakeHttpRequest&) {
        return FakeHttpReply::ok(
            {{"list",
              {{{"closedPnl", "5"}, {"createdTime", std::to_string(kMidnightMs + 10)}},
               {{"closedPnl", "9"}, {"createdTime", std::to_string(kMidnightMs - 10)}}}},
             {"nextPageCursor", "more"}});
    });
    // After 45 s the cached sum has expired, so this load reaches the new handler.
    advance(45s);
    server_.clearRequests();
    EXPECT_EQ(pnl(), Decimal(5));
    EXPECT_EQ(server_.requestsTo(kClosedPnl).size(), 1u);
}

TEST_F(FiguresTest, RealisedPnlCacheServesBelowFortyFiveSecondsAndSharesOneLoad)
{
    server_.addClosedPnl(Decimal(2), kMidnightMs + 1000);
    startAt(kMidnightMs + 60'000);

    // Both calls start before either finishes, and they share one request.
    auto first = client_->fetchTodayRealizedPnl();
    auto second = client_->fetchTodayRealizedPnl();
    EXPECT_EQ(runTask(std::move(first)), Decimal(2));
    EXPECT_EQ(runTask(std::move(second)), Decimal(2));
    EXPECT_EQ(server_.requestsTo(kClosedPnl).size(), 1u);

    server_.addClosedPnl(Decimal(4), kMidnightMs + 2000);
    // At 44 999 ms the cache still answers with the old 2 and ignores the new row. One more
    // millisecond reaches 45 s, and the reload sums 2 + 4 = 6.
    advance(44'999ms);
    EXPECT_EQ(pnl(), Decimal(2));
    EXPECT_EQ(server_.requestsTo(kClosedPnl).size(), 1u);
    advance(1ms);
    EXPECT_EQ(pnl(), Decimal(6));
    EXPECT_EQ(server_.requestsTo(kClosedPnl).size(), 2u);
}

TEST_F(FiguresTest, LoadOfTheDayBeforeIsNotSharedAfterMidnight)
{
    server_.addClosedPnl(Decimal(7), kMidnightMs - 5000);
    server_.addClosedPnl(Decimal(3), kMidnightMs + 5000);
    startAt(kMidnightMs - 2000);

    // Yesterday's load is still waiting for its answer when today's is asked for.
    server_.holdNext(kClosedPnl, 300ms);
    auto yesterday = client_->fetchTodayRealizedPnl();
    ASSERT_TRUE(test::waitFor([&] { return server_.requestsTo(kClosedPnl).size() == 1u; }));
    // Midnight - 2 s + 10 s puts the clock 8 s into the new day, so the second call must not join
    // the pending load of the old day.
    advance(10s);
    auto today = client_->fetchTodayRealizedPnl();
    EXPECT_EQ(runTask(std::move(today)), Decimal(3));
    // Each load keeps the day it started in: today's sees 3 and yesterday's sees 7, over two
    // requests.
    EXPECT_EQ(runTask(std::move(yesterday)), Decimal(7));
    EXPECT_EQ(server_.requestsTo(kClosedPnl).size(), 2u);
}

TEST_F(FiguresTest, FailedPnlFallsBackToTheSameDayOnly)
{
    server_.addClosedPnl(Decimal(2), kMidnightMs - 60'000);
    startAt(kMidnightMs - 30'000);
    EXPECT_EQ(pnl(), Decimal(2));

    // The clock is now 20 s past midnight, and the cached 2 belongs to the previous day. After the
    // refused reload the client returns 0 instead of that figure and reports the error.
    advance(50s);  // past midnight, cache of the previous day
    server_.enqueue(kClosedPnl, FakeHttpReply::retCode(10001, "params error"));
    EXPECT_EQ(pnl(), Decimal(0));
    EXPECT_EQ(client_->state(), ConnectionState::error);
    EXPECT_TRUE(client_->lastError());
}

TEST_F(FiguresTest, EquityAndItsFailure)
{
    server_.setEquity(Decimal::fromString("1234.5"));
    startAt(kMidnightMs);
    EXPECT_EQ(runTask(client_->fetchEquity()), Decimal::fromString("1234.5"));

    // Three 502 answers are queued. The equity load that meets them yields 0, sets the error state
    // and keeps an error text.
    for (int i = 0; i < 3; ++i) {
        server_.enqueue("/v5/account/wallet-balance", FakeHttpReply::raw(502, "bad gateway"));
    }
    EXPECT_EQ(runTask(client_->fetchEquity()), Decimal(0));
    EXPECT_EQ(client_->state(), ConnectionState::error);
    EXPECT_TRUE(client_->lastError());
    // The next successful load clears the error and returns the state to connected.
    runTask(client_->fetchEquity());
    EXPECT_EQ(client_->lastError(), std::nullopt);
    EXPECT_EQ(client_->state(), ConnectionState::connected);
}

TEST_F(FiguresTest, InstrumentCacheLifetimesAtTheirExactBoundaries)
{
    server_.setInstrument("BTCUSDT", Decimal::fromString("0.001"), Decimal::fromString("0.001"),
                          Decimal::fromString("0.1"));
    startAt(kMidnightMs);
    const auto ask = [this](const char* symbol) {
        return runTask(client_->instrumentInfo(symbol));
    };
    const auto requests = [this] { return server_.requestsTo(kInstruments).size(); };

    // Two callers in one turn share one request.
    auto first = client_->instrumentInfo("BTCUSDT");
    auto second = client_->instrumentInfo("BTCUSDT");
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->qtyStep, Decimal::fromString("0.001"));
    EXPECT_EQ(requests(), 1u);

    // An unknown symbol yields no rules, and that absence is cached after one request.
    EXPECT_FALSE(ask("NOPEUSDT"));
    EXPECT_EQ(requests(), 2u);

    // A missing entry lives 60 s inclusive: it is served at exactly 60 s and reloaded at 60 s + 1
    // ms.
    advance(60s);  // exactly at the missing entry's expiry: still served
    EXPECT_FALSE(ask("NOPEUSDT"));
    EXPECT_EQ(requests(), 2u);
    advance(1ms);
    EXPECT_FALSE(ask("NOPEUSDT"));
    EXPECT_EQ(requests(), 3u);

    // The found entry was stored at time 0 and lives 12 h inclusive. 60 s + 1 ms + (12 h - 60 s -
    // 1 ms) lands exactly on 12 h.
    advance(12h - 60s - 1ms);  // exactly at the found entry's expiry
    EXPECT_TRUE(ask("BTCUSDT"));
    EXPECT_EQ(requests(), 3u);
    advance(1ms);
    EXPECT_TRUE(ask("BTCUSDT"));
    EXPECT_EQ(requests(), 4u);

    // A new connection forgets the cache.
    runTask(client_->disconnect());
    connectClient();
    server_.clearRequests();
    EXPECT_TRUE(ask("BTCUSDT"));
    EXPECT_EQ(requests(), 1u);
}

TEST_F(FiguresTest, FailedInstrumentLoadIsAskedAgainAfterThreeSeconds)
{
    server_.setInstrument("ETHUSDT", Decimal::fromString("0.01"), Decimal::fromString("0.01"),
                          Decimal::fromString("0.01"));
    startAt(kMidnightMs);
    const auto ask = [this] { return runTask(client_->instrumentInfo("ETHUSDT")); };
    const auto requests = [this] { return server_.requestsTo(kInstruments).size(); };

    // The exchange is briefly unreachable: no rules, and no error for the account.
    server_.failAlways(kInstruments, FakeHttpReply::raw(503, "busy"));
    EXPECT_FALSE(ask());
    const std::size_t afterFailure = requests();
    EXPECT_GE(afterFailure, 1u);
    // A failed instrument load leaves lastError empty and does not touch the account's error.
    EXPECT_EQ(client_->lastError(), std::nullopt);
    // Within 3 s of the failure no new request is made, and the ask still returns nothing.
    advance(2999ms);
    EXPECT_FALSE(ask());
    EXPECT_EQ(requests(), afterFailure);

    server_.clearFailures(kInstruments);
    // 2999 + 2 = 3001 ms passes the 3 s wait, so exactly one new request goes out, and this time
    // it succeeds.
    advance(2ms);
    const auto rules = ask();
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->qtyStep, Decimal::fromString("0.01"));
    EXPECT_EQ(requests(), afterFailure + 1);
    // Found rules are served from the cache again.
    advance(3s);
    EXPECT_TRUE(ask());
    EXPECT_EQ(requests(), afterFailure + 1);
}

} // namespace
} // namespace stelmar
