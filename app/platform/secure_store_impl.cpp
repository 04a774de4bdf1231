/*
 * Keeps credentials in the system vault through a VaultClient. Every read, write and delete goes
 * through withStore, which runs it on the primary option set and, once a failure's text carries
 * -34018, on the legacy set for the rest of the run. All operations share one State through a
 * shared_ptr, so a coroutine still in flight keeps the client and the useLegacy_ decision alive.
 * readKey also looks in the legacy set when the primary one has no value, writeKey reads every
 * write back, and deleteKey also clears the legacy copy. Reads and deletes only log their
 * failures; writes log them and throw SecureStoreUnavailable.
 */
#include "platform/secure_store_impl.h"

#include "platform/app_identity.h"

#include "platform/diagnostics.h"

#include <exception>
#include <functional>
#include <utility>

namespace stelmar {

struct SecureStoreImpl::State {
    State(engine::Messenger& messenger, engine::VaultOptions primary_, engine::VaultOptions legacy_)
        : client(messenger), primary(std::move(primary_)), legacy(std::move(legacy_))
    {
    }

    engine::VaultClient client;
    engine::VaultOptions primary;
    engine::VaultOptions legacy;
    // Empty until an operation succeeds on the primary set or a switch happens. Only withStore and
    // readKey set it to true, and false is written only while it is still empty, so a switch to
    // legacy lasts for the rest of the run.
    std::optional<bool> useLegacy_;
};

namespace {

using State = SecureStoreImpl::State;
using Value = std::optional<QString>;
// One vault operation, run with the option set it is given. Operations that
// answer nothing answer none.
using Operation = std::function<QCoro::Task<Value>(engine::VaultOptions)>;

// The status may sit anywhere in the failure text, for example "(-34018)" inside a longer message;
// any other text counts as an ordinary failure.
bool isMissingEntitlement(const std::string& text)
{
    return text.find("-34018") != std::string::npos;
}

QCoro::Task<Value> readValue(std::shared_ptr<State> state, QString key, engine::VaultOptions options)
{
    // The coroutine holds its own copy of the state pointer, so the client stays alive while the
    // read is suspended.
    auto pending = state->client.read(key, options);
    Value value = co_await std::move(pending);
    co_return value;
}

// Answers none so that writes fit the Operation shape withStore takes; a failure reaches the
// caller as an exception from the awaited client call.
QCoro::Task<Value> writeValue(std::shared_ptr<State> state, QString key, QString value, engine::VaultOptions options)
{
    auto pending = state->client.write(key, value, options);
    co_await std::move(pending);
    co_return std::nullopt;
}

QCoro::Task<Value> removeValue(std::shared_ptr<State> state, QString key, engine::VaultOptions options)
{
    auto pending = state->client.remove(key, options);
    co_await std::move(pending);
    co_return std::nullopt;
}

// State and key are captured by value because withStore may run the operation twice, once on each
// option set.
Operation reading(const std::shared_ptr<State>& state, const QString& key)
{
    return [state, key](engine::VaultOptions options) { return readValue(state, key, std::move(options)); };
}

// Runs the operation with the active option set, switching to the legacy set
// for good when the primary keychain lacks the entitlement.
QCoro::Task<Value> withStore(std::shared_ptr<State> state, Operation operation)
{
    // Once switched, the primary set is never tried again.
    if (state->useLegacy_ == true) {
        auto onLegacy = operation(state->legacy);
        Value value = co_await std::move(onLegacy);
        co_return value;
    }
    // The failure is kept and handled after the catch block because co_await may not appear inside
    // a handler.
    std::exception_ptr failure;
    bool missingEntitlement = false;
    try {
        auto onPrimary = operation(state->primary);
        Value value = co_await std::move(onPrimary);
        // Another operation may have switched to legacy meanwhile; that
        // switch is never undone.
        if (!state->useLegacy_) {
            state->useLegacy_ = false;
        }
        co_return value;
    } catch (const std::exception& error) {
        failure = std::current_exception();
        missingEntitlement = isMissingEntitlement(error.what());
    }
    if (!missingEntitlement) {
        // A failure without -34018 reaches the caller unchanged.
        std::rethrow_exception(failure);
    }
    // When several operations hit -34018 at once, only the first one to get here logs; the others
    // find true already set.
    if (state->useLegacy_ != true) {
        logLine(QString::fromUtf8("SecureStore: data-protection Keychain недоступен (-34018), перехожу на "
                              "классический Keychain. Для боевой сборки подпишите приложение "
                              "сертификатом разработчика."));
        state->useLegacy_ = true;
    }
    // The same operation is retried once on the legacy set, and a failure there propagates.
    auto onLegacy = operation(state->legacy);
    Value value = co_await std::move(onLegacy);
    co_return value;
}

QCoro::Task<std::optional<std::string>> readKey(std::shared_ptr<State> state, std::string key)
{
    const QString name = QString::fromStdString(key);
    std::string failure;
    try {
        auto active = withStore(state, reading(state, name));
        const Value value = co_await std::move(active);
        if (value) {
            co_return std::optional<std::string>(value->toStdString());
        }
        // On legacy the value already came from the classic set, so there is nowhere else to look.
        if (state->useLegacy_ == true) {
            co_return std::nullopt;
        }
        // The primary set answered none, but an earlier run in legacy mode may have left the key
        // in the classic keychain. Finding it there switches this run to legacy.
        auto classic = readValue(state, name, state->legacy);
        const Value legacyValue = co_await std::move(classic);
        if (!legacyValue) {
            co_return std::nullopt;
        }
        state->useLegacy_ = true;
        logLine(QString::fromUtf8("SecureStore: ключ найден в классическом Keychain"));
        co_return std::optional<std::string>(legacyValue->toStdString());
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    // Every failure on either set ends as a log line and none, so the caller cannot tell a failing
    // vault from an absent key.
    logLine(QString::fromUtf8("SecureStore: read(%1) не удался: %2").arg(name, QString::fromStdString(failure)));
    co_return std::nullopt;
}

QCoro::Task<void> writeKey(std::shared_ptr<State> state, std::string key, std::string value)
{
    const QString name = QString::fromStdString(key);
    const QString text = QString::fromStdString(value);
    std::string failure;
    try {
        auto written = withStore(state, [state, name, text](engine::VaultOptions options) {
            return writeValue(state, name, text, std::move(options));
        });
        co_await std::move(written);
        // The read-back goes through withStore as well, so it uses the set that is active after
        // the write.
        auto readBack = withStore(state, reading(state, name));
        const Value stored = co_await std::move(readBack);
        // A missing value also differs from text, so a vault that accepted the write but kept
        // nothing is reported.
        if (stored != text) {
            throw SecureStoreUnavailable(
                "ключ записан, но не читается обратно — системное хранилище отклонило запись");
        }
        co_return;
    } catch (const SecureStoreUnavailable&) {
        // Rethrown as it is, keeping its own message instead of wrapping it again.
        throw;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    logLine(QString::fromUtf8("SecureStore: write(%1) не удался: %2").arg(name, QString::fromStdString(failure)));
    // Any other failure is logged, then rethrown as SecureStoreUnavailable carrying the original
    // message.
    throw SecureStoreUnavailable(failure);
}

QCoro::Task<void> deleteKey(std::shared_ptr<State> state, std::string key)
{
    const QString name = QString::fromStdString(key);
    std::string failure;
    try {
        auto removed = withStore(state, [state, name](engine::VaultOptions options) {
            return removeValue(state, name, std::move(options));
        });
        co_await std::move(removed);
        if (state->useLegacy_ != true) {
            // Copies left in the classic keychain by earlier runs in legacy
            // mode go too; a failure here changes nothing for the caller.
            try {
                auto classic = removeValue(state, name, state->legacy);
                co_await std::move(classic);
            } catch (...) {
            }
        }
        co_return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    // Failures are only logged; deleteKey never throws to its caller.
    logLine(QString::fromUtf8("SecureStore: delete(%1) не удался: %2").arg(name, QString::fromStdString(failure)));
}

engine::VaultOptions optionsWith(bool dataProtection)
{
    return engine::VaultOptions{
        // Never change: items stored under another service name are not found again.
        .service = QString::fromUtf8(kAppIdentifier),
        .accessibility = QString::fromLatin1("afterFirstUnlockThisDeviceOnly"),
        .synchronizable = false,
        .dataProtection = dataProtection,
    };
}

} // namespace

engine::VaultOptions SecureStoreImpl::primaryOptions()
{
    return optionsWith(true);
}

engine::VaultOptions SecureStoreImpl::legacyOptions()
{
    return optionsWith(false);
}

SecureStoreImpl::SecureStoreImpl(engine::Messenger& messenger, engine::VaultOptions primary,
                                 engine::VaultOptions legacy)
    : state_(std::make_shared<State>(messenger, std::move(primary), std::move(legacy)))
{
}

QCoro::Task<std::optional<std::string>> SecureStoreImpl::read(std::string key)
{
    return readKey(state_, std::move(key));
}

QCoro::Task<void> SecureStoreImpl::write(std::string key, std::string value)
{
    return writeKey(state_, std::move(key), std::move(value));
}

QCoro::Task<void> SecureStoreImpl::delete_(std::string key)
{
    return deleteKey(state_, std::move(key));
}

// Reads the shared state, so it reflects switches made by operations started earlier, including
// ones still running.
std::optional<bool> SecureStoreImpl::useLegacy() const
{
    return state_->useLegacy_;
}

} // namespace stelmar
