#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace stelmar::test {

// A seeded random run of one account's protection: the real exchange client,
// account runtime, limit engine and journal against the loopback fake
// exchange and stream, in virtual time. A trader opens, adds to, closes,
// re-opens and flips legs (one-way and hedge) and places, fills and cancels
// orders while faults strike; after every step, and after a quiet period at
// the end, the run checks what protection must never get wrong: no order of
// the program opens or adds, no leg is cut twice (an entry measured by what
// the leg still holds of it) or when known flat, the
// journal matches what the exchange carried out, and every breach the
// program has seen (a leg over the position limit, an entry over the entry
// limit) is cut in time: within 4 s of being seen, or of the end of the
// last fault that can hold the cut back, plus the reduce cooldown where a
// cut was made or refused just before. A relaunch is the program's real
// quit: its quit action, then the process ends, whatever is still in flight.
struct SoakOptions {
    std::uint64_t seed = 1;
    int steps = 150;
    // Faults that the account runtime and the exchange client are expected to
    // survive; each can be left out to narrow a failing run down.
    // An order action executed, its answer lost (sometimes Qt resends the
    // cut on its own and the copy meets the rate limit).
    bool lostAnswers = true;
    // A reduce order lost before the exchange got it (5xx, no answer): the
    // read-back then judges by the client's idea of the leg's size.
    bool lostBeforeExecution = true;
    bool serverErrors = true;      // 5xx, with or without execution
    bool rateLimits = true;        // HTTP 429, retCode 10006, HTTP 403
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
    bool unreadableRows = true;    // a pushed position row that cannot be read
    bool emptyLists = true;        // a position read answered with a valid, empty list
    // A cut's request stuck on its way (no answer, the client gives up),
    // carried out later by the exchange inside its receive window.
    bool lateCopies = true;
    // The program killed (as by kill -9, a crash or power loss) or ended by
    // a signal with a cut in flight, and started again.
    bool kills = true;
    // The runtime restarted (reconnect) while a cut was refused or unanswered.
    bool restartsOnFailedCuts = true;
    // One cut request never answered while another leg breaches.
    bool singleHangs = true;
    // The trader closes part of its own fill again: within the quiet period
    // before the evaluation (a bot's fill and unwind), or seconds later,
    // while a cut of the leg may be held back.
    bool unwinds = true;
    // Invariants whose breaks are noted instead of failing the run:
    // "open-or-add", "flat-reduce", "double-cut", "journal-claims",
    // "journal-missing", "position-uncut", "entry-uncut", "over-limit",
    // "order-over-limit", "pace", "quit".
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
    // Breaks of the invariants the options tolerate (printed in the long run).
    std::vector<std::string> notes;
    // The longest a breach stayed uncut once the program had seen it (a leg
    // over the position limit, or an entry over the entry limit), with the
    // breach; and the longest by every fault kind that stood meanwhile
    // ("ordinary" when none did).
    std::int64_t longestOverLimitMs = 0;
    std::string longestOverLimit;
    std::map<std::string, std::int64_t> overLimitByKind;
    // The busiest second of creates, amendments and cancels, and the
    // busiest 5 s of requests, at the exchange.
    int peakOrderActionsPerSecond = 0;
    int peakRequestsPer5s = 0;
    int executedCuts = 0;
    int executedOrderActions = 0;
    int journalEvents = 0;
    std::int64_t virtualSeconds = 0;

    // Seed, failure and the step list, for a failure message.
    std::string describe() const;
};

SoakReport runProtectionSoak(const SoakOptions& options);

} // namespace stelmar::test
