/*
 * Implements QtTimerSource. Each call wraps a QTimer in a handle that owns it, so destroying the
 * handle destroys the timer and its connection, and cancel only stops it.
 */
#include "runtime/timer_source.h"

#include <QTimer>

#include <chrono>

namespace stelmar {

namespace {

class QtTimerHandle : public TimerHandle {
public:
    QtTimerHandle(Duration interval, bool singleShot, std::function<void()> fire)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(singleShot);
        // QTimer counts in whole milliseconds; rounding up turns 1.2 ms into 2 ms, so a timer
        // never fires before the requested time.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(interval);
        timer_.setInterval(ms);
        // The timer is the connection's context, so the callback cannot outlive the handle.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
        timer_.start();
    }

    void cancel() override { timer_.stop(); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<TimerHandle> QtTimerSource::startPeriodic(Duration period, std::function<void()> fire)
{
    return std::make_unique<QtTimerHandle>(period, false, std::move(fire));
}

std::unique_ptr<TimerHandle> QtTimerSource::startOneShot(Duration delay, std::function<void()> fire)
{
    return std::make_unique<QtTimerHandle>(delay, true, std::move(fire));
}

} // namespace stelmar
