#pragma once

#include "platform/process_runner.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stelmar {

/// Whether this process may run as the one instance of the application.
enum class SingleInstanceResult {
    acquired,       ///< this process owns the lock, or runs anyway
    alreadyRunning, ///< another live instance owns it and was asked to come forward
};

/// "SingleInstanceResult." followed by the value's name.
std::string toString(SingleInstanceResult result);

/// Keeps one instance of the application per user: a lock file "instance.lock"
/// naming the owning process, and a "focus.request" marker through which a
/// second start asks the owner to bring its window forward.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    /// A guard on `dir` (the application-support directory). `pid` and
    /// `executablePath` describe this process.
    SingleInstanceGuard(std::string dir, ProcessRunner runner, qint64 pid, QString executablePath,
                        QObject* parent = nullptr);

    /// A guard on the application-support directory for this process. Throws
    /// when that directory cannot be found or created.
    static QCoro::Task<std::unique_ptr<SingleInstanceGuard>> open();

    /// Takes the lock, or asks a live owner to come forward. Never throws: when
    /// the lock cannot be handled the instance runs anyway.
    QCoro::Task<SingleInstanceResult> acquire();

    /// Polls for focus requests every `focusPollInterval`, replacing an earlier poll.
    void watchFocusRequests(std::function<void()> onFocus);

    /// Stops the poll and removes the lock when it is still this process's. Never throws.
    QCoro::Task<void> release();

    bool ownsLock() const { return ownsLock_; }
    const std::string& dir() const { return dir_; }

    /// How often the focus request is looked for.
    std::chrono::milliseconds focusPollInterval{1000};

private:
    struct LockHolder {
        qint64 pid = 0;
        std::optional<QString> exe;
    };

    std::string lockPath() const;
    std::string focusRequestPath() const;
    QString executableName() const;
    std::optional<QString> appBundlePath() const;
    std::optional<LockHolder> readLock() const;
    void writeLock() const;
    QCoro::Task<bool> isAlive(LockHolder holder);
    QCoro::Task<void> requestFocus();
    void pollFocusRequest();

    std::string dir_;
    ProcessRunner runner_;
    qint64 pid_;
    QString executablePath_;
    QPointer<QTimer> focusTimer_;
    std::function<void()> onFocus_;
    bool ownsLock_ = false;
};

/// Local time as "yyyy-MM-ddTHH:mm:ss.mmm", with three more microsecond digits
/// when they are not all zero.
std::string localIsoTimestamp();

} // namespace stelmar
