// Cost of one limit evaluation on a busy account and on a small one.

#include "domain/engine/limit_engine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using stelmar::Decimal;

Decimal dec(const std::string& text)
{
    return Decimal::fromString(text);
}

// `symbols` symbols traded in hedge mode (a long and a short leg each, `legs`
// legs in all), `orders` open orders spread over them. Margin basis with both
// limits set; every third leg is over the position limit, every fifth has just
// grown past the entry limit; every fourth order is a large entry, every tenth
// is reduce-only, and orders on legs already over the limit break it too.
stelmar::EngineSnapshot makeSnapshot(int symbols, int legs, int orders)
{
    stelmar::EngineSnapshot s;
    s.limits.maxPositionValue = dec("1000");
    s.limits.maxEntryValue = dec("250");
    s.limits.basis = stelmar::LimitBasis::margin;
    s.limits.enabled = true;

    for (int i = 0; i < symbols; ++i) {
        const std::string symbol = "SYM" + std::to_string(i) + "USDT";
        s.instruments.emplace(symbol, stelmar::Instrument{.symbol = symbol,
                                                          .qtyStep = dec(i % 2 ? "0.001" : "1"),
                                                          .minOrderQty = dec(i % 2 ? "0.001" : "1"),
                                                          .tickSize = dec("0.01")});
    }
    for (int i = 0; i < legs; ++i) {
        const int sym = i % symbols;
        const std::string symbol = "SYM" + std::to_string(sym) + "USDT";
        const bool isLong = (i / symbols) % 2 == 0;
        const Decimal price = dec(std::to_string(100 + sym) + ".37");
        // Margin of 600 for compliant legs, 1900 for every third (over 1000).
        const Decimal margin = dec(i % 3 == 0 ? "1900" : "600");
        const Decimal leverage = dec(std::to_string(5 + i % 20));
        const Decimal notional = margin * leverage;
        stelmar::Position leg{.symbol = symbol,
                              .side = isLong ? stelmar::PositionSide::long_ : stelmar::PositionSide::short_,
                              .size = notional.divide(price),
                              .entryPrice = price,
                              .markPrice = price + dec("0.5"),
                              .notional = notional,
                              .leverage = leverage,
                              .unrealisedPnl = dec("12.5"),
                              .positionIdx = isLong ? 1 : 2};
        if (i % 5 == 0) {
            const Decimal grown = leg.size.divide(dec("2"));
            s.increases.emplace(stelmar::legKey(symbol, leg.positionIdx),
                                stelmar::LegIncrease{.symbol = symbol, .positionIdx = leg.positionIdx,
                                                     .qty = grown, .price = leg.markPrice, .since = {}});
        }
        s.positions.push_back(std::move(leg));
    }
    for (int i = 0; i < orders; ++i) {
        const int sym = i % symbols;
        const std::string symbol = "SYM" + std::to_string(sym) + "USDT";
        const bool buy = i % 2 == 0;
        const Decimal price = dec(std::to_string(100 + sym) + ".1");
        const Decimal qty = dec(i % 4 == 0 ? "300" : "0.5");
        s.orders.push_back(stelmar::OpenOrder{.orderId = "order-" + std::to_string(i),
                                              .symbol = symbol,
                                              .side = buy ? "Buy" : "Sell",
                                              .qty = qty,
                                              .filled = i % 7 == 0 ? dec("0.1") : dec("0"),
                                              .price = price,
                                              .reduceOnly = i % 10 == 9,
                                              .orderType = stelmar::OrderType::limit,
                                              .positionIdx = buy ? 1 : 2,
                                              .triggerPrice = std::nullopt});
    }
    return s;
}

// Arguments: symbols, legs, orders.
void BM_Evaluate(benchmark::State& state)
{
    const stelmar::LimitEngine engine(dec("0.005"));
    const stelmar::EngineSnapshot snapshot = makeSnapshot(static_cast<int>(state.range(0)),
                                                          static_cast<int>(state.range(1)),
                                                          static_cast<int>(state.range(2)));
    std::size_t actions = 0;
    for (auto _ : state) {
        auto result = engine.evaluate(snapshot);
        actions = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["actions"] = static_cast<double>(actions);
}
BENCHMARK(BM_Evaluate)->Name("BM_EvaluateBusyAccount")->Args({100, 200, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate)->Name("BM_EvaluateSmallAccount")->Args({3, 5, 10})->Unit(benchmark::kMicrosecond);

} // namespace
