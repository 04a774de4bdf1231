/*
 * Tests WindowManagerAppWindow, which restores and saves a real offscreen QWidget's geometry
 * through a SettingsStore and decides what the close button does. The rig wires the service to the
 * engine window component over a loopback messenger, keeps settings in RecordingSettings, and
 * hands the service ManualTimers so delays advance only when a test says so. Tests check how saved
 * geometry is validated and fitted to the screen, that a burst of moves saves once after a pause,
 * how closing hides or quits depending on window.minimize_to_tray, and that failed saves are
 * logged.
 */
#include "platform/window_service.h"

#include "engine/components/screen_component.h"
#include "engine/components/window_component.h"
#include "engine/host/loopback_messenger.h"
#include "platform/log_capture.h"
#include "support/manual_timers.h"
#include "support/run_task.h"

#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include <algorithm>
#include <cstdlib>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Settings in memory that record every write and can refuse them.
class RecordingSettings final : public SettingsStore {
public:
    // What getString answers; tests seed it directly to fake saved settings.
    std::map<std::string, std::string> values;
    // Every successful setString call in order, so a test can count writes and clear them between
    // phases.
    std::vector<std::pair<std::string, std::string>> writes;
    bool failWrites = false;

    std::optional<std::string> getString(const std::string& key) const override
    {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    QCoro::Task<void> setString(std::string key, std::string value) override
    {
        // The throw happens inside the coroutine, so it comes out when the task is awaited, and
        // nothing is recorded.
        if (failWrites) {
            throw std::runtime_error("disk full");
        }
        writes.emplace_back(key, value);
        values[key] = value;
        co_return;
    }
};

// The service over the real window component and a real (offscreen) window.
struct WindowRig {
    // The settings are filled in the constructor body, after every member is built but before any
    // test calls initialize.
    explicit WindowRig(std::map<std::string, std::string> saved = {})
    {
        settings.values = std::move(saved);
        // With WA_DeleteOnClose, a close that goes through destroys the widget, and the QPointer
        // then reads null.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Deletes the window only if it is still alive; data() is null once Qt has deleted it, and
    // deleting null does nothing.
    ~WindowRig() { delete window.data(); }

    // Every event the component sent so far has reached the service: the
    // loopback keeps order, so a round trip comes back after them.
    void drain()
    {
        // The probe uses the window component's own channel, so its reply is ordered behind that
        // channel's events.
        engine::Channel probe(loop.app(), QString::fromLatin1(engine::WindowComponent::kChannel));
        runTask(probe.invoke(QStringLiteral("isMinimized")));
    }

    // Collects only those of the four geometry keys that are present, for comparing with the
    // window frame.
    std::map<std::string, std::string> geometryValues() const
    {
        std::map<std::string, std::string> geometry;
        for (const char* key : {"window.x", "window.y", "window.width", "window.height"}) {
            if (const auto value = settings.getString(key)) {
                geometry[key] = *value;
            }
        }
        return geometry;
    }

    // Declared first so the registrar below can be built with it, since members are constructed in
    // declaration order.
    QPointer<QWidget> window = new QWidget;
    engine::LoopbackMessenger loop;
    engine::Registrar registrar{loop.host(), window};
    engine::WindowComponent component{registrar};
    RecordingSettings settings;
    test::ManualTimers timers;
    // The service reads and writes through the recording settings and schedules its timers on the
    // manual source.
    WindowManagerAppWindow service{settings, loop.app(), timers.source()};
};

// The centre of the area windows are placed in, taken from the same screen the engine centres on.
QPoint screenCentre()
{
    return engine::screenForCentring()->availableGeometry().center();
}

TEST(WindowService, OpensWithTheRestoredSizeAndPosition)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> saved;
        QSize size;
        std::optional<QPoint> position; // none: centred
    };
    // Each case gives the saved keys, the size expected before fitting to the screen, and the
    // expected top-left, or none for centred. A width below 900 is raised, a height is capped at
    // 10000, fractions round to nearest, y of 20000 is accepted while 20000.5 rejects the
    // position, a position that is on no screen or not a number centres the window, and a
    // non-finite size falls back to the 1100 by 780 default.
    const Case cases[] = {
        {"nothing saved", {}, {1100, 780}, std::nullopt},
        {"too narrow and too tall",
         {{"window.x", "10"}, {"window.y", "20"}, {"window.width", "500"}, {"window.height", "20000"}},
         {900, 10000}, QPoint(10, 20)},
        {"on a far screen that is gone",
         {{"window.x", "25000"}, {"window.y", "20"}, {"window.width", "1000"}, {"window.height", "750"}},
         {1000, 750}, std::nullopt},
        {"x not a number",
         {{"window.x", "left"}, {"window.y", "20"}, {"window.width", "1000"}, {"window.height", "750"}},
         {1000, 750}, std::nullopt},
        {"edges of the range and fractions",
         {{"window.x", "300.4"}, {"window.y", "20000"}, {"window.width", "1000.4"}, {"window.height", "750.5"}},
         {1000, 751}, QPoint(300, 20000)},
        {"y just beyond the range", {{"window.x", "5"}, {"window.y", "20000.5"}, {"window.width", "1000"}, {"window.height", "750"}},
         {1000, 750}, std::nullopt},
        {"size not finite", {{"window.width", "inf"}, {"window.height", "700"}}, {1100, 780}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig(c.saved);
        runTask(rig.service.initialize("Stelmar"));
        EXPECT_TRUE(rig.window->isVisible());
        EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Stelmar"));
        // The test screen (800 x 800) is narrower than the minimum and the
        // default: what the settings ask for is fitted into it.
        const QRect area = engine::screenForCentring()->availableGeometry();
        // The minimum is 900 by 700, itself cut down to the screen.
        EXPECT_EQ(rig.window->minimumSize(), QSize(900, 700).boundedTo(area.size()));
        EXPECT_EQ(rig.window->size(), c.size.boundedTo(area.size()));
        if (c.position) {
            // Moved only as far as the screen needs: the title bar in reach.
            const QRect fitted(QPoint(std::clamp(c.position->x(), area.left(), area.right() + 1 - rig.window->width()),
                                      std::clamp(c.position->y(), area.top(), area.bottom() + 1 - rig.window->height())),
                               rig.window->size());
            // A few pixels of difference between the expected and actual position are allowed.
            EXPECT_LE((rig.window->geometry().topLeft() - fitted.topLeft()).manhattanLength(), 4);
        } else {
            EXPECT_LE((rig.window->geometry().center() - screenCentre()).manhattanLength(), 4);
        }
        runTask(rig.service.initialize("again")); // later calls do nothing
        EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Stelmar"));
    }
}

TEST(WindowService, ABurstOfMovesSavesOnce500msAfterTheLast)
{
    WindowRig rig;
    runTask(rig.service.initialize("Stelmar"));
    rig.drain();
    rig.timers.advance(1s); // whatever showing the window scheduled
    // The save after showing writes the four geometry keys, one setString each.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.settings.writes.size() == 4u; }));
    rig.settings.writes.clear();

    for (int step = 0; step < 20; ++step) { // two seconds of moving
        // Each move comes 100 ms after the previous one, inside the 500 ms delay, so the pending
        // save keeps restarting and nothing is written during the burst.
        rig.window->move(100 + step * 5, 60);
        rig.drain();
        rig.timers.advance(100ms);
    }
    // 399 ms after the last move the save has still not fired; one more millisecond reaches 500
    // ms.
    rig.timers.advance(399ms);
    rig.drain();
    EXPECT_TRUE(rig.settings.writes.empty());
    rig.timers.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.settings.writes.size() == 4u; }));
    const QRect frame = rig.window->geometry();
    EXPECT_EQ(rig.geometryValues(),
              (std::map<std::string, std::string>{{"window.x", std::to_string(frame.x())},
                                                  {"window.y", std::to_string(frame.y())},
                                                  {"window.width", std::to_string(frame.width())},
                                                  {"window.height", std::to_string(frame.height())}}));
    // The last step is 19, so x is 100 + 19 * 5 = 195.
    EXPECT_EQ(rig.window->pos(), QPoint(195, 60)); // the last move's frame position

    // After dispose a move schedules nothing and a pending save is dropped.
    rig.settings.writes.clear();
    rig.window->move(300, 300);
    rig.drain();
    // dispose comes after a move that already scheduled a save; that save must be dropped, and the
    // later move schedules none.
    runTask(rig.service.dispose());
    rig.window->move(310, 300);
    rig.drain();
    rig.timers.advance(1s);
    rig.drain();
    // No timer is left pending on the manual source.
    EXPECT_EQ(rig.timers.pending(), 0u);
    EXPECT_TRUE(rig.settings.writes.empty());
}

TEST(WindowService, TheCloseButtonHidesOrQuits)
{
    struct Case {
        const char* name;
        std::optional<std::string> minimizeToTray;
        bool minimised;
        bool quits;
        bool savesGeometry;
    };
    // Only an explicit "false" quits, while an absent value counts as on; a minimised window
    // closed with the button stores no geometry.
    const Case cases[] = {
        {"choice absent: hide to the tray", std::nullopt, false, false, true},
        {"choice on: hide to the tray", "true", false, false, true},
        {"choice off: save, quit action, destroy", "false", false, true, true},
        {"minimised: nothing stored", std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig;
        if (c.minimizeToTray) {
            rig.settings.values["window.minimize_to_tray"] = *c.minimizeToTray;
        }
        int quitActions = 0;
        rig.service.setOnQuit([&quitActions]() -> QCoro::Task<void> {
            ++quitActions;
            co_return;
        });
        runTask(rig.service.initialize("Stelmar"));
        if (c.minimised) {
            rig.window->setWindowState(Qt::WindowMinimized);
        }
        // window.x is removed so the final check shows whether this close wrote geometry again.
        rig.settings.values.erase("window.x");
        rig.settings.writes.clear();
        // minimizeToTray is true for an absent or "true" value and false for "false".
        EXPECT_EQ(rig.service.minimizeToTray(), !c.quits);

        rig.window->close(); // the close button: only raises the event
        if (c.quits) {
            // A quitting close lets the event through, so WA_DeleteOnClose destroys the widget,
            // and the quit action ran once.
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window.isNull(); }));
            EXPECT_EQ(quitActions, 1);
        } else {
            // Hiding to the tray keeps the widget alive and never calls the quit action.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->isVisible(); }));
            rig.drain();
            ASSERT_FALSE(rig.window.isNull());
            EXPECT_EQ(quitActions, 0);
        }
        EXPECT_EQ(rig.settings.getString("window.x").has_value(), c.savesGeometry);
    }
}

TEST(WindowService, ShowBringsBackAHiddenOrMinimisedWindow)
{
    WindowRig rig;
    runTask(rig.service.initialize("Stelmar"));
    rig.window->hide();
    // show makes a hidden window visible and also lifts a minimised state.
    runTask(rig.service.show());
    EXPECT_TRUE(rig.window->isVisible());

    rig.window->setWindowState(Qt::WindowMinimized);
    runTask(rig.service.show());
    EXPECT_FALSE(rig.window->isMinimized());
    EXPECT_TRUE(rig.window->isVisible());
}

TEST(WindowService, GeometryRoundTripsThroughTheSettings)
{
    std::map<std::string, std::string> saved;
    {
        WindowRig first;
        runTask(first.service.initialize("Stelmar"));
        // The saved numbers equal exactly the QWidget geometry set here.
        first.window->setGeometry(QRect(140, 95, 1234, 777));
        runTask(first.service.saveGeometry());
        saved = first.settings.values;
        // service.close destroys the widget, which the wait confirms before the rig is destroyed.
        runTask(first.service.close());
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.window.isNull(); }));
    }
    EXPECT_EQ(saved.at("window.x"), "140");
    EXPECT_EQ(saved.at("window.y"), "95");
    EXPECT_EQ(saved.at("window.width"), "1234");
    EXPECT_EQ(saved.at("window.height"), "777");
    WindowRig second(saved);
    runTask(second.service.initialize("Stelmar"));
    // Restored as far as the test screen (800 x 800) holds it.
    const QRect area = engine::screenForCentring()->availableGeometry();
    EXPECT_EQ(second.window->size(), QSize(1234, 777).boundedTo(area.size()));
    // y is pulled up only as far as needed to keep the window on screen, min(95, bottom + 1 -
    // height), within 2 pixels.
    EXPECT_LE(std::abs(second.window->y() - std::min(95, area.bottom() + 1 - second.window->height())), 2);
}

// A throwing settings write is caught and logged with its message; the service keeps working, as
// the setMinimizeToTray call below shows.
TEST(WindowService, AFailedSaveIsLoggedAndGoesNoFurther)
{
    WindowRig rig;
    runTask(rig.service.initialize("Stelmar"));
    rig.settings.failWrites = true;
    test::LogCapture log;
    runTask(rig.service.saveGeometry());
    EXPECT_EQ(log.count("Window: не смог сохранить геометрию: disk full"), 1);

    rig.settings.failWrites = false;
    // The choice is written as the text "false" and read back by minimizeToTray.
    runTask(rig.service.setMinimizeToTray(false));
    EXPECT_EQ(rig.settings.getString("window.minimize_to_tray"), "false");
    EXPECT_FALSE(rig.service.minimizeToTray());
}

} // namespace
} // namespace stelmar
