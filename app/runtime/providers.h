#pragma once

// Wiring of the application library.
//
// Every notifier, runtime and screen obtains its collaborators from the
// providers declared at the end of this file. A provider is a named value
// that is created lazily, the first time it is read from a
// `ProviderContainer`, and then lives as long as that container. The entry
// point builds the root container with a list of overrides (the composition
// root): each override replaces a provider's default before first use.
//
// Some providers have no usable default: the secure store, the settings
// store, the limit engine port and the exchange client factory exist only
// once the host services are up. Their default raises `MissingBindingError`
// when read. To fix such an error, add the provider's override to the list
// that `main` passes to the root `ProviderContainer`, for example
//
//     ProviderContainer root({
//         secureStoreProvider.overrideWithValue(services.secureStore),
//         ...
//     });
//
// Notifier providers hold a `StateNotifier`: an object with a current state
// and a `stateChanged` signal. `ProviderContainer::listen` hands every new
// state to a watcher.

#include "domain/ports/cut_ledger.h"
#include "domain/ports/exchange_client.h"
#include "domain/ports/secure_store.h"
#include "domain/ports/settings_store.h"
#include "runtime/limit_engine_port.h"
#include "runtime/runtime_config.h"

#include <QCoroTask>
#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine {
class Messenger;
}

namespace stelmar {

class ProviderContainer;

// Raised when a provider that the entry point must bind is read without its
// binding. Its text is the binding name, " не подставлен. " and a hint.
class MissingBindingError : public std::logic_error {
public:
    explicit MissingBindingError(std::string binding);

    const std::string& binding() const { return binding_; }

private:
    std::string binding_;
};

// The default of every provider that must be overridden.
[[noreturn]] void missingBinding(const std::string& binding);

// Identity and name of a provider. Providers are long-lived constants; a
// container keys its values by the provider's address.
class ProviderBase {
public:
    explicit ProviderBase(std::string name) : name_(std::move(name)) {}
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Replaces a provider's default in one container.
class ProviderOverride {
public:
    using Create = std::function<std::shared_ptr<void>(ProviderContainer&)>;

    ProviderOverride(const ProviderBase& provider, Create create)
        : provider_(&provider), create_(std::move(create))
    {
    }

    const ProviderBase& provider() const { return *provider_; }
    const Create& create() const { return create_; }

private:
    const ProviderBase* provider_;
    Create create_;
};

// A lazily created value of type T.
template<typename T>
class Provider : public ProviderBase {
public:
    using Value = T;
    using Factory = std::function<T(ProviderContainer&)>;

    Provider(std::string name, Factory create)
        : ProviderBase(std::move(name)), create_(std::move(create))
    {
    }

    const Factory& create() const { return create_; }

    ProviderOverride overrideWith(Factory create) const
    {
        return ProviderOverride(*this, [create = std::move(create)](ProviderContainer& container) {
            return std::shared_ptr<void>(std::make_shared<T>(create(container)));
        });
    }

    ProviderOverride overrideWithValue(T value) const
    {
        return overrideWith([value = std::move(value)](ProviderContainer&) { return value; });
    }

private:
    Factory create_;
};

// Signal side of a state notifier (a template cannot carry signals).
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Emitted after every new state.
    void stateChanged();
};

// Holds a state; every new state is announced through `stateChanged`.
template<typename S>
class StateNotifier : public NotifierBase {
public:
    using State = S;

    explicit StateNotifier(S initial = S()) : state_(std::move(initial)) {}

    const S& state() const { return state_; }

    void setState(S next)
    {
        state_ = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    S state_;
};

// A provider whose value is a notifier object.
template<typename N>
using NotifierProvider = Provider<std::shared_ptr<N>>;

// Holds the values of the providers read through it. Values are created on
// first read (from the override when there is one, else from the default)
// and destroyed with the container, newest first.
class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<ProviderOverride> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // Adds an override. Throws std::logic_error when the provider already
    // has an override or has already been created in this container.
    void addOverride(ProviderOverride override);

    bool isCreated(const ProviderBase& provider) const { return values_.contains(&provider); }

    // The provider's value, created on first read. An error raised while
    // creating it reaches the reader and nothing is kept, so the next read
    // tries again.
    template<typename T>
    const T& read(const Provider<T>& provider)
    {
        if (const auto it = values_.find(&provider); it != values_.end()) {
            return *static_cast<const T*>(it->second.get());
        }
        return *static_cast<const T*>(create(provider, [&provider](ProviderContainer& c) {
            return std::shared_ptr<void>(std::make_shared<T>(provider.create()(c)));
        }));
    }

    // The notifier of a notifier provider.
    template<typename N>
    N& notifier(const NotifierProvider<N>& provider)
    {
        const std::shared_ptr<N>& value = read(provider);
        if (!value) {
            throw std::logic_error(provider.name() + ": provider answered no notifier");
        }
        return *value;
    }

    // Calls `onState` with every new state of the provider's notifier (and
    // at once with the current one when `fireImmediately`). The watch ends
    // when `context` or the notifier is destroyed, or through the returned
    // connection. An exception thrown by `onState` is logged and swallowed:
    // it must not reach the event loop.
    template<typename N, typename F>
    QMetaObject::Connection listen(const NotifierProvider<N>& provider, const QObject* context,
                                   F onState, bool fireImmediately = false)
    {
        N& source = notifier(provider);
        auto deliver = [source = QPointer<N>(&source), onState = std::move(onState),
                        name = provider.name()]() mutable {
            if (!source) {
                return;
            }
            try {
                onState(source->state());
            } catch (const std::exception& error) {
                qWarning("Providers: a watcher of %s failed: %s", name.c_str(), error.what());
            } catch (...) {
                qWarning("Providers: a watcher of %s failed", name.c_str());
            }
        };
        if (fireImmediately) {
            deliver();
        }
        return QObject::connect(&source, &NotifierBase::stateChanged, context, std::move(deliver));
    }

    // Destroys every created value, newest first. Reading afterwards
    // creates values again.
    void dispose();

private:
    using Create = std::function<std::shared_ptr<void>(ProviderContainer&)>;

    const void* create(const ProviderBase& provider, const Create& fallback);

    std::unordered_map<const ProviderBase*, ProviderOverride::Create> overrides_;
    std::unordered_map<const ProviderBase*, std::shared_ptr<void>> values_;
    std::vector<const ProviderBase*> creationOrder_;
    std::unordered_set<const ProviderBase*> creating_;
};

// The id of the account selected in the user interface, or none.
class SelectedAccountIdNotifier : public StateNotifier<std::optional<std::string>> {
    Q_OBJECT
public:
    SelectedAccountIdNotifier() : StateNotifier(std::nullopt) {}
};

// ---- Values handed out by providers ----------------------------------------

class AppendOnlyLog;
class AccountsNotifier;
class AccountCommands;
class SettingsNotifier;
class SettingsCommands;

// Login-item hook: takes the wanted state, answers the state reached.
using AutostartHook = std::function<QCoro::Task<bool>(bool enabled)>;
// Minimize-to-tray hook: stores the choice with the window service.
using MinimizeToTrayHook = std::function<QCoro::Task<void>(bool enabled)>;
// Opens an address in the default browser; fails for an address it refuses.
using UrlOpener = std::function<QCoro::Task<void>(std::string address)>;
// Answers the running program's version text, or none.
using AppVersionSource = std::function<QCoro::Task<std::optional<std::string>>()>;
// Creates a new exchange client for an exchange name; throws for an
// exchange it does not support.
using ExchangeClientFactory = std::function<std::shared_ptr<ExchangeClient>(std::string exchange)>;

// Raised by the default URL opener for an address it will not open.
class UrlOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A URL opener over a platform function. Only absolute http and https
// addresses are handed on.
UrlOpener makeUrlOpener(std::function<bool(const QUrl&)> openInBrowser);
// The default URL opener: the same rule, with the host's URL component
// opening the address.
UrlOpener makeChannelUrlOpener(engine::Messenger& messenger);
// A version source over a function reading the package version.
AppVersionSource makeAppVersionSource(std::function<std::string()> readVersion);
// The default version source: the host's package information component.
AppVersionSource makeChannelAppVersionSource(engine::Messenger& messenger);

// ---- Providers ------------------------------------------------------------

extern const Provider<AutostartHook> autostartHookProvider;
extern const Provider<MinimizeToTrayHook> minimizeToTrayHookProvider;
extern const NotifierProvider<AccountsNotifier> accountsProvider;
extern const Provider<UrlOpener> urlOpenerProvider;
extern const NotifierProvider<SettingsNotifier> settingsProvider;
extern const Provider<SettingsCommands*> settingsCommandsProvider;
extern const NotifierProvider<SelectedAccountIdNotifier> selectedAccountIdProvider;
extern const Provider<AccountCommands*> accountCommandsProvider;
extern const Provider<std::shared_ptr<SettingsStore>> settingsStoreProvider;
extern const Provider<std::shared_ptr<AppendOnlyLog>> enforcementLogProvider;
// The durable list of cuts in flight that every account runtime shares; none
// by default (the runtimes then keep their cuts in flight in memory only).
extern const Provider<std::shared_ptr<CutLedger>> cutLedgerProvider;
extern const Provider<RuntimeConfig> runtimeConfigProvider;
extern const Provider<std::shared_ptr<LimitEnginePort>> limitEnginePortProvider;
extern const Provider<ExchangeClientFactory> exchangeClientFactoryProvider;
extern const Provider<std::shared_ptr<SecureStore>> secureStoreProvider;
extern const Provider<AppVersionSource> appVersionProvider;
// App's endpoint of the engine's message pipe; the entry point binds it.
extern const Provider<engine::Messenger*> engineMessengerProvider;

} // namespace stelmar
