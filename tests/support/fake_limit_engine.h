#pragma once

#include "runtime/limit_engine_port.h"
#include "support/call_gate.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::test {

// A scriptable limit engine: answers the scripted action lists in order (or
// asks `decide`), records every snapshot, can hold calls at its gate and
// fail on purpose.
class FakeLimitEngine : public LimitEnginePort {
public:
    // Answers taken in order; `defaultAnswer` once empty.
    std::deque<std::vector<EnforcementAction>> answers;
    std::vector<EnforcementAction> defaultAnswer;
    // When set, decides the answer from the snapshot instead.
    std::function<std::vector<EnforcementAction>(const AccountSnapshot&)> decide;
    // Every evaluation throws std::runtime_error(failure) while set.
    std::optional<std::string> failure;
    CallGate gate;

    std::vector<AccountSnapshot> snapshots;
    // Evaluations finished (answered or failed).
    int finished = 0;

    QCoro::Task<std::vector<EnforcementAction>> evaluate(AccountSnapshot snapshot) override;
};

} // namespace stelmar::test
