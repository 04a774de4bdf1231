#pragma once

#include "engine/components/vault_component.h"

#include <map>
#include <optional>
#include <set>

namespace stelmar::test {

/// A vault in memory with one keychain per `dataProtection` value, and
/// faults to inject: a missing entitlement on the primary keychain, failing
/// operations, writes that are accepted and lost, reads that answer
/// something else. Failures are thrown as the real backend throws them.
class MemoryVaultBackend final : public engine::VaultBackend {
public:
    enum class Operation { read, write, remove };

    /// Every operation on the primary keychain fails with `status`; for
    /// -34018 with the system's own missing-entitlement text.
    void failPrimaryWith(int status);
    /// Every `operation`, on either keychain, fails with `status`.
    void failWith(Operation operation, int status);
    /// Writes succeed and store nothing.
    void dropWrites() { dropWrites_ = true; }
    /// Reads answer `value` whatever is stored.
    void answerOnRead(std::optional<QString> value) { answerOnRead_ = std::move(value); }

    /// The keychain of one option set, to look at or to fill.
    std::map<QString, QString>& keychain(bool dataProtection) { return keychains_[dataProtection]; }

    struct Call {
        Operation operation;
        QString key;
        bool dataProtection;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;

    QCoro::Task<std::optional<QString>> read(QString key, engine::VaultOptions options) override;
    QCoro::Task<void> write(QString key, QString value, engine::VaultOptions options) override;
    QCoro::Task<void> remove(QString key, engine::VaultOptions options) override;

private:
    void check(Operation operation, const QString& key, const engine::VaultOptions& options);

    std::map<bool, std::map<QString, QString>> keychains_;
    std::optional<int> primaryStatus_;
    std::map<Operation, int> failures_;
    bool dropWrites_ = false;
    std::optional<std::optional<QString>> answerOnRead_;
};

} // namespace stelmar::test
