#pragma once

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

namespace stelmar {

// A store of text lines that can be appended to, read from its end and
// trimmed. A line never holds a line break of its own. Implementations never
// pass failures on: a failed read answers an empty list, a failed append or
// trim simply completes.
class AppendOnlyLog {
public:
    virtual ~AppendOnlyLog() = default;

    // The last at most `maxLines` lines, oldest first.
    virtual QCoro::Task<std::vector<std::string>> readRecent(int maxLines) = 0;
    // Completes once the line is stored.
    virtual QCoro::Task<void> append(std::string line) = 0;
    // Completes once the log holds at most its last `keepLines` lines.
    virtual QCoro::Task<void> trim(int keepLines) = 0;
};

// The log that stores nothing: reads answer no lines, appends and trims
// complete at once.
class NoopAppendOnlyLog final : public AppendOnlyLog {
public:
    QCoro::Task<std::vector<std::string>> readRecent(int maxLines) override;
    QCoro::Task<void> append(std::string line) override;
    QCoro::Task<void> trim(int keepLines) override;

    // The one instance shared by everybody who needs a log that stores nothing.
    static std::shared_ptr<NoopAppendOnlyLog> shared();
};

} // namespace stelmar
