/*
 * Records each snapshot, waits at the gate, then fails or answers as scripted.
 */
#include "support/fake_limit_engine.h"

#include <stdexcept>

namespace stelmar::test {

QCoro::Task<std::vector<EnforcementAction>> FakeLimitEngine::evaluate(AccountSnapshot snapshot)
{
    snapshots.push_back(snapshot);
    co_await gate.pass();
    // Counted before the failure check, so evaluations that throw also count as finished.
    ++finished;
    if (failure) {
        throw std::runtime_error(*failure);
    }
    // decide takes precedence over the queued answers, which then stay untouched.
    if (decide) {
        co_return decide(snapshot);
    }
    std::vector<EnforcementAction> answer = defaultAnswer;
    if (!answers.empty()) {
        answer = std::move(answers.front());
        answers.pop_front();
    }
    co_return answer;
}

} // namespace stelmar::test
