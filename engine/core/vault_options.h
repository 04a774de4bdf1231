#pragma once

#include <QCborValue>
#include <QString>

namespace engine {

/// The item attributes a vault operation runs with. The caller fixes them;
/// a backend that cannot express one of them accepts and ignores it.
struct VaultOptions {
    QString service;
    QString accessibility;
    bool synchronizable = false;
    bool dataProtection = false;

    friend bool operator==(const VaultOptions&, const VaultOptions&) = default;
};

// The options as they travel on "stelmar/vault", and back. Decoding throws
// ChannelError "BAD_ARGUMENTS" when the service name is missing.
QCborValue encodeVaultOptions(const VaultOptions& options);
VaultOptions decodeVaultOptions(const QCborValue& value);

} // namespace engine
