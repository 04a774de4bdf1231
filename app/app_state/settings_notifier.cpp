#include "app_state/settings_notifier.h"

#include "domain/models/bounded_json.h"
#include "runtime/detached_task.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace stelmar {

namespace {

constexpr const char* kSettingsKey = "settings";

// The save does not need the notifier: the store and the text are its own.
QCoro::Task<void> save(std::shared_ptr<SettingsStore> store, std::string text)
{
    try {
        co_await store->setString(kSettingsKey, std::move(text));
    } catch (const std::exception& error) {
        qWarning("Settings: saving failed: %s", error.what());
    } catch (...) {
        qWarning("Settings: saving failed");
    }
}

QCoro::Task<std::optional<bool>> unknownLoginItem()
{
    co_return std::nullopt;
}

} // namespace

const Provider<AutostartStateHook> autostartStateProvider("autostartState", [](ProviderContainer&) {
    return AutostartStateHook(&unknownLoginItem);
});

SettingsNotifier::SettingsNotifier(ProviderContainer& container)
    : StateNotifier(defaultSettings),
      container_(&container),
      store_(container.read(settingsStoreProvider))
{
    setState(load(*store_));
    runDetached(showLoginItem(), "Settings");
}

// The stored setting may no longer be true: the entry removed by hand, or
// replaced by another copy of the program. The switch shows what is in place.
QCoro::Task<void> SettingsNotifier::showLoginItem()
{
    QPointer<SettingsNotifier> self(this);
    std::optional<bool> inPlace;
    try {
        AutostartStateHook hook = container_->read(autostartStateProvider);
        if (hook) {
            inPlace = co_await hook();
        }
    } catch (const std::exception& error) {
        qWarning("Settings: the login item could not be read: %s", error.what());
    } catch (...) {
        qWarning("Settings: the login item could not be read");
    }
    if (!self || !inPlace || self->autostartAsked_ || *inPlace == self->state().autostart) {
        co_return;
    }
    self->change({.autostart = *inPlace});
    co_await self->persist();
}

SettingsView SettingsNotifier::load(const SettingsStore& store)
{
    const std::optional<std::string> text = store.getString(kSettingsKey);
    if (!text || text->empty()) {
        return defaultSettings;
    }
    try {
        const std::optional<nlohmann::json> document = parseBoundedJson(*text);
        if (!document || !document->is_object()) {
            return defaultSettings;
        }
        return SettingsView::fromJson(*document);
    } catch (...) {
        return defaultSettings;
    }
}

void SettingsNotifier::change(const SettingsChanges& changes)
{
    setState(state().copyWith(changes));
}

QCoro::Task<void> SettingsNotifier::persist()
{
    // The document of this moment; a later change saves its own. Text that is
    // not UTF-8 is replaced rather than thrown on.
    return save(store_, state().toJson().dump(-1, ' ', false,
                                              nlohmann::json::error_handler_t::replace));
}

QCoro::Task<void> SettingsNotifier::setThemeMode(AppThemeMode mode)
{
    change({.themeMode = mode});
    co_await persist();
}

QCoro::Task<void> SettingsNotifier::setLocale(std::string code)
{
    change({.locale = std::move(code)});
    co_await persist();
}

QCoro::Task<void> SettingsNotifier::setMinimizeToTray(bool enabled)
{
    // Providers never change once created, so reading the hook now is the
    // same as reading it after the save, and needs no living notifier then.
    MinimizeToTrayHook hook;
    try {
        hook = container_->read(minimizeToTrayHookProvider);
    } catch (const std::exception& error) {
        qWarning("Settings: no minimize-to-tray hook: %s", error.what());
    }
    change({.minimizeToTray = enabled});
    co_await persist();
    if (!hook) {
        co_return;
    }
    try {
        co_await hook(enabled);
    } catch (const std::exception& error) {
        qWarning("Settings: the window service did not take minimize-to-tray: %s", error.what());
    } catch (...) {
        qWarning("Settings: the window service did not take minimize-to-tray");
    }
}

QCoro::Task<void> SettingsNotifier::setAutostart(bool wanted)
{
    autostartAsked_ = true;
    QPointer<SettingsNotifier> self(this);
    std::optional<bool> reached;
    try {
        AutostartHook hook = container_->read(autostartHookProvider);
        reached = co_await hook(wanted);
    } catch (const std::exception& error) {
        qWarning("Settings: the login item could not be changed: %s", error.what());
    } catch (...) {
        qWarning("Settings: the login item could not be changed");
    }
    if (!self) {
        co_return;
    }
    if (reached) {
        change({.autostart = *reached, .autostartAvailable = *reached == wanted});
    } else {
        change({.autostartAvailable = false});
    }
    co_await persist();
}

} // namespace stelmar
