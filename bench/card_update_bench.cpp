// Cost of a new account view reaching the whole account card while it is
// shown: header, protection editor, positions, orders and events. The
// workspace hands every published view to the card on the event loop that
// also cuts positions, so a typical account must stay well under a
// millisecond and a busy one under a frame (16 ms).
//
// The card sits in a scroll area the size of a workspace pane, as the
// workspace holds it. Each iteration applies the other of two views that
// differ the way consecutive polls do (bench_views.h) and lays the card out;
// the Paint variants also paint what the new view marked dirty, as the next
// frame would. Counters: median and p99 of one application in microseconds.
//
// Instruction counts per application, stable on a loaded machine: run one
// variant under valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*applyOnce*' and divide by the calls of applyOnce.
#include "bench_views.h"
#include "ui/screens/account_card.h"
#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"

#include <QApplication>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace stelmar;
using bench::kBusy;
using bench::kTypical;
using bench::makeView;
using bench::Shape;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "card_update_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        ui::loadIconFont();
        return created;
    }();
    return *app;
}

// The card of one account in a workspace-sized scroll area.
struct ShownCard {
    std::unique_ptr<ui::UiContext> context =
        std::make_unique<ui::UiContext>(ui::AppTheme::light(), lookupL(QStringLiteral("en")));
    QScrollArea area;
    ui::AccountCard* card;

    explicit ShownCard(const AccountView& first)
        : card(new ui::AccountCard(*context, first, std::nullopt, ui::AccountCardCallbacks{}))
    {
        card->setMaximumWidth(1100);
        area.setWidget(card);
        area.setWidgetResizable(true);
        area.resize(980, 800);
        area.show();
        QCoreApplication::processEvents();
    }
};

// Kept out of line so callgrind can count exactly one application.
[[gnu::noinline]] void applyOnce(ui::AccountCard& card, const AccountView& view, bool paint)
{
    card.setView(view);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (paint) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
}

void runApply(benchmark::State& state, const Shape& shape, bool paint)
{
    application();
    const AccountView views[2] = {makeView(shape, 0), makeView(shape, 1)};
    ShownCard shown(views[1]);
    std::vector<double> micros;
    int tick = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        applyOnce(*shown.card, views[tick++ % 2], paint);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

void BM_ApplyView_Typical(benchmark::State& state) { runApply(state, kTypical, false); }
void BM_ApplyView_Busy(benchmark::State& state) { runApply(state, kBusy, false); }
void BM_ApplyViewAndPaint_Typical(benchmark::State& state) { runApply(state, kTypical, true); }
void BM_ApplyViewAndPaint_Busy(benchmark::State& state) { runApply(state, kBusy, true); }
BENCHMARK(BM_ApplyView_Typical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyView_Busy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyViewAndPaint_Typical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyViewAndPaint_Busy)->Unit(benchmark::kMicrosecond);

// The workspace hands the shown card the selected account's view whenever
// any account publishes: with ten accounts most of these views are the one
// the card already shows.
void runSame(benchmark::State& state, const Shape& shape)
{
    application();
    const AccountView view = makeView(shape, 1);
    ShownCard shown(view);
    for (auto _ : state) {
        applyOnce(*shown.card, view, true);
    }
}

void BM_ApplySameViewAndPaint_Typical(benchmark::State& state) { runSame(state, kTypical); }
void BM_ApplySameViewAndPaint_Busy(benchmark::State& state) { runSame(state, kBusy); }
BENCHMARK(BM_ApplySameViewAndPaint_Typical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplySameViewAndPaint_Busy)->Unit(benchmark::kMicrosecond);

// Selecting a busy account: the card built, laid out and shown.
void BM_FirstCard_Busy(benchmark::State& state)
{
    application();
    const AccountView view = makeView(kBusy, 0);
    for (auto _ : state) {
        ShownCard shown(view);
        benchmark::DoNotOptimize(shown.card);
    }
}
BENCHMARK(BM_FirstCard_Busy)->Unit(benchmark::kMillisecond);

} // namespace
