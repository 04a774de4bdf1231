// Start at login in the real program on a real display. The settings switch
// is found and read through the accessibility tree the program publishes
// for screen readers (AT-SPI), turned on with the mouse and off with the
// screen reader's toggle; the desktop's autostart entry is checked on disk
// and the switch again after each restart.

#include "accessibility_bus.h"
#include "desktop_session.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace stelmar::e2e;
using namespace stelmar::e2e::atspi;

class DesktopStartAtLogin : public AccessibleDesktopFixture {
protected:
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
    bool settled(const Node& toggle, bool on)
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

    const QString entry = home.path() + QStringLiteral("/config/autostart/") +
                          QString::fromLatin1(bundle_info::kAppIdentifier) + QStringLiteral(".desktop");
};

TEST_F(DesktopStartAtLogin, TheSwitchWritesTheEntryAndShowsItAfterEachRestart)
{
    // The user opens the settings with the mouse and clicks the switch on.
    {
        Program program;
        const qulonglong window = startAccessible(program);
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
        const qulonglong window = startAccessible(program);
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
        const qulonglong window = startAccessible(program);
        ASSERT_NE(window, 0u);
        const auto controls = waitForControls();
        ASSERT_TRUE(controls);
        EXPECT_TRUE(settled(controls->second, false)) << "the switch shows on with no entry on disk";
        EXPECT_FALSE(entryExists());
        ASSERT_NO_FATAL_FAILURE(quit(program, window));
    }
}

} // namespace
