#pragma once

#include "domain/ports/secure_store.h"
#include "engine/clients/vault_client.h"

#include <memory>
#include <optional>
#include <string>

namespace stelmar {

/// The credential store over the system vault channel.
///
/// It starts on the primary option set (the data-protection keychain) and
/// moves to the legacy set (the classic keychain) for the rest of the run as
/// soon as the vault reports the missing-entitlement status -34018, or a key
/// the primary keychain lacks turns up in the classic one. Every write is
/// read back, so a vault that silently drops writes is reported.
class SecureStoreImpl final : public SecureStore {
public:
    /// The two fixed option sets; they differ only in `dataProtection`.
    static engine::VaultOptions primaryOptions();
    static engine::VaultOptions legacyOptions();

    explicit SecureStoreImpl(engine::Messenger& messenger, engine::VaultOptions primary = primaryOptions(),
                             engine::VaultOptions legacy = legacyOptions());

    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    QCoro::Task<void> write(std::string key, std::string value) override;
    QCoro::Task<void> delete_(std::string key) override;

    /// None until the vault has answered; then whether the legacy set is in use.
    std::optional<bool> useLegacy() const;

    /// Shared with every operation in flight, which may outlive the store.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace stelmar
