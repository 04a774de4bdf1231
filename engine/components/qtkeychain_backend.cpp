/*
 * Implements the QtKeychain vault backend. Each operation builds a job on the coroutine frame for
 * the options' service, prepares it with the key, starts it and suspends until it finishes. It
 * then turns the job's error into a result, or into a ChannelError whose code is the QtKeychain
 * error's name.
 */
#include "engine/components/vault_component.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace engine {

namespace {

// OtherError and any value not listed fall through to "OtherError", so the code is always one of
// these names.
QString errorName(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return QString::fromLatin1("NoError");
    case QKeychain::EntryNotFound: return QString::fromLatin1("EntryNotFound");
    case QKeychain::CouldNotDeleteEntry: return QString::fromLatin1("CouldNotDeleteEntry");
    case QKeychain::AccessDeniedByUser: return QString::fromLatin1("AccessDeniedByUser");
    case QKeychain::AccessDenied: return QString::fromLatin1("AccessDenied");
    case QKeychain::NoBackendAvailable: return QString::fromLatin1("NoBackendAvailable");
    case QKeychain::NotImplemented: return QString::fromLatin1("NotImplemented");
    case QKeychain::OtherError: break;
    }
    return QString::fromLatin1("OtherError");
}

void prepare(QKeychain::Job& job, const QString& key)
{
    // The job lives on the coroutine frame, so auto-deletion after finishing must be off;
    // otherwise Qt would also delete a stack object.
    job.setAutoDelete(false);
    // Never keep a secret in a plain file when no keyring answers.
    job.setInsecureFallback(false);
    job.setKey(key);
}

// Starts the job and waits for it. The finished signal is connected before
// the start, because a backend may finish inside start().
QCoro::Task<void> run(QKeychain::Job& job)
{
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

[[noreturn]] void fail(const QKeychain::Job& job)
{
    throw ChannelError(errorName(job.error()), job.errorString());
}

} // namespace

QCoro::Task<std::optional<QString>> QtKeychainBackend::read(QString key, VaultOptions options)
{
    QKeychain::ReadPasswordJob job(options.service);
    prepare(job, key);
    co_await run(job);
    // A missing entry is a normal outcome of read and is answered as none rather than as an error.
    if (job.error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        fail(job);
    }
    co_return std::optional<QString>(job.textData());
}

QCoro::Task<void> QtKeychainBackend::write(QString key, QString value, VaultOptions options)
{
    QKeychain::WritePasswordJob job(options.service);
    prepare(job, key);
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError) {
        fail(job);
    }
}

QCoro::Task<void> QtKeychainBackend::remove(QString key, VaultOptions options)
{
    QKeychain::DeletePasswordJob job(options.service);
    prepare(job, key);
    co_await run(job);
    // Deleting an entry that does not exist counts as success, as the backend interface requires.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        fail(job);
    }
}

} // namespace engine
