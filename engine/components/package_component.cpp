/*
 * Serves the program's package information on the "stelmar/package" channel. The handler captures
 * a copy of the info taken at construction, so every getAll answers the same four fields, and any
 * other method is rejected as unknown.
 */
#include "engine/components/package_component.h"

#include "bundle_info.h"

#include <QCborMap>
#include <QCoreApplication>

namespace engine {

PackageInfo PackageInfo::current()
{
    return PackageInfo{.appName = QCoreApplication::applicationName(),
                       .packageName = QString::fromUtf8(bundle_info::kAppIdentifier),
                       .version = QCoreApplication::applicationVersion(),
                       .buildNumber = QString::fromUtf8(bundle_info::kBuildNumber)};
}

PackageComponent::PackageComponent(Registrar& registrar, PackageInfo info)
    : info_(std::move(info)), channel_(registrar.messenger(), QString::fromLatin1(kChannel))
{
    // Capturing info_ by value means the handler owns its own copy rather than reading the member.
    channel_.setHandler([info = info_](Call call) -> QCoro::Task<QCborValue> {
        if (call.method != QLatin1String("getAll")) {
            throw MethodUnknown{};
        }
        co_return QCborMap{{QStringLiteral("appName"), info.appName},
                           {QStringLiteral("packageName"), info.packageName},
                           {QStringLiteral("version"), info.version},
                           {QStringLiteral("buildNumber"), info.buildNumber}};
    });
}

} // namespace engine
