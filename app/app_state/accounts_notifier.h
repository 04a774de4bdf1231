#pragma once

#include "app_state/account_records.h"
#include "domain/models/risk_limits.h"
#include "domain/models/time_point.h"
#include "runtime/account_runtime.h"
#include "runtime/account_view.h"
#include "runtime/event_journal.h"
#include "runtime/providers.h"
#include "runtime/timer_source.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace stelmar {

/// How the interface changes the account list. An id that names no account
/// makes every operation but addAccount and reorderAccounts do nothing.
class AccountCommands {
public:
    virtual ~AccountCommands() = default;

    /// Adds a demo account without keys at the end of the list; answers its id.
    virtual QCoro::Task<std::string> addAccount(std::string exchange, std::string label) = 0;
    /// A label that is blank once trimmed changes nothing.
    virtual QCoro::Task<void> renameAccount(std::string id, std::string label) = 0;
    /// Stops the account, deletes its keys and forgets it; its journal lines stay.
    virtual QCoro::Task<void> removeAccount(std::string id) = 0;
    /// The given live ids first (first occurrence each), then the others as before.
    virtual QCoro::Task<void> reorderAccounts(std::vector<std::string> ids) = 0;
    /// Stores the keys in the vault and reconnects with them; a vault that
    /// refuses them leaves the account stopped, without keys, with the error.
    virtual QCoro::Task<void> saveCredentials(std::string id, std::string apiKey,
                                              std::string apiSecret, bool isDemo) = 0;
    /// Deletes the keys from the vault and stops the account; a vault that
    /// refuses leaves the account with its keys, running, with the error.
    virtual QCoro::Task<void> clearCredentials(std::string id) = 0;
    virtual QCoro::Task<void> updateLimits(std::string id, RiskLimits limits) = 0;
    virtual QCoro::Task<void> reconnect(std::string id) = 0;
};

/// Owns the accounts: one runtime per stored record, the display order, the
/// stored account document and the keys in the vault. Publishes the accounts'
/// views in display order; every change of any account republishes the list.
///
/// Built from providers: the settings store, vault, exchange client factory,
/// limit engine port, runtime configuration, enforcement log and the ledger
/// of cuts in flight, which every runtime shares. Destroying
/// it (with its container) disposes every runtime; nothing is published after.
class AccountsNotifier : public StateNotifier<std::vector<AccountView>>, public AccountCommands {
    Q_OBJECT
public:
    /// Time and timers of the notifier and its runtimes; the system clock and
    /// Qt timers when empty.
    struct Options {
        Clock clock;
        std::shared_ptr<TimerSource> timers;
    };

    /// Loads the stored accounts, starts restoring their journal history and
    /// starts every runtime without waiting for it.
    explicit AccountsNotifier(ProviderContainer& container, Options options = {});
    ~AccountsNotifier() override;

    QCoro::Task<std::string> addAccount(std::string exchange, std::string label) override;
    QCoro::Task<void> renameAccount(std::string id, std::string label) override;
    QCoro::Task<void> removeAccount(std::string id) override;
    QCoro::Task<void> reorderAccounts(std::vector<std::string> ids) override;
    QCoro::Task<void> saveCredentials(std::string id, std::string apiKey, std::string apiSecret,
                                      bool isDemo) override;
    QCoro::Task<void> clearCredentials(std::string id) override;
    QCoro::Task<void> updateLimits(std::string id, RiskLimits limits) override;
    QCoro::Task<void> reconnect(std::string id) override;

    /// Hands each account its recent journal events, then trims the journal.
    QCoro::Task<void> restoreHistory();

    /// The program quits: every account stops for good, and this ends once
    /// each action already sent is journalled (with its outcome when its
    /// answer comes within a short grace, otherwise as unknown) and the
    /// journal has written it. The accounts quit side by side.
    QCoro::Task<void> quit();

    /// Settings keys of the stored list and of a list that could not be read.
    static constexpr const char* kAccountsKey = "accounts";
    static constexpr const char* kRejectedKey = "accounts.rejected";

private:
    AccountRuntime* find(const std::string& id) const;
    std::unique_ptr<AccountRuntime> createRuntime(const AccountRecord& record);
    std::vector<AccountView> views() const;
    void publish();
    QCoro::Task<void> persist();
    std::string newAccountId() const;
    // Changes the account's metadata, then republishes and saves the list.
    QCoro::Task<void> updateAndSave(std::string id, AccountRuntime::MetaChanges changes);

    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<SecureStore> secure_;
    ExchangeClientFactory clientFactory_;
    std::shared_ptr<LimitEnginePort> engine_;
    RuntimeConfig config_;
    std::shared_ptr<EventJournal> journal_;
    std::shared_ptr<CutLedger> cutLedger_;
    Options options_;

    std::unordered_map<std::string, std::unique_ptr<AccountRuntime>> runtimes_;
    std::vector<std::string> order_;
    bool disposed_ = false;
    // The stored list that could not be read, until it has been copied aside.
    std::shared_ptr<std::optional<std::string>> rejected_;
};

} // namespace stelmar
