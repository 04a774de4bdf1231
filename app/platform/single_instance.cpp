/*
 * Keeps this application to one running instance per user through files in the application-support
 * directory. acquire reads instance.lock, asks ps whether the named pid still runs the same
 * executable, and then does one of two things. It either claims the lock by rewriting it, or it
 * drops a focus.request marker and reopens the app bundle so the live owner comes forward. The
 * owner polls for that marker through watchFocusRequests. On release it stops polling and deletes
 * the lock only while the lock still names its own pid.
 */
#include "platform/single_instance.h"

#include "domain/models/bounded_json.h"
#include "domain/models/text_util.h"
#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/host_paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

namespace stelmar {

namespace {

// Cuts a macOS bundle executable path back to the bundle: "/Apps/X.app/Contents/MacOS/X" gives
// "/Apps/X.app". The result is empty when the marker is missing (indexOf gives -1) or starts the
// path (index 0).
QString bundlePathOf(const QString& executablePath)
{
    const auto at = executablePath.indexOf(QString::fromUtf8("/Contents/MacOS/"));
    return at > 0 ? executablePath.left(at) : QString();
}

} // namespace

std::string toString(SingleInstanceResult result)
{
    switch (result) {
    case SingleInstanceResult::acquired:
        return "SingleInstanceResult.acquired";
    case SingleInstanceResult::alreadyRunning:
        return "SingleInstanceResult.alreadyRunning";
    }
    // Reached only for a value outside the enum, which then reads as acquired.
    return "SingleInstanceResult.acquired";
}

std::string localIsoTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    // The microseconds are taken once, so the seconds and the fraction come from the same instant.
    // Example: a remainder of 123456 µs prints ".123" and then "456", while 123000 µs prints only
    // ".123".
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    const long subsecond = static_cast<long>(micros % 1000000);
    std::tm local{};
    // localtime_r is the reentrant POSIX form; it fills the caller's tm instead of a shared
    // buffer.
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  subsecond / 1000);
    std::string result(text);
    if (subsecond % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03ld", subsecond % 1000);
        result += text;
    }
    return result;
}

SingleInstanceGuard::SingleInstanceGuard(std::string dir, ProcessRunner runner, qint64 pid,
                                         QString executablePath, QObject* parent)
    : QObject(parent),
      dir_(std::move(dir)),
      runner_(std::move(runner)),
      pid_(pid),
      executablePath_(std::move(executablePath))
{
}

QCoro::Task<std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::open()
{
    const std::string dir = co_await HostPaths::appSupportDirectory();
    co_return std::make_unique<SingleInstanceGuard>(dir, defaultProcessRunner,
                                                    QCoreApplication::applicationPid(),
                                                    QCoreApplication::applicationFilePath());
}

std::string SingleInstanceGuard::lockPath() const
{
    return HostPaths::join(dir_, "instance.lock");
}

std::string SingleInstanceGuard::focusRequestPath() const
{
    return HostPaths::join(dir_, "focus.request");
}

QString SingleInstanceGuard::executableName() const
{
    QString path = executablePath_;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes become slashes first, so a Windows-style path also splits. With no slash,
    // lastIndexOf gives -1 and the whole path becomes the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QString> SingleInstanceGuard::appBundlePath() const
{
    const QString bundle = bundlePathOf(executablePath_);
    if (bundle.isEmpty()) {
        return std::nullopt;
    }
    return bundle;
}

QCoro::Task<SingleInstanceResult> SingleInstanceGuard::acquire()
{
    // The guard may be deleted while ps runs, so this pointer is checked after the liveness query
    // before any member is touched.
    QPointer<SingleInstanceGuard> self = this;
    std::exception_ptr failure;
    try {
        ensureParentDirectory(lockPath());
        // No readable holder, or a holder with this process's own pid, means the lock is taken
        // straight away. Only another pid leads to the liveness check.
        const auto holder = readLock();
        if (holder && holder->pid != pid_) {
            const bool alive = co_await isAlive(*holder);
            // With the guard gone, the coroutine ends without touching members and reports
            // acquired.
            if (!self) {
                co_return SingleInstanceResult::acquired;
            }
            if (alive) {
                co_await requestFocus();
                co_return SingleInstanceResult::alreadyRunning;
            }
        }
        // A dead holder or an unreadable lock is overwritten here, and replaceAtomically swaps in
        // the whole new file.
        writeLock();
        ownsLock_ = true;
        // A request left over from an earlier run must not show the window now.
        removeQuietly(focusRequestPath());
        co_return SingleInstanceResult::acquired;
    } catch (...) {
        failure = std::current_exception();
    }
    // Any exception from the steps above ends up here, and the process runs anyway. ownsLock_ is
    // still set when the guard survives, so release later removes the lock if it names this pid or
    // cannot be read.
    logLine(QString::fromUtf8("SingleInstance: замок недоступен (") + errorText(failure) +
            QString::fromUtf8("), запускаемся как есть"));
    if (self) {
        ownsLock_ = true;
    }
    co_return SingleInstanceResult::acquired;
}

std::optional<SingleInstanceGuard::LockHolder> SingleInstanceGuard::readLock() const
{
    try {
        QFile file(QString::fromStdString(lockPath()));
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const std::string text = file.readAll().toStdString();
        if (trimmed(text).empty()) {
            return std::nullopt;
        }
        // A lock with no parsable object or no integer pid counts as no lock at all, so a garbled
        // file is simply taken over.
        const auto value = parseBoundedJson(text);
        if (!value || !value->is_object()) {
            return std::nullopt;
        }
        const auto pid = value->find("pid");
        if (pid == value->end() || !pid->is_number_integer()) {
            return std::nullopt;
        }
        LockHolder holder;
        holder.pid = pid->get<qint64>();
        const auto exe = value->find("exe");
        // exe is optional; without it, isAlive trusts the pid alone.
        if (exe != value->end() && exe->is_string()) {
            holder.exe = QString::fromStdString(exe->get<std::string>());
        }
        return holder;
    } catch (...) {
        return std::nullopt;
    }
}

void SingleInstanceGuard::writeLock() const
{
    // ordered_json writes pid, exe and startedAt in this order.
    nlohmann::ordered_json lock;
    lock["pid"] = pid_;
    lock["exe"] = executableName().toStdString();
    lock["startedAt"] = localIsoTimestamp();
    replaceAtomically(lockPath(), lock.dump());
}

QCoro::Task<bool> SingleInstanceGuard::isAlive(LockHolder holder)
{
    // "ps -p <pid> -o comm=" prints only that process's command with no header line; a missing
    // process gives no output.
    const QStringList arguments{QString::fromLatin1("-p"), QString::number(holder.pid),
                                QString::fromLatin1("-o"), QString::fromLatin1("comm=")};
    const auto output = co_await runCommand(runner_, QString::fromLatin1("/bin/ps"), arguments);
    // A failed ps run and an empty command both count as no live owner, so the lock will be taken
    // over.
    if (!output) {
        co_return false;
    }
    const QString comm = output->trimmed();
    if (comm.isEmpty()) {
        co_return false;
    }
    // A holder without exe counts as alive on its pid alone. Otherwise the match is a
    // case-sensitive substring test: a lock exe "X" matches the ps command
    // "/Apps/X.app/Contents/MacOS/X".
    if (!holder.exe) {
        co_return true;
    }
    // A pid taken over by another program does not count as the owner.
    co_return comm.contains(*holder.exe, Qt::CaseSensitive);
}

QCoro::Task<void> SingleInstanceGuard::requestFocus()
{
    try {
        // The marker holds only a timestamp, because the owner's poll reacts to the file existing,
        // not to its content. A write failure is logged and the bundle is still reopened.
        writeDurably(focusRequestPath(), localIsoTimestamp(), false);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("SingleInstance: не смог попросить показать окно: ") +
                QString::fromStdString(e.what()));
    }
    // Outside a bundle there is no "open -a" step, and only the marker is left for the owner's
    // poll.
    const auto bundle = appBundlePath();
    if (bundle) {
        // Opening the same bundle activates the instance that already runs.
        const QStringList arguments{QString::fromLatin1("-a"), *bundle};
        co_await runCommandOk(runner_, QString::fromLatin1("/usr/bin/open"), arguments);
    }
}

void SingleInstanceGuard::watchFocusRequests(std::function<void()> onFocus)
{
    // A second call replaces the earlier timer, so only one poll runs. The timer is parented to
    // the guard and goes with it.
    if (focusTimer_) {
        focusTimer_->stop();
        focusTimer_->deleteLater();
    }
    onFocus_ = std::move(onFocus);
    auto* timer = new QTimer(this);
    timer->setInterval(focusPollInterval);
    connect(timer, &QTimer::timeout, this, &SingleInstanceGuard::pollFocusRequest);
    timer->start();
    focusTimer_ = timer;
}

void SingleInstanceGuard::pollFocusRequest()
{
    try {
        const std::string path = focusRequestPath();
        if (!QFileInfo::exists(QString::fromStdString(path))) {
            return;
        }
        // The marker is removed before the callback, so one request brings exactly one focus, even
        // when the callback throws.
        removeQuietly(path);
        if (onFocus_) {
            onFocus_();
        }
    } catch (...) {
        logLine(QString::fromUtf8("SingleInstance: не смог обработать focus.request: ") +
                errorText(std::current_exception()));
    }
}

QCoro::Task<void> SingleInstanceGuard::release()
{
    // Polling stops even when this guard never owned the lock.
    if (focusTimer_) {
        focusTimer_->stop();
        focusTimer_->deleteLater();
        focusTimer_.clear();
    }
    if (!ownsLock_) {
        co_return;
    }
    // The flag is cleared before the file work, so a second release does nothing.
    ownsLock_ = false;
    try {
        const auto holder = readLock();
        // A lock that now names another process belongs to a later instance.
        if (!holder || holder->pid == pid_) {
            removeQuietly(lockPath());
        }
    } catch (...) {
        logLine(QString::fromUtf8("SingleInstance: не смог снять замок: ") +
                errorText(std::current_exception()));
    }
}

} // namespace stelmar
