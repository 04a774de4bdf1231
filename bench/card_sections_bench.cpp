// Cost of a new account view reaching the card's positions, orders and events
// sections while they are shown. A view arrives on every push and every 3 s
// poll of every account, on the same event loop that cuts positions, so this
// must stay far below a frame even for a busy account.
//
// Each iteration applies the other of two views that differ the way
// consecutive polls do (bench_views.h).
// Counters: median and p99 of one application in microseconds. The Paint
// variants also paint what the application marked dirty.
#include "bench_views.h"
#include "runtime/account_view.h"
#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"
#include "ui/widgets/events_section.h"
#include "ui/widgets/orders_section.h"
#include "ui/widgets/positions_section.h"

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace stelmar;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "card_sections_bench";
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

using bench::kBusy;
using bench::kTypical;
using bench::makeView;
using bench::Shape;

// The three sections in a scroll area, as the account card holds them.
struct Card {
    std::unique_ptr<ui::UiContext> context =
        std::make_unique<ui::UiContext>(ui::AppTheme::light(), lookupL(QStringLiteral("en")));
    QScrollArea area;
    ui::PositionsSection* positions = nullptr;
    ui::OrdersSection* orders = nullptr;
    ui::EventsSection* events = nullptr;

    Card()
    {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        positions = new ui::PositionsSection(*context, page);
        orders = new ui::OrdersSection(*context, page);
        events = new ui::EventsSection(*context, page);
        column->addWidget(positions);
        column->addWidget(orders);
        column->addWidget(events);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(620, 900);
    }

    void apply(const AccountView& view)
    {
        positions->setView(view);
        orders->setView(view);
        events->setEvents(view.events(), 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

void runApply(benchmark::State& state, const Shape& shape, bool paint)
{
    application();
    const AccountView views[2] = {makeView(shape, 0), makeView(shape, 1)};
    Card card;
    card.apply(views[1]);
    card.area.show();
    QCoreApplication::processEvents();
    std::vector<double> micros;
    int tick = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        card.apply(views[tick++ % 2]);
        if (paint) {
            // Paints what the new view marked dirty, as the next frame would.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }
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

// The first view of a busy account: every tile made.
void BM_FirstView_Busy(benchmark::State& state)
{
    application();
    const AccountView view = makeView(kBusy, 0);
    for (auto _ : state) {
        Card card;
        card.area.show();
        card.apply(view);
        benchmark::DoNotOptimize(card.orders);
    }
}
BENCHMARK(BM_FirstView_Busy)->Unit(benchmark::kMillisecond);

} // namespace
