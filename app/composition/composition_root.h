#pragma once

#include "domain/ports/exchange_client.h"
#include "runtime/providers.h"
#include "ui/state/ui_providers.h"

#include <memory>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace engine {
class Messenger;
}

namespace stelmar {

class PlatformServices;

class BybitOrderActionWindows;
class BybitRequestPacer;

/// A new client for the named exchange. Only "Bybit" (exactly) is supported;
/// any other name raises std::invalid_argument "Биржа не поддерживается: " + name.
/// `requestBudget` is the request budget shared by every client of the
/// process, `network` the network manager they share, `orderWindows` their
/// order-action windows by keys; without them the client keeps its own.
std::shared_ptr<ExchangeClient> createExchange(const std::string& exchange,
                                               std::shared_ptr<BybitRequestPacer> requestBudget = nullptr,
                                               std::shared_ptr<QNetworkAccessManager> network = nullptr,
                                               std::shared_ptr<BybitOrderActionWindows> orderWindows = nullptr);

/// The bindings of the root provider container over the running host
/// services, the limit engine and App's end of the engine's pipe.
std::vector<ProviderOverride> rootOverrides(const std::shared_ptr<PlatformServices>& services,
                                            engine::Messenger& messenger);

/// The interface's view of the provider container.
class ContainerUiProviders final : public ui::UiProviders {
    Q_OBJECT
public:
    /// Watches the settings, the accounts, the selection and the update
    /// information of `container`, which must outlive this object, and asks
    /// once for the running version.
    explicit ContainerUiProviders(ProviderContainer& container, QObject* parent = nullptr);

    SettingsView settings() const override;
    std::vector<AccountView> accounts() const override;
    std::optional<std::string> selectedAccountId() const override;
    void setSelectedAccountId(std::optional<std::string> id) override;
    AccountCommands* accountCommands() const override;
    SettingsCommands* settingsCommands() const override;
    UrlOpener urlOpener() const override;
    std::optional<AppUpdateInfo> updateInfo() const override;
    std::optional<std::string> appVersion() const override;

private:
    void readAppVersion();

    ProviderContainer* container_;
    std::optional<std::string> appVersion_;
};

} // namespace stelmar
