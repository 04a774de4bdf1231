/*
 * Tests SingleInstanceGuard, which claims instance.lock under a support directory or, when a live
 * owner already holds it, leaves a focus.request file for that owner instead. Process checks go
 * through a FakeProcessRunner that answers "/bin/ps" and "/usr/bin/open" with canned results and
 * records each call. acquire decides between taking the lock and answering alreadyRunning, release
 * removes the lock only while it is still this guard's, and watchFocusRequests polls for focus
 * requests while the lock is held.
 */
#include "platform/single_instance.h"

#include "platform/file_helpers.h"
#include "platform/log_capture.h"
#include "support/fake_process_runner.h"
#include "support/run_task.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace stelmar {
namespace {

using test::FakeProcessRunner;
using test::runTask;

// The pid the guard takes as its own; a lock naming it is taken over without asking ps.
constexpr qint64 kOwnPid = 1000;
const QString kPlainExe = "/opt/stelmar/bin/Stelmar";
// An executable inside an application bundle, for the case where the guard reopens the bundle with
// open.
const QString kBundleExe = "/Applications/Stelmar.app/Contents/MacOS/Stelmar";

class SingleInstanceTest : public test::TemporaryDirectoryTest {
protected:
    // Builds a guard over the support directory with the fake runner, the fixed own pid and the
    // given executable path.
    std::unique_ptr<SingleInstanceGuard> guard(const QString& exe = kPlainExe)
    {
        return std::make_unique<SingleInstanceGuard>(path("support"), runner.runner(), kOwnPid, exe);
    }
    std::string lockPath() { return path("support/instance.lock"); }
    std::string focusPath() { return path("support/focus.request"); }
    // Registers an answer for exactly the ps command line that asks for one pid's command name.
    void psAnswers(qint64 pid, int exitCode, const QString& output)
    {
        runner.answer("/bin/ps", {"-p", QString::number(pid), "-o", "comm="}, {exitCode, output});
    }
    // Reads the pid that the lock file names, parsed as JSON.
    qint64 lockPid() { return nlohmann::json::parse(test::readBytes(lockPath()))["pid"].get<qint64>(); }

    FakeProcessRunner runner;
};

TEST_F(SingleInstanceTest, AFreshStartWritesACompactLockAndDropsAStaleFocusRequest)
{
    test::writeBytes(focusPath(), "left over");
    auto g = guard();

    EXPECT_EQ(runTask(g->acquire()), SingleInstanceResult::acquired);

    EXPECT_TRUE(g->ownsLock());
    EXPECT_FALSE(test::exists(focusPath()));
    EXPECT_FALSE(test::exists(lockPath() + ".tmp"));
    const std::string lock = test::readBytes(lockPath());
    // The lock is compact JSON on one line: the own pid, the executable's base name and a start
    // time with millisecond or microsecond precision.
    EXPECT_TRUE(std::regex_match(
        lock, std::regex(R"(\{"pid":1000,"exe":"Stelmar","startedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?"\})")))
        << lock;
    // With no lock in the way, no process is queried.
    EXPECT_TRUE(runner.calls().empty());
}

struct TakeOverCase {
    const char* name;
    std::string lock;     // content of instance.lock before the start
    int psExit;           // how "/bin/ps" answers for pid 4242
    QString psOutput;
    // Whether the guard should query ps at all; unreadable locks and a lock naming the own pid are
    // taken without it.
    bool asksPs;
};

class LockTakeOver : public SingleInstanceTest, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(LockTakeOver, TakesTheLockOverFromNoLiveOwner)
{
    const auto& c = GetParam();
    test::writeBytes(lockPath(), c.lock);
    psAnswers(4242, c.psExit, c.psOutput);
    auto g = guard();

    EXPECT_EQ(runTask(g->acquire()), SingleInstanceResult::acquired);

    EXPECT_EQ(lockPid(), kOwnPid);
    EXPECT_FALSE(test::exists(focusPath()));
    // ps is called at most once, and only for a lock naming another pid as a number.
    EXPECT_EQ(runner.calls().size(), c.asksPs ? 1u : 0u);
}

// Unparsable locks, a non-object, a pid given as text and the own pid skip ps; a non-zero ps exit,
// blank output, another program's name and a name differing only in case all count as no live
// owner, so the name match is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Locks, LockTakeOver,
    ::testing::Values(
        TakeOverCase{"Blank", "  \n", 0, "Stelmar", false},
        TakeOverCase{"NotJson", "{pid:", 0, "Stelmar", false},
        TakeOverCase{"NotAnObject", "[4242]", 0, "Stelmar", false},
        TakeOverCase{"PidAsText", R"({"pid":"4242","exe":"Stelmar"})", 0, "Stelmar", false},
        TakeOverCase{"OwnPid", R"({"pid":1000,"exe":"Stelmar"})", 0, "Stelmar", false},
        TakeOverCase{"DeadOwner", R"({"pid":4242,"exe":"Stelmar"})", 1, "", true},
        TakeOverCase{"EmptyPsOutput", R"({"pid":4242,"exe":"Stelmar"})", 0, " \n", true},
        TakeOverCase{"PidOfAnotherProgram", R"({"pid":4242,"exe":"Stelmar"})", 0, "bash\n", true},
        TakeOverCase{"NameCaseDiffers", R"({"pid":4242,"exe":"Stelmar"})", 0, "stelmar\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, APsThatHangsCountsTheOwnerAsGone)
{
    test::writeBytes(lockPath(), R"({"pid":4242,"exe":"Stelmar"})");
    // Every ps call gets this answer, which per the test's name stands for a ps that hangs;
    // acquire still takes the lock.
    runner.answerAny("/bin/ps", {0, "", true});
    auto g = guard();

    EXPECT_EQ(runTask(g->acquire()), SingleInstanceResult::acquired);
    EXPECT_EQ(lockPid(), kOwnPid);
    ASSERT_EQ(runner.calls().size(), 1u);
    // The single ps call was made with kProcessTimeout as its limit.
    EXPECT_EQ(runner.calls()[0].timeout, kProcessTimeout);
}

TEST_F(SingleInstanceTest, ALiveOwnerIsAskedToComeForward)
{
    const std::string lock = R"({"pid":4242,"exe":"Stelmar","startedAt":"x"})";
    test::writeBytes(lockPath(), lock);
    // The full bundle path from ps still matches the lock's "Stelmar", so the owner counts as
    // alive.
    psAnswers(4242, 0, "/Applications/Stelmar.app/Contents/MacOS/Stelmar\n");
    // open exits 1 here, and acquire still answers alreadyRunning.
    runner.answerAny("/usr/bin/open", {1, ""});
    auto g = guard(kBundleExe);

    EXPECT_EQ(runTask(g->acquire()), SingleInstanceResult::alreadyRunning);

    EXPECT_FALSE(g->ownsLock());
    // The owner's lock stays byte for byte as it was, and a focus request is written for it.
    EXPECT_EQ(test::readBytes(lockPath()), lock);
    EXPECT_TRUE(test::exists(focusPath()));
    // The executable path is cut back to the .app directory before being handed to open -a.
    EXPECT_EQ(runner.commandLines(),
              (std::vector<QString>{"/bin/ps -p 4242 -o comm=", "/usr/bin/open -a /Applications/Stelmar.app"}));
}

// Without an exe in the lock, a ps answer with exit 0 and any name marks the owner as alive.
TEST_F(SingleInstanceTest, AnOwnerWithoutANameIsAliveWhenItsPidIs)
{
    test::writeBytes(lockPath(), R"({"pid":4242})");
    psAnswers(4242, 0, "anything\n");
    auto g = guard();

    EXPECT_EQ(runTask(g->acquire()), SingleInstanceResult::alreadyRunning);
    // Outside an application bundle there is nothing to open.
    EXPECT_EQ(runner.calls().size(), 1u);
    EXPECT_TRUE(test::exists(focusPath()));
}

TEST_F(SingleInstanceTest, AFocusRequestThatCannotBeWrittenStillAnswersAlreadyRunning)
{
    test::writeBytes(lockPath(), R"({"pid":4242,"exe":"Stelmar"})");
    // A directory in place of focus.request makes writing the request fail; that is logged but
    // does not change the answer.
    test::makeBlockingDirectory(focusPath());
    psAnswers(4242, 0, "Stelmar\n");
    test::LogCapture log;
    auto g = guard();

    EXPECT_EQ(runTask(g->acquire()), SingleInstanceResult::alreadyRunning);
    EXPECT_EQ(log.count("SingleInstance: не смог попросить показать окно: "), 1);
}

// If the lock cannot be written, the guard still reports acquired and owns the lock, logging a
// single line.
TEST_F(SingleInstanceTest, ALockThatCannotBeWrittenRunsAnyway)
{
    test::makeBlockingDirectory(lockPath());
    test::LogCapture log;
    auto g = guard();

    EXPECT_EQ(runTask(g->acquire()), SingleInstanceResult::acquired);
    EXPECT_TRUE(g->ownsLock());
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 can only match at the start, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(log.lines()[0].rfind("SingleInstance: замок недоступен (", 0), 0u);
    EXPECT_NE(log.lines()[0].find("), запускаемся как есть"), std::string::npos);
}

// release deletes the lock it wrote; once another pid has written the lock, release leaves that
// lock alone.
TEST_F(SingleInstanceTest, ReleaseRemovesOnlyItsOwnLock)
{
    auto g = guard();
    runTask(g->acquire());
    runTask(g->release());
    EXPECT_FALSE(test::exists(lockPath()));
    EXPECT_FALSE(g->ownsLock());

    auto second = guard();
    runTask(second->acquire());
    test::writeBytes(lockPath(), R"({"pid":7,"exe":"Stelmar"})"); // a later instance took over
    runTask(second->release());
    EXPECT_EQ(test::readBytes(lockPath()), R"({"pid":7,"exe":"Stelmar"})");
}

// A guard that answered alreadyRunning never owned the lock, so release keeps the other owner's
// file.
TEST_F(SingleInstanceTest, AGuardThatNeverOwnedTheLockLeavesItAlone)
{
    test::writeBytes(lockPath(), R"({"pid":4242,"exe":"Stelmar"})");
    psAnswers(4242, 0, "Stelmar\n");
    auto g = guard();
    runTask(g->acquire());
    runTask(g->release());
    EXPECT_TRUE(test::exists(lockPath()));
}

TEST_F(SingleInstanceTest, TheOwnerConsumesFocusRequestsWhileItWatches)
{
    auto g = guard();
    runTask(g->acquire());
    // A short poll interval keeps the waits below fast; it is set after acquire and before
    // watching starts.
    g->focusPollInterval = std::chrono::milliseconds(10);
    int focused = 0;
    g->watchFocusRequests([&] { ++focused; });

    test::writeBytes(focusPath(), "now");
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused == 1; }));
    EXPECT_FALSE(test::exists(focusPath()));

    // A callback that throws is logged and the poll goes on.
    test::LogCapture log;
    // Watching again replaces the first callback, so each request raises focused by exactly one.
    g->watchFocusRequests([&] {
        ++focused;
        throw std::runtime_error("boom");
    });
    test::writeBytes(focusPath(), "again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused == 2; }));
    EXPECT_EQ(log.count("SingleInstance: не смог обработать focus.request: boom"), 1);
    test::writeBytes(focusPath(), "once more");
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused == 3; }));

    runTask(g->release());
    test::writeBytes(focusPath(), "after release");
    // After release the watcher is stopped: a request written later is not consumed within 50 ms
    // and focused stays at 3.
    QTest::qWait(50);
    EXPECT_EQ(focused, 3);
}

TEST(SingleInstanceResultTest, TextForm)
{
    // The text form is the enum's type name and its value joined by a dot.
    EXPECT_EQ(toString(SingleInstanceResult::acquired), "SingleInstanceResult.acquired");
    EXPECT_EQ(toString(SingleInstanceResult::alreadyRunning), "SingleInstanceResult.alreadyRunning");
}

} // namespace
} // namespace stelmar
