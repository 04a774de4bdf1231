// The real program on a real display driven from the keyboard alone, as a
// user without a mouse drives it: keys go in through the X server (XTEST,
// as a keyboard's do), and what is on screen is read through the
// accessibility tree a screen reader reads. The journey: add an account,
// enter its keys, set both limits, add a second account and choose between
// the two in the sidebar.
//
// No exchange is reachable from here, so the account never shows positions
// and the cut warning cannot come up; the widget tests confirm it from the
// keyboard.

#include "accessibility_bus.h"
#include "desktop_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <queue>
#include <string>

namespace {

using namespace stelmar::e2e;
using namespace stelmar::e2e::atspi;

class DesktopKeyboardJourney : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"dbus-daemon", "gdbus", "gnome-keyring-daemon"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: run scripts/setup";
        }
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
            << "the accessibility bus (at-spi2-core) is missing: run scripts/setup";
        ASSERT_TRUE(home.isValid());
        const QString failure = bus.start(home.environment(desktop.display()));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_NO_FATAL_FAILURE(startKeyring());
        // English texts, and a close button that quits instead of hiding.
        home.writeSettings(
            {{QStringLiteral("settings"),
              QStringLiteral(R"({"locale":"en","themeMode":"dark","minimizeToTray":false,"autostart":false})")},
             {QStringLiteral("window.minimize_to_tray"), QStringLiteral("false")}});
    }

    void TearDown() override
    {
        program.stop();
        if (keyring.state() != QProcess::NotRunning) {
            keyring.terminate();
            if (!keyring.waitForFinished(3000)) {
                keyring.kill();
                keyring.waitForFinished(3000);
            }
        }
    }

    // An unlocked keyring on the session bus, where the program keeps the keys.
    void startKeyring()
    {
        QProcessEnvironment env = home.environment(desktop.display());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.sessionAddress());
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring.waitForStarted(5000)) << keyring.errorString().toStdString();
        keyring.write("journey\n");
        keyring.closeWriteChannel();
        const bool serving = QTest::qWaitFor(
            [&] {
                const QString owner = runTool(
                    QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                     QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("org.freedesktop.secrets")},
                    env);
                return owner == QLatin1String("(true,)") || keyring.state() == QProcess::NotRunning;
            },
            kDeadlineMs);
        ASSERT_TRUE(serving && keyring.state() == QProcess::Running)
            << "the keyring did not start: " << keyring.readAll().toStdString();
    }

    // Starts the program with its accessibility on; `app` becomes its
    // application object and its window takes the keyboard.
    qulonglong start()
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.sessionAddress());
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // No exchange answers here, so the account's poll is still waiting on
        // a retry when the program quits, and the frames of that wait are
        // never freed; under LeakSanitizer that alone would fail the quit.
        // This test is about the keyboard: leak checks stay with the tests of
        // the account's runtime.
        const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
        extra.insert(QStringLiteral("ASAN_OPTIONS"),
                     (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
        program.start(home, desktop.display(), extra);
        const qulonglong window = waitForWindow(program);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                app = bus.application(program.pid());
                return app.has_value() || !program.running();
            },
            kStartDeadlineMs))
            << "the program never joined the accessibility bus " << program.output();
        desktop.tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                 QString::number(window)});
        return window;
    }

    // The first object with this role and name that is on screen, breadth
    // first; controls are not searched inside.
    std::optional<Node> findShown(const QString& role, const QString& name)
    {
        static const QStringList controls{QStringLiteral("push button"), QStringLiteral("check box"),
                                          QStringLiteral("radio button"), QStringLiteral("combo box"),
                                          QStringLiteral("label"), QStringLiteral("text"),
                                          QStringLiteral("list item")};
        if (!app) {
            return std::nullopt;
        }
        std::queue<Node> pending;
        pending.push(*app);
        while (!pending.empty()) {
            const Node node = pending.front();
            pending.pop();
            const QString nodeRole = bus.roleName(node);
            if (nodeRole == role && bus.name(node) == name && bus.hasState(node, kStateShowing) == true) {
                return node;
            }
            if (!controls.contains(nodeRole) && bus.hasState(node, kStateShowing) != false) {
                for (const Node& child : bus.children(node)) {
                    pending.push(child);
                }
            }
        }
        return std::nullopt;
    }

    // Waits until the object is on screen.
    Node waitForShown(const QString& role, const QString& name)
    {
        std::optional<Node> found;
        (void)QTest::qWaitFor([&] { return (found = findShown(role, name)).has_value() || !program.running(); },
                              kStartDeadlineMs);
        EXPECT_TRUE(found) << "no " << role.toStdString() << " \"" << name.toStdString() << "\" on screen "
                           << program.output();
        return found.value_or(Node{});
    }

    void key(const QString& keys) const
    {
        desktop.tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }

    void type(const QString& text) const
    {
        desktop.tool(QStringLiteral("xdotool"),
                     {QStringLiteral("type"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                      QStringLiteral("20"), text});
    }

    bool isFocused(const Node& node) { return bus.hasState(node, kStateFocused) == true; }

    // Presses Tab until `node` has the keyboard focus (the chain goes round
    // the whole window); false when it never comes.
    bool tabTo(const Node& node)
    {
        for (int i = 0; i < 80; ++i) {
            if (QTest::qWaitFor([&] { return isFocused(node); }, 150)) {
                return true;
            }
            key(QStringLiteral("Tab"));
        }
        return isFocused(node);
    }

    // The limits stored for the account labelled `label`.
    QJsonObject storedLimits(const QString& label) const
    {
        const QJsonArray records =
            QJsonDocument::fromJson(home.settings().value(QStringLiteral("accounts")).toString().toUtf8()).array();
        for (const QJsonValue& record : records) {
            if (record.toObject().value(QStringLiteral("label")).toString() == label) {
                return record.toObject().value(QStringLiteral("limits")).toObject();
            }
        }
        return {};
    }

    Home home;
    AccessibilityBus bus;
    QProcess keyring;
    Program program;
    std::optional<Node> app;
};

TEST_F(DesktopKeyboardJourney, TwoAccountsKeysAndLimitsFromTheKeyboardAlone)
{
    const qulonglong window = start();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(app);

    // Add an account: Tab to the button, Enter.
    const Node add = waitForShown(QStringLiteral("push button"), QStringLiteral("Add account"));
    ASSERT_TRUE(tabTo(add)) << "Tab never reaches Add account";
    key(QStringLiteral("Return"));

    // Its keys: the form is open for an account without keys.
    const Node keyField = waitForShown(QStringLiteral("text"), QStringLiteral("API key"));
    const Node secretField = waitForShown(QStringLiteral("text"), QStringLiteral("API secret"));
    const Node test = waitForShown(QStringLiteral("push button"), QStringLiteral("Test connection"));
    ASSERT_TRUE(tabTo(keyField));
    type(QStringLiteral("journeyKey123"));
    ASSERT_TRUE(tabTo(secretField));
    type(QStringLiteral("journeySecret456"));
    ASSERT_TRUE(tabTo(test));
    key(QStringLiteral("Return"));

    // With keys stored the limits can be edited: both set, Enter applies.
    const Node position = waitForShown(QStringLiteral("text"), QStringLiteral("Max position value"));
    const Node entry = waitForShown(QStringLiteral("text"), QStringLiteral("Max entry value"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.hasState(position, kStateEnabled) == true; }, kStartDeadlineMs))
        << "the keys were not stored " << program.output();
    ASSERT_TRUE(tabTo(position));
    type(QStringLiteral("1000"));
    ASSERT_TRUE(tabTo(entry));
    type(QStringLiteral("300"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject limits = storedLimits(QStringLiteral("Bybit"));
            return limits.value(QStringLiteral("maxPositionValue")).toVariant().toString() == QLatin1String("1000") &&
                   limits.value(QStringLiteral("maxEntryValue")).toVariant().toString() == QLatin1String("300");
        },
        kDeadlineMs))
        << "stored: " << QJsonDocument(storedLimits(QStringLiteral("Bybit"))).toJson().toStdString();

    // A second account, then back and forth between the two in the list.
    const Node addAgain = waitForShown(QStringLiteral("push button"), QStringLiteral("Add account"));
    ASSERT_TRUE(tabTo(addAgain));
    key(QStringLiteral("Return"));
    const Node list = waitForShown(QStringLiteral("list"), QStringLiteral("2 accounts"));
    const Node first = waitForShown(QStringLiteral("list item"), QStringLiteral("Bybit"));
    const Node second = waitForShown(QStringLiteral("list item"), QStringLiteral("Bybit 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.hasState(second, kStateSelected) == true; }, kDeadlineMs))
        << "the new account is not the one shown";
    ASSERT_TRUE(tabTo(list)) << "Tab never reaches the list of accounts";
    key(QStringLiteral("Up"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bus.hasState(first, kStateSelected) == true && bus.hasState(second, kStateSelected) == false; },
        kDeadlineMs))
        << "Up did not choose the first account";
    EXPECT_TRUE(isFocused(first)) << "the chosen row is where the screen reader's focus is";
    EXPECT_TRUE(waitForShown(QStringLiteral("text"), QStringLiteral("Max position value")).path.size() > 0);
    key(QStringLiteral("End"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.hasState(second, kStateSelected) == true; }, kDeadlineMs))
        << "End did not choose the last account";

    desktop.pressClose(window);
    ASSERT_TRUE(program.process().waitForFinished(kDeadlineMs)) << program.output();
    EXPECT_EQ(program.process().exitCode(), 0) << program.output();
}

} // namespace
