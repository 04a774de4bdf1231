#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <utility>
#include <vector>

namespace stelmar {

// Wakes the coroutines that wait for something to change: each awaits
// `next()` and checks its condition again once woken. Every waiter is
// resumed exactly once per wake, on the event loop, never inside `wake`.
// Whoever awaits keeps the signal alive until it has been resumed.
class WakeSignal final : public QObject {
public:
    using QObject::QObject;

    struct Awaiter {
        WakeSignal* signal;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { signal->waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    // Completes after the next wake.
    Awaiter next() { return Awaiter{this}; }

    void wake()
    {
        std::vector<std::coroutine_handle<>> woken = std::exchange(waiters_, {});
        for (const std::coroutine_handle<> waiter : woken) {
            QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

private:
    std::vector<std::coroutine_handle<>> waiters_;
};

} // namespace stelmar
