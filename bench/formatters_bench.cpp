// Formatting cost per cell: these run for every row of the positions and
// orders tables on each rebuild of an account card.
#include "ui/format/formatters.h"

#include <benchmark/benchmark.h>

namespace {

using stelmar::Decimal;

void BM_FormatMoney(benchmark::State& state)
{
    // Parsed once outside the loop, so each iteration times the formatting alone.
    const Decimal amount = Decimal::fromString("1234567.891");
    for (auto _ : state) {
        benchmark::DoNotOptimize(stelmar::ui::formatMoney(amount));
    }
}
BENCHMARK(BM_FormatMoney);

void BM_FormatSignedPercent(benchmark::State& state)
{
    // A small negative value, so the sign is part of every formatted result.
    const Decimal percent = Decimal::fromString("-0.004");
    for (auto _ : state) {
        benchmark::DoNotOptimize(stelmar::ui::formatSignedPercent(percent));
    }
}
BENCHMARK(BM_FormatSignedPercent);

void BM_FormatPercent(benchmark::State& state)
{
    for (auto _ : state) {
        // A plain double rather than a Decimal, as formatPercent takes it.
        benchmark::DoNotOptimize(stelmar::ui::formatPercent(0.456));
    }
}
BENCHMARK(BM_FormatPercent);

void BM_FormatQty(benchmark::State& state)
{
    // The trailing zeros of "0.0100" are part of what each call formats.
    const Decimal qty = Decimal::fromString("0.0100");
    for (auto _ : state) {
        benchmark::DoNotOptimize(stelmar::ui::formatQty(qty));
    }
}
BENCHMARK(BM_FormatQty);

void BM_FormatDateTime(benchmark::State& state)
{
    // Microseconds since the epoch, built once outside the loop.
    const stelmar::Timestamp at = stelmar::fromEpochMicros(1'741'345'509'000'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stelmar::ui::formatDateTime(at));
    }
}
BENCHMARK(BM_FormatDateTime);

} // namespace
