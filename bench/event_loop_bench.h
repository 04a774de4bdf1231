#pragma once

// What the benchmarks that run on a Qt event loop share: their entry point
// and the CPU clock of the whole process.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace stelmar::bench {

// CPU seconds the process has used so far, in user and system mode together.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the benchmarks the command line names inside an application of type
// `App`: QCoreApplication, or QApplication for those that show widgets.
template<class App>
int runBenchmarks(int argc, char** argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace stelmar::bench
