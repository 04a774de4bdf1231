/*
 * Tests TrayManagerAppTray against the real engine tray component, joined through a loopback
 * messenger so the app side and the host side talk within one process. The rig lets each test
 * choose whether a system tray is available, initializes the service with callbacks that count
 * show and exit requests, and inspects the icon and menu the component built. One test walks the
 * menu entries, triggers its actions and clicks the icon; the other checks that a missing tray is
 * logged once and leaves the service not created.
 */
#include "platform/tray_service.h"

#include "engine/components/tray_component.h"
#include "engine/host/loopback_messenger.h"
#include "platform/log_capture.h"
#include "support/run_task.h"

#include <QAction>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace stelmar {
namespace {

using test::runTask;

// The service over the real tray component; whether the desktop has a tray
// is the test's choice (the offscreen platform never has one).
struct TrayRig {
    // The lambda answers the component's tray-availability question with the fixed value.
    explicit TrayRig(bool available) : component(registrar, [available] { return available; }) {}

    engine::LoopbackMessenger loop;
    engine::Registrar registrar{loop.host(), nullptr};
    engine::TrayComponent component;
    // The service talks from the app side of the loopback, the component from the host side
    // through the registrar.
    TrayManagerAppTray tray{loop.app()};
    int shows = 0;
    int exits = 0;

    // Passes a show callback and an asynchronous exit callback, both of which only count their
    // calls.
    void initialize()
    {
        runTask(tray.initialize([this] { ++shows; },
                                [this]() -> QCoro::Task<void> {
                                    ++exits;
                                    co_return;
                                }));
    }
};

TEST(TrayService, IconMenuAndActions)
{
    // The icon comes from a Qt resource, so that resource must be compiled into the test.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/app/assets/tray/tray_icon_template.png")));
    TrayRig rig(true);
    rig.initialize();
    ASSERT_TRUE(rig.tray.created());
    ASSERT_NE(rig.component.icon(), nullptr);
    EXPECT_EQ(rig.component.icon()->toolTip(), QStringLiteral("Stelmar"));
    EXPECT_FALSE(rig.component.icon()->icon().isNull());

    QMenu* menu = rig.component.menu();
    ASSERT_NE(menu, nullptr);
    struct Entry {
        QString key;
        bool separator;
        QString label;
        bool enabled;
    };
    // Five entries: show, separator, a disabled status line, separator, exit; a separator's
    // enabled state is not checked.
    const Entry expected[] = {
        {QStringLiteral("show"), false, QStringLiteral("Показать"), true},
        {QString(), true, QString(), false},
        {QStringLiteral("status"), false, QStringLiteral("Защита: определяется…"), false},
        {QString(), true, QString(), false},
        {QStringLiteral("exit"), false, QStringLiteral("Выход"), true},
    };
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->data().toString(), expected[i].key);
        EXPECT_EQ(actions[i]->isSeparator(), expected[i].separator);
        EXPECT_EQ(actions[i]->text(), expected[i].label);
        if (!expected[i].separator) {
            EXPECT_EQ(actions[i]->isEnabled(), expected[i].enabled);
        }
    }

    // Triggering an action reaches the callback through the loopback, so the test waits for it;
    // triggering exit then leaves shows at 1.
    actions[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.shows == 1; }));
    actions[4]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.exits == 1; }));
    EXPECT_EQ(rig.shows, 1);

    // A right click leaves the menu to the platform; a left click pops it.
    emit rig.component.icon()->activated(QSystemTrayIcon::Context);
    emit rig.component.icon()->activated(QSystemTrayIcon::Trigger);
    // Only the Trigger activation pops the menu; it is hidden again so that it does not linger.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    menu->hide();

    // dispose removes the icon from the component and marks the service not created.
    runTask(rig.tray.dispose());
    EXPECT_FALSE(rig.tray.created());
    EXPECT_EQ(rig.component.icon(), nullptr);
}

TEST(TrayService, WithoutASystemTrayTheApplicationGoesOn)
{
    TrayRig rig(false);
    test::LogCapture log;
    rig.initialize();
    EXPECT_FALSE(rig.tray.created());
    runTask(rig.tray.dispose());
    ASSERT_EQ(log.count("Tray:"), 1);
    // The component's refusal comes back as an UNAVAILABLE channel error, and the service logs it
    // once instead of failing initialize.
    EXPECT_EQ(log.count("Tray: не смог создать иконку в трее: ChannelError(UNAVAILABLE, system tray is not "
                        "available"),
              1);
}

} // namespace
} // namespace stelmar
