/*
 * Hands out a process-runner lambda that shares the fake's State through a shared_ptr, so answers
 * set later and calls recorded are seen on both sides; commandLines flattens the recorded calls
 * for assertions.
 */
#include "support/fake_process_runner.h"

#include <stdexcept>

namespace stelmar::test {

ProcessRunner FakeProcessRunner::runner() const
{
    // Copied by value so the lambda keeps State alive even if the fake is destroyed first.
    auto state = state_;
    return [state](QString executable, QStringList arguments,
                   std::chrono::milliseconds timeout) -> QCoro::Task<ProcessResult> {
        // Recorded before the lookup, so calls that then throw still show in calls().
        state->calls.push_back({executable, arguments, timeout});
        const Answer* answer = nullptr;
        // An answer for the exact executable and arguments wins over the per-executable fallback.
        if (auto exact = state->exact.find({executable, arguments}); exact != state->exact.end()) {
            answer = &exact->second;
        } else if (auto any = state->any.find(executable); any != state->any.end()) {
            answer = &any->second;
        }
        if (!answer) {
            throw std::runtime_error("cannot start " + executable.toStdString());
        }
        if (answer->timesOut) {
            throw std::runtime_error(executable.toStdString() + " did not finish in time");
        }
        ProcessResult result;
        result.exitCode = answer->exitCode;
        result.standardOutput = answer->standardOutput;
        co_return result;
    };
}

std::vector<QString> FakeProcessRunner::commandLines() const
{
    std::vector<QString> lines;
    for (const auto& call : state_->calls) {
        // For example, executable "tool" with arguments {"a", "b"} becomes "tool a b".
        lines.push_back((QStringList{call.executable} + call.arguments).join(QLatin1Char(' ')));
    }
    return lines;
}

} // namespace stelmar::test
