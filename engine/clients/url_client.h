#pragma once

#include "engine/core/channel.h"

#include <QCoroTask>
#include <QUrl>

namespace engine {

/// App's client of the URL opening channel.
class UrlClient {
public:
    explicit UrlClient(Messenger& messenger);

    // Asks the system to open the address; throws ChannelError when it
    // refuses ("OPEN_FAILED") and NoHandler when the host has no URL component.
    QCoro::Task<void> openUrl(QUrl url) const;

private:
    Channel channel_;
};

} // namespace engine
