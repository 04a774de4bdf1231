#pragma once

#include <QObject>

namespace stelmar {

// Wakes a coroutine that awaits `woken` (with qCoro) once something it
// waits for may have changed; the waiter checks its condition again.
class WakeSignal final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void wake() { Q_EMIT woken(); }

Q_SIGNALS:
    void woken();
};

} // namespace stelmar
