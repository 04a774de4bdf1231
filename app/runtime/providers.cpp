/*
 * Holds the provider container and the default values of the app's bindings. A ProviderContainer
 * builds each value on its first read, from an override when one was added before that and
 * otherwise from the provider's own factory. It refuses late or repeated overrides, and providers
 * that read themselves while being built. Values are kept until dispose, which releases them
 * newest first. The defaults either do something minimal, such as a log that keeps nothing, or
 * throw MissingBindingError, so the entry point must override the settings store, limit engine,
 * exchange client factory, secure store and engine messenger.
 */
#include "runtime/providers.h"

#include "app_state/accounts_notifier.h"
#include "app_state/settings_notifier.h"
#include "domain/ports/append_only_log.h"
#include "engine/clients/package_info_client.h"
#include "engine/clients/url_client.h"

namespace stelmar {

// ---- Missing bindings -------------------------------------------------------

namespace {

// The error text names the binding and points to the override list of the root container.
std::string missingBindingText(const std::string& binding)
{
    return binding +
           " не подставлен. Переопределите этот провайдер в списке переопределений корневого "
           "ProviderContainer в точке входа (main) и прочитайте комментарий в начале "
           "runtime/providers.h.";
}

} // namespace

// Keeps the bare binding name alongside the formatted text.
MissingBindingError::MissingBindingError(std::string binding)
    : std::logic_error(missingBindingText(binding)), binding_(std::move(binding))
{
}

// Always throws, so a factory that calls it never returns and needs no return statement.
void missingBinding(const std::string& binding)
{
    throw MissingBindingError(binding);
}

// ---- Container --------------------------------------------------------------

ProviderContainer::ProviderContainer(std::vector<ProviderOverride> overrides)
{
    // Overrides are added in list order, and a duplicate in the list makes addOverride, and so the
    // constructor, throw.
    for (ProviderOverride& override : overrides) {
        addOverride(std::move(override));
    }
}

ProviderContainer::~ProviderContainer()
{
    dispose();
}

void ProviderContainer::addOverride(ProviderOverride override)
{
    const ProviderBase* provider = &override.provider();
    // An override added after a value exists, or while that value is being built, would never be
    // used, so both cases are refused.
    if (isCreated(*provider) || creating_.contains(provider)) {
        throw std::logic_error(provider->name() + ": overridden after first use");
    }
    if (overrides_.contains(provider)) {
        throw std::logic_error(provider->name() + ": overridden twice");
    }
    // The override's factory is stored, not called; it runs on the first read.
    overrides_.emplace(provider, override.create());
}

const void* ProviderContainer::create(const ProviderBase& provider, const Create& fallback)
{
    // creating_ holds the providers being built. Finding this one already there means its factory
    // read it again, directly or through other providers.
    if (!creating_.insert(&provider).second) {
        throw std::logic_error(provider.name() + ": provider depends on itself");
    }
    std::shared_ptr<void> value;
    try {
        const auto it = overrides_.find(&provider);
        value = it != overrides_.end() ? it->second(*this) : fallback(*this);
    } catch (...) {
        // The mark is cleared on failure too, so a later read may try again instead of reporting a
        // false cycle.
        creating_.erase(&provider);
        throw;
    }
    creating_.erase(&provider);
    // The container owns the value, and callers get a raw pointer that stays valid until dispose.
    const void* raw = value.get();
    values_.emplace(&provider, std::move(value));
    // Records the order of completion: a provider built from others finishes after them, so it
    // lies later in the list.
    creationOrder_.push_back(&provider);
    return raw;
}

void ProviderContainer::dispose()
{
    // Newest first: a value may still use the values it was built from.
    while (!creationOrder_.empty()) {
        // Each value is moved out and its entry erased before it is released, so its destructor
        // finds the container without it. The loop empties creationOrder_, so a second dispose,
        // such as the one from the destructor, does nothing.
        const ProviderBase* provider = creationOrder_.back();
        creationOrder_.pop_back();
        std::shared_ptr<void> value = std::move(values_[provider]);
        values_.erase(provider);
        value.reset();
    }
}

// ---- Default values ---------------------------------------------------------

namespace {

QCoro::Task<bool> answerWanted(bool enabled)
{
    // The default autostart hook answers with the value it was asked for and changes nothing.
    co_return enabled;
}

QCoro::Task<void> doNothing(bool)
{
    co_return;
}

// The address as a web address; throws for anything else.
QUrl webAddress(const std::string& address)
{
    // StrictMode refuses malformed input. A bare host name without a scheme parses as relative and
    // is refused. The scheme is compared in lower case, so "HTTPS" passes and "ftp" does not.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        throw UrlOpenError("Некорректный адрес: " + address);
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        throw UrlOpenError("Адрес не открыт: поддерживаются только http и https: " + address);
    }
    return url;
}

UrlOpenError notOpened(const std::string& address)
{
    return UrlOpenError("Не удалось открыть адрес: " + address);
}

QCoro::Task<void> openUrl(std::function<bool(const QUrl&)> openInBrowser, std::string address)
{
    // An invalid address throws from webAddress before the browser is asked, and a false answer
    // becomes the generic not-opened error.
    if (!openInBrowser(webAddress(address))) {
        throw notOpened(address);
    }
    co_return;
}

QCoro::Task<void> openUrlThroughHost(engine::Messenger* messenger, std::string address)
{
    // Checked outside the try so its own message reaches the caller. Only failures of the host
    // call are logged and replaced.
    const QUrl url = webAddress(address);
    try {
        const engine::UrlClient client(*messenger);
        co_await client.openUrl(url);
    } catch (const std::exception& error) {
        qWarning("Providers: URL not opened: %s", error.what());
        throw notOpened(address);
    }
}

QCoro::Task<std::optional<std::string>> readHostAppVersion(engine::Messenger* messenger)
{
    try {
        const engine::PackageInfoClient client(*messenger);
        const engine::PackageInfoClient::Info info = co_await client.getAll();
        // An empty version counts as unknown, and so does any failure of the call.
        if (info.version.isEmpty()) {
            co_return std::nullopt;
        }
        co_return info.version.toStdString();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::string>> readAppVersion(std::function<std::string()> readVersion)
{
    try {
        // readVersion may throw; both that and an empty result yield no version.
        std::string version = readVersion();
        if (version.empty()) {
            co_return std::nullopt;
        }
        co_return version;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

UrlOpener makeUrlOpener(std::function<bool(const QUrl&)> openInBrowser)
{
    // The opener keeps its own copy of the browser function, and each call passes a copy of it to
    // openUrl.
    return [openInBrowser = std::move(openInBrowser)](std::string address) {
        return openUrl(openInBrowser, std::move(address));
    };
}

AppVersionSource makeAppVersionSource(std::function<std::string()> readVersion)
{
    return [readVersion = std::move(readVersion)]() { return readAppVersion(readVersion); };
}

UrlOpener makeChannelUrlOpener(engine::Messenger& messenger)
{
    // Only a pointer to the messenger is captured, so the messenger must outlive the opener.
    return [messenger = &messenger](std::string address) {
        return openUrlThroughHost(messenger, std::move(address));
    };
}

AppVersionSource makeChannelAppVersionSource(engine::Messenger& messenger)
{
    return [messenger = &messenger]() { return readHostAppVersion(messenger); };
}

// ---- Providers --------------------------------------------------------------

const Provider<AutostartHook> autostartHookProvider("autostartHook", [](ProviderContainer&) {
    return AutostartHook(&answerWanted);
});

const Provider<MinimizeToTrayHook> minimizeToTrayHookProvider(
    "minimizeToTrayHook", [](ProviderContainer&) { return MinimizeToTrayHook(&doNothing); });

const NotifierProvider<AccountsNotifier> accountsProvider(
    "accounts", [](ProviderContainer& container) {
        return std::make_shared<AccountsNotifier>(container);
    });

const Provider<UrlOpener> urlOpenerProvider("urlOpener", [](ProviderContainer& container) {
    // Needs engineMessenger: without that override, reading this provider throws
    // MissingBindingError as well.
    return makeChannelUrlOpener(*container.read(engineMessengerProvider));
});

const NotifierProvider<SettingsNotifier> settingsProvider(
    "settings", [](ProviderContainer& container) {
        return std::make_shared<SettingsNotifier>(container);
    });

const Provider<SettingsCommands*> settingsCommandsProvider(
    "settingsCommands", [](ProviderContainer& container) -> SettingsCommands* {
        // Returns the settings notifier itself, so the commands act on the same object that the
        // settings provider holds.
        return &container.notifier(settingsProvider);
    });

const NotifierProvider<SelectedAccountIdNotifier> selectedAccountIdProvider(
    "selectedAccountId",
    [](ProviderContainer&) { return std::make_shared<SelectedAccountIdNotifier>(); });

const Provider<AccountCommands*> accountCommandsProvider(
    "accountCommands", [](ProviderContainer& container) -> AccountCommands* {
        // Returns the accounts notifier itself, so account commands and account state are one
        // object.
        return &container.notifier(accountsProvider);
    });

const Provider<std::shared_ptr<SettingsStore>> settingsStoreProvider(
    "settingsStore",
    [](ProviderContainer&) -> std::shared_ptr<SettingsStore> { missingBinding("settingsStore"); });

const Provider<std::shared_ptr<AppendOnlyLog>> enforcementLogProvider(
    "enforcementLog",
    [](ProviderContainer&) -> std::shared_ptr<AppendOnlyLog> { return NoopAppendOnlyLog::shared(); });

const Provider<std::shared_ptr<CutLedger>> cutLedgerProvider(
    "cutLedger", [](ProviderContainer&) { return std::shared_ptr<CutLedger>(); });

const Provider<RuntimeConfig> runtimeConfigProvider("runtimeConfig",
                                                    [](ProviderContainer&) { return kRuntimeConfig; });

const Provider<std::shared_ptr<LimitEnginePort>> limitEnginePortProvider(
    "limitEnginePort", [](ProviderContainer&) -> std::shared_ptr<LimitEnginePort> {
        missingBinding("limitEnginePort");
    });

const Provider<ExchangeClientFactory> exchangeClientFactoryProvider(
    "exchangeClientFactory",
    [](ProviderContainer&) -> ExchangeClientFactory { missingBinding("exchangeClientFactory"); });

const Provider<std::shared_ptr<SecureStore>> secureStoreProvider(
    "secureStore",
    [](ProviderContainer&) -> std::shared_ptr<SecureStore> { missingBinding("secureStore"); });

const Provider<AppVersionSource> appVersionProvider("appVersion", [](ProviderContainer& container) {
    // Needs engineMessenger just as urlOpener does.
    return makeChannelAppVersionSource(*container.read(engineMessengerProvider));
});

// The factories above read this provider only when they run, not when they are defined.
const Provider<engine::Messenger*> engineMessengerProvider(
    "engineMessenger",
    [](ProviderContainer&) -> engine::Messenger* { missingBinding("engineMessenger"); });

} // namespace stelmar
