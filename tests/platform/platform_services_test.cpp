#include "platform/platform_services.h"

#include "domain/ports/append_only_log.h"
#include "platform/host_paths.h"
#include "platform/settings_store_impl.h"

#include "environment.h"
#include "file_helpers.h"
#include "log_capture.h"
#include "support/fake_process_runner.h"
#include "support/fake_secure_store.h"
#include "support/fake_settings_store.h"
#include "support/run_task.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using test::runTask;

// Every step of the shell's life, in the order it happened.
using Journal = std::shared_ptr<std::vector<std::string>>;

// Notes what the lock file looks like when a step happens.
std::string withLock(const std::string& step, const std::string& lockPath)
{
    return step + (test::exists(lockPath) ? " (locked)" : " (unlocked)");
}

class RecordingWindow final : public AppWindow {
public:
    RecordingWindow(Journal journal, std::string lockPath) : journal_(std::move(journal)), lock_(std::move(lockPath)) {}

    QCoro::Task<void> initialize(std::string title) override
    {
        journal_->push_back("window shown: " + title);
        co_return;
    }
    QCoro::Task<void> show() override
    {
        journal_->push_back("window forward");
        co_return;
    }
    QCoro::Task<void> close() override
    {
        journal_->push_back(withLock("window destroyed", lock_));
        co_return;
    }
    QCoro::Task<void> dispose() override
    {
        journal_->push_back(withLock("window listener stopped", lock_));
        co_return;
    }
    QCoro::Task<void> saveGeometry() override
    {
        journal_->push_back("geometry saved");
        co_return;
    }
    bool minimizeToTray() const override { return false; }
    QCoro::Task<void> setMinimizeToTray(bool) override { co_return; }
    void setOnQuit(std::function<QCoro::Task<void>()> onQuit) override { onQuit_ = std::move(onQuit); }

    // The close button with minimize-to-tray off.
    QCoro::Task<void> pressClose()
    {
        co_await onQuit_();
        co_await close();
    }

private:
    Journal journal_;
    std::string lock_;
    std::function<QCoro::Task<void>()> onQuit_;
};

class RecordingTray final : public AppTray {
public:
    RecordingTray(Journal journal, std::string lockPath) : journal_(std::move(journal)), lock_(std::move(lockPath)) {}

    QCoro::Task<void> initialize(std::function<void()> onShow, std::function<QCoro::Task<void>()> onExit) override
    {
        journal_->push_back("tray up");
        onShow_ = std::move(onShow);
        onExit_ = std::move(onExit);
        co_return;
    }
    QCoro::Task<void> dispose() override
    {
        journal_->push_back(withLock("tray gone", lock_));
        co_return;
    }

    std::function<void()> onShow_;
    std::function<QCoro::Task<void>()> onExit_;

private:
    Journal journal_;
    std::string lock_;
};

class ShellTest : public test::TemporaryDirectoryTest {
protected:
    void SetUp() override
    {
        auto guard = std::make_unique<SingleInstanceGuard>(path("support"), runner.runner(), 1000,
                                                           QStringLiteral("/opt/stelmar/bin/Stelmar"));
        guard->focusPollInterval = std::chrono::milliseconds(10);
        ASSERT_EQ(runTask(guard->acquire()), SingleInstanceResult::acquired);
        ASSERT_TRUE(test::exists(lockPath()));
        window = std::make_shared<RecordingWindow>(journal, lockPath());
        tray = std::make_shared<RecordingTray>(journal, lockPath());
        services = std::make_shared<PlatformServices>(std::make_shared<test::FakeSecureStore>(),
                                                      std::make_shared<test::FakeSettingsStore>(),
                                                      std::shared_ptr<AutostartService>(), NoopAppendOnlyLog::shared(),
                                                      window, tray, std::move(guard));
        const Journal steps = journal;
        runTask(services->startShell([steps]() -> QCoro::Task<void> {
            steps->push_back("quit action");
            co_return;
        }));
        journal->clear();
    }

    std::string lockPath() const { return path("support/instance.lock"); }

    test::FakeProcessRunner runner;
    Journal journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<RecordingWindow> window;
    std::shared_ptr<RecordingTray> tray;
    std::shared_ptr<PlatformServices> services;
};

TEST_F(ShellTest, QuittingRunsTheQuitActionFirstAndDestroysTheWindowLast)
{
    const std::vector<std::string> fromTray = {"quit action", "tray gone (locked)", "window listener stopped (locked)",
                                               "window destroyed (unlocked)"};
    runTask(tray->onExit_());
    EXPECT_EQ(*journal, fromTray);
    EXPECT_FALSE(test::exists(lockPath()));
}

TEST_F(ShellTest, TheCloseButtonQuitsInTheSameOrder)
{
    const std::vector<std::string> fromWindow = {"quit action", "tray gone (locked)",
                                                 "window listener stopped (locked)", "window destroyed (unlocked)"};
    runTask(window->pressClose());
    EXPECT_EQ(*journal, fromWindow);
}

TEST_F(ShellTest, TheTrayAndAFocusRequestBringTheWindowForward)
{
    tray->onShow_();
    ASSERT_TRUE(QTest::qWaitFor([this] { return journal->size() == 1; }, 2000));
    test::writeBytes(path("support/focus.request"), "");
    ASSERT_TRUE(QTest::qWaitFor([this] { return journal->size() == 2; }, 2000));
    EXPECT_EQ(*journal, (std::vector<std::string>{"window forward", "window forward"}));
}

// The application-support location cannot be created (a file is in the way):
// the stores fall back with their log lines, and bootstrap itself fails.
TEST(PlatformServicesBootstrap, FallsBackWhenTheFilesCannotBeOpened)
{
    QTemporaryDir base;
    test::writeBytes(base.filePath(QStringLiteral("blocked")).toStdString(), "not a directory");
    test::Environment environment;
    environment.set("XDG_DATA_HOME", base.filePath(QStringLiteral("blocked/data")).toStdString());
    HostPaths::forgetCachedAppSupportDirectory();
    test::LogCapture log;

    const std::shared_ptr<SettingsStore> settings = runTask(PlatformServices::openSettings());
    ASSERT_NE(dynamic_cast<InMemorySettingsStore*>(settings.get()), nullptr);
    runTask(settings->setString("themeMode", "light"));
    EXPECT_EQ(settings->getString("themeMode"), "light");
    EXPECT_EQ(log.count("Platform: настройки недоступны ("), 1);

    const std::shared_ptr<AppendOnlyLog> events = runTask(PlatformServices::openEventLog());
    EXPECT_EQ(events, NoopAppendOnlyLog::shared());
    EXPECT_EQ(log.count("Platform: журнал событий недоступен ("), 1);

    EXPECT_THROW(runTask(SingleInstanceGuard::open()), std::exception);
    HostPaths::forgetCachedAppSupportDirectory();
}

} // namespace
} // namespace stelmar
