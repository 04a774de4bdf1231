#pragma once

#include "domain/models/time_point.h"

#include <functional>
#include <memory>

namespace stelmar {

// A running timer; destroying or cancelling it stops it for good.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
};

// Where the runtime gets its timers. Injected so tests run in virtual time;
// the callbacks run on the event loop and must not throw.
class TimerSource {
public:
    virtual ~TimerSource() = default;

    // Calls `fire` every `period` until the handle is cancelled or destroyed.
    virtual std::unique_ptr<TimerHandle> startPeriodic(Duration period, std::function<void()> fire) = 0;
    // Calls `fire` once after `delay` unless the handle is cancelled or destroyed first.
    virtual std::unique_ptr<TimerHandle> startOneShot(Duration delay, std::function<void()> fire) = 0;
};

// Timers of the Qt event loop (QTimer, precise timing).
class QtTimerSource : public TimerSource {
public:
    std::unique_ptr<TimerHandle> startPeriodic(Duration period, std::function<void()> fire) override;
    std::unique_ptr<TimerHandle> startOneShot(Duration delay, std::function<void()> fire) override;
};

} // namespace stelmar
