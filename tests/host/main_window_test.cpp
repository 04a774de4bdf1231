#include "app_delegate.h"
#include "main_window.h"

#include "bundle_info.h"
#include "engine/host/engine.h"
#include "platform/environment.h"
#include "platform/log_capture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace host {
namespace {

// The real delegate, with the end of the program observed instead of done.
class RecordingDelegate final : public AppDelegate {
public:
    int terminations = 0;

protected:
    void terminate() override { ++terminations; }
};

struct DelegateFixture : ::testing::Test {
    RecordingDelegate* delegate = new RecordingDelegate;
    void TearDown() override { delete delegate; }
};

TEST_F(DelegateFixture, OnlyDestroyingTheMainWindowEndsTheProgram)
{
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(engine::EngineAppDelegate::current(), delegate);

    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    delegate->watch(window);
    window->show();

    // Hidden to the tray: still running.
    window->hide();
    // A parentless dialog closing while the window is hidden: still running.
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->close();
    QPointer<QDialog> dialogGone(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&dialogGone] { return dialogGone.isNull(); }, 5000));
    EXPECT_EQ(delegate->terminations, 0);

    // Closed (the window deletes itself): the program ends, once.
    QPointer<QWidget> windowGone(window);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&windowGone] { return windowGone.isNull(); }, 5000));
    EXPECT_EQ(delegate->terminations, 1);
    EXPECT_TRUE(delegate->applicationSupportsSecureRestorableState());
}

TEST_F(DelegateFixture, TheMainWindowShowsAppsInterfaceAndEndsWithIt)
{
    // App keeps its files under a private home for this test.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    stelmar::test::Environment environment;
    environment.set("HOME", home.path().toStdString());
    environment.set("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toStdString());
    environment.set("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toStdString());
    environment.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // The close button quits instead of hiding the window to the tray.
    const QString support = home.filePath(QStringLiteral("data/") + QString::fromUtf8(bundle_info::kAppIdentifier));
    ASSERT_TRUE(QDir().mkpath(support));
    QFile settings(support + QStringLiteral("/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"window.minimize_to_tray": "false"})");
    settings.close();

    QPointer<MainWindow> window = loadMainWindow();
    EXPECT_FALSE(window->isVisible());

    window->attachEngine(engine::EngineViewController(QStringLiteral(STELMAR_APP_PATH)));

    // App starts its services, shows the window and hands over its interface.
    ASSERT_TRUE(QTest::qWaitFor(
        [&window] { return window->findChild<QWidget*>(QStringLiteral("stelmarApp")); }, 20000));
    QWidget* root = window->findChild<QWidget*>(QStringLiteral("stelmarApp"));
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window->isVisible(); }, 5000));
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Stelmar"));
    EXPECT_TRUE(window->centralWidget()->isAncestorOf(root));
    EXPECT_NE(root->findChild<QWidget*>(QStringLiteral("appShell")), nullptr);
    const QString lock = support + QStringLiteral("/instance.lock");
    EXPECT_TRUE(QFileInfo::exists(lock));

    // For a person to look at.
    QDir().mkpath(QStringLiteral(STELMAR_ARTIFACTS_DIR));
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(STELMAR_ARTIFACTS_DIR "/main-window.png")));

    // The close button quits: the lock goes, then the window with App's interface.
    QPointer<QWidget> rootGone(root);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 5000));
    EXPECT_TRUE(rootGone.isNull());
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(delegate->terminations, 1);
}

TEST_F(DelegateFixture, AMissingAppLeavesTheWindowHidden)
{
    stelmar::test::LogCapture log;
    QPointer<MainWindow> window = loadMainWindow();
    window->attachEngine(engine::EngineViewController(QStringLiteral("/nonexistent/libApp.so")));
    ASSERT_TRUE(QTest::qWaitFor([&log] { return log.count("Engine: cannot load App: ") == 1; }, 5000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("appRoot")), nullptr);
    delete window.data();
}

} // namespace
} // namespace host
