/*
 * Wires the running program together: builds exchange clients, lists the overrides that bind the
 * root provider container to the host services, and exposes the container to the interface.
 * rootOverrides creates one request pacer, one network manager and one set of order-action windows
 * per call, and hands all three to every client its factory makes. The tray and autostart hooks
 * forward to the window and autostart services. ContainerUiProviders reads state from the
 * container on each call and turns container changes into Qt signals.
 */
#include "composition/composition_root.h"

#include "app_state/accounts_notifier.h"
#include "app_state/settings_notifier.h"
#include "app_state/settings_view.h"
#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
#include "domain/engine/limit_engine.h"
#include "platform/platform_services.h"
#include "runtime/detached_task.h"
#include "runtime/update_info.h"

#include <QPointer>

#include <stdexcept>
#include <utility>

namespace stelmar {

std::shared_ptr<ExchangeClient> createExchange(const std::string& exchange,
                                               std::shared_ptr<BybitRequestPacer> requestBudget,
                                               std::shared_ptr<QNetworkAccessManager> network,
                                               std::shared_ptr<BybitOrderActionWindows> orderWindows)
{
    // The comparison is exact and case-sensitive: "bybit" reaches the throw below.
    if (exchange == "Bybit") {
        BybitExchangeOptions options;
        options.rest.processPacer = std::move(requestBudget);
        options.rest.network = std::move(network);
        options.rest.orderWindows = std::move(orderWindows);
        return std::make_shared<BybitExchangeClient>(std::move(options));
    }
    throw std::invalid_argument("Биржа не поддерживается: " + exchange);
}

namespace {

// Feeds autostartStateProvider: without an autostart service the state is unknown (none);
// otherwise the service's answer is wrapped as a known value.
QCoro::Task<std::optional<bool>> loginItemState(std::shared_ptr<AutostartService> autostart)
{
    if (!autostart) {
        co_return std::nullopt;
    }
    const bool enabled = co_await autostart->isEnabled();
    co_return std::optional<bool>(enabled);
}

} // namespace

std::vector<ProviderOverride> rootOverrides(const std::shared_ptr<PlatformServices>& services,
                                            engine::Messenger& messenger)
{
    auto limitEngine = std::make_shared<LimitEngineAdapter>(LimitEngine(Decimal::fromString("0.005")));
    const std::shared_ptr<AppWindow> window = services->window;
    const std::shared_ptr<AutostartService> autostart = services->autostart;

    std::vector<ProviderOverride> overrides;
    // One request budget for every account's client: the exchange counts
    // the requests of the whole machine against one limit. One network for
    // them too: one HTTP thread and one pool of connections, not one per
    // account. The factory holds both for as long as clients are made, and
    // every client (and request in flight) holds them after that. A client
    // made again for an account (a reconnect, a key save) goes on in the
    // order-action window of the one before it.
    overrides.push_back(exchangeClientFactoryProvider.overrideWithValue(
        [requestBudget = BybitRequestPacer::forProcess(), network = bybitNetwork(),
         orderWindows = std::make_shared<BybitOrderActionWindows>()](std::string exchange) {
            return createExchange(exchange, requestBudget, network, orderWindows);
        }));
    overrides.push_back(secureStoreProvider.overrideWithValue(services->secureStore));
    overrides.push_back(settingsStoreProvider.overrideWithValue(services->settings));
    overrides.push_back(limitEnginePortProvider.overrideWithValue(std::move(limitEngine)));
    overrides.push_back(enforcementLogProvider.overrideWithValue(services->eventLog));
    overrides.push_back(cutLedgerProvider.overrideWithValue(services->cutLedger));
    // The hook lambdas capture the service pointers by value, so the services live at least as
    // long as the hooks do.
    overrides.push_back(minimizeToTrayHookProvider.overrideWithValue(
        [window](bool enabled) { return window->setMinimizeToTray(enabled); }));
    overrides.push_back(autostartHookProvider.overrideWithValue(
        [autostart](bool enabled) { return autostart->setEnabled(enabled); }));
    // Wrapped in a lambda, so each call starts a new loginItemState task and asks the login item
    // afresh.
    overrides.push_back(autostartStateProvider.overrideWithValue([autostart] { return loginItemState(autostart); }));
    overrides.push_back(engineMessengerProvider.overrideWithValue(&messenger));
    // The update source is started before it is returned, so whoever reads the provider first gets
    // one that is already running.
    overrides.push_back(updateInfoProvider.overrideWith([](ProviderContainer&) {
        std::shared_ptr<UpdateInfoSource> source = makeConfiguredUpdateSource(std::make_shared<QtTimerSource>());
        source->start();
        return source;
    }));
    return overrides;
}

ContainerUiProviders::ContainerUiProviders(ProviderContainer& container, QObject* parent)
    : ui::UiProviders(parent), container_(&container)
{
    // Each listener only emits the matching Qt signal; the interface then reads the new value back
    // through the getters below.
    container.listen(settingsProvider, this, [this](const SettingsView&) { Q_EMIT settingsChanged(); });
    container.listen(accountsProvider, this, [this](const auto&) { Q_EMIT accountsChanged(); });
    container.listen(selectedAccountIdProvider, this, [this](const auto&) { Q_EMIT selectedAccountIdChanged(); });
    container.listen(updateInfoProvider, this, [this](const auto&) { Q_EMIT updateInfoChanged(); });
    readAppVersion();
}

void ContainerUiProviders::readAppVersion()
{
    AppVersionSource source;
    // A missing or failing version provider is not fatal: the warning is logged and appVersion
    // stays none.
    try {
        source = container_->read(appVersionProvider);
    } catch (...) {
        qWarning("UI providers: no running version: %s", currentErrorText().c_str());
        return;
    }
    // The coroutine takes a QPointer and its own moved copy of the source. A version that arrives
    // after this object is gone is dropped, and a none answer changes nothing.
    runDetached(
        [](QPointer<ContainerUiProviders> self, AppVersionSource source) -> QCoro::Task<void> {
            std::optional<std::string> version = co_await source();
            if (self && version) {
                self->appVersion_ = std::move(version);
                // Listeners of updateInfoChanged pick up the version as well, through
                // appVersion().
                Q_EMIT self->updateInfoChanged();
            }
        }(QPointer<ContainerUiProviders>(this), std::move(source)),
        "UI providers");
}

SettingsView ContainerUiProviders::settings() const
{
    // Each call returns the notifier's current state; nothing is cached here, unlike appVersion.
    return container_->notifier(settingsProvider).state();
}

std::vector<AccountView> ContainerUiProviders::accounts() const
{
    return container_->notifier(accountsProvider).state();
}

std::optional<std::string> ContainerUiProviders::selectedAccountId() const
{
    return container_->notifier(selectedAccountIdProvider).state();
}

void ContainerUiProviders::setSelectedAccountId(std::optional<std::string> id)
{
    container_->notifier(selectedAccountIdProvider).setState(std::move(id));
}

AccountCommands* ContainerUiProviders::accountCommands() const
{
    return container_->read(accountCommandsProvider);
}

SettingsCommands* ContainerUiProviders::settingsCommands() const
{
    return container_->read(settingsCommandsProvider);
}

UrlOpener ContainerUiProviders::urlOpener() const
{
    return container_->read(urlOpenerProvider);
}

std::optional<AppUpdateInfo> ContainerUiProviders::updateInfo() const
{
    return container_->notifier(updateInfoProvider).state();
}

std::optional<std::string> ContainerUiProviders::appVersion() const
{
    // Stays none until the detached read started in readAppVersion answers with a version.
    return appVersion_;
}

} // namespace stelmar
