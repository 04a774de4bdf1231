#pragma once

#include "domain/models/time_point.h"

#include <chrono>

namespace stelmar {

// Timings and limits of the account runtime and the enforcement journal.
// One constant record; the program never changes it.
struct RuntimeConfig {
    // Quiet period after the last stream update before an evaluation.
    Duration tickDebounce = std::chrono::milliseconds(350);
    // Longest wait for the evaluation after a push when pushes never pause.
    Duration tickMaxDelay = std::chrono::seconds(1);
    // Order actions one evaluation sends at most (one window's worth of the
    // client's order-action budget); the rest go in the next evaluation.
    int orderActionsPerEvaluation = 9;
    // Longest an evaluation waits for one action before it goes on with the
    // next; the action's outcome is journalled when it comes.
    Duration actionWait = std::chrono::seconds(1);
    // How long after its last request left a cut an earlier run wrote down
    // may still reach the exchange (its receive window and clock slack).
    Duration cutCopyWindow = std::chrono::seconds(21);
    // How long a quit waits for the answers of actions already sent.
    Duration quitGrace = std::chrono::seconds(2);
    // Period of the REST poll.
    Duration pollInterval = std::chrono::seconds(3);
    // Least time between two forced re-polls after uncertain outcomes.
    Duration resyncMinInterval = std::chrono::seconds(3);
    // Least time between two fetches of today's realised PnL.
    Duration realizedPnlRefresh = std::chrono::seconds(30);
    // Least time between two attempts of the same position reduction.
    Duration reduceCooldown = std::chrono::seconds(5);
    // Least time between two attempts on the same order.
    Duration orderCooldown = std::chrono::seconds(2);
    // Age of the last synchronisation beyond which an account is stale.
    Duration staleAfter = std::chrono::seconds(12);
    // Events kept in an account view and restored per account from the journal.
    int eventsPerAccount = 200;
    // Lines the journal keeps when it trims its log.
    int journalMaxLines = 5000;
    // Journal appends between two trims.
    int journalTrimEvery = 200;
    // Journal lines read at start-up.
    int journalReadLines = 2000;

    friend bool operator==(const RuntimeConfig&, const RuntimeConfig&) = default;
};

inline constexpr RuntimeConfig kRuntimeConfig{};

} // namespace stelmar
