#pragma once

#include "domain/models/time_point.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace stelmar {

// Waits for a duration; the pauses between attempts go through it.
using BybitSleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// Which requests go first when a budget is spent: a position cut never waits
// behind order amendments and cancellations, nor behind reads.
enum class BybitUrgency { cut, normal };

namespace detail {
struct BybitPacerState;
}

// Lets at most `limit` requests out in any window of `window`, the most
// urgent first and in the order asked within one urgency. A request that
// finds the budget spent waits (through the injected sleep, on the injected
// clock) without holding up the event loop.
//
// One pacer per account paces its order actions; one shared by every client
// of the process keeps all requests inside the exchange's per-IP budget.
class BybitRequestPacer {
public:
    // Create, amend and cancel of one account per second (the exchange's
    // per-account limit).
    static constexpr int kOrderActionsPerSecond = 10;
    // Requests of the whole process per 5 s: well inside the exchange's
    // 600 per IP.
    static constexpr int kProcessRequestsPer5s = 400;

    BybitRequestPacer(int limit, std::chrono::milliseconds window, Clock clock, BybitSleep sleep = {});
    ~BybitRequestPacer();
    BybitRequestPacer(const BybitRequestPacer&) = delete;
    BybitRequestPacer& operator=(const BybitRequestPacer&) = delete;

    // The process-wide budget: 400 requests per 5 s on the system clock.
    static std::shared_ptr<BybitRequestPacer> forProcess(Clock clock = systemClock(), BybitSleep sleep = {});

    // Completes when the request may go out; the slot is counted from then.
    QCoro::Task<void> acquire(BybitUrgency urgency = BybitUrgency::normal);
    // Nothing goes out before `until` (the exchange said the budget is spent).
    void holdUntil(Timestamp until);
    // Lets every waiting request go at once (its client is going away).
    void releaseAll();

    int waiting() const;

private:
    std::shared_ptr<detail::BybitPacerState> state_;
};

} // namespace stelmar
