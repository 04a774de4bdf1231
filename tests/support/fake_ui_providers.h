#pragma once

#include "app_state/settings_notifier.h"
#include "support/call_gate.h"
#include "ui/state/ui_providers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::test {

/// Settings commands that record every call and apply it through `apply`,
/// as the real notifier publishes each change at once. A launch-at-login
/// change reaches `autostartReaches` when set (the login item refusing),
/// else the wanted state. The two changes that go through a host service
/// wait at `service` for it, as the real ones wait for their hooks: the
/// tray choice is published first and then handed on, the login item
/// answers first.
class FakeSettingsCommands : public SettingsCommands {
public:
    QCoro::Task<void> setThemeMode(AppThemeMode mode) override
    {
        calls.push_back(std::string("theme:") + toString(mode));
        change({.themeMode = mode});
        co_return;
    }
    QCoro::Task<void> setLocale(std::string code) override
    {
        calls.push_back("locale:" + code);
        change({.locale = std::move(code)});
        co_return;
    }
    QCoro::Task<void> setMinimizeToTray(bool enabled) override
    {
        calls.push_back(std::string("tray:") + (enabled ? "on" : "off"));
        change({.minimizeToTray = enabled});
        co_await service.pass();
    }
    QCoro::Task<void> setAutostart(bool wanted) override
    {
        calls.push_back(std::string("autostart:") + (wanted ? "on" : "off"));
        co_await service.pass();
        const bool reached = autostartReaches.value_or(wanted);
        change({.autostart = reached, .autostartAvailable = reached == wanted});
        co_return;
    }

    std::vector<std::string> calls;
    std::optional<bool> autostartReaches;
    CallGate service;
    std::function<void(const SettingsChanges&)> apply;

private:
    void change(const SettingsChanges& changes)
    {
        if (apply) {
            apply(changes);
        }
    }
};

/// UI providers whose state a test sets directly; every change is
/// announced like the real ones do.
class FakeUiProviders : public ui::UiProviders {
public:
    FakeUiProviders()
    {
        settingsCommands_.apply = [this](const SettingsChanges& changes) {
            setSettings(settings_.copyWith(changes));
        };
    }

    SettingsView settings() const override { return settings_; }
    std::vector<AccountView> accounts() const override { return accounts_; }
    std::optional<std::string> selectedAccountId() const override { return selected_; }
    void setSelectedAccountId(std::optional<std::string> id) override
    {
        selected_ = std::move(id);
        Q_EMIT selectedAccountIdChanged();
    }
    AccountCommands* accountCommands() const override { return nullptr; }
    SettingsCommands* settingsCommands() const override { return &settingsCommands_; }
    UrlOpener urlOpener() const override
    {
        return [this](std::string address) -> QCoro::Task<void> {
            openedUrls.push_back(std::move(address));
            co_return;
        };
    }
    std::optional<AppUpdateInfo> updateInfo() const override { return updateInfo_; }
    std::optional<std::string> appVersion() const override { return appVersion_; }

    void setSettings(SettingsView settings)
    {
        settings_ = std::move(settings);
        Q_EMIT settingsChanged();
    }
    /// Shorthand for the two settings the shell follows.
    void setAppearance(AppThemeMode themeMode, std::string locale)
    {
        setSettings(settings_.copyWith({.locale = std::move(locale), .themeMode = themeMode}));
    }
    void setAccounts(std::vector<AccountView> accounts)
    {
        accounts_ = std::move(accounts);
        Q_EMIT accountsChanged();
    }
    void setUpdateInfo(std::optional<AppUpdateInfo> info)
    {
        updateInfo_ = std::move(info);
        Q_EMIT updateInfoChanged();
    }
    void setAppVersion(std::optional<std::string> version)
    {
        appVersion_ = std::move(version);
        Q_EMIT updateInfoChanged();
    }

    FakeSettingsCommands& fakeSettingsCommands() { return settingsCommands_; }

    mutable std::vector<std::string> openedUrls;

private:
    SettingsView settings_;
    std::vector<AccountView> accounts_;
    std::optional<std::string> selected_;
    std::optional<AppUpdateInfo> updateInfo_;
    std::optional<std::string> appVersion_;
    mutable FakeSettingsCommands settingsCommands_;
};

} // namespace stelmar::test
