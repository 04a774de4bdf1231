#pragma once

#include "domain/models/enforcement_event.h"
#include "domain/models/risk_limits.h"
#include "domain/models/time_point.h"
#include "domain/ports/cut_ledger.h"
#include "domain/ports/exchange_client.h"
#include "domain/ports/secure_store.h"
#include "runtime/account_view.h"
#include "runtime/event_journal.h"
#include "runtime/limit_engine_port.h"
#include "runtime/providers.h"
#include "runtime/runtime_config.h"
#include "runtime/timer_source.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stelmar {

// Names of the vault entries that hold an account's API key and secret.
std::string apiKeyEntry(const std::string& accountId);
std::string apiSecretEntry(const std::string& accountId);

// The live engine of one exchange account: connects its client with the keys
// from the vault, keeps its positions and orders current from stream pushes
// and a REST poll, evaluates the limits and executes the engine's actions,
// journals every outcome and publishes each change as a new AccountView.
//
// Everything runs on the event loop. Operations still in flight when the
// runtime is destroyed finish without touching it; nothing is published
// after destruction.
class AccountRuntime {
public:
    struct Options {
        std::string id;
        ExchangeClientFactory clientFactory;
        RuntimeConfig config = kRuntimeConfig;
        std::shared_ptr<LimitEnginePort> engine;
        std::string exchange = "Bybit";
        bool hasCredentials = false;
        bool isDemo = false;
        std::shared_ptr<EventJournal> journal;
        std::string label;
        RiskLimits limits;
        // Called after every change of the view, with the new view.
        std::function<void(const AccountView&)> onChanged;
        std::shared_ptr<SecureStore> secure;
        // Local wall clock; the system clock when empty.
        Clock clock;
        // Poll and debounce timers; Qt timers when empty.
        std::shared_ptr<TimerSource> timers;
        // Durable record of cuts in flight; none keeps them in memory only.
        std::shared_ptr<CutLedger> cutLedger;
    };

    // Metadata changes of updateMeta: a field left empty is unchanged.
    struct MetaChanges {
        std::optional<bool> hasCredentials;
        std::optional<bool> isDemo;
        std::optional<std::string> label;
        bool restart = false;
    };

    explicit AccountRuntime(Options options);
    ~AccountRuntime();
    AccountRuntime(const AccountRuntime&) = delete;
    AccountRuntime& operator=(const AccountRuntime&) = delete;

    const std::string& id() const;
    // The current published state.
    const AccountView& view() const;
    // The last synchronisation is older than the staleness age while a client is attached.
    bool isStale() const;

    // Connects the account when it has keys; never fails to its caller.
    QCoro::Task<void> start();
    // Stops, then starts again.
    QCoro::Task<void> restart();
    // Stops for good; later starts do nothing.
    QCoro::Task<void> dispose();
    // The program quits: stops for good, then ends once every action whose
    // request has left is journalled.
    QCoro::Task<void> quit();
    // Changes label, demo flag or key presence in the view; stops when the
    // keys are gone, restarts when asked.
    QCoro::Task<void> updateMeta(MetaChanges changes);

    // New limits: published at once and evaluated when connected.
    void applyLimits(RiskLimits limits);
    // Journal history (newest first) placed behind the current events.
    void restoreEvents(std::vector<EnforcementEvent> events);
    // Records an error event and shows the text as the last error.
    void recordError(std::string text, std::string symbol = {});
    // Actions whose cooldown has not yet passed (for diagnostics).
    std::size_t coolingDown() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace stelmar
