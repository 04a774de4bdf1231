/*
 * Keeps every timer as a shared entry in one list, and handles can only clear an entry's active
 * flag. advance picks the due entry with the earliest time, breaking ties by creation order. It
 * moves the clock to that time, fires the entry and drains the event loop before picking the next
 * one.
 */
#include "support/virtual_time.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace stelmar::test {

namespace {

class VirtualTimerHandle : public TimerHandle {
public:
    // The handle holds only a weak pointer, so cancelling it after the entry is gone does nothing,
    // and destroying the handle cancels its timer.
    explicit VirtualTimerHandle(std::weak_ptr<bool> active) : active_(std::move(active)) {}
    ~VirtualTimerHandle() override { cancel(); }
    void cancel() override
    {
        if (const auto flag = active_.lock()) {
            *flag = false;
        }
    }

private:
    std::weak_ptr<bool> active_;
};

} // namespace

std::unique_ptr<TimerHandle> VirtualTime::add(Duration delay, Duration period, std::function<void()> fire)
{
    auto entry = std::make_shared<Entry>();
    entry->order = nextOrder_++;
    entry->due = now + delay;
    entry->period = period;
    entry->fire = std::move(fire);
    entries_.push_back(entry);
    // The handle sees the entry's active flag only, through an aliasing pointer.
    return std::make_unique<VirtualTimerHandle>(std::shared_ptr<bool>(entry, &entry->active));
}

std::unique_ptr<TimerHandle> VirtualTime::startPeriodic(Duration period, std::function<void()> fire)
{
    return add(period, period, std::move(fire));
}

std::unique_ptr<TimerHandle> VirtualTime::startOneShot(Duration delay, std::function<void()> fire)
{
    return add(delay, Duration(0), std::move(fire));
}

void VirtualTime::settle()
{
    // Twenty rounds of event processing let chains of queued events, each posting the next, get
    // that many hops further without moving the clock.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

int VirtualTime::activeTimers() const
{
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                          [](const auto& entry) { return entry->active; }));
}

void VirtualTime::advance(Duration by)
{
    const Timestamp target = now + by;
    settle();
    for (;;) {
        // Cancelled and spent one-shot entries are dropped before each pick, so a timer cancelled
        // by an earlier callback never fires.
        std::erase_if(entries_, [](const auto& entry) { return !entry->active; });
        std::shared_ptr<Entry> next;
        for (const auto& entry : entries_) {
            if (entry->due <= target &&
                (!next || entry->due < next->due || (entry->due == next->due && entry->order < next->order))) {
                next = entry;
            }
        }
        if (!next) {
            break;
        }
        now = next->due;
        // A periodic entry is rescheduled before its callback runs, so it can fire several times
        // in one advance: a 1 s period over advance(3 s) fires at 1, 2 and 3 s.
        if (next->period.count() > 0) {
            next->due += next->period;
        } else {
            next->active = false;
        }
        const std::function<void()> fire = next->fire;
        fire();
        settle();
    }
    // The clock always lands on the target, even when nothing fell due.
    now = target;
    settle();
}

} // namespace stelmar::test
