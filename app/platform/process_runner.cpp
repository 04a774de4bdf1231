#include "platform/process_runner.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QElapsedTimer>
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
    QElapsedTimer elapsed;
    elapsed.start();
    // Parented to the application so that nothing leaks at exit; destroying a
    // running QProcess would kill its child, so it is never destroyed early.
    QPointer<QProcess> process = new QProcess(QCoreApplication::instance());
    process->setProgram(executable);
    process->setArguments(arguments);
    process->start(QIODevice::ReadOnly);
    const bool started = co_await qCoro(process.get()).waitForStarted(timeout);
    if (!process) {
        throw std::runtime_error("the process went away");
    }
    if (!started) {
        const QString why = process->errorString();
        abandon(process);
        throw std::runtime_error("cannot start " + executable.toStdString() + ": " + why.toStdString());
    }
    const auto left = std::max(std::chrono::milliseconds(0),
                               timeout - std::chrono::milliseconds(elapsed.elapsed()));
    const bool finished = co_await qCoro(process.get()).waitForFinished(left);
    if (!process) {
        throw std::runtime_error("the process went away");
    }
    if (!finished) {
        abandon(process);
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
