/*
 * Exercises PlatformServices as the shell uses it. ShellTest takes a real single-instance lock in
 * a temporary directory and hands it, with recording window and tray fakes, to the services. It
 * then starts the shell with a quit action that journals itself and waits at a gate. All fakes
 * write into one shared journal, and several steps also note whether the lock file exists, so the
 * expected vectors pin both the shutdown order and the moment the lock is released. The session
 * tests send quit over a loopback channel; the bootstrap tests point XDG_DATA_HOME at a blocked or
 * fresh folder.
 */
#include "platform/platform_services.h"

#include "domain/ports/append_only_log.h"
#include "engine/core/channel.h"
#include "engine/host/loopback_messenger.h"
#include "platform/cut_ledger_file.h"
#include "platform/event_log_impl.h"
#include "platform/host_paths.h"
#include "platform/settings_store_impl.h"

#include "environment.h"
#include "file_helpers.h"
#include "log_capture.h"
#include "support/call_gate.h"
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
    // The suffix records whether the lock file exists at that moment; the quit tests use it to see
    // the lock released between stopping the window's listener and destroying the window.
    return step + (test::exists(lockPath) ? " (locked)" : " (unlocked)");
}

// Fake window that journals its calls; minimizeToTray answers false, so closing goes through
// pressClose.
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
    // Keeps the callback the services hand over; pressClose calls it, so it must be set before a
    // press.
    void setOnQuit(std::function<QCoro::Task<void>()> onQuit) override { onQuit_ = std::move(onQuit); }

    // The close button with minimize-to-tray off.
    QCoro::Task<void> pressClose()
    {
        // The whole quit is awaited before close, and the expected journal holds one "window
        // destroyed" step, so a quit started from the window must leave the destruction to this
        // call.
        co_await onQuit_();
        co_await close();
    }

private:
    Journal journal_;
    std::string lock_;
    std::function<QCoro::Task<void>()> onQuit_;
};

// Fake tray that keeps the show and exit callbacks passed to initialize, so tests can trigger them
// as the tray menu would.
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
        // A short poll, so the focus.request file a test writes is noticed well within its wait.
        guard->focusPollInterval = std::chrono::milliseconds(10);
        ASSERT_EQ(runTask(guard->acquire()), SingleInstanceResult::acquired);
        ASSERT_TRUE(test::exists(lockPath()));
        window = std::make_shared<RecordingWindow>(journal, lockPath());
        tray = std::make_shared<RecordingTray>(journal, lockPath());
        // The services take ownership of the guard; the autostart service is left empty.
        services = std::make_shared<PlatformServices>(std::make_shared<test::FakeSecureStore>(),
                                                      std::make_shared<test::FakeSettingsStore>(),
                                                      std::shared_ptr<AutostartService>(), NoopAppendOnlyLog::shared(),
                                                      window, tray, std::move(guard));
        const Journal steps = journal;
        // The quit action holds its own copy of the journal pointer and the fixture's gate; it
        // journals first and then waits at the gate, which lets tests keep a quit in flight.
        runTask(services->startShell([steps, gate = &quitGate]() -> QCoro::Task<void> {
            steps->push_back("quit action");
            co_await gate->pass();
        }));
        // Drops whatever starting the shell journalled, so each test compares only its own steps.
        journal->clear();
    }

    // The lock file the guard keeps inside the support folder given to it in SetUp.
    std::string lockPath() const { return path("support/instance.lock"); }

    test::FakeProcessRunner runner;
    Journal journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<RecordingWindow> window;
    std::shared_ptr<RecordingTray> tray;
    std::shared_ptr<PlatformServices> services;
    // Holds the quit action while closed, as accounts journalling do.
    test::CallGate quitGate;
};

TEST_F(ShellTest, QuittingRunsTheQuitActionFirstAndDestroysTheWindowLast)
{
    // The tray's exit runs the quit action, disposes the tray and the window's listener while
    // still locked, releases the lock, and destroys the window last.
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

// The host asks to end (a signal, the desktop session's end): the tray's quit
// runs, in its order; once the services are gone the host ends the program.
TEST_F(ShellTest, TheHostsRequestToEndQuitsAsTheTrayDoes)
{
    engine::LoopbackMessenger loop;
    services->listenForSessionEnd(loop.app());
    // A channel from the host side to the session handler the services registered on the app side
    // of the loopback.
    const engine::Channel session(loop.host(), QString::fromLatin1(PlatformServices::kSessionChannel));
    journal->clear();

    runTask(session.invoke(QStringLiteral("quit")));
    EXPECT_EQ(*journal, (std::vector<std::string>{"quit action", "tray gone (locked)",
                                                   "window listener stopped (locked)",
                                                   "window destroyed (unlocked)"}));
    EXPECT_FALSE(test::exists(lockPath()));
    // Once the services are gone the host ends the program itself.
    EXPECT_THROW(runTask(session.invoke(QStringLiteral("quit"))), engine::NoHandler);
}

TEST_F(ShellTest, ARequestToEndWhileTheQuitJournalsStartsNoOther)
{
    engine::LoopbackMessenger loop;
    services->listenForSessionEnd(loop.app());
    const engine::Channel session(loop.host(), QString::fromLatin1(PlatformServices::kSessionChannel));
    quitGate.close();  // the accounts are still journalling what they have in flight

    // Each request returns while the first quit is still held at the gate, and neither the second
    // request nor the tray's exit adds a step, so only one quit is in progress.
    runTask(session.invoke(QStringLiteral("quit")));
    runTask(session.invoke(QStringLiteral("quit")));
    runTask(tray->onExit_());
    EXPECT_EQ(*journal, std::vector<std::string>{"quit action"});

    quitGate.open();
    // Opening the gate lets the held quit finish on the event loop; the extra wait gives any
    // second quit time to add steps that the comparison below would catch.
    ASSERT_TRUE(QTest::qWaitFor([this] { return journal->size() >= 4; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(*journal, (std::vector<std::string>{"quit action", "tray gone (locked)",
                                                   "window listener stopped (locked)",
                                                   "window destroyed (unlocked)"}));
}

TEST_F(ShellTest, ARequestToEndAfterTheCloseButtonStartsNoOtherQuit)
{
    engine::LoopbackMessenger loop;
    services->listenForSessionEnd(loop.app());
    const engine::Channel session(loop.host(), QString::fromLatin1(PlatformServices::kSessionChannel));
    quitGate.close();

    bool closed = false;
    // The press runs up to the held quit action and stays suspended there; window.get() and
    // &closed remain valid because the test waits for closed before it returns.
    [](RecordingWindow* pressed, bool* done) -> QCoro::Task<void> {
        co_await pressed->pressClose();
        *done = true;
    }(window.get(), &closed);
    // With a quit already in progress from the window, this request adds nothing.
    runTask(session.invoke(QStringLiteral("quit")));
    EXPECT_EQ(*journal, std::vector<std::string>{"quit action"});

    quitGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
    EXPECT_EQ(*journal, (std::vector<std::string>{"quit action", "tray gone (locked)",
                                                   "window listener stopped (locked)",
                                                   "window destroyed (unlocked)"}));
}

// Before the shell is up nothing runs that could have an action in flight:
// the program answers no one, and the host ends it itself.
TEST(PlatformServicesSession, NoOneAnswersTheRequestToEndBeforeTheShellIsUp)
{
    engine::LoopbackMessenger loop;
    const auto services = std::make_shared<PlatformServices>(
        std::make_shared<test::FakeSecureStore>(), std::make_shared<test::FakeSettingsStore>(),
        std::shared_ptr<AutostartService>(), NoopAppendOnlyLog::shared(), std::shared_ptr<AppWindow>(),
        std::shared_ptr<AppTray>(), std::unique_ptr<SingleInstanceGuard>());
    // Listening alone registers nothing that answers before the shell is started.
    services->listenForSessionEnd(loop.app());
    const engine::Channel session(loop.host(), QString::fromLatin1(PlatformServices::kSessionChannel));
    EXPECT_THROW(runTask(session.invoke(QStringLiteral("quit"))), engine::NoHandler);
}

TEST_F(ShellTest, TheTrayAndAFocusRequestBringTheWindowForward)
{
    // The tray's show callback brings the window forward. The second step comes from the
    // focus.request file written into the support folder, which the guard checks at its poll
    // interval.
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
    // A regular file named blocked makes blocked/data impossible to create, so every store that
    // needs the application folder fails to open.
    test::writeBytes(base.filePath(QStringLiteral("blocked")).toStdString(), "not a directory");
    test::Environment environment;
    environment.set("XDG_DATA_HOME", base.filePath(QStringLiteral("blocked/data")).toStdString());
    HostPaths::forgetCachedAppSupportDirectory();
    test::LogCapture log;

    const std::shared_ptr<SettingsStore> settings = runTask(PlatformServices::openSettings());
    // Settings fall back to an in-memory store that still keeps values for this run, logging its
    // prefix once.
    ASSERT_NE(dynamic_cast<InMemorySettingsStore*>(settings.get()), nullptr);
    runTask(settings->setString("themeMode", "light"));
    EXPECT_EQ(settings->getString("themeMode"), "light");
    EXPECT_EQ(log.count("Platform: настройки недоступны ("), 1);

    // The event log falls back to the shared no-op log, and the cut ledger below to nullptr, each
    // with one log line.
    const std::shared_ptr<AppendOnlyLog> events = runTask(PlatformServices::openEventLog());
    EXPECT_EQ(events, NoopAppendOnlyLog::shared());
    EXPECT_EQ(log.count("Platform: журнал событий недоступен ("), 1);

    EXPECT_EQ(runTask(PlatformServices::openCutLedger()), nullptr);
    EXPECT_EQ(log.count("Platform: список резов в пути недоступен ("), 1);

    // The single-instance guard has no fallback: opening it throws.
    EXPECT_THROW(runTask(SingleInstanceGuard::open()), std::exception);
    HostPaths::forgetCachedAppSupportDirectory();
}

// The cuts in flight are kept in the data folder, beside the journal.
TEST(PlatformServicesBootstrap, OpensTheLedgerOfCutsInFlightBesideTheJournal)
{
    QTemporaryDir base;
    test::Environment environment;
    environment.set("XDG_DATA_HOME", base.filePath(QStringLiteral("data")).toStdString());
    HostPaths::forgetCachedAppSupportDirectory();

    const std::shared_ptr<CutLedger> ledger = runTask(PlatformServices::openCutLedger());
    // A real file ledger is expected, in the same folder as the events journal and named
    // pending-cuts.jsonl.
    const auto* file = dynamic_cast<FileCutLedger*>(ledger.get());
    ASSERT_NE(file, nullptr);
    const std::unique_ptr<FileAppendOnlyLog> journal = runTask(FileAppendOnlyLog::open());
    EXPECT_EQ(QFileInfo(QString::fromStdString(file->file())).dir(),
              QFileInfo(QString::fromStdString(journal->file())).dir());
    EXPECT_EQ(QFileInfo(QString::fromStdString(file->file())).fileName(), QStringLiteral("pending-cuts.jsonl"));
    HostPaths::forgetCachedAppSupportDirectory();
}

} // namespace
} // namespace stelmar
