// Reaction of one account runtime to a position push, with the real
// exchange client, limit engine and journal against the loopback fake
// exchange; the same for a busy account with and without its card shown;
// and the CPU that ten idle accounts cost while they poll it.

#include "event_loop_bench.h"

#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
#include "runtime/account_runtime.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_secure_store.h"
#include "ui/screens/account_card.h"
#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using bench::processCpuSeconds;

constexpr const char* kKey = "BENCHKEY01";
constexpr const char* kSecret = "bench-secret";

test::FakeLeg btcLeg(const char* size)
{
    test::FakeLeg leg;
    leg.symbol = "BTCUSDT";
    leg.size = Decimal::fromString(size);
    return leg;
}

// Fills the fake account the way a busy trader's looks: 199 more legs and
// 500 resting orders, all well inside the limits, so that only the BTCUSDT
// leg is ever cut and the engine still reads every leg and order. 500 orders
// are the most the client's order snapshot reads (10 pages of 50); with more
// the account goes to its error state.
constexpr int kBusyOrders = 500;

void makeBusy(test::FakeBybitServer& server)
{
    for (int i = 0; i < 199; ++i) {
        test::FakeLeg leg;
        leg.symbol = "SYM" + std::to_string(i) + "USDT";
        leg.size = Decimal(1);
        leg.markPrice = Decimal(100 + i % 50);
        leg.avgPrice = Decimal(100);
        server.setLeg(std::move(leg));
    }
    for (int i = 0; i < kBusyOrders; ++i) {
        test::FakeOrder order;
        order.symbol = "SYM" + std::to_string(i % 199) + "USDT";
        // Buys add at most 100 USDT to a leg of at most 149; sells only reduce.
        order.side = i % 3 == 0 ? "Sell" : "Buy";
        order.qty = Decimal(1);
        order.price = Decimal(90 + i % 10);
        server.addOrder(std::move(order));
    }
}

// The fake exchange with its stream and a number of running accounts.
struct Bench {
    test::FakeBybitServer server;
    test::FakeBybitStream stream;
    std::vector<std::unique_ptr<AccountRuntime>> runtimes;
    // Receives every view the runtimes publish, as the account list does.
    std::function<void(const AccountView&)> onView;

    explicit Bench(int accounts, const RuntimeConfig& config, bool busy = false)
    {
        server.listen();
        stream.start();
        server.addAccount(kKey, kSecret);
        stream.addAccount(kKey, kSecret);
        server.useAccountModel();
        server.setEquity("10000"_d);
        server.setInstrument("BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d);
        server.setLeg(btcLeg("5"));
        if (busy) {
            makeBusy(server);
        }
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
            options.onChanged = [this](const AccountView& view) {
                if (onView) {
                    onView(view);
                }
            };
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

// Pushes the BTCUSDT leg over its limit and answers the milliseconds until
// the reduce order arrives at the fake, or 0 when none came within 10 s.
double pushUntilReduce(Bench& bench)
{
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
    return elapsedMs;
}

RuntimeConfig cutEveryTime()
{
    RuntimeConfig config = kRuntimeConfig;
    config.reduceCooldown = Duration(0);  // every iteration cuts the same leg again
    return config;
}

double debounceMs(const RuntimeConfig& config)
{
    return std::chrono::duration<double, std::milli>(config.tickDebounce).count();
}

// Time from the fake's position push to the reduce order arriving at the
// fake, minus the 350 ms quiet period the runtime waits on purpose.
void BM_ReactionOverheadAboveDebounce(benchmark::State& state)
{
    const RuntimeConfig config = cutEveryTime();
    Bench bench(1, config);
    std::vector<double> overheads;
    int early = 0;
    for (auto _ : state) {
        const double elapsedMs = pushUntilReduce(bench);
        if (elapsedMs == 0) {
            state.SkipWithError("no reduce order arrived");
            break;
        }
        state.SetIterationTime(elapsedMs / 1000);
        if (elapsedMs < debounceMs(config)) {
            ++early;  // an order of an earlier evaluation, not of this push
        } else {
            overheads.push_back(elapsedMs - debounceMs(config));
        }
        // Let the cut land and the leg settle at the limit before the next push.
        QTest::qWait(500);
    }
    if (!overheads.empty()) {
        state.counters["median_overhead_ms"] = percentile(overheads, 0.5);
        state.counters["p99_overhead_ms"] = percentile(overheads, 0.99);
    }
    state.counters["early"] = early;
}
BENCHMARK(BM_ReactionOverheadAboveDebounce)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// The account card over a runtime's published views, in a window the size of
// the workspace's account pane, updated on every publish as the workspace
// updates it.
struct ShownCard {
    ui::UiContext context{ui::AppTheme::light(), lookupL(QStringLiteral("en"))};
    QScrollArea area;
    ui::AccountCard* card;

    explicit ShownCard(const AccountView& view)
        : card(new ui::AccountCard(context, view, std::nullopt, ui::AccountCardCallbacks{}))
    {
        card->setMaximumWidth(1100);
        area.setWidget(card);
        area.setWidgetResizable(true);
        area.resize(980, 800);
    }
};

// The same reaction for a busy account (200 legs, 500 orders), in turns
// without a window and with the account's card shown, so that both halves
// see the same machine load. The card is updated inside the runtime's
// publish, as the workspace's is, and paints on the event loop.
void BM_BusyReactionWithAndWithoutCard(benchmark::State& state)
{
    static bool fontsLoaded = [] {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        ui::loadIconFont();
        return true;
    }();
    (void)fontsLoaded;
    const RuntimeConfig config = cutEveryTime();
    Bench bench(1, config, true);
    AccountRuntime& runtime = *bench.runtimes.front();
    const bool loaded = QTest::qWaitFor(
        [&runtime] { return runtime.view().positions().size() == 200 && runtime.view().openOrders().size() == kBusyOrders; },
        20000);
    if (!loaded) {
        state.SkipWithError("the busy account did not load");
        return;
    }
    ShownCard shown(runtime.view());
    std::vector<double> bare;
    std::vector<double> withCard;
    // Time of each card update inside the runtime's publish.
    std::vector<double> cardApplyMs;
    int early = 0;
    int turn = 0;
    for (auto _ : state) {
        const bool card = turn++ % 2 == 1;
        if (card) {
            shown.card->setView(runtime.view());
            shown.area.show();
            bench.onView = [&shown, &cardApplyMs](const AccountView& view) {
                QElapsedTimer apply;
                apply.start();
                shown.card->setView(view);
                cardApplyMs.push_back(static_cast<double>(apply.nsecsElapsed()) / 1e6);
            };
        } else {
            bench.onView = nullptr;
            shown.area.hide();
        }
        QTest::qWait(50);
        const double elapsedMs = pushUntilReduce(bench);
        if (elapsedMs == 0) {
            state.SkipWithError("no reduce order arrived");
            break;
        }
        state.SetIterationTime(elapsedMs / 1000);
        if (elapsedMs < debounceMs(config)) {
            ++early;
        } else {
            (card ? withCard : bare).push_back(elapsedMs - debounceMs(config));
        }
        QTest::qWait(500);
    }
    bench.onView = nullptr;
    if (!bare.empty() && !withCard.empty()) {
        state.counters["bare_median_ms"] = percentile(bare, 0.5);
        state.counters["bare_p99_ms"] = percentile(bare, 0.99);
        state.counters["card_median_ms"] = percentile(withCard, 0.5);
        state.counters["card_p99_ms"] = percentile(withCard, 0.99);
    }
    if (!cardApplyMs.empty()) {
        state.counters["card_updates"] = static_cast<double>(cardApplyMs.size());
        state.counters["card_update_median_ms"] = percentile(cardApplyMs, 0.5);
    }
    state.counters["early"] = early;
}
BENCHMARK(BM_BusyReactionWithAndWithoutCard)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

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
    // The card's run shows a real window; the offscreen platform keeps it
    // off the screen and paints it all the same.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return stelmar::bench::runBenchmarks<QApplication>(argc, argv);
}
