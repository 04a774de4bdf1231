// The whole program idle: the real composition (host services over a
// temporary directory, the account list, runtimes, exchange clients, journal
// and settings) with its window shown, and ten accounts with keys and limits
// polling the loopback fake exchange. Nothing changes at the exchange, so
// nothing on screen should change either.
//
// Reports the CPU time of the whole process (fakes included) per second of
// wall time over 60 s, and the layout passes and paints of the window's
// widgets per poll of one account.

#include "event_loop_bench.h"

#include "e2e_window/program_harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace stelmar {
namespace {

using bench::processCpuSeconds;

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

void BM_TenIdleAccountsWindowShown(benchmark::State& state)
{
    QTemporaryDir directory;
    test::TestVault vault;
    test::FakeBybitServer server;
    test::FakeBybitStream stream;
    if (!test::openOneAccountExchange(server, stream, kKey, kSecret, "10000"_d)) {
        state.SkipWithError("the fake exchange could not listen");
        return;
    }
    server.setLeg(test::btcLong("5"_d));

    auto program = std::make_unique<test::ProgramRun>(
        test::ProgramRun::Setup{directory.path().toStdString(), &vault, &server, &stream});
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
        const std::size_t pollsBefore = server.requestsTo("/v5/position/list").size();
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // The program's own event loop: QTest::qWait would wake every 10 ms.
        QEventLoop idle;
        QTimer::singleShot(std::chrono::seconds(state.range(0)), Qt::PreciseTimer, &idle, &QEventLoop::quit);
        idle.exec();
        const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double cpuSeconds = processCpuSeconds() - cpuBefore;
        const auto polls = static_cast<double>(server.requestsTo("/v5/position/list").size() - pollsBefore);
        state.SetIterationTime(wallSeconds);
        state.counters["cpu_percent"] = 100 * cpuSeconds / wallSeconds;
        state.counters["polls"] = polls;
        state.counters["layouts_per_poll"] = polls > 0 ? static_cast<double>(counter.layouts) / polls : 0;
        state.counters["paints_per_poll"] = polls > 0 ? static_cast<double>(counter.paints) / polls : 0;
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
