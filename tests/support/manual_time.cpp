/*
 * ManualSleep hands out a sleep operation whose every call parks on its own closed gate until it
 * is released, oldest first; ManualTicker hands out tick registrations as shared handles that it
 * holds only weakly, so dropping a handle stops that ticker.
 */
#include "support/manual_time.h"

#include <algorithm>

namespace stelmar::test {

std::function<QCoro::Task<void>(std::chrono::milliseconds)> ManualSleep::op()
{
    return [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
        requested_.push_back(duration);
        // A fresh gate per wait lets releaseNext end one wait without waking the others.
        auto gate = std::make_shared<CallGate>();
        gate->close();
        held_.push_back(gate);
        co_await gate->pass();
    };
}

void ManualSleep::releaseNext()
{
    if (held_.empty()) {
        return;
    }
    // Removed from the queue before opening, so pending() already excludes it.
    std::shared_ptr<CallGate> gate = held_.front();
    held_.pop_front();
    gate->open();
}

void ManualSleep::releaseAll()
{
    while (!held_.empty()) {
        releaseNext();
    }
}

std::function<std::shared_ptr<void>(std::chrono::milliseconds, std::function<void()>)> ManualTicker::op()
{
    return [this](std::chrono::milliseconds interval, std::function<void()> tick) {
        // Only a weak reference is kept; the returned shared_ptr<void> is the sole owner, so
        // releasing it expires the ticker.
        auto handle = std::make_shared<std::function<void()>>(std::move(tick));
        tickers_.push_back(handle);
        intervals_.push_back(interval);
        return std::shared_ptr<void>(handle);
    };
}

void ManualTicker::tick()
{
    // A tick may start or stop tickers; fire the ones alive now.
    std::vector<std::shared_ptr<std::function<void()>>> alive;
    for (const auto& weak : tickers_) {
        if (auto handle = weak.lock()) {
            alive.push_back(handle);
        }
    }
    for (const auto& handle : alive) {
        (*handle)();
    }
}

int ManualTicker::live() const
{
    return static_cast<int>(std::count_if(tickers_.begin(), tickers_.end(),
                                          [](const auto& weak) { return !weak.expired(); }));
}

} // namespace stelmar::test
