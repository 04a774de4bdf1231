#pragma once

#include "runtime/account_view.h"
#include "runtime/providers.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace stelmar::ui {

/// The theme the user chose.
enum class ThemeChoice { system, light, dark };

/// The part of the settings the shell follows.
struct AppearanceSettings {
    ThemeChoice themeMode = ThemeChoice::dark;
    /// The chosen language code, or none to follow the operating system.
    std::optional<QString> language;

    friend bool operator==(const AppearanceSettings&, const AppearanceSettings&) = default;
};

/// Read-only views of the runtime's state and its commands, as the
/// interface sees them. Widgets watch these signals and never the runtime's
/// providers. One production implementation reads the provider container;
/// tests use a fake.
class UiProviders : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Theme mode and language of the current settings.
    virtual AppearanceSettings appearance() const = 0;
    /// The accounts in their order.
    virtual std::vector<AccountView> accounts() const = 0;
    /// The account selected in the interface, or none.
    virtual std::optional<std::string> selectedAccountId() const = 0;
    virtual void setSelectedAccountId(std::optional<std::string> id) = 0;
    virtual AccountCommands* accountCommands() const = 0;
    virtual SettingsCommands* settingsCommands() const = 0;
    /// Opens an address in the default browser.
    virtual UrlOpener urlOpener() const = 0;

Q_SIGNALS:
    void settingsChanged();
    void accountsChanged();
    void selectedAccountIdChanged();
};

} // namespace stelmar::ui
