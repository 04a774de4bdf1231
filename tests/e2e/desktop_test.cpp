// The real program on a real X display: Xvfb with a window manager, driven
// the way a user's desktop drives it (the close button, a second start).
// Every wait polls for a condition; nothing sleeps for a fixed time.

#include "desktop_session.h"

namespace {

using namespace stelmar::e2e;

class DesktopTest : public DesktopFixture {};

TEST_F(DesktopTest, ColdStartShowsTheWindowAndTakesTheLock)
{
    Home home;
    ASSERT_TRUE(home.isValid());
    Program program;
    program.start(home, desktop.display());
    const qulonglong window = waitForWindow(program);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(home.lockPid(), program.pid());
    // No saved geometry: the default size, centred on the 1920×1080 screen.
    const QRect shown = desktop.geometry(window);
    EXPECT_EQ(shown.size(), QSize(1100, 780)) << program.output();
    // Centred up to the title bar the window manager adds.
    EXPECT_NEAR(shown.center().x(), 960, 2);
    EXPECT_NEAR(shown.center().y(), 540, 40);
}

TEST_F(DesktopTest, CloseHidesToTrayAndASecondStartBringsTheWindowBackOnTop)
{
    Home home;
    Home other;
    ASSERT_TRUE(home.isValid() && other.isValid());
    Program first;
    first.start(home, desktop.display());
    const qulonglong window = waitForWindow(first);
    ASSERT_NE(window, 0u);

    // The close button hides the window (minimize to tray is on by
    // default); the program keeps running and keeps its lock.
    desktop.pressClose(window);
    ASSERT_TRUE(waitForHidden(first)) << first.output();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(home.lockPid(), first.pid());

    // Another user's instance opens on top in the meantime.
    Program stranger;
    stranger.start(other, desktop.display());
    const qulonglong strangerWindow = waitForWindow(stranger);
    ASSERT_NE(strangerWindow, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOnTop(strangerWindow); }, kDeadlineMs));

    // A second start for the same user hands over and ends at once.
    Program second;
    second.start(home, desktop.display());
    ASSERT_TRUE(second.process().waitForFinished(kStartDeadlineMs)) << second.output();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0) << second.output();
    EXPECT_EQ(home.lockPid(), first.pid());

    // The first instance takes the request, shows its window and raises it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(home.file("focus.request")); }, kDeadlineMs))
        << "the running instance never took the focus request";
    std::vector<qulonglong> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown = desktop.visibleWindows(first.pid());
            return shown == std::vector{window};
        },
        kDeadlineMs))
        << first.output() << " visible: " << shown.size() << " "
        << desktop.tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isOnTop(window); }, kDeadlineMs))
        << "the shown window stays below another one";
    EXPECT_TRUE(first.running());
}

TEST_F(DesktopTest, CloseQuitsWithoutTrayAndTheGeometryComesBack)
{
    Home home;
    ASSERT_TRUE(home.isValid());
    home.writeSettings({{QStringLiteral("window.minimize_to_tray"), QStringLiteral("false")}});

    Program first;
    first.start(home, desktop.display());
    const qulonglong window = waitForWindow(first);
    ASSERT_NE(window, 0u);
    // The user moves and resizes the window.
    desktop.tool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(window),
                                             QStringLiteral("1000"), QStringLiteral("760")});
    desktop.tool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(window),
                                             QStringLiteral("137"), QStringLiteral("91")});
    QRect moved;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            moved = desktop.geometry(window);
            return moved.size() == QSize(1000, 760) && moved.topLeft() != QPoint(410, 150);
        },
        kDeadlineMs))
        << "the window manager did not move the window";
    const QPoint frame = desktop.frameOrigin(window);

    // The close button quits: exit 0, the lock released, the geometry saved.
    desktop.pressClose(window);
    ASSERT_TRUE(first.process().waitForFinished(kDeadlineMs)) << first.output();
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0) << first.output();
    EXPECT_FALSE(QFileInfo::exists(home.file("instance.lock")));
    const QJsonObject saved = home.settings();
    // The position is the frame's, where the user put it; the size is the
    // window's own.
    EXPECT_EQ(saved.value(QStringLiteral("window.x")).toString(), QString::number(frame.x())) << first.output();
    EXPECT_EQ(saved.value(QStringLiteral("window.y")).toString(), QString::number(frame.y()));
    EXPECT_EQ(saved.value(QStringLiteral("window.width")).toString(), QStringLiteral("1000"));
    EXPECT_EQ(saved.value(QStringLiteral("window.height")).toString(), QStringLiteral("760"));

    // The next start opens where the user left the window.
    Program again;
    again.start(home, desktop.display());
    const qulonglong reopened = waitForWindow(again);
    ASSERT_NE(reopened, 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.geometry(reopened) == moved; }, kDeadlineMs))
        << "reopened at " << desktop.geometry(reopened).x() << "," << desktop.geometry(reopened).y() << " "
        << desktop.geometry(reopened).width() << "x" << desktop.geometry(reopened).height() << "; left at "
        << moved.x() << "," << moved.y();
}

TEST_F(DesktopTest, StartTakesOverTheLockOfADeadProcess)
{
    Home home;
    ASSERT_TRUE(home.isValid());
    // A process that has ended, recorded as the owner by an instance that
    // crashed, and the focus request it left behind.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    ASSERT_TRUE(QDir().mkpath(home.support()));
    {
        QFile lock(home.file("instance.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QStringLiteral(R"({"pid":%1,"exe":"Stelmar","startedAt":"2026-01-01T10:00:00.000"})")
                       .arg(deadPid)
                       .toUtf8());
        QFile request(home.file("focus.request"));
        ASSERT_TRUE(request.open(QIODevice::WriteOnly));
        request.write("2026-01-01T10:00:01.000");
    }

    Program program;
    program.start(home, desktop.display());
    const qulonglong window = waitForWindow(program);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(home.lockPid(), program.pid());
    EXPECT_FALSE(QFileInfo::exists(home.file("focus.request")));
}

} // namespace
