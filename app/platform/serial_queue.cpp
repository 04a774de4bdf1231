#include "platform/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace stelmar {

bool SerialQueue::idle() const
{
    return !tail_ || tail_->finished;
}

SerialQueue::Place SerialQueue::enter()
{
    auto own = std::make_shared<Turn>();
    Place place{std::move(tail_), own};
    tail_ = std::move(own);
    return place;
}

void SerialQueue::finish(const std::shared_ptr<Turn>& turn)
{
    turn->finished = true;
    const auto successor = std::exchange(turn->successor, {});
    if (!successor) {
        return;
    }
    // The next operation is resumed from the event loop rather than from
    // inside this one, so a long queue never builds a deep call stack.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [successor] { successor.resume(); }, Qt::QueuedConnection);
    } else {
        successor.resume();
    }
}

} // namespace stelmar
