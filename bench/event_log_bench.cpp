// Reading the newest lines of a large enforcement log.
#include "platform/event_log_impl.h"
#include "runtime/event_journal.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace stelmar;

// A log of `lines` journal records of typical length, written once per run.
class LargeLog {
public:
    explicit LargeLog(int lines)
    {
        // The log file lives in the temporary directory dir_, so it is removed together with that
        // directory when the LargeLog is destroyed.
        path_ = dir_.filePath("events.jsonl").toStdString();
        QFile file(QString::fromStdString(path_));
        file.open(QIODevice::WriteOnly);
        const Timestamp start{std::chrono::seconds{1740816902}};
        for (int i = 0; i < lines; ++i) {
            // Timestamps step by 1 ms from one fixed start, and the account ids cycle through
            // seven values, acc_0 to acc_6 (i % 7); only the time and the account differ between
            // records.
            EnforcementEvent event{start + std::chrono::milliseconds{i}, "acc_" + std::to_string(i % 7),
                                   "BTCUSDT", EnforcementKind::positionReduced,
                                   "Позиция BTCUSDT сокращена на 0.004: стоимость 1250.5 выше лимита 1000", true};
            // Each encoded record ends with its own newline, so the file holds one record per
            // line.
            const std::string line = encodeEvent(event) + "\n";
            file.write(line.data(), static_cast<qint64>(line.size()));
        }
    }
    const std::string& path() const { return path_; }

private:
    QTemporaryDir dir_;
    std::string path_;
};

const LargeLog& largeLog()
{
    // The static local is built on the first call only, so the 100000 lines are written once and
    // all three benchmarks read the same file.
    static const LargeLog log(100000);
    return log;
}

void readRecentOfLargeLog(benchmark::State& state)
{
    FileAppendOnlyLog log(largeLog().path());
    // The Arg set at registration, 2000 or 200, is how many of the newest lines to ask for.
    const int wanted = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto lines = QCoro::waitFor(log.readRecent(wanted));
        benchmark::DoNotOptimize(lines);
        // A short or long read fails the run instead of reporting a time for the wrong amount of
        // work.
        if (static_cast<int>(lines.size()) != wanted) {
            state.SkipWithError("wrong number of lines");
        }
    }
}
BENCHMARK(readRecentOfLargeLog)->Arg(2000)->Arg(200)->Unit(benchmark::kMillisecond);

void loadRecentOfLargeLog(benchmark::State& state)
{
    // The journal reads the same file, and the journal, not the bench, decides how many records
    // loadRecent asks for.
    EventJournal journal(std::make_shared<FileAppendOnlyLog>(largeLog().path()));
    for (auto _ : state) {
        auto recent = QCoro::waitFor(journal.loadRecent());
        benchmark::DoNotOptimize(recent);
    }
}
BENCHMARK(loadRecentOfLargeLog)->Unit(benchmark::kMillisecond);

// For comparison: what reading the whole file line by line costs.
void readWholeLargeLog(benchmark::State& state)
{
    for (auto _ : state) {
        // The file is reopened in every iteration, so each one times a full read from the first
        // line.
        QFile file(QString::fromStdString(largeLog().path()));
        file.open(QIODevice::ReadOnly);
        int lines = 0;
        while (!file.atEnd()) {
            benchmark::DoNotOptimize(file.readLine());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(readWholeLargeLog)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The Qt application object exists for the whole run, under every benchmark that waits on a
    // QCoro task.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
