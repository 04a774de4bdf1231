#pragma once

#include "engine/clients/tray_client.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <string>

namespace stelmar {

/// The tray's protection indicator. Nothing changes it yet, so the status
/// entry of the menu always reads "Защита: определяется…".
enum class ProtectionState { unknown };

/// "ProtectionState." followed by the value's name.
std::string toString(ProtectionState state);

/// The tray icon as the rest of the application uses it.
class AppTray {
public:
    virtual ~AppTray() = default;

    /// Sets up the icon, tooltip and menu; "Показать" calls `onShow`,
    /// "Выход" starts `onExit`. Never fails: without a tray the application
    /// goes on without one.
    virtual QCoro::Task<void> initialize(std::function<void()> onShow, std::function<QCoro::Task<void>()> onExit) = 0;
    /// Removes the icon if it was set up; never fails.
    virtual QCoro::Task<void> dispose() = 0;
};

/// The tray service over the tray channel.
class TrayManagerAppTray final : public AppTray {
public:
    static constexpr char kIconPath[] = "assets/tray/tray_icon_template.png";

    explicit TrayManagerAppTray(engine::Messenger& messenger, std::string iconPath = kIconPath,
                                ProtectionState state = ProtectionState::unknown);

    QCoro::Task<void> initialize(std::function<void()> onShow, std::function<QCoro::Task<void>()> onExit) override;
    QCoro::Task<void> dispose() override;

    /// Whether the icon and its menu are up.
    bool created() const;

    /// Shared with the event listener and every operation in flight.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace stelmar
