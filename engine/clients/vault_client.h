#pragma once

#include "engine/core/vault_options.h"
#include "engine/core/channel.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace engine {

/// App's client of the secure storage channel. Failures are ChannelError
/// with the platform's status as code and its text as message.
class VaultClient {
public:
    explicit VaultClient(Messenger& messenger);

    QCoro::Task<std::optional<QString>> read(QString key, VaultOptions options) const;
    QCoro::Task<void> write(QString key, QString value, VaultOptions options) const;
    QCoro::Task<void> remove(QString key, VaultOptions options) const;

private:
    Channel channel_;
};

} // namespace engine
