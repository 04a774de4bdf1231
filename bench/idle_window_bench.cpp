// The whole program idle: the real composition (host services over a
// temporary directory, the account list, runtimes, exchange clients, journal
// and settings) with its window shown, and ten accounts with keys and limits
// polling the loopback fake exchange. Nothing changes at the exchange, so
// nothing on screen should change either.
//
// Reports the CPU time of the whole process per second of wall time over
// 60 s, and of it the fake exchange's (server and stream, on a thread of
// their own) and the program's, and the layout passes and paints of the
// window's widgets per poll of one account.

#include "event_loop_bench.h"

#include "e2e_window/program_harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace stelmar {
namespace {

constexpr const char* kKey = "IDLEKEY001";
constexpr const char* kSecret = "idle-secret";
constexpr int kAccounts = 10;

// Counts, for every widget of the process, the layout passes asked for and
// the paints delivered.
class RedrawCounter : public QObject {
public:
    RedrawCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~RedrawCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    long layouts = 0;
    long paints = 0;
    // By class and object name, for a look at what still redraws.
    std::map<QString, long> byWidget;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->isWidgetType()) {
            const auto name = [watched](const char* kind) {
                return QString::fromLatin1(kind) + QLatin1Char(' ') +
                       QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char('#') +
                       watched->objectName();
            };
            if (event->type() == QEvent::LayoutRequest) {
                ++layouts;
                ++byWidget[name("layout")];
            } else if (event->type() == QEvent::Paint) {
                ++paints;
                ++byWidget[name("paint")];
            }
        }
        return false;
    }
};

// The CPU time the calling thread has used.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The fake exchange on a thread of its own, so that its share of the
// process's CPU is measured apart from the program's. Everything it owns is
// made, used and destroyed on that thread.
class ExchangeThread {
public:
    ExchangeThread()
    {
        thread_.setObjectName(QStringLiteral("fake exchange"));
        thread_.start();
        context_.moveToThread(&thread_);
    }

    template <typename F>
    auto run(F&& work)
    {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(&context_, std::forward<F>(work), Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(&context_, [&] { result = work(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    ~ExchangeThread()
    {
        run([this] {
            server.reset();
            stream.reset();
            context_.moveToThread(QCoreApplication::instance()->thread());
        });
        thread_.quit();
        thread_.wait();
    }

    std::unique_ptr<test::FakeBybitServer> server;
    std::unique_ptr<test::FakeBybitStream> stream;
    bool listening = false;

private:
    QThread thread_;
    QObject context_;
};

void BM_TenIdleAccountsWindowShown(benchmark::State& state)
{
    QTemporaryDir directory;
    test::TestVault vault;
    ExchangeThread exchange;
    exchange.run([&exchange] {
        exchange.server = std::make_unique<test::FakeBybitServer>();
        exchange.stream = std::make_unique<test::FakeBybitStream>();
        test::FakeBybitServer& server = *exchange.server;
        test::FakeBybitStream& stream = *exchange.stream;
        exchange.listening = test::openOneAccountExchange(server, stream, kKey, kSecret, "10000"_d);
        server.setLeg(test::btcLong("5"_d));
    });
    if (!exchange.listening) {
        state.SkipWithError("the fake exchange could not listen");
        return;
    }
    const auto polls = [&exchange] {
        return exchange.run([&exchange] { return exchange.server->requestsTo("/v5/position/list").size(); });
    };

    auto program = std::make_unique<test::ProgramRun>(
        test::ProgramRun::Setup{directory.path().toStdString(), &vault, exchange.server.get(), exchange.stream.get()});
    RiskLimits limits;
    limits.maxPositionValue = "1000"_d;
    for (int i = 0; i < kAccounts; ++i) {
        const std::string id = test::runTask(program->accounts().addAccount("Bybit", "Account " + std::to_string(i + 1)));
        test::runTask(program->accounts().saveCredentials(id, kKey, kSecret, false));
        test::runTask(program->accounts().updateLimits(id, limits));
    }
    const bool ready = QTest::qWaitFor(
        [&] {
            const auto accounts = program->providers().accounts();
            return accounts.size() == kAccounts &&
                   std::all_of(accounts.begin(), accounts.end(), [](const AccountView& view) {
                       return view.connection() == ConnectionState::connected && view.lastSyncAt().has_value();
                   });
        },
        30000);
    if (!ready) {
        state.SkipWithError("the accounts did not connect to the fake exchange");
        return;
    }
    program->providers().setSelectedAccountId(program->providers().accounts().front().id());
    QTest::qWait(3000);  // the first polls and the card's first layout are over

    for (auto _ : state) {
        RedrawCounter counter;
        const std::size_t pollsBefore = polls();
        const double cpuBefore = bench::processCpuSeconds();
        const double exchangeBefore = exchange.run([] { return threadCpuSeconds(); });
        QElapsedTimer wall;
        wall.start();
        // The program's own event loop: QTest::qWait would wake every 10 ms.
        QEventLoop idle;
        QTimer::singleShot(std::chrono::seconds(state.range(0)), Qt::PreciseTimer, &idle, &QEventLoop::quit);
        idle.exec();
        const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double exchangeSeconds = exchange.run([] { return threadCpuSeconds(); }) - exchangeBefore;
        const double cpuSeconds = bench::processCpuSeconds() - cpuBefore;
        const auto pollCount = static_cast<double>(polls() - pollsBefore);
        state.SetIterationTime(wallSeconds);
        state.counters["cpu_percent"] = 100 * cpuSeconds / wallSeconds;
        state.counters["fake_exchange_percent"] = 100 * exchangeSeconds / wallSeconds;
        state.counters["program_percent"] = 100 * (cpuSeconds - exchangeSeconds) / wallSeconds;
        state.counters["polls"] = pollCount;
        state.counters["layouts_per_poll"] = pollCount > 0 ? static_cast<double>(counter.layouts) / pollCount : 0;
        state.counters["paints_per_poll"] = pollCount > 0 ? static_cast<double>(counter.paints) / pollCount : 0;
        if (qEnvironmentVariableIsSet("STELMAR_BENCH_REDRAWS")) {
            for (const auto& [widget, count] : counter.byWidget) {
                fprintf(stderr, "%6ld %s\n", count, qPrintable(widget));
            }
        }
    }
    program.reset();
    QTest::qWait(500);
}
BENCHMARK(BM_TenIdleAccountsWindowShown)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace stelmar

int main(int argc, char** argv)
{
    // A real window on the offscreen platform: laid out and painted as on a
    // screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return stelmar::bench::runBenchmarks<QApplication>(argc, argv);
}
