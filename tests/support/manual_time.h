#pragma once

#include "support/call_gate.h"

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace stelmar::test {

/// A wait operation in virtual time: every wait is recorded and held until
/// the test lets it end, so reconnect delays of a minute cost nothing.
class ManualSleep {
public:
    ManualSleep() = default;
    ManualSleep(const ManualSleep&) = delete;
    ManualSleep& operator=(const ManualSleep&) = delete;

    /// The operation to inject (a std::function taking the duration).
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> op();

    /// Every duration asked for, in order.
    const std::vector<std::chrono::milliseconds>& requested() const { return requested_; }
    int pending() const { return static_cast<int>(held_.size()); }
    /// Ends the oldest held wait (it resumes on the event loop).
    void releaseNext();
    void releaseAll();

private:
    std::vector<std::chrono::milliseconds> requested_;
    std::deque<std::shared_ptr<CallGate>> held_;
};

/// A periodic tick source in virtual time: `tick` fires every live ticker.
class ManualTicker {
public:
    /// The factory to inject: interval and tick in, a handle out; releasing
    /// the handle stops the ticker.
    std::function<std::shared_ptr<void>(std::chrono::milliseconds, std::function<void()>)> op();

    void tick();
    int live() const;
    const std::vector<std::chrono::milliseconds>& intervals() const { return intervals_; }

private:
    std::vector<std::weak_ptr<std::function<void()>>> tickers_;
    std::vector<std::chrono::milliseconds> intervals_;
};

} // namespace stelmar::test
