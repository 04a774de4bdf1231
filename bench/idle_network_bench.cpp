// What ten idle accounts cost beside the window: the real exchange client and
// runtime against the loopback fake exchange, on real time, polling every
// 3 s. Counts the threads of the process and how often they wake (context
// switches, from /proc), with every client on a plain network manager of its
// own (as each account had before) and with all of them on one shared one.
//
// Qt asks the system for no proxy on the way to a loopback address; to count
// the system's proxy lookups as they happen for the exchange, set
// STELMAR_BENCH_HOST to a name of this machine that resolves to loopback
// (its host name, say) and watch the process with strace.

#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
#include "data/bybit/bybit_request_pacer.h"
#include "runtime/account_runtime.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_secure_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace stelmar {
namespace {

constexpr const char* kKey = "IDLEKEY001";
constexpr const char* kSecret = "idle-secret";
constexpr int kAccounts = 10;
constexpr int kWarmUpMs = 5000;
constexpr int kMeasureMs = 30000;

struct Threads {
    int count = 0;
    long long switches = 0;      // every thread of the process
    long long mainSwitches = 0;  // the event loop's thread
};

long long switchesOf(const QString& statusPath)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    long long total = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

Threads threadsNow()
{
    Threads threads;
    const QString mainTid = QString::number(getpid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const long long switches = switchesOf(tasks.filePath(tid + QStringLiteral("/status")));
        ++threads.count;
        threads.switches += switches;
        if (tid == mainTid) {
            threads.mainSwitches = switches;
        }
    }
    return threads;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_IdleAccountsNetwork(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    for (auto _ : state) {
        test::FakeBybitServer server;
        test::FakeBybitStream stream;
        if (!server.listen() || !stream.start()) {
            state.SkipWithError("no loopback");
            return;
        }
        server.addAccount(kKey, kSecret);
        stream.addAccount(kKey, kSecret);
        server.useAccountModel();
        server.setEquity(Decimal(10000));
        const Threads before = threadsNow();

        const std::shared_ptr<BybitRequestPacer> budget = BybitRequestPacer::forProcess();
        const std::shared_ptr<QNetworkAccessManager> network = shared ? bybitNetwork() : nullptr;
        // Before: each client made a plain manager of its own, which asks the
        // system for its proxy on every request.
        const auto networkOf = [network] {
            return network ? network : std::make_shared<QNetworkAccessManager>();
        };
        auto secure = std::make_shared<test::FakeSecureStore>();
        auto engine = std::make_shared<LimitEngineAdapter>(LimitEngine(Decimal::fromString("0.005")));
        auto journal = std::make_shared<EventJournal>(NoopAppendOnlyLog::shared(), kRuntimeConfig);
        std::vector<std::unique_ptr<AccountRuntime>> runtimes;
        for (int i = 0; i < kAccounts; ++i) {
            const std::string id = "acc_" + std::to_string(i);
            secure->values["account." + id + ".apiKey"] = kKey;
            secure->values["account." + id + ".apiSecret"] = kSecret;
            AccountRuntime::Options options;
            options.id = id;
            options.clientFactory = [&server, &stream, budget, networkOf](std::string) -> std::shared_ptr<ExchangeClient> {
                BybitExchangeOptions client;
                std::string base = server.baseUrl();
                if (const char* host = std::getenv("STELMAR_BENCH_HOST")) {
                    base.replace(base.find("127.0.0.1"), 9, host);
                }
                client.rest.baseUrls = {base, base};
                client.rest.processPacer = budget;
                client.rest.network = networkOf();
                client.ws.urls = {stream.url(), stream.url()};
                return std::make_shared<BybitExchangeClient>(std::move(client));
            };
            options.config = kRuntimeConfig;
            options.engine = engine;
            options.hasCredentials = true;
            options.journal = journal;
            RiskLimits limits;
            limits.maxPositionValue = Decimal(1000);
            options.limits = limits;
            options.secure = secure;
            runtimes.push_back(std::make_unique<AccountRuntime>(std::move(options)));
            [](AccountRuntime* r) -> QCoro::Task<void> { co_await r->start(); }(runtimes.back().get());
        }
        QTest::qWait(kWarmUpMs);

        const std::size_t requestsAtStart = server.requests().size();
        const Threads start = threadsNow();
        const double cpuStart = cpuSeconds();
        QTest::qWait(kMeasureMs);
        const Threads end = threadsNow();
        const double cpu = cpuSeconds() - cpuStart;
        const double seconds = kMeasureMs / 1000.0;
        const double requestsPerSecond = static_cast<double>(server.requests().size() - requestsAtStart) / seconds;

        state.SetIterationTime(seconds);
        state.counters["threads_added"] = end.count - before.count;
        state.counters["wakeups_per_s"] = static_cast<double>(end.switches - start.switches) / seconds;
        state.counters["wakeups_off_loop_per_s"] =
            static_cast<double>((end.switches - end.mainSwitches) - (start.switches - start.mainSwitches)) / seconds;
        state.counters["cpu_ms_per_s"] = cpu * 1000 / seconds;
        state.counters["requests_per_s"] = requestsPerSecond;
        std::printf("%d idle accounts, %s: %d threads added (process %d); %.0f wake-ups per s, %.0f of them "
                    "off the event loop's thread; %.1f ms of CPU per s (fake exchange included); %.1f requests per s\n",
                    kAccounts, shared ? "one shared network" : "a network per client", end.count - before.count,
                    end.count, static_cast<double>(end.switches - start.switches) / seconds,
                    static_cast<double>((end.switches - end.mainSwitches) - (start.switches - start.mainSwitches))
                        / seconds,
                    cpu * 1000 / seconds, requestsPerSecond);
        std::fflush(stdout);

        for (auto& runtime : runtimes) {
            [](AccountRuntime* r) -> QCoro::Task<void> { co_await r->dispose(); }(runtime.get());
        }
        QTest::qWait(500);
        runtimes.clear();
        QTest::qWait(200);
    }
}
BENCHMARK(BM_IdleAccountsNetwork)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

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
