/*
 * Manages the main window through a WindowClient and keeps its geometry in the settings store.
 * initialize restores size and position from the stored window.* keys, shows the window with close
 * prevented, and listens for events. Moves and resizes schedule a delayed save through the
 * injected one-shot timer. A close event saves, then hides to the tray or quits, depending on
 * window.minimize_to_tray. The window object, the timer callback and the listener share one State,
 * which the callbacks reach through weak pointers.
 */
#include "platform/window_service.h"

#include "platform/diagnostics.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>

namespace stelmar {

namespace {

// Each value is stored as text; geometry numbers are written with std::to_string.
constexpr char kX[] = "window.x";
constexpr char kY[] = "window.y";
constexpr char kWidth[] = "window.width";
constexpr char kHeight[] = "window.height";
constexpr char kMinimizeToTray[] = "window.minimize_to_tray";

// A stored number, or none when absent, unparsable or not finite.
std::optional<double> numberAt(const SettingsStore& settings, const char* key)
{
    const std::optional<std::string> text = settings.getString(key);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = QString::fromStdString(*text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// cancelPendingSave is the cancel handle of the pending save timer and is empty when no save is
// pending. initialized keeps a second initialize from running.
struct WindowManagerAppWindow::State {
    State(SettingsStore& settings_, engine::Messenger& messenger, OneShotTimer timer_)
        : settings(settings_), client(messenger), timer(std::move(timer_))
    {
    }

    SettingsStore& settings;
    engine::WindowClient client;
    OneShotTimer timer;
    std::function<void()> cancelSave;
    bool initialized = false;
    std::function<QCoro::Task<void>()> onQuit;
    std::optional<int> listener;
};

namespace {

using State = WindowManagerAppWindow::State;

// A minimised frame is skipped, so its bounds never replace the last normal ones. The four keys
// are written in x, y, width, height order, each write awaited, and any failure is logged, not
// thrown.
QCoro::Task<void> saveGeometryOf(std::shared_ptr<State> state)
{
    std::exception_ptr failure;
    try {
        auto minimised = state->client.isMinimized();
        if (co_await std::move(minimised)) {
            co_return; // a minimised frame is never stored
        }
        auto reading = state->client.getBounds();
        const QRect bounds = co_await std::move(reading);
        const std::pair<const char*, int> values[] = {
            {kX, bounds.x()}, {kY, bounds.y()}, {kWidth, bounds.width()}, {kHeight, bounds.height()}};
        for (const auto& [key, value] : values) {
            auto storing = state->settings.setString(key, std::to_string(value));
            co_await std::move(storing);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    logLine(QString::fromUtf8("Window: не смог сохранить геометрию: ") + errorText(failure));
}

// The handle is moved out and cleared before it runs, so it cannot be called twice.
void cancelPendingSave(State& state)
{
    if (state.cancelSave) {
        auto cancel = std::move(state.cancelSave);
        state.cancelSave = nullptr;
        cancel();
    }
}

// Debounces saves: each move or resize cancels the pending timer and starts a new kSaveDelay one.
// A drag therefore saves once, kSaveDelay after its last event.
void scheduleSave(const std::shared_ptr<State>& state)
{
    cancelPendingSave(*state);
    std::weak_ptr<State> weak = state;
    // The timer callback holds only a weak pointer, so after the window object is gone it does
    // nothing.
    state->cancelSave = state->timer(WindowManagerAppWindow::kSaveDelay, [weak] {
        if (const std::shared_ptr<State> alive = weak.lock()) {
            alive->cancelSave = nullptr;
            // Runs on by itself; it catches its own failures.
            [[maybe_unused]] auto saving = saveGeometryOf(alive);
        }
    });
}

bool minimizeToTrayIn(const State& state)
{
    // An absent key counts as "true", so hiding to the tray is the default. Any other stored text,
    // not only "false", turns it off.
    return state.settings.getString(kMinimizeToTray).value_or("true") == "true";
}

// Geometry is saved first. Then the window is either hidden and kept alive for the tray, or onQuit
// runs and the window is destroyed once close prevention is lifted.
QCoro::Task<void> handleClose(std::shared_ptr<State> state)
{
    std::exception_ptr failure;
    try {
        auto saving = saveGeometryOf(state);
        co_await std::move(saving);
        if (minimizeToTrayIn(*state)) {
            auto hiding = state->client.hide();
            co_await std::move(hiding);
            co_return;
        }
        if (state->onQuit) {
            // A copy is called, so onQuit can be replaced during the call without destroying the
            // function that is running.
            const auto onQuit = state->onQuit;
            auto quitting = onQuit();
            co_await std::move(quitting);
        }
        auto allowing = state->client.setPreventClose(false);
        co_await std::move(allowing);
        auto destroying = state->client.destroy();
        co_await std::move(destroying);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Nobody waits for the close button: the failure ends here.
    logLine(QString::fromUtf8("Window: закрытие окна не удалось: ") + errorText(failure));
}

void onWindowEvent(const std::shared_ptr<State>& state, const QString& event)
{
    if (event == QLatin1String("close")) {
        [[maybe_unused]] auto closing = handleClose(state); // not waited for
    } else if (event == QLatin1String("moved") || event == QLatin1String("resized")) {
        scheduleSave(state);
    }
}

// Both sides must be stored, or the default size is used. Each side is clamped to the range from
// its minimum to kLargestRestored and rounded half away from zero, so an in-range width of
// "1023.5" gives 1024.
QSize restoredSizeIn(const SettingsStore& settings)
{
    const std::optional<double> width = numberAt(settings, kWidth);
    const std::optional<double> height = numberAt(settings, kHeight);
    if (!width || !height) {
        return WindowManagerAppWindow::kDefaultSize;
    }
    const auto clamp = [](double value, int low) {
        return static_cast<int>(std::lround(std::clamp(value, double(low), double(WindowManagerAppWindow::kLargestRestored))));
    };
    return QSize(clamp(*width, WindowManagerAppWindow::kMinimumSize.width()),
                 clamp(*height, WindowManagerAppWindow::kMinimumSize.height()));
}

// Both coordinates must be stored and lie within ±kPositionRange; otherwise there is no position
// and initialize centres the window. Example: "-40" and "25.4" give (-40, 25).
std::optional<QPoint> restoredPositionIn(const SettingsStore& settings)
{
    const std::optional<double> x = numberAt(settings, kX);
    const std::optional<double> y = numberAt(settings, kY);
    if (!x || !y) {
        return std::nullopt;
    }
    const auto inRange = [](double value) {
        return value >= -WindowManagerAppWindow::kPositionRange && value <= WindowManagerAppWindow::kPositionRange;
    };
    if (!inRange(*x) || !inRange(*y)) {
        return std::nullopt;
    }
    return QPoint(static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y)));
}

QCoro::Task<void> initializeWindow(std::shared_ptr<State> state, QString title)
{
    // initialized is set before the first await, so a call made while setup is under way returns
    // at once.
    if (state->initialized) {
        co_return;
    }
    state->initialized = true;
    auto ready = state->client.ensureInitialized();
    co_await std::move(ready);
    if (!state->listener) {
        std::weak_ptr<State> weak = state;
        state->listener = state->client.addListener([weak](const QString& event, const QCborMap&) {
            if (const std::shared_ptr<State> alive = weak.lock()) {
                onWindowEvent(alive, event);
            }
        });
    }
    const QSize size = restoredSizeIn(state->settings);
    const std::optional<QPoint> position = restoredPositionIn(state->settings);
    // Centring is asked for only when no position is stored; a stored position is applied after
    // the window is ready.
    auto preparing = state->client.waitUntilReadyToShow(engine::WindowClient::ShowOptions{
        .size = size,
        .center = !position.has_value(),
        .minimumSize = WindowManagerAppWindow::kMinimumSize,
        .title = title,
    });
    co_await std::move(preparing);
    auto minimum = state->client.setMinimumSize(WindowManagerAppWindow::kMinimumSize);
    co_await std::move(minimum);
    if (position) {
        auto moving = state->client.setPosition(*position);
        co_await std::move(moving);
    }
    // With close prevented, the close button arrives as a "close" event for handleClose, which
    // lifts the prevention itself before destroying the window.
    auto preventing = state->client.setPreventClose(true);
    co_await std::move(preventing);
    auto showing = state->client.show();
    co_await std::move(showing);
    auto focusing = state->client.focus();
    co_await std::move(focusing);
}

// Restoring after show and focus brings a minimised window back to its normal frame as well.
QCoro::Task<void> showWindow(std::shared_ptr<State> state)
{
    auto showing = state->client.show();
    co_await std::move(showing);
    auto focusing = state->client.focus();
    co_await std::move(focusing);
    auto minimised = state->client.isMinimized();
    if (co_await std::move(minimised)) {
        auto restoring = state->client.restore();
        co_await std::move(restoring);
    }
}

// Unlike handleClose, this always destroys the window, with no tray check and no onQuit.
QCoro::Task<void> closeWindow(std::shared_ptr<State> state)
{
    auto saving = saveGeometryOf(state);
    co_await std::move(saving);
    auto allowing = state->client.setPreventClose(false);
    co_await std::move(allowing);
    auto destroying = state->client.destroy();
    co_await std::move(destroying);
}

QCoro::Task<void> storeMinimizeToTray(std::shared_ptr<State> state, bool value)
{
    auto storing = state->settings.setString(kMinimizeToTray, value ? "true" : "false");
    co_await std::move(storing);
}

// An already finished task, for dispose, whose work is all synchronous.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

WindowManagerAppWindow::WindowManagerAppWindow(SettingsStore& settings, engine::Messenger& messenger,
                                               OneShotTimer timer)
    : state_(std::make_shared<State>(settings, messenger, std::move(timer)))
{
}

// Stops a pending save timer, so it cannot fire after the window object is gone.
WindowManagerAppWindow::~WindowManagerAppWindow()
{
    cancelPendingSave(*state_);
}

QCoro::Task<void> WindowManagerAppWindow::initialize(std::string title)
{
    return initializeWindow(state_, QString::fromStdString(title));
}

QCoro::Task<void> WindowManagerAppWindow::show()
{
    return showWindow(state_);
}

QCoro::Task<void> WindowManagerAppWindow::close()
{
    return closeWindow(state_);
}

// Stops the pending save and detaches the listener, but leaves the window itself as it is.
QCoro::Task<void> WindowManagerAppWindow::dispose()
{
    cancelPendingSave(*state_);
    if (state_->listener) {
        state_->client.removeListener(*state_->listener);
        state_->listener.reset();
    }
    return nothing();
}

QCoro::Task<void> WindowManagerAppWindow::saveGeometry()
{
    return saveGeometryOf(state_);
}

bool WindowManagerAppWindow::minimizeToTray() const
{
    return minimizeToTrayIn(*state_);
}

QCoro::Task<void> WindowManagerAppWindow::setMinimizeToTray(bool value)
{
    return storeMinimizeToTray(state_, value);
}

void WindowManagerAppWindow::setOnQuit(std::function<QCoro::Task<void>()> onQuit)
{
    state_->onQuit = std::move(onQuit);
}

QSize WindowManagerAppWindow::restoredSize() const
{
    return restoredSizeIn(state_->settings);
}

std::optional<QPoint> WindowManagerAppWindow::restoredPosition() const
{
    return restoredPositionIn(state_->settings);
}

} // namespace stelmar
