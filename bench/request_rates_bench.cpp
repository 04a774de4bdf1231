// Request rates of busy accounts against the loopback fake exchange, with
// the real exchange client, runtime, limit engine and journal, on real time.
//
// Every account holds 200 legs and 500 resting orders that are all larger
// than the entry limit, so each order needs an amendment or a cancel: the
// runtime has a long run of order actions to work through. While it does, the
// bench pushes a position breach every few seconds and times how long each
// waits until its cut reaches the fake. Afterwards it reads the fake's
// arrival times: the most order actions of one account in any second and the
// most requests of the whole process in any 5 s, against the exchange's
// limits (10 per second per account, 600 per 5 s per IP).

#include "event_loop_bench.h"

#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
#include "data/bybit/bybit_request_pacer.h"
#include "runtime/account_runtime.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_secure_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stelmar {
namespace {

constexpr const char* kKey = "BENCHKEY01";
constexpr const char* kSecret = "bench-secret";
constexpr const char* kCreate = "/v5/order/create";

// The exchange's limits the figures are held against.
constexpr int kExchangeActionsPerSecond = 10;
constexpr int kExchangeRequestsPer5s = 600;

constexpr int kSideLegs = 199;
constexpr int kOrders = 500;
// Every fifth symbol's least order is larger than the entry limit allows,
// so its orders are cancelled; the others' are shrunk.
constexpr int kCancelEvery = 5;

const Decimal kEntryLimit(100);
const Decimal kPositionLimit(1000);
const Decimal kTolerance = Decimal::fromString("0.005");

// Time between the end of one breach's cut and the next breach: longer than
// the runtime's cooldown between two cuts of one leg.
constexpr qint64 kBreachSpacingMs = 6000;
// Longest the bench waits for all the orders of all accounts to be settled.
constexpr int kRunLimitMs = 300000;

std::string sideSymbol(int i)
{
    return "SYM" + std::to_string(i) + "USDT";
}

test::FakeLeg leg(const std::string& symbol, const Decimal& size, const Decimal& mark)
{
    test::FakeLeg result;
    result.symbol = symbol;
    result.size = size;
    result.markPrice = mark;
    result.avgPrice = Decimal(100);
    return result;
}

// One account on its own fake exchange and stream, with its runtime.
struct BusyAccount {
    test::FakeBybitServer server;
    test::FakeBybitStream stream;
    std::unique_ptr<AccountRuntime> runtime;

    // Breaches cut: when each was pushed (seconds into the run), the
    // milliseconds it waited for its cut and the amendments and cancels
    // that reached the fake meanwhile.
    struct Breach {
        double pushedAtS = 0;
        double waitedMs = 0;
        int actionsBefore = 0;
    };
    std::vector<Breach> breaches;
    double breachPushedAtS = 0;
    QElapsedTimer breachTimer;
    bool breachPending = false;
    int actionsSinceBreach = 0;
    QElapsedTimer sinceLastCut;
    // Whether the runtime has begun on the orders.
    bool working = false;
    int tooManyVisits = 0;

    BusyAccount()
    {
        server.listen();
        stream.start();
        server.addAccount(kKey, kSecret);
        stream.addAccount(kKey, kSecret);
        server.useAccountModel();
        server.enforceRateLimits();
        server.setEquity(Decimal(100000));
        server.setInstrument("BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d);
        server.setLeg(leg("BTCUSDT", Decimal(5), Decimal(100)));
        for (int i = 0; i < kSideLegs; ++i) {
            const Decimal minQty = i % kCancelEvery == 0 ? Decimal(5) : "0.01"_d;
            server.setInstrument(sideSymbol(i), "0.01"_d, minQty, "0.01"_d);
            server.setLeg(leg(sideSymbol(i), Decimal(1), Decimal(100 + i % 50)));
        }
        for (int i = 0; i < kOrders; ++i) {
            test::FakeOrder order;
            order.symbol = sideSymbol(i % kSideLegs);
            order.side = "Buy";
            // 900 to 990 USDT: nine times the entry limit and more.
            order.qty = Decimal(10);
            order.price = Decimal(90 + i % 10);
            server.addOrder(std::move(order));
        }
        // The exchange pushes every change of a leg or an order.
        server.setChangeListener(stream.changePusher());
        server.setAnswerListener([this](const test::FakeHttpRequest&, const test::FakeHttpReply& reply) {
            if (reply.body.find("\"retCode\":10006") != std::string::npos) {
                ++tooManyVisits;
            }
        });
        QObject::connect(&server, &test::FakeBybitServer::requestReceived, [this](const QString& path) {
            const bool orderChange = path == "/v5/order/amend" || path == "/v5/order/cancel";
            working = working || orderChange;
            actionsSinceBreach += orderChange ? 1 : 0;
            // The only orders created here are the cuts of the breaches.
            if (path == kCreate && breachPending) {
                breaches.push_back({breachPushedAtS, static_cast<double>(breachTimer.nsecsElapsed()) / 1e6,
                                    actionsSinceBreach});
                breachPending = false;
                sinceLastCut.start();
            }
        });
        sinceLastCut.start();
    }

    // Orders of the side legs still larger than the entry limit allows.
    int ordersLeft() const
    {
        int left = 0;
        for (const test::FakeOrder& order : server.orders()) {
            if (order.symbol.rfind("SYM", 0) != 0 || order.orderStatus != "New") {
                continue;
            }
            if (order.qty * order.price > kEntryLimit * (Decimal(1) + kTolerance)) {
                ++left;
            }
        }
        return left;
    }

    // Grows the BTCUSDT leg by ten times the entry limit, past the position
    // limit too, as a fill would, and pushes it.
    void pushBreach(double atS)
    {
        const std::optional<test::FakeLeg> now = server.leg("BTCUSDT");
        const Decimal size = (now ? now->size : Decimal(0)) + Decimal(10);
        const test::FakeLeg grown = server.setLeg(leg("BTCUSDT", size, Decimal(100)));
        breachPending = true;
        actionsSinceBreach = 0;
        breachPushedAtS = atS;
        breachTimer.start();
        stream.pushPosition(nlohmann::json::array({test::legRow(grown)}));
    }
};

// Busy accounts in one process, their clients sharing one request budget as
// the program's do.
struct BusyProcess {
    std::vector<std::unique_ptr<BusyAccount>> accounts;

    explicit BusyProcess(int count)
    {
        const std::shared_ptr<BybitRequestPacer> budget = BybitRequestPacer::forProcess();
        auto secure = std::make_shared<test::FakeSecureStore>();
        auto engine = std::make_shared<LimitEngineAdapter>(LimitEngine(kTolerance));
        auto journal = std::make_shared<EventJournal>(NoopAppendOnlyLog::shared(), kRuntimeConfig);
        RiskLimits limits;
        limits.maxPositionValue = kPositionLimit;
        limits.maxEntryValue = kEntryLimit;
        for (int i = 0; i < count; ++i) {
            accounts.push_back(std::make_unique<BusyAccount>());
            BusyAccount* account = accounts.back().get();
            const std::string id = "acc_" + std::to_string(i);
            secure->values["account." + id + ".apiKey"] = kKey;
            secure->values["account." + id + ".apiSecret"] = kSecret;
            AccountRuntime::Options options;
            options.id = id;
            options.clientFactory = [account, budget](std::string) -> std::shared_ptr<ExchangeClient> {
                BybitExchangeOptions client;
                client.rest.baseUrls = {account->server.baseUrl(), account->server.baseUrl()};
                client.rest.processPacer = budget;
                client.ws.urls = {account->stream.url(), account->stream.url()};
                return std::make_shared<BybitExchangeClient>(std::move(client));
            };
            options.config = kRuntimeConfig;
            options.engine = engine;
            options.hasCredentials = true;
            options.journal = journal;
            options.limits = limits;
            options.secure = secure;
            account->runtime = std::make_unique<AccountRuntime>(std::move(options));
            [](AccountRuntime* r) -> QCoro::Task<void> { co_await r->start(); }(account->runtime.get());
        }
    }

    ~BusyProcess()
    {
        for (auto& account : accounts) {
            [](AccountRuntime* r) -> QCoro::Task<void> { co_await r->dispose(); }(account->runtime.get());
        }
        QTest::qWait(500);
        for (auto& account : accounts) {
            account->runtime.reset();
        }
        QTest::qWait(200);
    }

    int ordersLeft() const
    {
        int left = 0;
        for (const auto& account : accounts) {
            left += account->ordersLeft();
        }
        return left;
    }
};

bool isOrderAction(const std::string& path)
{
    return path == kCreate || path == "/v5/order/amend" || path == "/v5/order/cancel";
}

// The most of `times` (sorted, milliseconds) in any window [t, t + windowMs).
int mostWithin(const std::vector<std::int64_t>& times, std::int64_t windowMs)
{
    int most = 0;
    auto end = times.begin();
    for (auto start = times.begin(); start != times.end(); ++start) {
        end = std::max(end, start);
        while (end != times.end() && *end < *start + windowMs) {
            ++end;
        }
        most = std::max(most, static_cast<int>(end - start));
    }
    return most;
}

// The shortest span (milliseconds) in which `times` (sorted) holds `n`
// entries; 0 when it holds fewer.
std::int64_t shortestSpanOf(const std::vector<std::int64_t>& times, int n)
{
    std::int64_t shortest = 0;
    for (std::size_t i = 0; i + static_cast<std::size_t>(n) <= times.size(); ++i) {
        const std::int64_t span = times[i + static_cast<std::size_t>(n) - 1] - times[i];
        shortest = i == 0 ? span : std::min(shortest, span);
    }
    return shortest;
}

double percentile(std::vector<double> samples, double share)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// Runs `accounts` busy accounts until every order of theirs is settled,
// pushing a breach into each every few seconds meanwhile.
void BM_BusyAccountsRequestRates(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BusyProcess process(count);
        QElapsedTimer run;
        run.start();
        QEventLoop loop;
        std::optional<qint64> doneAtMs;
        QTimer watch;
        watch.setInterval(100);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (process.ordersLeft() == 0) {
                doneAtMs = run.elapsed();
                loop.quit();
                return;
            }
            for (auto& account : process.accounts) {
                // Breaches begin once the runtime is working through the orders.
                if (account->working && !account->breachPending && account->sinceLastCut.elapsed() >= kBreachSpacingMs) {
                    account->pushBreach(static_cast<double>(run.elapsed()) / 1000);
                }
            }
        });
        watch.start();
        QTimer::singleShot(kRunLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
        watch.stop();
        // Let the last answers and the last breach's cut arrive.
        (void)QTest::qWaitFor(
            [&process] {
                return std::none_of(process.accounts.begin(), process.accounts.end(),
                                    [](const auto& account) { return account->breachPending; });
            },
            10000);
        QTest::qWait(500);
        const double runSeconds = static_cast<double>(doneAtMs.value_or(run.elapsed())) / 1000;
        state.SetIterationTime(runSeconds);

        int peakActionsPerSecond = 0;
        // Over the limit unless at least a second apart.
        std::optional<std::int64_t> shortestOverLimit;
        int orderActions = 0;
        int refused = 0;
        int breachesUncut = 0;
        std::vector<double> pushToCut;
        std::optional<BusyAccount::Breach> slowest;
        int mostActionsBeforeCut = 0;
        std::vector<std::int64_t> allTimes;
        for (const auto& account : process.accounts) {
            std::vector<std::int64_t> actionTimes;
            for (const test::FakeHttpRequest& request : account->server.requests()) {
                allTimes.push_back(request.receivedAtMs);
                if (isOrderAction(request.path)) {
                    actionTimes.push_back(request.receivedAtMs);
                }
            }
            std::sort(actionTimes.begin(), actionTimes.end());
            peakActionsPerSecond = std::max(peakActionsPerSecond, mostWithin(actionTimes, 1000));
            if (actionTimes.size() > kExchangeActionsPerSecond) {
                const std::int64_t span = shortestSpanOf(actionTimes, kExchangeActionsPerSecond + 1);
                shortestOverLimit = std::min(shortestOverLimit.value_or(span), span);
            }
            orderActions += static_cast<int>(actionTimes.size());
            refused += account->tooManyVisits;
            breachesUncut += account->breachPending ? 1 : 0;
            for (const BusyAccount::Breach& breach : account->breaches) {
                pushToCut.push_back(breach.waitedMs);
                mostActionsBeforeCut = std::max(mostActionsBeforeCut, breach.actionsBefore);
                if (!slowest || breach.waitedMs > slowest->waitedMs) {
                    slowest = breach;
                }
            }
        }
        std::sort(allTimes.begin(), allTimes.end());
        const int peakRequestsPer5s = mostWithin(allTimes, 5000);
        const int left = process.ordersLeft();
        if (left > 0) {
            state.SkipWithError("orders were left over the entry limit");
        }

        state.counters["accounts"] = count;
        state.counters["orders_left"] = left;
        state.counters["order_actions"] = orderActions;
        state.counters["requests"] = static_cast<double>(allTimes.size());
        state.counters["peak_actions_per_1s"] = peakActionsPerSecond;
        state.counters["shortest_11_actions_ms"] = static_cast<double>(shortestOverLimit.value_or(0));
        state.counters["peak_requests_per_5s"] = peakRequestsPer5s;
        state.counters["too_many_visits"] = refused;
        state.counters["breaches"] = static_cast<double>(pushToCut.size()) + breachesUncut;
        state.counters["breaches_uncut"] = breachesUncut;
        state.counters["push_to_cut_median_ms"] = percentile(pushToCut, 0.5);
        state.counters["push_to_cut_p90_ms"] = percentile(pushToCut, 0.9);
        state.counters["push_to_cut_max_ms"] = percentile(pushToCut, 1.0);
        state.counters["slowest_pushed_at_s"] = slowest ? slowest->pushedAtS : 0;
        state.counters["most_actions_before_cut"] = mostActionsBeforeCut;
        std::printf("%d account(s): %d order actions in %.1f s; peak %d per 1 s per account (exchange: %d), "
                    "%d of them at the least %lld ms apart; peak %d requests per 5 s in all (exchange: %d); "
                    "%d refused as too many visits\n"
                    "  push-to-cut over %zu breaches: median %.0f ms, p90 %.0f ms, max %.0f ms (pushed %.1f s "
                    "into the run); at most %d amendments and cancels reached the fake between a push and "
                    "its cut; %d breach(es) never cut\n",
                    count, orderActions, runSeconds, peakActionsPerSecond, kExchangeActionsPerSecond,
                    kExchangeActionsPerSecond + 1, static_cast<long long>(shortestOverLimit.value_or(0)),
                    peakRequestsPer5s, kExchangeRequestsPer5s, refused, pushToCut.size(),
                    percentile(pushToCut, 0.5), percentile(pushToCut, 0.9), percentile(pushToCut, 1.0),
                    slowest ? slowest->pushedAtS : 0.0, mostActionsBeforeCut, breachesUncut);
        // Each breach by push time.
        std::vector<BusyAccount::Breach> all;
        for (const auto& account : process.accounts) {
            all.insert(all.end(), account->breaches.begin(), account->breaches.end());
        }
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.pushedAtS < b.pushedAtS; });
        std::printf("  breaches (pushed at s: waited ms: order actions before the cut):");
        for (const BusyAccount::Breach& breach : all) {
            std::printf(" %.1f:%.0f:%d", breach.pushedAtS, breach.waitedMs, breach.actionsBefore);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}
BENCHMARK(BM_BusyAccountsRequestRates)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace stelmar

int main(int argc, char** argv)
{
    return stelmar::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
