// Cost of one limit evaluation on a busy account, on the same account with
// every decimal at the input bound, and on a small account.

#include "domain/engine/limit_engine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using stelmar::Decimal;

Decimal dec(const std::string& text)
{
    return Decimal::fromString(text);
}

// How a snapshot value is written: as it is, or stretched to the longest text
// the readers accept.
enum class Form { plain, atBound };

// What a value is, for the exponent it gets at the bound: amounts and
// quantities are scaled up, prices and leverages down, so entries and orders
// still compare with the limits in a normal range while every leg is far over.
enum class Kind { amount, price };

// The value's digits followed by filler digits up to the 100-character bound,
// times 10^1000 for amounts and 10^-1000 for prices.
Decimal shaped(const Decimal& value, Kind kind, Form form)
{
    if (form == Form::plain || value.isZero()) {
        return value;
    }
    const std::string exponent = kind == Kind::amount ? "e+1000" : "e-1000";
    const std::size_t width = Decimal::kMaxTextLength - exponent.size();
    std::string mantissa = value.toString();
    if (mantissa.find('.') == std::string::npos) {
        mantissa += '.';
    }
    for (std::size_t i = 0; mantissa.size() < width; ++i) {
        mantissa += static_cast<char>('1' + (i * 7 + 3) % 9);
    }
    mantissa.resize(width);
    return dec(mantissa + exponent);
}

// `symbols` symbols traded in hedge mode (a long and a short leg each, `legs`
// legs in all), `orders` open orders spread over them. Margin basis with both
// limits set; every third leg is over the position limit, every fifth has just
// grown past the entry limit; every fourth order is a large entry, every tenth
// is reduce-only, and orders on legs already over the limit break it too.
stelmar::EngineSnapshot makeSnapshot(int symbols, int legs, int orders, Form form)
{
    const auto amount = [form](const Decimal& value) { return shaped(value, Kind::amount, form); };
    const auto price = [form](const Decimal& value) { return shaped(value, Kind::price, form); };
    stelmar::EngineSnapshot s;
    s.limits.maxPositionValue = amount(dec("1000"));
    s.limits.maxEntryValue = amount(dec("250"));
    s.limits.basis = stelmar::LimitBasis::margin;
    s.limits.enabled = true;

    for (int i = 0; i < symbols; ++i) {
        const std::string symbol = "SYM" + std::to_string(i) + "USDT";
        s.instruments.emplace(symbol, stelmar::Instrument{.symbol = symbol,
                                                          .qtyStep = amount(dec(i % 2 ? "0.001" : "1")),
                                                          .minOrderQty = amount(dec(i % 2 ? "0.001" : "1")),
                                                          .tickSize = price(dec("0.01"))});
    }
    for (int i = 0; i < legs; ++i) {
        const int sym = i % symbols;
        const std::string symbol = "SYM" + std::to_string(sym) + "USDT";
        const bool isLong = (i / symbols) % 2 == 0;
        const Decimal entry = dec(std::to_string(100 + sym) + ".37");
        // Margin of 600 for compliant legs, 1900 for every third (over 1000).
        const Decimal margin = dec(i % 3 == 0 ? "1900" : "600");
        const Decimal leverage = dec(std::to_string(5 + i % 20));
        const Decimal notional = margin * leverage;
        stelmar::Position leg{.symbol = symbol,
                              .side = isLong ? stelmar::PositionSide::long_ : stelmar::PositionSide::short_,
                              .size = amount(notional.divide(entry)),
                              .entryPrice = price(entry),
                              .markPrice = price(entry + dec("0.5")),
                              .notional = amount(notional),
                              .leverage = price(leverage),
                              .unrealisedPnl = amount(dec("12.5")),
                              .positionIdx = isLong ? 1 : 2};
        if (i % 5 == 0) {
            const Decimal grown = amount(notional.divide(entry).divide(dec("2")));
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
        const Decimal limitPrice = price(dec(std::to_string(100 + sym) + ".1"));
        const Decimal qty = amount(dec(i % 4 == 0 ? "300" : "0.5"));
        s.orders.push_back(stelmar::OpenOrder{.orderId = "order-" + std::to_string(i),
                                              .symbol = symbol,
                                              .side = buy ? "Buy" : "Sell",
                                              .qty = qty,
                                              .filled = amount(dec(i % 7 == 0 ? "0.1" : "0")),
                                              .price = limitPrice,
                                              .reduceOnly = i % 10 == 9,
                                              .orderType = stelmar::OrderType::limit,
                                              .positionIdx = buy ? 1 : 2,
                                              .triggerPrice = std::nullopt});
    }
    return s;
}

// Arguments: symbols, legs, orders, form (0 plain, 1 at the bound).
void BM_Evaluate(benchmark::State& state)
{
    const stelmar::LimitEngine engine(dec("0.005"));
    const stelmar::EngineSnapshot snapshot =
        makeSnapshot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<int>(state.range(2)), state.range(3) == 0 ? Form::plain : Form::atBound);
    std::size_t actions = 0;
    for (auto _ : state) {
        auto result = engine.evaluate(snapshot);
        actions = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["actions"] = static_cast<double>(actions);
}
BENCHMARK(BM_Evaluate)->Name("BM_EvaluateBusyAccount")->Args({100, 200, 1000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate)
    ->Name("BM_EvaluateBusyAccountAtBound")
    ->Args({100, 200, 1000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate)->Name("BM_EvaluateSmallAccount")->Args({3, 5, 10, 0})->Unit(benchmark::kMicrosecond);

} // namespace
