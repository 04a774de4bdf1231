// Cost of a new account view reaching the card's positions, orders and events
// sections while they are shown. A view arrives on every push and every 3 s
// poll of every account, on the same event loop that cuts positions, so this
// must stay far below a frame even for a busy account.
//
// Each iteration applies the other of two views that differ the way
// consecutive polls do: every position's price and PnL moved, a few orders
// changed, one order left and one came, and a new event is on top.
// Counters: median and p99 of one application in microseconds. The Paint
// variants also paint what the application marked dirty.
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

struct Shape {
    int legs;
    int orders;
    int events;
};

// One poll's view; `tick` moves prices and decides which orders exist.
AccountView makeView(const Shape& shape, int tick)
{
    AccountView::Fields fields;
    fields.id = "acc_1";
    fields.exchange = "Bybit";
    fields.label = "Main";
    fields.connection = ConnectionState::connected;
    fields.hasCredentials = true;
    fields.limits.maxPositionValue = Decimal(5000);
    fields.limits.maxEntryValue = Decimal(1000);
    for (int i = 0; i < shape.legs; ++i) {
        Position p;
        p.symbol = "SYM" + std::to_string(i) + "USDT";
        p.side = i % 3 == 0 ? PositionSide::short_ : PositionSide::long_;
        p.size = Decimal(1 + i % 7);
        p.markPrice = Decimal(100 + i + tick);
        p.entryPrice = Decimal(100 + i);
        p.notional = p.size * p.markPrice;
        p.leverage = Decimal(10);
        p.unrealisedPnl = p.size * Decimal(tick - i % 5);
        fields.positions.push_back(std::move(p));
    }
    for (int i = 0; i < shape.orders; ++i) {
        OpenOrder o;
        // Every other view drops the first order and adds one at the end.
        const int id = i + tick % 2;
        o.orderId = "ord-" + std::to_string(id);
        o.symbol = "SYM" + std::to_string(id % std::max(1, shape.legs)) + "USDT";
        o.side = id % 2 == 0 ? "Buy" : "Sell";
        o.qty = Decimal(1 + id % 4);
        // A few orders change size between polls.
        if (id % 20 == 0) {
            o.qty += Decimal(tick % 2);
        }
        o.filled = id % 5 == 0 ? Decimal::fromString("0.5") : Decimal(0);
        o.price = Decimal(90 + id % 50);
        o.reduceOnly = id % 7 == 0;
        o.orderType = OrderType::limit;
        fields.openOrders.push_back(std::move(o));
    }
    // Newest first; the next view has one more event on top.
    for (int i = 0; i < shape.events; ++i) {
        const int seq = tick - i;
        EnforcementEvent e;
        e.at = fromEpochMicros((1'741'345'509LL + seq) * 1'000'000);
        e.accountId = "acc_1";
        e.symbol = seq % 4 == 0 ? "" : "SYM" + std::to_string(seq & 0xff) + "USDT";
        e.kind = static_cast<EnforcementKind>(((seq % 7) + 7) % 7);
        e.message = "Позиция сокращена на " + std::to_string(seq) + ": стоимость выше лимита";
        e.success = seq % 3 != 0;
        fields.events.push_back(std::move(e));
    }
    return AccountView(std::move(fields));
}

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

const Shape kTypical{20, 50, 20};
const Shape kBusy{200, 1000, 200};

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
