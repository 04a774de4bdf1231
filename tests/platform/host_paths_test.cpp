/*
 * Checks how HostPaths builds paths: join, the home directory taken from HOME, USERPROFILE or
 * HOMEDRIVE with HOMEPATH, and, on Linux only, the per-user application folder under XDG_DATA_HOME
 * that the settings store and event log open their files in. That folder is cached, so each Linux
 * test clears the cache before setting XDG_DATA_HOME and again at its end. Clearing it at the end
 * means later tests are not handed a path into a temporary directory that has already been
 * deleted.
 */
#include "platform/app_identity.h"
#include "platform/event_log_impl.h"
#include "platform/host_paths.h"
#include "platform/settings_store_impl.h"

#include "environment.h"
#include "file_helpers.h"
#include "support/run_task.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace stelmar {
namespace {

using test::Environment;
using test::runTask;

// Exactly one slash separates the parts whether or not the base ends in one; an empty base still
// yields a leading slash, so "" and "y" give "/y".
TEST(HostPaths, JoinPutsExactlyOneSlash)
{
    EXPECT_EQ(HostPaths::join("/x/", "y"), "/x/y");
    EXPECT_EQ(HostPaths::join("/x", "y"), "/x/y");
    EXPECT_EQ(HostPaths::join("", "y"), "/y");
    EXPECT_EQ(HostPaths::join("/", "settings.json"), "/settings.json");
}


// One environment per case; std::nullopt is handed to Environment::set for each variable the case
// leaves out.
struct HomeCase {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> userProfile;
    std::optional<std::string> homeDrive;
    std::optional<std::string> homePath;
    std::string expected;
};

// Lets gtest name a failing case by its name field instead of dumping the whole struct.
void PrintTo(const HomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealHome : public ::testing::TestWithParam<HomeCase> {};

TEST_P(RealHome, ComesFromTheEnvironment)
{
    const auto& c = GetParam();
    Environment environment;
    environment.set("HOME", c.home);
    environment.set("USERPROFILE", c.userProfile);
    environment.set("HOMEDRIVE", c.homeDrive);
    environment.set("HOMEPATH", c.homePath);
    EXPECT_EQ(HostPaths::realHomeDirectory(), c.expected);
}

// Read in order, the cases set the precedence. HOME wins even when it is empty. A sandbox
// container suffix is cut back to the home before it, unless the suffix starts the path. Next
// comes USERPROFILE, then HOMEDRIVE with HOMEPATH only when both are set, and otherwise an empty
// string.
INSTANTIATE_TEST_SUITE_P(
    Variables, RealHome,
    ::testing::Values(
        HomeCase{"Home", "/Users/u", "C:\\other", std::nullopt, std::nullopt, "/Users/u"},
        HomeCase{"SandboxContainer", "/Users/u/Library/Containers/some.app.id/Data", std::nullopt, std::nullopt,
                 std::nullopt, "/Users/u"},
        HomeCase{"ContainerAtTheStartIsKept", "/Library/Containers/x/Data", std::nullopt, std::nullopt,
                 std::nullopt, "/Library/Containers/x/Data"},
        HomeCase{"EmptyHomeIsTaken", "", "C:\\other", std::nullopt, std::nullopt, ""},
        HomeCase{"UserProfile", std::nullopt, "C:\\Users\\u", "D:", "\\x", "C:\\Users\\u"},
        HomeCase{"DriveAndPath", std::nullopt, std::nullopt, "D:", "\\Users\\u", "D:\\Users\\u"},
        HomeCase{"DriveWithoutPath", std::nullopt, std::nullopt, "D:", std::nullopt, ""},
        HomeCase{"Nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef Q_OS_LINUX
// Yields true only when awaiting the task throws std::runtime_error; any other exception still
// propagates, and a successful open yields false.
template<typename T>
QCoro::Task<bool> failsToOpen(QCoro::Task<T> opening)
{
    try {
        co_await std::move(opening);
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

// On Linux the per-user data location follows XDG_DATA_HOME.
TEST(HostPaths, AppSupportDirectoryIsCreatedCachedAndUsedByTheStores)
{
    QTemporaryDir base;
    Environment environment;
    environment.set("XDG_DATA_HOME", base.path().toStdString());
    HostPaths::forgetCachedAppSupportDirectory();

    const std::string expected = HostPaths::join(base.path().toStdString(), kAppIdentifier);
    EXPECT_EQ(runTask(HostPaths::appSupportDirectory()), expected);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(expected)).isDir());

    auto settings = runTask(FileSettingsStore::open());
    EXPECT_EQ(settings->file(), expected + "/settings.json");
    runTask(settings->setString("a", "1"));
    EXPECT_TRUE(test::exists(expected + "/settings.json"));

    auto log = runTask(FileAppendOnlyLog::open());
    EXPECT_EQ(log->file(), expected + "/events.jsonl");
    EXPECT_FALSE(test::exists(log->file())) << "opening the log does not create the file";

    // Cached: a changed environment does not move the directory.
    QTemporaryDir other;
    environment.set("XDG_DATA_HOME", other.path().toStdString());
    EXPECT_EQ(runTask(HostPaths::appSupportDirectory()), expected);
    HostPaths::forgetCachedAppSupportDirectory();
}

TEST(HostPaths, AppSupportDirectoryThatCannotBeCreatedFailsTheOpen)
{
    QTemporaryDir base;
    // XDG_DATA_HOME will name this regular file, so the application folder beneath it cannot be
    // made and both opens must throw std::runtime_error.
    test::writeBytes(base.filePath("file").toStdString(), "x");  // a file where a directory must go
    Environment environment;
    environment.set("XDG_DATA_HOME", base.filePath("file").toStdString());
    HostPaths::forgetCachedAppSupportDirectory();

    EXPECT_TRUE(runTask(failsToOpen(FileSettingsStore::open())));
    EXPECT_TRUE(runTask(failsToOpen(FileAppendOnlyLog::open())));
    HostPaths::forgetCachedAppSupportDirectory();
}
#endif

} // namespace
} // namespace stelmar
