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
#include <utility>
#include <vector>

namespace stelmar::e2e::atspi {

// Bits of an AT-SPI state set (AtspiStateType).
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

} // namespace stelmar::e2e::atspi
