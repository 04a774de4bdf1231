#include "platform/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace stelmar {

bool SerialQueue::idle() const
{
    return !tail_ || tail_->finished;
}

std::shared_ptr<SerialQueue::Turn> SerialQueue::enter(std::shared_ptr<Turn>& previous)
{
    auto own = std::make_shared<Turn>();
    previous = std::exchange(tail_, own);
    return own;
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
