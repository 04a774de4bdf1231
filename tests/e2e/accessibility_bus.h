#pragma once

// The accessibility bus of a private desktop session and the program's
// tree on it, read as a screen reader reads it (AT-SPI over D-Bus, through
// QtDBus): walk it, read roles, names and states.

#include "desktop_session.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

#include <optional>
#include <queue>
#include <utility>
#include <vector>

namespace stelmar::e2e::atspi {

// Bits of an AT-SPI state set (AtspiStateType).
constexpr int kStateChecked = 4;
constexpr int kStateEnabled = 8;
constexpr int kStateFocused = 12;
constexpr int kStateSelected = 23;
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
        if (connection_) {
            QDBusConnection::disconnectFromBus(QStringLiteral("e2e-atspi"));
        }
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
    std::optional<Node> application(qint64 pid)
    {
        const Node desktop{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const Node& app : children(desktop)) {
            const QDBusMessage reply = call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                                            QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("GetConnectionUnixProcessID"), {app.bus});
            if (!reply.arguments().isEmpty() && reply.arguments().constFirst().toLongLong() == pid) {
                return app;
            }
        }
        return std::nullopt;
    }

    // The objects under `root` with these roles and names, the first of
    // each breadth first; none for one not found. Controls are not searched
    // inside: only containers hold the ones wanted.
    std::vector<std::optional<Node>> find(const Node& root, const std::vector<std::pair<QString, QString>>& wanted)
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

    std::vector<Node> children(const Node& node)
    {
        std::vector<Node> found;
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty()) {
            return found;
        }
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString bus;
            QDBusObjectPath path;
            list.beginStructure();
            list >> bus >> path;
            list.endStructure();
            found.push_back({bus, path.path()});
        }
        list.endArray();
        return found;
    }

    QString roleName(const Node& node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    }

    QString name(const Node& node)
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        return reply.arguments().isEmpty() ? QString()
                                           : reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }

    // Whether the object's state set holds `bit`; none when it cannot be read.
    std::optional<bool> hasState(const Node& node, int bit)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        QList<uint> words;
        const QDBusArgument set = reply.arguments().constFirst().value<QDBusArgument>();
        set >> words;
        if (words.size() < 2) {
            return std::nullopt;
        }
        const quint64 states = words[0] | (quint64(words[1]) << 32);
        return (states >> bit & 1U) != 0;
    }

    // The object's rectangle in screen coordinates.
    QRect extents(const Node& node)
    {
        constexpr uint kScreenCoordinates = 0;
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                        {QVariant::fromValue(kScreenCoordinates)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        return {x, y, width, height};
    }

    // Runs the object's action of this name, as a screen reader does.
    bool doAction(const Node& node, const QString& action)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;
        }
        QStringList names;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString name;
            QString description;
            QString keyBinding;
            list.beginStructure();
            list >> name >> description >> keyBinding;
            list.endStructure();
            names.push_back(name);
        }
        list.endArray();
        const qsizetype index = names.indexOf(action);
        if (index < 0) {
            return false;
        }
        const QDBusMessage done = call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"),
                                       {QVariant::fromValue(int(index))});
        return !done.arguments().isEmpty() && done.arguments().constFirst().toBool();
    }

private:
    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        if (!connection_) {
            connection_ = QDBusConnection::connectToBus(address_, QStringLiteral("e2e-atspi"));
        }
        QDBusMessage message = QDBusMessage::createMethodCall(node.bus, node.path, interface, method);
        message.setArguments(arguments);
        return connection_->call(message, QDBus::Block, 5000);
    }

    QProcess session_;
    QString sessionAddress_;
    QString address_;
    std::optional<QDBusConnection> connection_;
};

// A desktop whose session bus carries the accessibility bus, and a home
// whose settings are in English with a close button that quits instead of
// hiding.
class AccessibleDesktopFixture : public DesktopFixture {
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
        home.writeSettings(
            {{QStringLiteral("settings"),
              QStringLiteral(R"({"locale":"en","themeMode":"dark","minimizeToTray":false,"autostart":false})")},
             {QStringLiteral("window.minimize_to_tray"), QStringLiteral("false")}});
    }

    // Starts the program on the session bus with its accessibility on and
    // answers its window; `app` becomes its application object.
    qulonglong startAccessible(Program& program, QProcessEnvironment extra = {})
    {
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

    Home home;
    AccessibilityBus bus;
    std::optional<Node> app;
};

} // namespace stelmar::e2e::atspi
