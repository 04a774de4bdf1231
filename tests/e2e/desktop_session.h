/*
 * Shared harness for the desktop tests, which run the program on a private X display. Desktop must
 * have start called first: it finds the display number, and every later tool call, window query
 * and the window manager itself run on that display. Home builds an isolated environment and
 * settings files under a temporary directory. Program launches the binary with that environment.
 * DesktopFixture::SetUp starts the display and then openbox, skips the test when Xvfb cannot run,
 * and offers polled waits for the program's main window.
 */
#pragma once

// The real program on a real X display, shared by the desktop tests: Xvfb
// with a window manager, a private home, and the program started from the
// bundle. Every wait polls for a condition; nothing sleeps for a fixed time.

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

#include <optional>
#include <string>
#include <vector>

namespace stelmar::e2e {

// Used for slow waits: the program's window appearing (and, in the tests, joining the
// accessibility bus).
constexpr int kStartDeadlineMs = 30000;
// Used for every other poll here: the display number, the window manager, hidden windows.
constexpr int kDeadlineMs = 10000;

// Runs a command-line tool and answers its standard output, trimmed; empty
// when it hangs. `env` empty: the test's own environment.
inline QString runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    // Only standard output is read; anything the tool writes to standard error is dropped.
    QProcess process;
    // An empty environment leaves QProcess with the test's own environment.
    if (!env.isEmpty()) {
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    // After 5 s the tool is killed and the answer is empty, so a caller polling inside qWaitFor
    // sees no match and simply tries again.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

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
        // The shell opens descriptor 3 onto the number file and then execs Xvfb, so the QProcess
        // pid is Xvfb itself and -displayfd 3 makes Xvfb write its chosen display number there;
        // "xvfb" fills $0 so the file path is $1.
        xvfb_.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>\"$1\""),
                     QStringLiteral("xvfb"), numberFile});
        if (!xvfb_.waitForStarted(5000)) {
            return QStringLiteral("Xvfb did not start: ") + xvfb_.errorString();
        }
        // A trailing newline is taken as the sign the number is fully written; a half-written file
        // keeps the poll going, and Xvfb exiting ends it early.
        const bool numbered = QTest::qWaitFor(
            [&] {
                QFile file(numberFile);
                return xvfb_.state() == QProcess::NotRunning ||
                       (file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n'));
            },
            kDeadlineMs);
        // With merged channels, readAll returns whatever Xvfb printed before exiting.
        if (!numbered || xvfb_.state() == QProcess::NotRunning) {
            return QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(xvfb_.readAll());
        }
        QFile file(numberFile);
        file.open(QIODevice::ReadOnly);
        // A file holding "99\n" gives the display ":99".
        display_ = QStringLiteral(":") + QString::fromLatin1(file.readAll().trimmed());
        return {};
    }

    // Starts the window manager and waits until it manages the screen.
    bool startWindowManager(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        // HOME is pointed at the scratch directory so openbox reads no configuration from the real
        // user's home.
        env.insert(QStringLiteral("HOME"), home);
        wm_.setProcessEnvironment(env);
        wm_.setProcessChannelMode(QProcess::MergedChannels);
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm_.waitForStarted(5000)) {
            return false;
        }
        return QTest::qWaitFor(
            [&] {
                // An EWMH window manager sets this root property; xprop prints a "window id" only
                // once it exists, which marks openbox as managing the screen.
                return tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id"));
            },
            kDeadlineMs);
    }

    const QString& display() const { return display_; }

    // Runs an X tool on this display and answers its standard output.
    QString tool(const QString& program, const QStringList& arguments) const
    {
        // Tools get the system environment plus DISPLAY, not the Home environment the program runs
        // with.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        return runTool(program, arguments, env);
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
        // xprop lists ids in hex, such as 0x1a00003; they are parsed base 16 and kept in order, so
        // the last one is the topmost window.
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
        // Position may be negative for a window partly off screen; if either line is missing the
        // result is a null QRect.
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
        // The property lists left, right, top, bottom, so captures 1 and 3 are the left and top
        // widths: a client at (105,130) with extents 5, 5, 30, 5 has its frame at (100,100).
        // Without the property the client origin is used.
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
        // -i makes wmctrl read the argument as a numeric window id; the program decides how to
        // react to the close request.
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
    // The support directory sits under data/, the same path environment() gives as XDG_DATA_HOME,
    // so file() names what the program reads and writes.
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
        // Created on every call with owner-only permissions, as XDG requires of a runtime
        // directory.
        QDir(root).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        // Overrides any inherited session bus address; only a test that passes its own address
        // through Program::start's extra gives the program a bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        // Forces the X11 platform plugin, together with removing WAYLAND_DISPLAY, so the program
        // always lands on the Xvfb display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Never the accessibility bus of the desktop the tests run in.
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        return env;
    }

    void writeSettings(const QJsonObject& values) const
    {
        // A fresh temporary home has no support directory yet; opening for writing truncates, so
        // the whole settings file is replaced.
        QDir().mkpath(support_);
        QFile settings(file("settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(values).toJson(QJsonDocument::Compact));
    }

    // A missing file or text that is not a JSON object both give an empty object.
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
        // JSON numbers arrive as doubles and are cast back to a process id; a missing file or a
        // non-numeric pid gives nullopt.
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
    // Stopping here keeps a failed assertion from leaving the program running past its test.
    ~Program() { stop(); }

    // `extra` adds to or overrides the home's environment.
    void start(const Home& home, const QString& display, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = home.environment(display);
        // Keys present in both environments take the value from extra.
        env.insert(extra);
        process_.setProcessEnvironment(env);
        // The program path is fixed at compile time; the program gets no arguments.
        process_.start(QStringLiteral(STELMAR_PROGRAM_PATH), {});
        EXPECT_TRUE(process_.waitForStarted(5000)) << process_.errorString().toStdString();
    }
    QProcess& process() { return process_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    std::string output()
    {
        // readAllStandardError consumes what it returns, so the text is accumulated and each call
        // answers everything written so far; standard output is not kept.
        errors_ += process_.readAllStandardError();
        return errors_.toStdString();
    }

    void stop()
    {
        // Terminate first, wait 5 s, then kill; nothing happens when the process already finished.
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

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        const QString failure = desktop.start(scratch.path());
        // Only a missing or failing Xvfb skips the test; missing helper tools below are failures,
        // and subclasses check IsSkipped before going on.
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
        // The poll ends on exactly one visible window or on the program exiting; two windows keep
        // it waiting until the deadline.
        const bool shown = QTest::qWaitFor(
            [&] {
                windows = desktop.visibleWindows(program.pid());
                return windows.size() == 1 || !program.running();
            },
            kStartDeadlineMs);
        EXPECT_TRUE(shown && program.running()) << program.output();
        EXPECT_EQ(windows.size(), 1u) << program.output();
        // Answers 0 when no window appeared; with several, the expectation above fails and the
        // first id is answered.
        return windows.empty() ? 0 : windows.front();
    }

    bool waitForHidden(Program& program)
    {
        // True once no visible window of this process matches the title.
        return QTest::qWaitFor([&] { return desktop.visibleWindows(program.pid()).empty(); }, kDeadlineMs);
    }

    bool isOnTop(qulonglong window) const
    {
        const auto order = desktop.stacking();
        // The last entry of the stacking list is the topmost window; an empty list means nothing
        // is on top.
        return !order.empty() && order.back() == window;
    }

    QTemporaryDir scratch;
    Desktop desktop;
};

} // namespace stelmar::e2e
