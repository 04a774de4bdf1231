#include "platform/process_runner.h"

#include "platform/file_helpers.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Real programs: small shell scripts in a temporary directory.
class ProcessRunnerTest : public test::TemporaryDirectoryTest {
protected:
    QString script(const std::string& name, const std::string& body)
    {
        const std::string file = path(name);
        test::writeBytes(file, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(test::q(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return test::q(file);
    }
};

TEST_F(ProcessRunnerTest, AnswersTheOutputOnlyForExitCodeZero)
{
    const QString ok = script("ok", "echo \"out $1 $2\"; echo err >&2");
    const QString fails = script("fails", "echo partial; exit 3");

    EXPECT_EQ(runTask(runCommand(defaultProcessRunner, ok, {"a b", "c"})), std::optional<QString>("out a b c\n"));
    EXPECT_TRUE(runTask(runCommandOk(defaultProcessRunner, ok, {})));
    EXPECT_EQ(runTask(runCommand(defaultProcessRunner, fails, {})), std::nullopt);
    EXPECT_FALSE(runTask(runCommandOk(defaultProcessRunner, fails, {})));
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheProgramWithoutAShell)
{
    const QString echo = script("echo", "printf '%s|' \"$@\"");
    EXPECT_EQ(runTask(runCommand(defaultProcessRunner, echo, {"$(id)", "a;b", "*"})),
              std::optional<QString>("$(id)|a;b|*|"));
}

TEST_F(ProcessRunnerTest, AProgramThatCannotStartAnswersNothing)
{
    EXPECT_EQ(runTask(runCommand(defaultProcessRunner, test::q(path("missing")), {})), std::nullopt);
    EXPECT_FALSE(runTask(runCommandOk(defaultProcessRunner, test::q(path("missing")), {})));
}

TEST_F(ProcessRunnerTest, ATimeOutAnswersNothingAndLeavesTheChildRunning)
{
    const std::string pidFile = path("pid");
    const QString slow = script("slow", "echo $$ > '" + pidFile + "'; exec sleep 10");

    EXPECT_EQ(runTask(runCommand(defaultProcessRunner, slow, {}, 300ms)), std::nullopt);

    const pid_t pid = static_cast<pid_t>(std::stol(test::readBytes(pidFile)));
    EXPECT_EQ(::kill(pid, 0), 0) << "the child was killed";
    ::kill(pid, SIGKILL);
}

// The program's exit and the time-out land in the same pass of the event
// loop: the program ends while the loop is held busy past the time-out. Run
// on the loop as the program runs it; the test helpers' waits delete
// deferred objects first, which would hide a call left queued for a wait
// that is over.
TEST_F(ProcessRunnerTest, AnExitThatLandsWithTheTimeOutEndsTheWaitOnce)
{
    const std::string marker = path("running");
    const QString brief = script("brief", "echo > '" + marker + "'; sleep 0.3");
    constexpr auto timeout = 800ms;
    for (int round = 0; round < 3; ++round) {
        QFile::remove(test::q(marker));
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        auto run = [](QString program, std::chrono::milliseconds limit, bool* finished) -> QCoro::Task<void> {
            co_await runCommand(defaultProcessRunner, program, {}, limit);
            *finished = true;
        }(brief, timeout, &done);

        while (!test::exists(marker) && clock.elapsed() < 5'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        ASSERT_TRUE(test::exists(marker));
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        // Holds the loop as a long pass would, until the program has ended
        // and the time-out is due.
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, timeout.count() + 200 - clock.elapsed())));
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        EXPECT_TRUE(done);
    }
}

} // namespace
} // namespace stelmar
