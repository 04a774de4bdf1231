/*
 * Stands in for the append-only log in tests: appends go to the public lines vector, while reads
 * and trims only record their argument, so a test can preload lines and check what was asked.
 */
#pragma once

#include "domain/ports/append_only_log.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace stelmar::test {

// A log in memory that records what it is asked.
class RecordingLog final : public AppendOnlyLog {
public:
    std::vector<std::string> lines;
    std::vector<int> trims;
    std::vector<int> reads;

    QCoro::Task<std::vector<std::string>> readRecent(int maxLines) override
    {
        reads.push_back(maxLines);
        // Returns the last maxLines lines, oldest first; with 2 lines stored and maxLines 5, count
        // is 2 and both come back.
        const auto count = std::min<std::size_t>(lines.size(), static_cast<std::size_t>(maxLines));
        co_return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(count), lines.end());
    }
    QCoro::Task<void> append(std::string line) override
    {
        lines.push_back(std::move(line));
        co_return;
    }
    QCoro::Task<void> trim(int keepLines) override
    {
        trims.push_back(keepLines);
        co_return;
    }
};

} // namespace stelmar::test
