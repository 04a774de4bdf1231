#pragma once

#include "engine/core/channel.h"

#include <QCoroTask>
#include <QString>

namespace engine {

/// App's client of the package information channel.
class PackageInfoClient {
public:
    struct Info {
        QString appName;
        QString packageName;
        QString version;
        QString buildNumber;
    };

    explicit PackageInfoClient(Messenger& messenger);

    // The package information; throws ChannelError or NoHandler.
    QCoro::Task<Info> getAll() const;

private:
    Channel channel_;
};

} // namespace engine
