/*
 * Serves the "stelmar/vault" channel by checking the arguments and forwarding read, write and
 * delete to a VaultBackend, which defaults to the QtKeychain one. The backend is held by a shared
 * pointer that the handler captures and copies into each call's coroutine.
 */
#include "engine/components/vault_component.h"

#include <QCborMap>

namespace engine {

namespace {

QString textField(const QCborMap& arguments, const char* name)
{
    const QCborValue value = arguments.value(QLatin1String(name));
    if (!value.isString()) {
        throw ChannelError(QString::fromLatin1("BAD_ARGUMENTS"),
                           QString::fromLatin1("\"%1\" must be text").arg(QLatin1String(name)));
    }
    return value.toString();
}

// The backend is shared with every call in flight, so a call finishes safely
// even when the component is destroyed while the backend works.
QCoro::Task<QCborValue> serve(std::shared_ptr<VaultBackend> backend, Call call)
{
    const QCborMap arguments = call.arguments.toMap();
    // The key is checked before the method name, so a call with an unknown method and no key
    // answers BAD_ARGUMENTS rather than an unknown-method error.
    const QString key = textField(arguments, "key");
    const VaultOptions options = decodeVaultOptions(arguments.value(QLatin1String("options")));
    if (call.method == QLatin1String("read")) {
        auto pending = backend->read(key, options);
        const std::optional<QString> value = co_await std::move(pending);
        // A missing item goes back as CBOR null, which the client turns into none.
        co_return value ? QCborValue(*value) : QCborValue(nullptr);
    }
    if (call.method == QLatin1String("write")) {
        // Only write needs a value, so only write checks it.
        const QString value = textField(arguments, "value");
        auto pending = backend->write(key, value, options);
        co_await std::move(pending);
        co_return QCborValue(nullptr);
    }
    if (call.method == QLatin1String("delete")) {
        auto pending = backend->remove(key, options);
        co_await std::move(pending);
        co_return QCborValue(nullptr);
    }
    throw MethodUnknown{};
}

} // namespace

VaultComponent::VaultComponent(Registrar& registrar, std::shared_ptr<VaultBackend> backend)
    : channel_(registrar.messenger(), QString::fromLatin1(kChannel))
{
    if (!backend) {
        backend = std::make_shared<QtKeychainBackend>();
    }
    channel_.setHandler([backend = std::move(backend)](Call call) { return serve(backend, std::move(call)); });
}

} // namespace engine
