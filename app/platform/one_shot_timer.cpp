/*
 * Builds the OneShotTimer from a heap QTimer that deletes itself after firing. The cancel function
 * stops and deletes the timer through a QPointer, which becomes null once the timer is gone, so
 * cancelling after deletion does nothing.
 */
#include "platform/one_shot_timer.h"

#include <QPointer>
#include <QTimer>

namespace stelmar {

OneShotTimer qtOneShotTimer()
{
    return [](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            // deleteLater defers deletion to the event loop, so the timer still exists while
            // `fire` runs.
            timer->deleteLater();
            fire();
        });
        timer->start(delay);
        return [guard = QPointer<QTimer>(timer)] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        };
    };
}

} // namespace stelmar
