#include "platform/wait_gate.h"

#include <QCoroSignal>
#include <QTimer>

namespace stelmar {

void WaitGate::finish(bool reached)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    reached_ = reached;
    Q_EMIT finished();
}

QCoro::Task<bool> waitOnGate(WaitGate& gate, std::chrono::milliseconds timeout)
{
    if (gate.isFinished()) {
        co_return gate.reached();
    }
    // The timer is the wait's own; its time-out goes to the gate like any
    // other end, so the coroutine is resumed once, by the gate alone.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &gate, [open = &gate] { open->finish(false); });
    timer.start(timeout);
    co_await qCoro(&gate, &WaitGate::finished);
    co_return gate.reached();
}

} // namespace stelmar
