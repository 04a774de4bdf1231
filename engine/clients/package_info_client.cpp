/*
 * Asks the stelmar/package channel for getAll and turns the answered map into four strings of
 * package information.
 */
#include "engine/clients/package_info_client.h"

#include <QCborMap>

namespace engine {

namespace {

QCoro::Task<PackageInfoClient::Info> fetchAll(QCoro::Task<QCborValue> call)
{
    // A non-map answer, or a missing key, yields empty strings rather than an error.
    const QCborMap map = (co_await std::move(call)).toMap();
    co_return PackageInfoClient::Info{
        .appName = map.value(QStringLiteral("appName")).toString(),
        .packageName = map.value(QStringLiteral("packageName")).toString(),
        .version = map.value(QStringLiteral("version")).toString(),
        .buildNumber = map.value(QStringLiteral("buildNumber")).toString(),
    };
}

} // namespace

PackageInfoClient::PackageInfoClient(Messenger& messenger)
    : channel_(messenger, QStringLiteral("stelmar/package"))
{
}

QCoro::Task<PackageInfoClient::Info> PackageInfoClient::getAll() const
{
    // Errors of the call surface when the returned task is awaited, through fetchAll's co_await.
    return fetchAll(channel_.invoke(QStringLiteral("getAll")));
}

} // namespace engine
