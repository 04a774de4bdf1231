/*
 * Maps vault reads, writes and removals onto the "stelmar/vault" channel; each request carries the
 * key plus the encoded options, read turns the reply into optional text, and the others only await
 * completion.
 */
#include "engine/clients/vault_client.h"

#include <QCborMap>

namespace engine {

namespace {

// Any reply that is not a string, including the null the component sends for a missing item,
// becomes nullopt.
QCoro::Task<std::optional<QString>> textOrNone(QCoro::Task<QCborValue> call)
{
    const QCborValue value = co_await std::move(call);
    if (value.isString()) {
        co_return std::optional<QString>(value.toString());
    }
    co_return std::nullopt;
}

QCborMap argumentsOf(const QString& key, const VaultOptions& options)
{
    return QCborMap{{QString::fromLatin1("key"), key},
                    {QString::fromLatin1("options"), encodeVaultOptions(options)}};
}

} // namespace

VaultClient::VaultClient(Messenger& messenger) : channel_(messenger, QString::fromLatin1("stelmar/vault")) {}

QCoro::Task<std::optional<QString>> VaultClient::read(QString key, VaultOptions options) const
{
    return textOrNone(channel_.invoke(QString::fromLatin1("read"), argumentsOf(key, options)));
}

QCoro::Task<void> VaultClient::write(QString key, QString value, VaultOptions options) const
{
    QCborMap arguments = argumentsOf(key, options);
    arguments.insert(QString::fromLatin1("value"), value);
    return awaitDone(channel_.invoke(QString::fromLatin1("write"), arguments));
}

QCoro::Task<void> VaultClient::remove(QString key, VaultOptions options) const
{
    // The channel method is named "delete", which is the name the vault component dispatches on.
    return awaitDone(channel_.invoke(QString::fromLatin1("delete"), argumentsOf(key, options)));
}

} // namespace engine
