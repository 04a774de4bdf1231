#pragma once

#include "app_state/settings_view.h"
#include "runtime/account_view.h"
#include "runtime/providers.h"
#include "runtime/update_info.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace stelmar::ui {

/// Read-only views of the runtime's state and its commands, as the
/// interface sees them. Widgets watch these signals and never the runtime's
/// providers. One production implementation reads the provider container;
/// tests use a fake.
class UiProviders : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The current settings.
    virtual SettingsView settings() const = 0;
    /// The accounts in their order.
    virtual std::vector<AccountView> accounts() const = 0;
    /// The account selected in the interface, or none.
    virtual std::optional<std::string> selectedAccountId() const = 0;
    virtual void setSelectedAccountId(std::optional<std::string> id) = 0;
    virtual AccountCommands* accountCommands() const = 0;
    virtual SettingsCommands* settingsCommands() const = 0;
    /// Opens an address in the default browser.
    virtual UrlOpener urlOpener() const = 0;
    /// The newest published release, or none while nothing is known.
    virtual std::optional<AppUpdateInfo> updateInfo() const = 0;
    /// The running program's version, or none while it is not known.
    virtual std::optional<std::string> appVersion() const = 0;

Q_SIGNALS:
    void settingsChanged();
    void accountsChanged();
    void selectedAccountIdChanged();
    /// The update information or the running version changed.
    void updateInfoChanged();
};

} // namespace stelmar::ui
