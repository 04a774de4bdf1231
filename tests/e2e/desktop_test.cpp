// The real program on a real X display: Xvfb with a window manager, driven
// the way a user's desktop drives it (the close button, a second start).
// Every wait polls for a condition; nothing sleeps for a fixed time.

#include "bundle_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kStartDeadlineMs = 30000;
constexpr int kDeadlineMs = 10000;

// One Xvfb server with openbox on it, private to one test. Xvfb picks a free
// display number itself and writes it to a file, so parallel runs never
// collide.
class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    ~Desktop()
    {
        // Stopped by their own process ids, window manager first.
        for (QProcess* process : {&wm_, &xvfb_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    // Empty on success; otherwise why Xvfb could not start.
    QString start(const QString& scratch)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            return QStringLiteral("Xvfb is not installed");
        }
        const QString numberFile = scratch + QStringLiteral("/display");
        xvfb_.setProcessChannelMode(QProcess::MergedChannels);
        xvfb_.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>\"$1\""),
                     QStringLiteral("xvfb"), numberFile});
        if (!xvfb_.waitForStarted(5000)) {
            return QStringLiteral("Xvfb did not start: ") + xvfb_.errorString();
        }
        const bool numbered = QTest::qWaitFor(
            [&] {
                QFile file(numberFile);
                return xvfb_.state() == QProcess::NotRunning ||
                       (file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n'));
            },
            kDeadlineMs);
        if (!numbered || xvfb_.state() == QProcess::NotRunning) {
            return QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(xvfb_.readAll());
        }
        QFile file(numberFile);
        file.open(QIODevice::ReadOnly);
        display_ = QStringLiteral(":") + QString::fromLatin1(file.readAll().trimmed());
        return {};
    }

    // Starts the window manager and waits until it manages the screen.
    bool startWindowManager(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("HOME"), home);
        wm_.setProcessEnvironment(env);
        wm_.setProcessChannelMode(QProcess::MergedChannels);
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm_.waitForStarted(5000)) {
            return false;
        }
        return QTest::qWaitFor(
            [&] {
                return tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id"));
            },
            kDeadlineMs);
    }

    const QString& display() const { return display_; }

    // Runs an X tool on this display and answers its standard output.
    QString tool(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(1000);
            return {};
        }
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    // The visible top-level windows titled "Stelmar" of one process.
    std::vector<qulonglong> visibleWindows(qint64 pid) const
    {
        std::vector<qulonglong> ids;
        const QString out =
            tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                                             QStringLiteral("^Stelmar$")});
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            ids.push_back(line.trimmed().toULongLong());
        }
        return ids;
    }

    // The managed windows from bottom to top.
    std::vector<qulonglong> stacking() const
    {
        std::vector<qulonglong> ids;
        const QString out =
            tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
        auto matches = hex.globalMatch(out);
        while (matches.hasNext()) {
            ids.push_back(matches.next().captured().toULongLong(nullptr, 16));
        }
        return ids;
    }

    // A window's client area in screen coordinates.
    QRect geometry(qulonglong window) const
    {
        const QString out =
            tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::number(window)});
        static const QRegularExpression position(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
        static const QRegularExpression size(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        const auto p = position.match(out);
        const auto s = size.match(out);
        if (!p.hasMatch() || !s.hasMatch()) {
            return {};
        }
        return {p.captured(1).toInt(), p.captured(2).toInt(), s.captured(1).toInt(), s.captured(2).toInt()};
    }

    // Where the window manager's frame around a window starts.
    QPoint frameOrigin(qulonglong window) const
    {
        const QRect client = geometry(window);
        const QString out = tool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                           QStringLiteral("_NET_FRAME_EXTENTS")});
        static const QRegularExpression extents(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
        const auto m = extents.match(out);
        if (!m.hasMatch()) {
            return client.topLeft();
        }
        return {client.x() - m.captured(1).toInt(), client.y() - m.captured(3).toInt()};
    }

    // What the title bar's close button does: a polite close request
    // through the window manager.
    void pressClose(qulonglong window) const
    {
        tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
    }

private:
    QProcess xvfb_;
    QProcess wm_;
    QString display_;
};

// One user's home with the program's own files in it.
class Home {
public:
    Home() { support_ = dir_.path() + QStringLiteral("/data/") + QString::fromLatin1(bundle_info::kAppIdentifier); }

    bool isValid() const { return dir_.isValid(); }
    const QString& support() const { return support_; }
    QString path() const { return dir_.path(); }
    QString file(const char* name) const { return support_ + QLatin1Char('/') + QString::fromLatin1(name); }

    QProcessEnvironment environment(const QString& display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = dir_.path();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        QDir(root).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        return env;
    }

    void writeSettings(const QJsonObject& values) const
    {
        QDir().mkpath(support_);
        QFile settings(file("settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(values).toJson(QJsonDocument::Compact));
    }

    QJsonObject settings() const
    {
        QFile f(file("settings.json"));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    std::optional<qint64> lockPid() const
    {
        QFile f(file("instance.lock"));
        if (!f.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QJsonValue pid = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pid"));
        if (!pid.isDouble()) {
            return std::nullopt;
        }
        return static_cast<qint64>(pid.toDouble());
    }

private:
    QTemporaryDir dir_;
    QString support_;
};

// The program, its output kept for the failure messages.
class Program {
public:
    ~Program() { stop(); }

    void start(const Home& home, const QString& display)
    {
        process_.setProcessEnvironment(home.environment(display));
        process_.start(QStringLiteral(STELMAR_PROGRAM_PATH), {});
        EXPECT_TRUE(process_.waitForStarted(5000)) << process_.errorString().toStdString();
    }
    QProcess& process() { return process_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    std::string output()
    {
        errors_ += process_.readAllStandardError();
        return errors_.toStdString();
    }

    void stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

private:
    QProcess process_;
    QByteArray errors_;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        const QString failure = desktop.start(scratch.path());
        if (!failure.isEmpty()) {
            GTEST_SKIP() << "no X display for the desktop tests: " << failure.toStdString();
        }
        for (const char* tool : {"openbox", "xdotool", "wmctrl", "xprop"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: run scripts/setup";
        }
        ASSERT_TRUE(desktop.startWindowManager(scratch.path())) << "openbox did not take the screen";
    }

    // Waits for the program's one visible main window and answers its id.
    qulonglong waitForWindow(Program& program)
    {
        std::vector<qulonglong> windows;
        const bool shown = QTest::qWaitFor(
            [&] {
                windows = desktop.visibleWindows(program.pid());
                return windows.size() == 1 || !program.running();
            },
            kStartDeadlineMs);
        EXPECT_TRUE(shown && program.running()) << program.output();
        EXPECT_EQ(windows.size(), 1u) << program.output();
        return windows.empty() ? 0 : windows.front();
    }

    bool waitForHidden(Program& program)
    {
        return QTest::qWaitFor([&] { return desktop.visibleWindows(program.pid()).empty(); }, kDeadlineMs);
    }

    bool isOnTop(qulonglong window) const
    {
        const auto order = desktop.stacking();
        return !order.empty() && order.back() == window;
    }

    QTemporaryDir scratch;
    Desktop desktop;
};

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
