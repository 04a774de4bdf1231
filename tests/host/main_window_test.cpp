#include "app_delegate.h"
#include "main_window.h"

#include "engine/host/engine.h"
#include "platform/log_capture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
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

TEST_F(DelegateFixture, TheMainWindowShowsAppsRootWidgetAndKeepsItsFrame)
{
    QPointer<MainWindow> window = loadMainWindow();
    const QRect frame = window->geometry();
    EXPECT_EQ(frame.size(), QSize(1100, 720));
    EXPECT_FALSE(window->isVisible());

    window->attachEngine(engine::EngineViewController(QStringLiteral(STELMAR_APP_PATH)));
    EXPECT_EQ(window->geometry(), frame);

    // App runs on the next loop turn and hands over its root widget.
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window->findChild<QWidget*>(QStringLiteral("appRoot")); },
                                10000));
    QWidget* root = window->findChild<QWidget*>(QStringLiteral("appRoot"));
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window->isVisible(); }, 5000));
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(window->size(), frame.size());
    EXPECT_TRUE(window->centralWidget()->isAncestorOf(root));

    // For a person to look at.
    QDir().mkpath(QStringLiteral(STELMAR_ARTIFACTS_DIR));
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(STELMAR_ARTIFACTS_DIR "/main-window.png")));

    // The delegate watches the window App was started in.
    QPointer<QWidget> rootGone(root);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 5000));
    EXPECT_TRUE(rootGone.isNull());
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
