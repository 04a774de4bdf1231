#pragma once

#include "platform/process_runner.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace stelmar::test {

/// A process runner that answers from a table and records every call. A call
/// without an answer fails to start, like a program that does not exist.
class FakeProcessRunner {
public:
    struct Answer {
        int exitCode = 0;
        QString standardOutput;
        bool timesOut = false;
    };
    struct Call {
        QString executable;
        QStringList arguments;
        std::chrono::milliseconds timeout{0};
    };

    FakeProcessRunner() : state_(std::make_shared<State>()) {}

    /// Answers `executable` run with exactly `arguments`.
    void answer(const QString& executable, const QStringList& arguments, Answer answer)
    {
        state_->exact[{executable, arguments}] = std::move(answer);
    }

    /// Answers `executable` run with any arguments not answered exactly.
    void answerAny(const QString& executable, Answer answer) { state_->any[executable] = std::move(answer); }

    /// The runner to hand to the code under test; it shares this table.
    ProcessRunner runner() const;

    const std::vector<Call>& calls() const { return state_->calls; }

    /// Every call, as "executable arg1 arg2 …".
    std::vector<QString> commandLines() const;

private:
    struct State {
        std::map<std::pair<QString, QStringList>, Answer> exact;
        std::map<QString, Answer> any;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> state_;
};

} // namespace stelmar::test
