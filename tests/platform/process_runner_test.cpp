#include "platform/process_runner.h"

#include "platform/file_helpers.h"
#include "support/run_task.h"

#include <QFile>

#include <gtest/gtest.h>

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

} // namespace
} // namespace stelmar
