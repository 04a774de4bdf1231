#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace stelmar::test {

// A seeded random run of one account's protection: the real exchange client,
// account runtime, limit engine and journal against the loopback fake
// exchange and stream, in virtual time. A trader opens, adds to, closes,
// re-opens and flips legs (one-way and hedge) and places, fills and cancels
// orders while faults strike; after every step, and after a quiet period at
// the end, the run checks what protection must never get wrong.
struct SoakOptions {
    std::uint64_t seed = 1;
    int steps = 150;
    // Faults that the account runtime and the exchange client are expected to
    // survive; each can be left out to narrow a failing run down.
    bool lostAnswers = true;       // an order action executed, its answer lost
    // A reduce order lost before the exchange got it (5xx, no answer): the
    // read-back then judges by the client's idea of the leg's size.
    bool lostBeforeExecution = true;
    bool serverErrors = true;      // 5xx, with or without execution
    bool rateLimits = true;        // HTTP 429
    bool serverTimeouts = true;    // retCode 10000 / 10016, with or without execution
    bool streamDrops = true;       // the private stream closed or cut
    bool silentStream = true;      // the private stream stops talking
    bool slowPolls = true;         // a position list answered seconds late
    bool failingPolls = true;      // position lists failing for a while
    bool hangs = true;             // requests never answered (client time-out)
    bool restarts = true;          // runtime restarted, or the program relaunched
    // A restart while position lists fail: the first lists of the new
    // runtime then come from the stream alone.
    bool restartsWhilePollsFail = true;
    bool flips = true;             // one-way legs flipping side in one fill
    // Invariants whose breaks are noted instead of failing the run:
    // "open-or-add", "flat-reduce", "double-cut", "journal-claims",
    // "journal-missing", "over-limit", "entry-uncut", "order-over-limit".
    std::set<std::string> tolerate;
    // Adds the client's log lines and every position list the runtime shows
    // to the step list, for narrowing a failure down.
    bool trace = false;
};

struct SoakReport {
    std::uint64_t seed = 0;
    bool passed = true;
    // The invariant broken first, with what showed it.
    std::string failure;
    // Every step as it ran, enough to replay the seed by hand.
    std::vector<std::string> steps;
    // Entries over the entry limit left uncut while a fault stood in the
    // way (not a failure; printed in the long run).
    std::vector<std::string> notes;
    int executedCuts = 0;
    int executedOrderActions = 0;
    int journalEvents = 0;
    std::int64_t virtualSeconds = 0;

    // Seed, failure and the step list, for a failure message.
    std::string describe() const;
};

SoakReport runProtectionSoak(const SoakOptions& options);

} // namespace stelmar::test
