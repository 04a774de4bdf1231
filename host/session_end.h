#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace engine {
class Messenger;
}

namespace host {

/// Turns the system's requests to end the program into one call of the
/// program's own quit, on the event loop: SIGTERM, SIGINT and SIGHUP (a
/// service manager, `kill`, Ctrl+C, the terminal closing, logout or shutdown)
/// and the session manager's end of the desktop session. Without it those
/// signals end the process at once, and a cut in flight is never journalled.
///
/// The signal handler only writes one byte to a pipe (async-signal-safe);
/// the pipe's reading end is watched on the event loop. The first request
/// calls `onEnd`; later ones are logged and change nothing, so a second
/// Ctrl+C never cuts the quit's journalling short.
///
/// One instance per process. It restores the default handling when it goes.
class SessionEnd final : public QObject {
public:
    explicit SessionEnd(std::function<void()> onEnd, QObject* parent = nullptr);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    /// Whether the handlers are in place (the pipe could be made).
    bool watching() const { return notifier_ != nullptr; }

private:
    void onReadable();
    void request(const char* cause);

    std::function<void()> onEnd_;
    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
};

/// Asks App, on its session channel, to quit as the tray's "Выход" does. When
/// App has no one to answer (not started yet, or already gone) or answers
/// with an error, the event loop ends with status 0 at once: nothing of App
/// runs that could have an action in flight.
void askAppToQuit(engine::Messenger& messenger);

} // namespace host
