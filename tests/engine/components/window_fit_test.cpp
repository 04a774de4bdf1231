#include "engine/clients/window_client.h"
#include "engine/components/window_component.h"
#include "engine/host/loopback_messenger.h"
#include "support/run_task.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace engine {
namespace {

using stelmar::test::runTask;

// The window is prepared as App prepares it at start: the saved or default
// size, centred or at the saved position, then the minimum size. The screen
// here is smaller than both the default size and the minimum size.
struct WindowFitCase {
    const char* name;
    QSize size;
    std::optional<QPoint> position;
};

class WindowFitTest : public ::testing::TestWithParam<WindowFitCase> {};

TEST_P(WindowFitTest, TheWindowOpensInsideTheAvailableAreaOfASmallScreen)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QSize minimum(900, 700);
    ASSERT_TRUE(area.width() < minimum.width() || area.height() < minimum.height())
        << "the test needs a screen smaller than the window's minimum";

    LoopbackMessenger loop;
    QWidget window;
    Registrar registrar(loop.host(), &window);
    WindowComponent component(registrar);
    WindowClient client(loop.app());

    const WindowFitCase& c = GetParam();
    runTask(client.ensureInitialized());
    runTask(client.waitUntilReadyToShow(WindowClient::ShowOptions{
        .size = c.size, .center = !c.position, .minimumSize = minimum, .title = QStringLiteral("Stelmar")}));
    runTask(client.setMinimumSize(minimum));
    if (c.position) {
        runTask(client.setPosition(*c.position));
    }

    const QRect bounds = runTask(client.getBounds());
    EXPECT_TRUE(area.contains(bounds)) << "window " << bounds.x() << "," << bounds.y() << " "
                                       << bounds.width() << "x" << bounds.height() << " on "
                                       << area.width() << "x" << area.height();
    EXPECT_LE(window.minimumWidth(), area.width());
    EXPECT_LE(window.minimumHeight(), area.height());
    // Fitting takes no more than it must: a side the screen can hold keeps
    // its size (at least the minimum), else it takes the whole area.
    EXPECT_EQ(bounds.size(), c.size.expandedTo(minimum).boundedTo(area.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, WindowFitTest,
    ::testing::Values(WindowFitCase{"defaultSizeCentred", QSize(1100, 780), std::nullopt},
                      WindowFitCase{"savedSizeAboveAndLeftOfTheScreen", QSize(1100, 780), QPoint(-37, -68)},
                      WindowFitCase{"savedSizeHangingOffTheBottomRight", QSize(1000, 720), QPoint(300, 200)},
                      WindowFitCase{"savedPositionOnAScreenNoLongerThere", QSize(600, 500), QPoint(5000, 3000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowFit, AWindowThatFitsKeepsItsSavedPlace)
{
    LoopbackMessenger loop;
    QWidget window;
    Registrar registrar(loop.host(), &window);
    WindowComponent component(registrar);
    WindowClient client(loop.app());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    runTask(client.waitUntilReadyToShow(WindowClient::ShowOptions{
        .size = QSize(300, 200), .center = false, .minimumSize = QSize(100, 100), .title = QString()}));
    runTask(client.setPosition(area.topLeft() + QPoint(40, 30)));
    EXPECT_EQ(runTask(client.getBounds()), QRect(area.topLeft() + QPoint(40, 30), QSize(300, 200)));
    EXPECT_EQ(window.minimumSize(), QSize(100, 100));
}

} // namespace
} // namespace engine
