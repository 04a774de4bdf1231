#include "platform/process_runner.h"

#include "platform/wait_gate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <stdexcept>

namespace stelmar {

namespace {

// A child that outlives its wait keeps running; its QProcess goes away when it
// ends (or with the application, which is the only thing that ends it early).
void abandon(QProcess* process)
{
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

} // namespace

QCoro::Task<ProcessResult> defaultProcessRunner(QString executable, QStringList arguments,
                                                std::chrono::milliseconds timeout)
{
    // Parented to the application so that nothing leaks at exit; destroying a
    // running QProcess would kill its child, so it is never destroyed early.
    QPointer<QProcess> process = new QProcess(QCoreApplication::instance());
    process->setProgram(executable);
    process->setArguments(arguments);
    // One wait for the whole run: the exit ends it, and so does a start that
    // fails (a program that ran and crashed still ends with `finished`).
    WaitGate gate;
    QObject::connect(process, &QProcess::finished, &gate, [open = &gate] { open->finish(true); });
    QObject::connect(process, &QProcess::errorOccurred, &gate, [open = &gate](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            open->finish(false);
        }
    });
    process->start(QIODevice::ReadOnly);
    const bool finished = co_await waitOnGate(gate, timeout);
    if (!process) {
        throw std::runtime_error("the process went away");
    }
    if (!finished) {
        const bool failedToStart = process->error() == QProcess::FailedToStart;
        const QString why = process->errorString();
        abandon(process);
        if (failedToStart) {
            throw std::runtime_error("cannot start " + executable.toStdString() + ": " + why.toStdString());
        }
        throw std::runtime_error(executable.toStdString() + " did not finish in time");
    }
    ProcessResult result;
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardOutput = QString::fromLocal8Bit(process->readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process->readAllStandardError());
    process->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<QString>> runCommand(ProcessRunner runner, QString executable,
                                               QStringList arguments,
                                               std::chrono::milliseconds timeout)
{
    try {
        const ProcessResult result = co_await runner(executable, arguments, timeout);
        if (result.exitCode != 0) {
            co_return std::optional<QString>();
        }
        co_return std::optional<QString>(result.standardOutput);
    } catch (...) {
        co_return std::optional<QString>();
    }
}

QCoro::Task<bool> runCommandOk(ProcessRunner runner, QString executable, QStringList arguments)
{
    try {
        const ProcessResult result = co_await runner(executable, arguments, kProcessTimeout);
        co_return result.exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

} // namespace stelmar
