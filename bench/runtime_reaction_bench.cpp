// Reaction of one account runtime to a position push, with the real
// exchange client, limit engine and journal against the loopback fake
// exchange; and the CPU that ten idle accounts cost while they poll it.

#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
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

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace stelmar {
namespace {

constexpr const char* kKey = "BENCHKEY01";
constexpr const char* kSecret = "bench-secret";

test::FakeLeg btcLeg(const char* size)
{
    test::FakeLeg leg;
    leg.symbol = "BTCUSDT";
    leg.size = Decimal::fromString(size);
    return leg;
}

// The fake exchange with its stream and a number of running accounts.
struct Bench {
    test::FakeBybitServer server;
    test::FakeBybitStream stream;
    std::vector<std::unique_ptr<AccountRuntime>> runtimes;

    explicit Bench(int accounts, const RuntimeConfig& config)
    {
        server.listen();
        stream.start();
        server.addAccount(kKey, kSecret);
        stream.addAccount(kKey, kSecret);
        server.useAccountModel();
        server.setEquity("10000"_d);
        server.setInstrument("BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d);
        server.setLeg(btcLeg("5"));
        server.setChangeListener([this](const std::string& topic, const nlohmann::json& row) {
            if (topic == "position") {
                stream.pushPosition(nlohmann::json::array({row}));
            }
        });
        auto secure = std::make_shared<test::FakeSecureStore>();
        auto engine = std::make_shared<LimitEngineAdapter>(LimitEngine("0.005"_d));
        auto journal = std::make_shared<EventJournal>(NoopAppendOnlyLog::shared(), config);
        RiskLimits limits;
        limits.maxPositionValue = "1000"_d;
        for (int i = 0; i < accounts; ++i) {
            const std::string id = "acc_" + std::to_string(i);
            secure->values["account." + id + ".apiKey"] = kKey;
            secure->values["account." + id + ".apiSecret"] = kSecret;
            AccountRuntime::Options options;
            options.id = id;
            options.clientFactory = [this](std::string) -> std::shared_ptr<ExchangeClient> {
                BybitExchangeOptions client;
                client.rest.baseUrls = {server.baseUrl(), server.baseUrl()};
                client.ws.urls = {stream.url(), stream.url()};
                return std::make_shared<BybitExchangeClient>(std::move(client));
            };
            options.config = config;
            options.engine = engine;
            options.hasCredentials = true;
            options.journal = journal;
            options.limits = limits;
            options.secure = secure;
            runtimes.push_back(std::make_unique<AccountRuntime>(std::move(options)));
            [](AccountRuntime* r) -> QCoro::Task<void> { co_await r->start(); }(runtimes.back().get());
        }
        const bool ready = QTest::qWaitFor(
            [this] {
                return std::all_of(runtimes.begin(), runtimes.end(), [](const auto& r) {
                    return r->view().connection() == ConnectionState::connected && r->view().lastSyncAt();
                }) && stream.subscribeCount() >= static_cast<int>(runtimes.size());
            },
            20000);
        if (!ready) {
            qWarning("runtime_reaction_bench: the accounts did not connect to the fake exchange");
        }
    }

    ~Bench()
    {
        for (auto& runtime : runtimes) {
            [](AccountRuntime* r) -> QCoro::Task<void> { co_await r->dispose(); }(runtime.get());
        }
        QTest::qWait(500);
        runtimes.clear();
        QTest::qWait(200);
    }
};

double percentile(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// Time from the fake's position push to the reduce order arriving at the
// fake, minus the 350 ms quiet period the runtime waits on purpose.
void BM_ReactionOverheadAboveDebounce(benchmark::State& state)
{
    RuntimeConfig config = kRuntimeConfig;
    config.reduceCooldown = Duration(0);  // every iteration cuts the same leg again
    Bench bench(1, config);
    const double debounceMs = std::chrono::duration<double, std::milli>(config.tickDebounce).count();
    std::vector<double> overheads;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer timer;
        double elapsedMs = 0;
        const auto connection = QObject::connect(&bench.server, &test::FakeBybitServer::requestReceived,
                                                 [&](const QString& path) {
                                                     if (path == "/v5/order/create" && elapsedMs == 0) {
                                                         elapsedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                                                         loop.quit();
                                                     }
                                                 });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        bench.server.setLeg(btcLeg("15"));
        timer.start();
        bench.stream.pushPosition(nlohmann::json::array({test::legRow(btcLeg("15"))}));
        loop.exec();
        QObject::disconnect(connection);
        if (elapsedMs == 0) {
            state.SkipWithError("no reduce order arrived");
            break;
        }
        state.SetIterationTime(elapsedMs / 1000);
        overheads.push_back(elapsedMs - debounceMs);
        // Let the cut land and the leg settle at the limit before the next push.
        QTest::qWait(500);
    }
    if (!overheads.empty()) {
        state.counters["median_overhead_ms"] = percentile(overheads, 0.5);
        state.counters["p99_overhead_ms"] = percentile(overheads, 0.99);
    }
}
BENCHMARK(BM_ReactionOverheadAboveDebounce)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU share of the whole process (runtimes, clients and the fakes they
// poll) while ten accounts sit idle for 15 s of polling.
void BM_TenIdleAccountsPolling(benchmark::State& state)
{
    Bench bench(10, kRuntimeConfig);
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(15000);
        const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wallSeconds);
        state.counters["cpu_percent"] = 100 * (processCpuSeconds() - cpuBefore) / wallSeconds;
    }
    state.counters["polls"] = static_cast<double>(bench.server.requestsTo("/v5/position/list").size());
}
BENCHMARK(BM_TenIdleAccountsPolling)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace stelmar

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
