#pragma once

#include "engine/core/channel.h"
#include "engine/host/registrar.h"

#include <QString>

namespace engine {

/// The running program's package information.
struct PackageInfo {
    QString appName;
    QString packageName; // the application identifier
    QString version;
    QString buildNumber;

    // Read from the application object and the bundle information.
    static PackageInfo current();
};

/// Answers `getAll` on "stelmar/package" with
/// `{appName, packageName, version, buildNumber}`.
class PackageComponent final : public Component {
public:
    static constexpr char kChannel[] = "stelmar/package";

    explicit PackageComponent(Registrar& registrar, PackageInfo info = PackageInfo::current());

private:
    PackageInfo info_;
    Channel channel_;
};

} // namespace engine
