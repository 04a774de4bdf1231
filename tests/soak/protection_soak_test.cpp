#include "support/protection_soak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace stelmar {
namespace {

using test::runProtectionSoak;
using test::SoakOptions;
using test::SoakReport;

// A few seeds on every build: a trader and the faults against the whole
// protection road, through real sockets in virtual time.
class ProtectionSoakTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(ProtectionSoakTest, ProtectionHoldsWhileTheTraderTradesAndFaultsStrike)
{
    SoakOptions options;
    options.seed = GetParam();
    options.steps = 120;
    const SoakReport report = runProtectionSoak(options);
    EXPECT_TRUE(report.passed) << report.describe();
    EXPECT_GT(report.executedCuts + report.executedOrderActions, 0) << "the run never made the program act";
}

INSTANTIATE_TEST_SUITE_P(Seeds, ProtectionSoakTest, ::testing::Values(1u, 2u, 3u));

// The faults by the names the switches below take. The last four only
// shape the others (or the trader) and are never left out by "only".
struct FaultSwitch {
    const char* name;
    bool SoakOptions::*option;
    bool kind;
};
const FaultSwitch kFaultSwitches[] = {
    {"lost-answers", &SoakOptions::lostAnswers, true},
    {"server-errors", &SoakOptions::serverErrors, true},
    {"rate-limits", &SoakOptions::rateLimits, true},
    {"server-timeouts", &SoakOptions::serverTimeouts, true},
    {"stream-drops", &SoakOptions::streamDrops, true},
    {"silent-stream", &SoakOptions::silentStream, true},
    {"slow-polls", &SoakOptions::slowPolls, true},
    {"failing-polls", &SoakOptions::failingPolls, true},
    {"hangs", &SoakOptions::hangs, true},
    {"restarts", &SoakOptions::restarts, true},
    {"unreadable-rows", &SoakOptions::unreadableRows, true},
    {"empty-lists", &SoakOptions::emptyLists, true},
    {"late-copies", &SoakOptions::lateCopies, true},
    {"kills", &SoakOptions::kills, true},
    {"restarts-on-failed-cuts", &SoakOptions::restartsOnFailedCuts, true},
    {"single-hangs", &SoakOptions::singleHangs, true},
    {"lost-before-execution", &SoakOptions::lostBeforeExecution, false},
    {"restarts-while-polls-fail", &SoakOptions::restartsWhilePollsFail, false},
    {"flips", &SoakOptions::flips, false},
    {"unwinds", &SoakOptions::unwinds, false},
};

bool named(const std::string& names, const char* name)
{
    return names == "all" || ("," + names + ",").find(std::string(",") + name + ",") != std::string::npos;
}

// A name no switch takes would quietly narrow nothing: it fails the run.
void checkNames(const std::string& names)
{
    if (names == "all") {
        return;
    }
    for (std::size_t at = 0; at <= names.size();) {
        const std::size_t comma = std::min(names.find(',', at), names.size());
        const std::string name = names.substr(at, comma - at);
        const bool known = std::any_of(std::begin(kFaultSwitches), std::end(kFaultSwitches),
                                       [&](const FaultSwitch& fault) { return name == fault.name; });
        if (!name.empty() && !known) {
            ADD_FAILURE() << "no fault is named " << name;
        }
        at = comma + 1;
    }
}

// Leaves out the faults named in a comma-separated list ("all" for every
// one), to narrow a failing seed down.
void leaveOut(SoakOptions& options, const std::string& names)
{
    checkNames(names);
    for (const FaultSwitch& fault : kFaultSwitches) {
        if (named(names, fault.name)) {
            options.*fault.option = false;
        }
    }
}

// Keeps only the fault kinds named, to measure how each kind on its own
// holds protection back.
void keepOnly(SoakOptions& options, const std::string& names)
{
    checkNames(names);
    for (const FaultSwitch& fault : kFaultSwitches) {
        if (fault.kind && !named(names, fault.name)) {
            options.*fault.option = false;
        }
    }
}

std::string seconds(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", static_cast<double>(ms) / 1000.0);
    return text;
}

// The long run behind scripts/soak: STELMAR_SOAK_STEPS steps for every seed
// of STELMAR_SOAK_SEEDS ("first-last" or one seed), without the faults of
// STELMAR_SOAK_WITHOUT or with only those of STELMAR_SOAK_ONLY, noting
// instead of failing on the invariants of STELMAR_SOAK_TOLERATE. Skipped
// without STELMAR_SOAK_STEPS.
TEST(ProtectionSoakLongRun, EverySeedOfTheRange)
{
    const char* steps = std::getenv("STELMAR_SOAK_STEPS");
    if (steps == nullptr) {
        GTEST_SKIP() << "set STELMAR_SOAK_STEPS (and STELMAR_SOAK_SEEDS) to run";
    }
    const std::string seeds = std::getenv("STELMAR_SOAK_SEEDS") ? std::getenv("STELMAR_SOAK_SEEDS") : "1-10";
    const auto dash = seeds.find('-');
    const std::uint64_t first = std::stoull(seeds.substr(0, dash));
    const std::uint64_t last = dash == std::string::npos ? first : std::stoull(seeds.substr(dash + 1));
    int failed = 0;
    for (std::uint64_t seed = first; seed <= last; ++seed) {
        SoakOptions options;
        options.seed = seed;
        options.steps = std::stoi(steps);
        options.trace = std::getenv("STELMAR_SOAK_TRACE") != nullptr;
        if (const char* without = std::getenv("STELMAR_SOAK_WITHOUT")) {
            leaveOut(options, without);
        }
        if (const char* only = std::getenv("STELMAR_SOAK_ONLY")) {
            keepOnly(options, only);
        }
        if (const char* tolerate = std::getenv("STELMAR_SOAK_TOLERATE")) {
            std::string names = tolerate;
            for (std::size_t at = 0; at <= names.size();) {
                const std::size_t comma = std::min(names.find(',', at), names.size());
                if (comma > at) {
                    options.tolerate.insert(names.substr(at, comma - at));
                }
                at = comma + 1;
            }
        }
        const SoakReport report = runProtectionSoak(options);
        std::string byKind;
        for (const auto& [kind, ms] : report.overLimitByKind) {
            byKind += (byKind.empty() ? "" : ", ") + kind + " " + seconds(ms);
        }
        std::printf("seed %llu: %s, %d cuts, %d order actions, %d journal events, %llds virtual, "
                    "over limit at most %s (%s), peak %d order actions/s, %d requests/5s%s%s\n",
                    static_cast<unsigned long long>(seed), report.passed ? "ok" : "FAILED", report.executedCuts,
                    report.executedOrderActions, report.journalEvents,
                    static_cast<long long>(report.virtualSeconds), seconds(report.longestOverLimitMs).c_str(),
                    byKind.empty() ? "no breach seen" : byKind.c_str(), report.peakOrderActionsPerSecond,
                    report.peakRequestsPer5s, report.passed ? "" : "\n  ",
                    report.passed ? "" : report.failure.c_str());
        if (report.longestOverLimitMs > 0) {
            std::printf("  longest: %s\n", report.longestOverLimit.c_str());
        }
        for (const std::string& note : report.notes) {
            std::printf("  note: %s\n", note.c_str());
        }
        if (!report.passed) {
            ++failed;
        }
        if (std::getenv("STELMAR_SOAK_VERBOSE") && (!report.passed || !report.notes.empty())) {
            std::printf("%s", report.describe().c_str());
        }
        std::fflush(stdout);
    }
    std::printf("%d of %llu seeds failed\n", failed, static_cast<unsigned long long>(last - first + 1));
    EXPECT_EQ(failed, 0);
}

} // namespace
} // namespace stelmar
