#include "session_end.h"

#include "platform/log_capture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The first end signal runs the quit once, on the event loop; the ones that
// follow while it runs (a second Ctrl+C, the service manager's SIGTERM after
// a logout's SIGHUP) are logged and change nothing.
TEST(SessionEnd, TheFirstEndSignalRunsTheQuitOnceAndLaterOnesOnlyLog)
{
    int ends = 0;
    stelmar::test::LogCapture log;
    const host::SessionEnd sessionEnd([&ends] { ++ends; });
    ASSERT_TRUE(sessionEnd.watching());

    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_EQ(ends, 0) << "the handler only writes to the pipe";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, 2000));
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("Stelmar: SIGTERM while quitting") == 1; }, 2000));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(log.count("Stelmar: SIGHUP, quitting"), 1);
    EXPECT_EQ(log.count("Stelmar: SIGINT while quitting"), 1);
}

} // namespace
