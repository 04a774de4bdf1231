/*
 * Suspends each pass() while the gate is closed, counting held calls until open() emits opened and
 * resumes them.
 */
#include "support/call_gate.h"

#include <QCoroSignal>

namespace stelmar::test {

void CallGate::open()
{
    closed_ = false;
    Q_EMIT opened();
}

QCoro::Task<void> CallGate::pass()
{
    if (!closed_) {
        co_return;
    }
    ++waiting_;
    co_await qCoro(this, &CallGate::opened);
    --waiting_;
}

} // namespace stelmar::test
