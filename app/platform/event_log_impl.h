#pragma once

#include "domain/ports/append_only_log.h"
#include "platform/serial_queue.h"

#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stelmar {

// What a read from the end of the log found.
struct LogTail {
    // The last non-blank complete lines found, oldest first: every one of them
    // when fewer than were wanted, otherwise the last ones wanted.
    std::vector<std::string> lines;
    // How many non-blank complete lines the bytes read held.
    std::size_t found = 0;
    // The bytes read began at the first byte of the file, so `found` counts
    // every non-blank line of the file.
    bool reachedStart = true;
};

// Reads the last `wanted` non-blank lines of a file without reading more of
// it than needed: a window at the end of the file grows fourfold until it
// holds enough lines, reaches the start of the file or reaches the cap.
// A missing or empty file gives no lines. Throws on read failures.
LogTail readLogTail(const std::string& path, std::size_t wanted);

// The enforcement log "events.jsonl": one line per journal record. Every
// operation is queued behind the ones called before it, so the file is
// touched by one operation at a time and a trim never loses a line appended
// before it was called. Nothing is ever passed on to callers: a failure is
// logged and answered with a neutral result.
class FileAppendOnlyLog final : public AppendOnlyLog {
public:
    static constexpr std::int64_t kMinimumReadWindow = 16 * 1024;
    static constexpr std::int64_t kBytesPerWantedLine = 256;
    static constexpr std::int64_t kWindowGrowth = 4;
    static constexpr std::int64_t kWindowCap = 16 * 1024 * 1024;

    explicit FileAppendOnlyLog(std::string file);

    // A log on "events.jsonl" in the application-support directory. The file
    // is created by the first append. Throws when that directory cannot be
    // found or created.
    static QCoro::Task<std::unique_ptr<FileAppendOnlyLog>> open();

    QCoro::Task<std::vector<std::string>> readRecent(int maxLines) override;
    QCoro::Task<void> append(std::string line) override;
    QCoro::Task<void> trim(int keepLines) override;

    const std::string& file() const { return file_; }

private:
    std::string file_;
    SerialQueue chain_;
};

} // namespace stelmar
