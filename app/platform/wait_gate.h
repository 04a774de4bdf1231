#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace stelmar {

/// The end point of one bounded wait. Whatever ends the wait (a reply's
/// finish, a process's exit, a start failure) is connected to the gate, with
/// the gate as the receiver, and calls `finish`; the first call counts.
///
/// The gate belongs to the waiting code and goes with it. A signal queued
/// for it just as the time-out ends the wait is then dropped with the gate,
/// instead of reaching a wait that is already over, as it does with a
/// QCoro waitFor… that takes a time-out.
class WaitGate : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return finished_; }
    /// Whether the wait ended through `finish(true)`.
    bool reached() const { return reached_; }

    void finish(bool reached);

Q_SIGNALS:
    void finished();

private:
    bool finished_ = false;
    bool reached_ = false;
};

/// Waits until `gate` is finished or `timeout` has passed, whichever comes
/// first; answers `gate.reached()` (false after a time-out). `gate` must
/// outlive the wait.
QCoro::Task<bool> waitOnGate(WaitGate& gate, std::chrono::milliseconds timeout);

} // namespace stelmar
