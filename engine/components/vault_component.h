#pragma once

#include "engine/core/channel.h"
#include "engine/core/vault_options.h"
#include "engine/host/registrar.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace engine {

/// Where the vault component keeps secret texts. Failures are thrown as
/// ChannelError whose code is the platform's status and whose message is the
/// platform's own text, so callers can recognise a status number in it.
class VaultBackend {
public:
    virtual ~VaultBackend() = default;

    // The stored text, or none when there is no such item.
    virtual QCoro::Task<std::optional<QString>> read(QString key, VaultOptions options) = 0;
    // Replaces any earlier value.
    virtual QCoro::Task<void> write(QString key, QString value, VaultOptions options) = 0;
    // Removing a missing item succeeds.
    virtual QCoro::Task<void> remove(QString key, VaultOptions options) = 0;
};

/// The Secret Service (GNOME Keyring, KWallet) through QtKeychain. It never
/// falls back to storing secrets in plain text. libsecret keeps one keyring,
/// so only the service name of the options matters here.
class QtKeychainBackend final : public VaultBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key, VaultOptions options) override;
    QCoro::Task<void> write(QString key, QString value, VaultOptions options) override;
    QCoro::Task<void> remove(QString key, VaultOptions options) override;
};

/// Answers "stelmar/vault": `read {key, options}` → text or null,
/// `write {key, value, options}` → null, `delete {key, options}` → null.
/// Errors carry the backend's status as their code; malformed arguments
/// answer "BAD_ARGUMENTS".
class VaultComponent final : public Component {
public:
    static constexpr char kChannel[] = "stelmar/vault";

    // `backend` is the QtKeychain backend unless a test gives another.
    explicit VaultComponent(Registrar& registrar, std::shared_ptr<VaultBackend> backend = {});

private:
    Channel channel_;
};

} // namespace engine
