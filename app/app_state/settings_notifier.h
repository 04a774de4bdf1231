#pragma once

#include "app_state/settings_view.h"
#include "domain/ports/settings_store.h"
#include "runtime/providers.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stelmar {

/// How the interface changes the settings. Every operation completes once the
/// change is saved (and applied where it concerns the host); none fails.
class SettingsCommands {
public:
    virtual ~SettingsCommands() = default;

    virtual QCoro::Task<void> setThemeMode(AppThemeMode mode) = 0;
    /// A language code or "system"; not checked against the language list.
    virtual QCoro::Task<void> setLocale(std::string code) = 0;
    /// Saved first, then handed to the window service.
    virtual QCoro::Task<void> setMinimizeToTray(bool enabled) = 0;
    /// Changes the login item and records the state it actually reached.
    virtual QCoro::Task<void> setAutostart(bool wanted) = 0;
};

/// Whether this program's login item is in place now; none when that cannot
/// be told (the stored setting is shown then).
using AutostartStateHook = std::function<QCoro::Task<std::optional<bool>>()>;
extern const Provider<AutostartStateHook> autostartStateProvider;

/// Holds the settings, loaded once from the "settings" value of the settings
/// store, and saves the whole document after every change. Every change is
/// published before it is saved.
class SettingsNotifier : public StateNotifier<SettingsView>, public SettingsCommands {
    Q_OBJECT
public:
    /// Reads the settings store and the host hooks from the container, then
    /// shows start at login as the login item in place has it.
    explicit SettingsNotifier(ProviderContainer& container);

    QCoro::Task<void> setThemeMode(AppThemeMode mode) override;
    QCoro::Task<void> setLocale(std::string code) override;
    QCoro::Task<void> setMinimizeToTray(bool enabled) override;
    QCoro::Task<void> setAutostart(bool wanted) override;

    /// The stored settings, or the defaults when nothing usable is stored.
    static SettingsView load(const SettingsStore& store);

private:
    void change(const SettingsChanges& changes);
    QCoro::Task<void> persist();
    QCoro::Task<void> showLoginItem();

    ProviderContainer* container_;
    std::shared_ptr<SettingsStore> store_;
    // A change asked for since start wins over the login item read at start.
    bool autostartAsked_ = false;
};

} // namespace stelmar
