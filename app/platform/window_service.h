#pragma once

#include "domain/ports/settings_store.h"
#include "engine/clients/window_client.h"
#include "platform/one_shot_timer.h"

#include <QCoroTask>
#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stelmar {

/// The main window as the rest of the application controls it.
class AppWindow {
public:
    virtual ~AppWindow() = default;

    /// Prepares and shows the window once, with its restored geometry; later
    /// calls do nothing.
    virtual QCoro::Task<void> initialize(std::string title) = 0;
    /// Shows and focuses the window, restoring it when it is minimised.
    virtual QCoro::Task<void> show() = 0;
    /// Saves the geometry and destroys the window.
    virtual QCoro::Task<void> close() = 0;
    /// Cancels a pending delayed save and stops listening to window events.
    virtual QCoro::Task<void> dispose() = 0;
    /// Stores the current geometry unless the window is minimised; never fails.
    virtual QCoro::Task<void> saveGeometry() = 0;
    /// Whether the close button hides the window instead of quitting.
    virtual bool minimizeToTray() const = 0;
    virtual QCoro::Task<void> setMinimizeToTray(bool value) = 0;
    /// What the close button runs before destroying the window when it does
    /// not hide it.
    virtual void setOnQuit(std::function<QCoro::Task<void>()> onQuit) = 0;
};

/// The window service over the window management channel: restores the
/// saved size and position, keeps the minimum size, saves the geometry
/// 500 ms after the last move or resize, and turns the close button into
/// "hide to the tray" or "quit".
///
/// The settings store must outlive the service and any save it started.
class WindowManagerAppWindow final : public AppWindow {
public:
    static constexpr QSize kMinimumSize{900, 700};
    static constexpr QSize kDefaultSize{1100, 780};
    static constexpr int kLargestRestored = 10000;
    static constexpr int kPositionRange = 20000;
    static constexpr std::chrono::milliseconds kSaveDelay{500};

    WindowManagerAppWindow(SettingsStore& settings, engine::Messenger& messenger,
                           OneShotTimer timer = qtOneShotTimer());
    ~WindowManagerAppWindow() override;

    QCoro::Task<void> initialize(std::string title) override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> dispose() override;
    QCoro::Task<void> saveGeometry() override;
    bool minimizeToTray() const override;
    QCoro::Task<void> setMinimizeToTray(bool value) override;
    void setOnQuit(std::function<QCoro::Task<void>()> onQuit) override;

    /// The size and position the window opens with, from the settings.
    QSize restoredSize() const;
    std::optional<QPoint> restoredPosition() const;

    /// Shared with every operation in flight.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace stelmar
