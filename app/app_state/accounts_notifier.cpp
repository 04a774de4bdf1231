/*
 * Keeps the account runtimes, their display order and the stored account list in step. The
 * constructor decodes the stored document, builds one runtime per distinct id and starts each
 * without waiting. Each command changes a runtime or the order, republishes the views in order_
 * and persists the list through saveList. Runtimes report their own changes through an onChanged
 * callback that republishes unless the notifier is disposed. Long commands hold a QPointer and
 * copies of the shared store pointers, so after each await they stop if the notifier is gone while
 * vault and settings calls keep their objects.
 */
#include "app_state/accounts_notifier.h"

#include "domain/ports/append_only_log.h"
#include "runtime/detached_task.h"

#include <QDebug>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace stelmar {

namespace {

// Prefixes of the error an account records when its keys could not be written (this one) or
// deleted (the next); the vault's own text follows.
const char* const kKeysNotSaved = "Не удалось сохранить ключи: ";
const char* const kKeysNotDeleted = "Не удалось удалить ключи: ";

// Arguments of awaited calls are named locals: GCC 12 frees a braced
// temporary inside a co_await expression twice.

// Runs a task nobody waits for; nothing it throws may reach the event loop.
void detach(QCoro::Task<void> task)
{
    runDetached(std::move(task), "Accounts");
}

// The key first, then the secret; the first failure ends it with a log
// line and answers the vault's text.
QCoro::Task<std::optional<std::string>> deleteSecrets(std::shared_ptr<SecureStore> secure, std::string id)
{
    std::optional<std::string> failure;
    try {
        co_await secure->delete_(apiKeyEntry(id));
        co_await secure->delete_(apiSecretEntry(id));
    } catch (...) {
        failure = currentErrorText();
        qWarning("Accounts: the keys of %s could not be deleted: %s", id.c_str(), failure->c_str());
    }
    co_return failure;
}

// The vault's deletes can answer success and still keep an entry (a locked
// keyring does): the entries are read back, and the first one still held
// answers why the keys are not gone.
QCoro::Task<std::optional<std::string>> secretsStillHeld(std::shared_ptr<SecureStore> secure, std::string id)
{
    // Each entry is read back in turn; the first one still present or unreadable ends the check,
    // so an empty answer means both reads found nothing.
    for (std::string entry : {apiKeyEntry(id), apiSecretEntry(id)}) {
        std::optional<std::string> held;
        try {
            held = co_await secure->read(entry);
        } catch (...) {
            // Unreadable is not gone: the removal cannot be confirmed.
            co_return std::optional<std::string>(currentErrorText());
        }
        if (held) {
            qWarning("Accounts: the vault still holds %s after deleting it", entry.c_str());
            co_return std::optional<std::string>("хранилище ключей не удалило " + entry +
                                                 " (возможно, оно заблокировано)");
        }
    }
    co_return std::nullopt;
}

// Writes the list. A list that could not be read at start is first copied
// aside, so this rewrite cannot destroy it; when that copy fails the list is
// not written.
QCoro::Task<void> saveList(std::shared_ptr<SettingsStore> store,
                           std::shared_ptr<std::optional<std::string>> rejected, std::string text)
{
    try {
        // rejected_ is shared by the notifier and every pending save, so whichever save copies it
        // aside first clears it.
        if (rejected->has_value()) {
            const std::string kept = **rejected;
            co_await store->setString(AccountsNotifier::kRejectedKey, kept);
            // Cleared only when it still holds the text just copied: of two overlapping saves, the
            // second finds it already reset and neither clears nor warns again.
            if (*rejected == kept) {
                rejected->reset();
                qWarning("Accounts: the stored account list could not be read; it is kept "
                         "under \"%s\"",
                         AccountsNotifier::kRejectedKey);
            }
        }
        // Reached only when the copy aside succeeded or was not needed; a throw from that copy
        // skips this write, so the unreadable list also stays under kAccountsKey.
        co_await store->setString(AccountsNotifier::kAccountsKey, std::move(text));
    } catch (...) {
        qWarning("Accounts: the account list could not be saved: %s",
                 currentErrorText().c_str());
    }
}

} // namespace

AccountsNotifier::AccountsNotifier(ProviderContainer& container, Options options)
    : settings_(container.read(settingsStoreProvider)),
      secure_(container.read(secureStoreProvider)),
      clientFactory_(container.read(exchangeClientFactoryProvider)),
      engine_(container.read(limitEnginePortProvider)),
      config_(container.read(runtimeConfigProvider)),
      journal_(std::make_shared<EventJournal>(container.read(enforcementLogProvider), config_)),
      cutLedger_(container.read(cutLedgerProvider)),
      options_(std::move(options)),
      rejected_(std::make_shared<std::optional<std::string>>())
{
    // An empty clock is replaced once here; every runtime then gets this same clock through
    // createRuntime.
    if (!options_.clock) {
        options_.clock = systemClock();
    }
    // A missing key reads as empty text, which decodes to no records and is not rejected.
    const std::string stored = settings_->getString(kAccountsKey).value_or("");
    LoadedRecords loaded = decodeAccountRecords(stored);
    if (loaded.rejected) {
        qWarning("Accounts: the stored account list could not be read; starting empty");
        *rejected_ = stored;
    }
    for (const AccountRecord& record : loaded.records) {
        // A duplicated id keeps its first record; later ones are dropped, and the next save writes
        // the list without them.
        if (runtimes_.contains(record.id)) {
            continue;
        }
        runtimes_.emplace(record.id, createRuntime(record));
        order_.push_back(record.id);
    }
    // The views are published before any runtime starts, so the interface lists the stored
    // accounts at once.
    setState(views());
    detach(restoreHistory());
    for (const std::string& id : order_) {
        detach(runtimes_.at(id)->start());
    }
}

AccountsNotifier::~AccountsNotifier()
{
    // Set before the disposals so a runtime's onChanged fired during them finds the notifier
    // disposed and publishes nothing; the QPointer in that callback is still live while this body
    // runs.
    disposed_ = true;
    for (auto& [id, runtime] : runtimes_) {
        detach(runtime->dispose());
    }
    runtimes_.clear();
    order_.clear();
}

QCoro::Task<void> AccountsNotifier::quit()
{
    // Each runtime's quit starts at once; their graces run side by side.
    std::vector<QCoro::Task<void>> quitting;
    // Every task is created before any is awaited, so awaiting them in map order only waits; the
    // total time follows the slowest runtime.
    quitting.reserve(runtimes_.size());
    for (auto& [id, runtime] : runtimes_) {
        quitting.push_back(runtime->quit());
    }
    for (QCoro::Task<void>& task : quitting) {
        co_await std::move(task);
    }
}

AccountRuntime* AccountsNotifier::find(const std::string& id) const
{
    const auto it = runtimes_.find(id);
    // The pointer is borrowed and valid only until the runtime is erased, which is why coroutines
    // look the id up again after each await.
    return it == runtimes_.end() ? nullptr : it->second.get();
}

std::unique_ptr<AccountRuntime> AccountsNotifier::createRuntime(const AccountRecord& record)
{
    AccountRuntime::Options options;
    options.id = record.id;
    options.exchange = record.exchange;
    options.label = record.label;
    options.isDemo = record.isDemo;
    options.hasCredentials = record.hasCredentials;
    options.limits = record.limits;
    options.clientFactory = clientFactory_;
    options.config = config_;
    options.engine = engine_;
    options.journal = journal_;
    options.cutLedger = cutLedger_;
    options.secure = secure_;
    options.clock = options_.clock;
    options.timers = options_.timers;
    // The callback holds a QPointer rather than this, so a runtime kept past the notifier, as in
    // removeAccount, calls nothing on a destroyed object.
    options.onChanged = [self = QPointer<AccountsNotifier>(this)](const AccountView&) {
        if (self) {
            self->publish();
        }
    };
    return std::make_unique<AccountRuntime>(std::move(options));
}

std::vector<AccountView> AccountsNotifier::views() const
{
    std::vector<AccountView> result;
    // Views follow order_; an id with no runtime is skipped.
    result.reserve(order_.size());
    for (const std::string& id : order_) {
        if (const AccountRuntime* runtime = find(id)) {
            result.push_back(runtime->view());
        }
    }
    return result;
}

void AccountsNotifier::publish()
{
    if (disposed_) {
        return;
    }
    setState(views());
}

QCoro::Task<void> AccountsNotifier::persist()
{
    std::vector<AccountRecord> records;
    for (const AccountView& view : views()) {
        records.push_back(AccountRecord::fromView(view));
    }
    // The text is encoded now from the views of this moment; saveList gets its own store and
    // rejected pointers, so the save finishes even if the notifier is destroyed meanwhile.
    return saveList(settings_, rejected_, encodeAccountRecords(records));
}

std::string AccountsNotifier::newAccountId() const
{
    // Ids come from the clock in microseconds, stepped past any id in use: with acc_1000 and
    // acc_1001 taken and the clock at 1000, the answer is acc_1002.
    std::int64_t micros = toEpochMicros(options_.clock());
    while (runtimes_.contains("acc_" + std::to_string(micros))) {
        ++micros;
    }
    return "acc_" + std::to_string(micros);
}

QCoro::Task<void> AccountsNotifier::updateAndSave(std::string id,
                                                  AccountRuntime::MetaChanges changes)
{
    QPointer<AccountsNotifier> self(this);
    // The runtime is only used for the first await; afterwards the notifier is reached through
    // self, which may be gone.
    AccountRuntime* runtime = find(id);
    if (runtime == nullptr) {
        co_return;
    }
    co_await runtime->updateMeta(std::move(changes));
    if (!self) {
        co_return;
    }
    self->publish();
    co_await self->persist();
}

QCoro::Task<void> AccountsNotifier::restoreHistory()
{
    QPointer<AccountsNotifier> self(this);
    // Copied so the journal stays alive across the awaits even if the notifier goes.
    const std::shared_ptr<EventJournal> journal = journal_;
    RecentEvents recent = co_await journal->loadRecent();
    if (!self || self->disposed_) {
        co_return;
    }
    // Groups whose id has no runtime are dropped; the rotate runs only after every known account
    // has been handed its events.
    for (AccountEvents& group : recent.accounts) {
        if (AccountRuntime* runtime = self->find(group.accountId)) {
            runtime->restoreEvents(std::move(group.events));
        }
    }
    co_await journal->rotate();
}

QCoro::Task<std::string> AccountsNotifier::addAccount(std::string exchange, std::string label)
{
    QPointer<AccountsNotifier> self(this);
    const std::string id = newAccountId();
    // A new account is a demo account without keys, with newAccountLimits rather than the reading
    // default, and it is saved before its runtime starts.
    AccountRecord record{id, std::move(exchange), std::move(label), true, false, newAccountLimits};
    runtimes_.emplace(id, createRuntime(record));
    order_.push_back(id);
    publish();
    co_await persist();
    if (!self) {
        // The id is still answered when the notifier is gone, since the save was already awaited.
        co_return std::string(id);
    }
    if (AccountRuntime* runtime = self->find(id)) {
        co_await runtime->start();
    }
    co_return std::string(id);
}

QCoro::Task<void> AccountsNotifier::renameAccount(std::string id, std::string label)
{
    AccountRuntime* runtime = find(id);
    // Unicode white space too: a label of no-break spaces is blank.
    const std::string trimmed = QString::fromStdString(label).trimmed().toStdString();
    if (runtime == nullptr || trimmed.empty()) {
        co_return;
    }
    AccountRuntime::MetaChanges changes{.label = trimmed};
    co_await updateAndSave(std::move(id), std::move(changes));
}

QCoro::Task<void> AccountsNotifier::removeAccount(std::string id)
{
    QPointer<AccountsNotifier> self(this);
    const auto it = runtimes_.find(id);
    if (it == runtimes_.end()) {
        co_return;
    }
    // Kept alive here until its stop has finished.
    std::unique_ptr<AccountRuntime> runtime = std::move(it->second);
    // Erased before any await, so views published meanwhile no longer list it and other commands
    // for this id do nothing.
    runtimes_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    const std::shared_ptr<SecureStore> secure = secure_;
    co_await runtime->dispose();
    // A failed delete is only logged inside deleteSecrets; the account is forgotten either way.
    co_await deleteSecrets(secure, id);
    if (!self) {
        co_return;
    }
    self->publish();
    co_await self->persist();
}

QCoro::Task<void> AccountsNotifier::reorderAccounts(std::vector<std::string> ids)
{
    std::vector<std::string> order;
    std::unordered_set<std::string> placed;
    for (const std::string& id : ids) {
        // Example: with order_ a,b,c and ids c,x,c, c is placed once, x names no account and is
        // dropped, then a and b follow, giving c,a,b.
        if (runtimes_.contains(id) && placed.insert(id).second) {
            order.push_back(id);
        }
    }
    for (const std::string& id : order_) {
        if (runtimes_.contains(id) && placed.insert(id).second) {
            order.push_back(id);
        }
    }
    order_ = std::move(order);
    publish();
    co_await persist();
}

QCoro::Task<void> AccountsNotifier::saveCredentials(std::string id, std::string apiKey,
                                                    std::string apiSecret, bool isDemo)
{
    QPointer<AccountsNotifier> self(this);
    if (find(id) == nullptr) {
        co_return;
    }
    const std::shared_ptr<SecureStore> secure = secure_;
    std::optional<std::string> failure;
    try {
        // Key before secret in one try: a failed key write skips the secret write, and either
        // failure is kept as text.
        co_await secure->write(apiKeyEntry(id), std::move(apiKey));
        co_await secure->write(apiSecretEntry(id), std::move(apiSecret));
    } catch (...) {
        failure = currentErrorText();
    }
    // The account may have been removed during the vault writes; then nothing more is done for it.
    if (!self || self->find(id) == nullptr) {
        co_return;
    }
    if (failure) {
        // Stopped first: the stop clears the last error, so the error is
        // recorded after it and stays visible.
        AccountRuntime::MetaChanges stop{.hasCredentials = false};
        co_await self->find(id)->updateMeta(std::move(stop));
        if (!self) {
            co_return;
        }
        if (AccountRuntime* runtime = self->find(id)) {
            runtime->recordError(kKeysNotSaved + *failure);
        }
        self->publish();
        co_return;
    }
    // The keys are in the vault: the record says so on file before the
    // (possibly slow) reconnection, so a quit meanwhile cannot leave the
    // account stored without keys and unprotected after the next start.
    AccountRuntime::MetaChanges withKeys{.hasCredentials = true, .isDemo = isDemo};
    co_await self->updateAndSave(id, std::move(withKeys));
    if (!self || self->find(id) == nullptr) {
        co_return;
    }
    co_await self->find(id)->restart();
    if (!self) {
        co_return;
    }
    // Published and saved once more after the restart, which may change what the account's view
    // holds.
    self->publish();
    co_await self->persist();
}

QCoro::Task<void> AccountsNotifier::clearCredentials(std::string id)
{
    QPointer<AccountsNotifier> self(this);
    if (find(id) == nullptr) {
        co_return;
    }
    const std::shared_ptr<SecureStore> secure = secure_;
    // The read-back runs only when the deletes reported success; a delete failure is answered as
    // it came.
    std::optional<std::string> failure = co_await deleteSecrets(secure, id);
    if (!failure) {
        failure = co_await secretsStillHeld(secure, id);
    }
    if (!self || self->find(id) == nullptr) {
        co_return;
    }
    if (failure) {
        // The keys are still in the vault: the account keeps them (and its
        // protection) and shows why, so the removal can be tried again.
        self->find(id)->recordError(kKeysNotDeleted + *failure);
        self->publish();
        co_return;
    }
    // Only now, with both entries confirmed gone, is hasCredentials cleared and the list saved.
    AccountRuntime::MetaChanges stop{.hasCredentials = false};
    co_await self->updateAndSave(std::move(id), std::move(stop));
}

QCoro::Task<void> AccountsNotifier::updateLimits(std::string id, RiskLimits limits)
{
    AccountRuntime* runtime = find(id);
    if (runtime == nullptr) {
        co_return;
    }
    // No await comes before this, so the runtime found above is still in the map.
    runtime->applyLimits(std::move(limits));
    publish();
    co_await persist();
}

QCoro::Task<void> AccountsNotifier::reconnect(std::string id)
{
    QPointer<AccountsNotifier> self(this);
    AccountRuntime* runtime = find(id);
    if (runtime == nullptr) {
        co_return;
    }
    // The view is republished after the restart, but the list is not saved.
    co_await runtime->restart();
    if (self) {
        self->publish();
    }
}

} // namespace stelmar
