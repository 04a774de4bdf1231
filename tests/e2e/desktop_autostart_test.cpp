// Start at login in the real program on a real display. The settings switch
// is found and read through the accessibility tree the program publishes
// for screen readers (AT-SPI), turned on with the mouse and off with the
// screen reader's toggle; the desktop's autostart entry is checked on disk
// and the switch again after each restart.

#include "desktop_session.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

namespace {

using namespace stelmar::e2e;

// The bits of an AT-SPI state set the test reads (AtspiStateType).
constexpr int kStateChecked = 4;
constexpr int kStateEnabled = 8;
constexpr int kStateShowing = 25;

// One object of an accessibility tree: the bus name of the program that
// serves it and its object path there.
struct Node {
    QString bus;
    QString path;
};

// A private D-Bus session, as a desktop session provides one, and the
// accessibility bus that screen readers and the program meet on. The
// session bus starts the accessibility bus, with its registry, on the
// first request; they end when the session bus ends.
class AccessibilityBus {
public:
    AccessibilityBus() = default;
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    ~AccessibilityBus()
    {
        if (session_.state() != QProcess::NotRunning) {
            session_.terminate();
            if (!session_.waitForFinished(3000)) {
                session_.kill();
                session_.waitForFinished(3000);
            }
        }
    }

    // Empty on success; otherwise why the buses could not start.
    QString start(QProcessEnvironment env)
    {
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        session_.setProcessEnvironment(env);
        session_.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!session_.waitForStarted(5000)) {
            return QStringLiteral("dbus-daemon did not start: ") + session_.errorString();
        }
        if (!QTest::qWaitFor([&] { return session_.canReadLine() || session_.state() == QProcess::NotRunning; },
                             kDeadlineMs) ||
            !session_.canReadLine()) {
            return QStringLiteral("dbus-daemon gave no address: ") +
                   QString::fromLocal8Bit(session_.readAllStandardError());
        }
        sessionAddress_ = QString::fromUtf8(session_.readLine()).trimmed();

        QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
        client.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
        const QString reply =
            runTool(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"),
                 QStringLiteral("--method"), QStringLiteral("org.a11y.Bus.GetAddress")},
                client);
        static const QRegularExpression quoted(QStringLiteral(R"(^\('(.+)',\)$)"));
        const auto address = quoted.match(reply);
        if (!address.hasMatch()) {
            return QStringLiteral("no accessibility bus: ") + reply;
        }
        address_ = address.captured(1);
        return {};
    }

    const QString& sessionAddress() const { return sessionAddress_; }

    // The program's application object, once it has registered with the
    // accessibility registry.
    std::optional<Node> application(qint64 pid) const
    {
        const Node desktop{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const Node& app : children(desktop)) {
            const QString owner =
                call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                     QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"), {app.bus});
            if (owner == QStringLiteral("(uint32 %1,)").arg(pid)) {
                return app;
            }
        }
        return std::nullopt;
    }

    // The objects under `root` with these roles and names, the first of
    // each breadth first; none for one not found. Controls are not searched
    // inside: only containers hold the ones wanted.
    std::vector<std::optional<Node>> find(const Node& root, const std::vector<std::pair<QString, QString>>& wanted) const
    {
        static const QStringList controls{QStringLiteral("push button"), QStringLiteral("check box"),
                                          QStringLiteral("radio button"), QStringLiteral("combo box"),
                                          QStringLiteral("label"), QStringLiteral("text")};
        std::vector<std::optional<Node>> found(wanted.size());
        std::size_t missing = wanted.size();
        std::queue<Node> pending;
        pending.push(root);
        while (!pending.empty() && missing > 0) {
            const Node node = pending.front();
            pending.pop();
            const QString role = roleName(node);
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                if (!found[i] && wanted[i].first == role && this->name(node) == wanted[i].second) {
                    found[i] = node;
                    --missing;
                }
            }
            if (!controls.contains(role)) {
                for (const Node& child : children(node)) {
                    pending.push(child);
                }
            }
        }
        return found;
    }

    std::vector<Node> children(const Node& node) const
    {
        std::vector<Node> found;
        const QString out = call(node, QStringLiteral("org.a11y.atspi.Accessible.GetChildren"));
        // GVariant's text names the type of the first element only.
        static const QRegularExpression child(QStringLiteral(R"(\('([^']+)', (?:objectpath )?'([^']+)'\))"));
        auto matches = child.globalMatch(out);
        while (matches.hasNext()) {
            const auto m = matches.next();
            found.push_back({m.captured(1), m.captured(2)});
        }
        return found;
    }

    QString roleName(const Node& node) const
    {
        static const QRegularExpression text(QStringLiteral(R"(^\('(.*)',\)$)"));
        return text.match(call(node, QStringLiteral("org.a11y.atspi.Accessible.GetRoleName"))).captured(1);
    }

    QString name(const Node& node) const
    {
        static const QRegularExpression text(QStringLiteral(R"(^\(<['"](.*)['"]>,\)$)"));
        return text
            .match(call(node, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")}))
            .captured(1);
    }

    // Whether the object's state set holds `bit`; none when it cannot be read.
    std::optional<bool> hasState(const Node& node, int bit) const
    {
        static const QRegularExpression words(QStringLiteral(R"(uint32 (\d+), (?:uint32 )?(\d+))"));
        const auto m = words.match(call(node, QStringLiteral("org.a11y.atspi.Accessible.GetState")));
        if (!m.hasMatch()) {
            return std::nullopt;
        }
        const quint64 states = m.captured(1).toULongLong() | (m.captured(2).toULongLong() << 32);
        return (states >> bit & 1U) != 0;
    }

    // The object's rectangle in screen coordinates.
    QRect extents(const Node& node) const
    {
        static const QRegularExpression box(QStringLiteral(R"(^\(\((-?\d+), (-?\d+), (\d+), (\d+)\),\)$)"));
        const auto m =
            box.match(call(node, QStringLiteral("org.a11y.atspi.Component.GetExtents"), {QStringLiteral("0")}));
        if (!m.hasMatch()) {
            return {};
        }
        return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
    }

    // Runs the object's action of this name, as a screen reader does.
    bool doAction(const Node& node, const QString& action) const
    {
        const QString actions = call(node, QStringLiteral("org.a11y.atspi.Action.GetActions"));
        static const QRegularExpression entry(QStringLiteral(R"(\('([^']*)', '[^']*', '[^']*'\))"));
        auto matches = entry.globalMatch(actions);
        for (int index = 0; matches.hasNext(); ++index) {
            if (matches.next().captured(1) == action) {
                return call(node, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QString::number(index)}) ==
                       QLatin1String("(true,)");
            }
        }
        return false;
    }

private:
    QString call(const Node& node, const QString& method, const QStringList& arguments = {}) const
    {
        return runTool(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--address"), address_,
                                                        QStringLiteral("--dest"), node.bus,
                                                        QStringLiteral("--object-path"), node.path,
                                                        QStringLiteral("--method"), method} +
                                                arguments);
    }

    QProcess session_;
    QString sessionAddress_;
    QString address_;
};

class DesktopStartAtLogin : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"dbus-daemon", "gdbus"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: run scripts/setup";
        }
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
            << "the accessibility bus (at-spi2-core) is missing: run scripts/setup";
        ASSERT_TRUE(home.isValid());
        const QString failure = bus.start(home.environment(desktop.display()));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        // English texts, and a close button that quits instead of hiding.
        home.writeSettings(
            {{QStringLiteral("settings"),
              QStringLiteral(R"({"locale":"en","themeMode":"dark","minimizeToTray":false,"autostart":false})")},
             {QStringLiteral("window.minimize_to_tray"), QStringLiteral("false")}});
    }

    // Starts the program on the session bus with its accessibility on and
    // answers its window; `app` becomes its application object.
    qulonglong start(Program& program)
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.sessionAddress());
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        program.start(home, desktop.display(), extra);
        const qulonglong window = waitForWindow(program);
        app.reset();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                app = bus.application(program.pid());
                return app.has_value() || !program.running();
            },
            kStartDeadlineMs))
            << "the program never joined the accessibility bus " << program.output();
        return window;
    }

    // Waits for the settings entry of the sidebar and the start-at-login
    // switch in the program's tree.
    std::optional<std::pair<Node, Node>> waitForControls()
    {
        std::vector<std::optional<Node>> found;
        if (app) {
            (void)QTest::qWaitFor(
                [&] {
                    found = bus.find(*app, {{QStringLiteral("push button"), QStringLiteral("Settings")},
                                            {QStringLiteral("check box"), QStringLiteral("Launch at login")}});
                    return found[0] && found[1];
                },
                kStartDeadlineMs);
        }
        const bool complete = found.size() == 2 && found[0] && found[1];
        EXPECT_TRUE(complete) << "the settings entry or the start-at-login switch is missing from the accessibility tree";
        if (!complete) {
            return std::nullopt;
        }
        return std::pair{*found[0], *found[1]};
    }

    // The start-at-login switch, on screen in the open settings section.
    // `press` opens the section the way the user at hand would.
    std::optional<Node> openSettings(const std::function<void(const Node&)>& press)
    {
        const auto controls = waitForControls();
        if (!controls) {
            return std::nullopt;
        }
        const auto& [settings, toggle] = *controls;
        if (bus.hasState(toggle, kStateShowing) != true) {
            press(settings);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return bus.hasState(toggle, kStateShowing) == true; }, kDeadlineMs))
            << "the settings section did not open";
        return toggle;
    }

    void clickAt(const Node& node)
    {
        const QRect box = bus.extents(node);
        ASSERT_TRUE(box.isValid());
        desktop.tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(box.center().x()),
                                                 QString::number(box.center().y()), QStringLiteral("click"),
                                                 QStringLiteral("1")});
    }

    // The switch has settled on `on`: it shows it and takes input again.
    bool settled(const Node& toggle, bool on) const
    {
        return bus.hasState(toggle, kStateChecked) == on && bus.hasState(toggle, kStateEnabled) == true;
    }

    void quit(Program& program, qulonglong window)
    {
        desktop.pressClose(window);
        ASSERT_TRUE(program.process().waitForFinished(kDeadlineMs)) << program.output();
        EXPECT_EQ(program.process().exitCode(), 0) << program.output();
    }

    bool entryExists() const { return QFileInfo::exists(entry); }

    QString entryText() const
    {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    Home home;
    AccessibilityBus bus;
    std::optional<Node> app;
    const QString entry = home.path() + QStringLiteral("/config/autostart/") +
                          QString::fromLatin1(bundle_info::kAppIdentifier) + QStringLiteral(".desktop");
};

TEST_F(DesktopStartAtLogin, TheSwitchWritesTheEntryAndShowsItAfterEachRestart)
{
    // The user opens the settings with the mouse and clicks the switch on.
    {
        Program program;
        const qulonglong window = start(program);
        ASSERT_NE(window, 0u);
        const auto toggle = openSettings([&](const Node& settings) { clickAt(settings); });
        ASSERT_TRUE(toggle);
        EXPECT_EQ(bus.hasState(*toggle, kStateChecked), false);
        EXPECT_FALSE(entryExists());

        ASSERT_NO_FATAL_FAILURE(clickAt(*toggle));
        ASSERT_TRUE(QTest::qWaitFor([&] { return entryExists() && settled(*toggle, true); }, kDeadlineMs))
            << "entry: " << entryExists() << " " << program.output();
        EXPECT_TRUE(entryText().contains(QStringLiteral("\nExec=\"%1\"\n").arg(QStringLiteral(STELMAR_PROGRAM_PATH))))
            << entryText().toStdString();
        ASSERT_NO_FATAL_FAILURE(quit(program, window));
    }
    EXPECT_TRUE(entryExists()) << "quitting removed the entry";

    // After a restart the switch shows on; a screen reader user turns it off.
    {
        Program program;
        const qulonglong window = start(program);
        ASSERT_NE(window, 0u);
        const auto toggle = openSettings([&](const Node& settings) { bus.doAction(settings, QStringLiteral("Press")); });
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(QTest::qWaitFor([&] { return settled(*toggle, true); }, kDeadlineMs))
            << "after a restart the switch does not show the entry that is in place";
        EXPECT_TRUE(entryExists());

        ASSERT_TRUE(bus.doAction(*toggle, QStringLiteral("Toggle")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !entryExists() && settled(*toggle, false); }, kDeadlineMs))
            << "entry: " << entryExists() << " " << program.output();
        ASSERT_NO_FATAL_FAILURE(quit(program, window));
    }

    // And after the next restart it shows off, with no entry on disk.
    {
        Program program;
        const qulonglong window = start(program);
        ASSERT_NE(window, 0u);
        const auto controls = waitForControls();
        ASSERT_TRUE(controls);
        EXPECT_TRUE(settled(controls->second, false)) << "the switch shows on with no entry on disk";
        EXPECT_FALSE(entryExists());
        ASSERT_NO_FATAL_FAILURE(quit(program, window));
    }
}

} // namespace
