#pragma once

#include "domain/models/time_point.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace stelmar {

// Waits for a duration; the pauses between attempts go through it.
using BybitSleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// Which requests go first when a budget is spent: a position cut never waits
// behind order amendments and cancellations, nor behind reads.
enum class BybitUrgency { cut, normal };

namespace detail {
struct BybitPacerState;
}

// A wait on a precise timer: Qt's default coarse timer may end a wait up to
// 5 % early, and a budget's slot must not be taken before it frees.
BybitSleep preciseSleep();

// Lets at most `limit` requests out in any window of `window`, the most
// urgent first and in the order asked within one urgency. A request that
// finds the budget spent waits (through the injected sleep, on the injected
// clock) without holding up the event loop. `reservedForCuts` of the limit
// are kept for cuts: other requests may use only the rest, so a cut never
// waits for a burst of reads or amendments to drain.
//
// One pacer per account paces its order actions; one shared by every client
// of the process keeps all requests inside the exchange's per-IP budget.
class BybitRequestPacer {
public:
    // Create, amend and cancel of one account: the exchange allows 10 per
    // second, counted when they arrive. Counted here when they leave, so the
    // window is longer by a margin for the way to the exchange, and one of
    // the ten is left free: after a kept-alive connection drops unanswered,
    // Qt sends the request again by itself, a copy no pacer sees leave but
    // the exchange counts.
    static constexpr int kOrderActionsPerSecond = 10;
    static constexpr int kOrderActionsPerWindow = kOrderActionsPerSecond - 1;
    static constexpr std::chrono::milliseconds kOrderActionsWindow{1100};
    // Requests of the whole process per 5 s (plus the same margin): well
    // inside the exchange's 600 per IP. Reads, amendments and cancels may
    // use all but kProcessCutReserve of them; the rest is for cuts.
    static constexpr int kProcessRequestsPer5s = 400;
    static constexpr std::chrono::milliseconds kProcessWindow{5100};
    static constexpr int kProcessCutReserve = 60;

    BybitRequestPacer(int limit, std::chrono::milliseconds window, Clock clock, BybitSleep sleep = {},
                      int reservedForCuts = 0);
    ~BybitRequestPacer();
    BybitRequestPacer(const BybitRequestPacer&) = delete;
    BybitRequestPacer& operator=(const BybitRequestPacer&) = delete;

    // The process-wide budget: 400 requests per 5 s, 60 of them kept for cuts.
    static std::shared_ptr<BybitRequestPacer> forProcess(Clock clock = systemClock(), BybitSleep sleep = {});
    // One account's order actions: 9 per 1.1 s.
    static std::shared_ptr<BybitRequestPacer> forOrderActions(Clock clock, BybitSleep sleep = {});

    // Completes when the request may go out; the slot is counted from then.
    QCoro::Task<void> acquire(BybitUrgency urgency = BybitUrgency::normal);
    // A request that ended without an answer may have reached the exchange
    // twice (Qt sends it again by itself after a dropped kept-alive
    // connection): the copy takes a slot of the window from now.
    void countCopy();
    // A request let out at `grantedAt` left only now (the network held it
    // back): its slot counts from now.
    void sentLate(Timestamp grantedAt);
    // Nothing goes out before `until` (the exchange said the budget is spent).
    void holdUntil(Timestamp until);
    // Lets every waiting request go at once (its client is going away).
    void releaseAll();
    // Takes over what `earlier` has taken of the window (and a hold it is
    // under): the requests it paced and this one paces are counted as one.
    void continueFrom(const BybitRequestPacer& earlier);

    int waiting() const;

    // HTTP 403 is the exchange's answer to an address it bans for too many
    // requests (or a region it refuses); it asks for all requests to stop,
    // and a ban that is hammered can be made permanent. After one, nothing
    // of the clients sharing this pacer leaves for a minute, doubled at each
    // further 403 up to ten.
    static constexpr std::chrono::minutes kFirstRefusalHold{1};
    static constexpr std::chrono::minutes kLongestRefusalHold{10};
    struct RefusalHold {
        Timestamp until;
        // The exchange's answer, as its error says it.
        std::string answer;
    };
    // The hold in force now, if any (on this pacer's clock).
    std::optional<RefusalHold> refusalHold() const;
    // Taken as a request leaves and handed back with its answer: it tells a
    // request that left after the last hold from one already on its way.
    std::uint64_t refusalEra() const;
    // The exchange refused a request that left in `era`. A request that was
    // already on its way when the hold in force began is part of that hold
    // and does not lengthen it. Answers the hold in force.
    RefusalHold noteRefusal(std::uint64_t era, std::string answer);
    // Another answer to a request that left after the last hold: the
    // exchange serves this address again, and a later 403 starts afresh.
    void noteServed(std::uint64_t era);

private:
    std::shared_ptr<detail::BybitPacerState> state_;
};

// The order-action pacers of one process's clients, by the keys they act
// with. The exchange counts an account's order actions, not a
// connection's: a client that takes over keys another client of the
// process acted with (a reconnect, a key save) goes on in the window that
// one left, or the two together would send more than the exchange allows.
//
// The process before this one (killed, or quit and started again at once)
// may have spent the window of the same keys as it ended, and nothing of
// it is known here: the first client of a key sends no order action before
// one window has passed since this process began (and never longer than
// one window from when it asks, should the clock be set back meanwhile).
// Made once, at the start.
class BybitOrderActionWindows {
public:
    explicit BybitOrderActionWindows(Clock clock = systemClock());

    // `pacer` paces the order actions of `keys` from now on, from what the
    // one before it took of the window.
    void handOver(const std::string& keys, const std::shared_ptr<BybitRequestPacer>& pacer);

private:
    Clock clock_;
    Timestamp startedAt_;
    std::map<std::string, std::shared_ptr<BybitRequestPacer>> byKeys_;
};

} // namespace stelmar
