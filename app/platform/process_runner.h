#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace stelmar {

/// What a program that ran to its end left behind.
struct ProcessResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

/// Runs `executable` with `arguments` directly (no shell), with this process's
/// environment and working directory, and waits at most `timeout` for it to end.
/// Throws std::runtime_error when the program cannot be started or does not end
/// in time; a program still running then is left alone, never killed.
using ProcessRunner = std::function<QCoro::Task<ProcessResult>(
    QString executable, QStringList arguments, std::chrono::milliseconds timeout)>;

/// How long the host services wait for an external program.
inline constexpr std::chrono::milliseconds kProcessTimeout{5000};

/// The real runner, on QProcess.
QCoro::Task<ProcessResult> defaultProcessRunner(QString executable, QStringList arguments,
                                                std::chrono::milliseconds timeout);

/// The program's standard output when it exits with code 0 within `timeout`; no
/// value when it exits with another code, cannot be started or takes longer.
/// Never throws.
QCoro::Task<std::optional<QString>> runCommand(ProcessRunner runner, QString executable,
                                               QStringList arguments,
                                               std::chrono::milliseconds timeout = kProcessTimeout);

/// Whether the program exits with code 0 within five seconds. Never throws.
QCoro::Task<bool> runCommandOk(ProcessRunner runner, QString executable, QStringList arguments);

} // namespace stelmar
