#pragma once

#include "runtime/timer_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace stelmar::test {

// A clock and timer source in virtual time: `advance` moves the clock on and
// fires every timer that falls due on the way, in order, letting the event
// loop run after each so the coroutines they start get as far as they can.
class VirtualTime : public TimerSource {
public:
    Timestamp now = fromEpochMicros(1'700'000'000'000'000);

    Clock clock() { return [this] { return now; }; }

    std::unique_ptr<TimerHandle> startPeriodic(Duration period, std::function<void()> fire) override;
    std::unique_ptr<TimerHandle> startOneShot(Duration delay, std::function<void()> fire) override;

    // Moves the clock on by `by`, firing what falls due.
    void advance(Duration by);
    // Lets the event loop deliver what is pending, without moving the clock.
    static void settle();
    // Timers that are still due to fire.
    int activeTimers() const;

private:
    struct Entry {
        std::uint64_t order = 0;
        Timestamp due;
        Duration period{0};  // 0 for a one-shot timer
        std::function<void()> fire;
        bool active = true;
    };

    std::unique_ptr<TimerHandle> add(Duration delay, Duration period, std::function<void()> fire);

    std::vector<std::shared_ptr<Entry>> entries_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace stelmar::test
