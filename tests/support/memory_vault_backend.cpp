/*
 * In-memory vault with one keychain per dataProtection flag; every operation first passes check,
 * which records the call and throws any injected fault, then acts on the chosen keychain unless
 * dropWrites or answerOnRead overrides it.
 */
#include "support/memory_vault_backend.h"

namespace stelmar::test {

namespace {

QString messageFor(int status)
{
    // Only this status gets its own text; any other status becomes a generic message carrying the
    // number.
    if (status == -34018) {
        return QString::fromLatin1("A required entitlement isn't present. (OSStatus -34018)");
    }
    return QString::fromLatin1("The operation failed. (OSStatus %1)").arg(status);
}

[[noreturn]] void fail(int status)
{
    throw engine::ChannelError(QString::number(status), messageFor(status));
}

} // namespace

void MemoryVaultBackend::failPrimaryWith(int status)
{
    primaryStatus_ = status;
}

void MemoryVaultBackend::failWith(Operation operation, int status)
{
    failures_[operation] = status;
}

void MemoryVaultBackend::check(Operation operation, const QString& key, const engine::VaultOptions& options)
{
    calls.push_back({operation, key, options.dataProtection});
    // The primary-keychain fault applies only when dataProtection is set and is checked before
    // per-operation faults, so it wins when both are configured.
    if (options.dataProtection && primaryStatus_) {
        fail(*primaryStatus_);
    }
    if (const auto failure = failures_.find(operation); failure != failures_.end()) {
        fail(failure->second);
    }
}

QCoro::Task<std::optional<QString>> MemoryVaultBackend::read(QString key, engine::VaultOptions options)
{
    check(Operation::read, key, options);
    // The outer optional being engaged is what counts, so answerOnRead(nullopt) makes every read
    // report a missing key.
    if (answerOnRead_) {
        co_return std::optional<QString>(*answerOnRead_);
    }
    const auto& keychain = keychains_[options.dataProtection];
    const auto found = keychain.find(key);
    if (found == keychain.end()) {
        co_return std::nullopt;
    }
    co_return std::optional<QString>(found->second); // a copy: never move out of the store
}

QCoro::Task<void> MemoryVaultBackend::write(QString key, QString value, engine::VaultOptions options)
{
    check(Operation::write, key, options);
    if (!dropWrites_) {
        keychains_[options.dataProtection][key] = value;
    }
    co_return;
}

QCoro::Task<void> MemoryVaultBackend::remove(QString key, engine::VaultOptions options)
{
    check(Operation::remove, key, options);
    keychains_[options.dataProtection].erase(key);
    co_return;
}

} // namespace stelmar::test
