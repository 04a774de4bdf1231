#pragma once

#include "domain/models/enforcement_event.h"
#include "domain/ports/append_only_log.h"
#include "runtime/runtime_config.h"
#include "runtime/wake_signal.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stelmar {

// The recent journal events of one account, newest first.
struct AccountEvents {
    std::string accountId;
    std::vector<EnforcementEvent> events;
};

// Recent events grouped by account, accounts in the order they were first
// met walking back from the newest line.
struct RecentEvents {
    std::vector<AccountEvents> accounts;

    // The events of the account, newest first; none when it has none.
    const std::vector<EnforcementEvent>* find(const std::string& accountId) const;
};

// Longest message stored whole, in UTF-16 code units.
inline constexpr int kJournalMaxMessageLength = 500;

// One journal record: a compact JSON object with "at" (UTC, milliseconds, or
// microseconds when they are not zero, and "Z"), "accountId", "symbol",
// "kind", "message" (cut to 500 UTF-16 units plus "…") and "success".
std::string encodeEvent(const EnforcementEvent& event);

// The event of one record, or none when the line is not a usable record.
std::optional<EnforcementEvent> decodeEvent(const std::string& line);

// The message as stored: longer than `maxUnits` UTF-16 code units, its first
// units (never half of a surrogate pair) followed by "…".
std::string cutMessage(const std::string& message, int maxUnits = kJournalMaxMessageLength);

// Keeps every enforcement event of all accounts in an append-only log so that
// they survive a restart: one JSON line per event, a trim of the log after
// every `journalTrimEvery` successful appends, and the newest events per account read
// back at start-up. Never reports an error: a journal that cannot write loses
// events, one that cannot read restores nothing.
class EventJournal {
public:
    // Lines kept, appends between trims, lines read back and events per
    // account come from the configuration's journal values.
    explicit EventJournal(std::shared_ptr<AppendOnlyLog> log, const RuntimeConfig& config = kRuntimeConfig);

    // Stores the event; callers need not wait. Never fails.
    QCoro::Task<void> append(EnforcementEvent event);
    // The newest events per account from the last `journalReadLines` lines,
    // at most `eventsPerAccount` per account. Never fails.
    QCoro::Task<RecentEvents> loadRecent();
    // Trims the log to `journalMaxLines` lines. Never fails.
    QCoro::Task<void> rotate();
    // Ends once every append begun before it has been written. Never fails.
    QCoro::Task<void> flush();

    int appendsSinceTrim() const { return state_->appendsSinceTrim; }

private:
    // Shared with running operations, which may outlive the journal.
    struct State {
        std::shared_ptr<AppendOnlyLog> log;
        int keepLines;
        int trimEvery;
        int readLines;
        int eventsPerAccount;
        int appendsSinceTrim = 0;
        // Appends begun and not yet written; `written` wakes a flush.
        int appending = 0;
        std::unique_ptr<WakeSignal> written = std::make_unique<WakeSignal>();
    };

    static QCoro::Task<void> appendWith(std::shared_ptr<State> state, EnforcementEvent event);
    static QCoro::Task<RecentEvents> loadWith(std::shared_ptr<State> state);
    static QCoro::Task<void> rotateWith(std::shared_ptr<State> state);
    static QCoro::Task<void> flushWith(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace stelmar
