#pragma once

#include "domain/engine/limit_engine.h"
#include "runtime/limit_engine_port.h"

#include <vector>

namespace stelmar {

// The limit engine port of the program: obtains the trading rules of every
// symbol of the snapshot through its instrument lookup, then runs the engine.
// Keeps no state between calls.
class LimitEngineAdapter : public LimitEnginePort {
public:
    explicit LimitEngineAdapter(LimitEngine engine);

    const LimitEngine& engine() const { return engine_; }

    // The engine's actions for the snapshot, in the engine's order. A symbol
    // whose lookup answers none or fails gets no trading rules, so the engine
    // leaves its positions and orders alone. Errors of the engine itself
    // reach the caller.
    QCoro::Task<std::vector<EnforcementAction>> evaluate(AccountSnapshot snapshot) override;

private:
    LimitEngine engine_;
};

} // namespace stelmar
