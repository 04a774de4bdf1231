#pragma once

#include "domain/ports/cut_ledger.h"
#include "platform/serial_queue.h"

#include <QCoroTask>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stelmar {

// One record as a line of the ledger file (a JSON object, no line break).
std::string encodePendingCut(const PendingCut& cut);
// The record of one line; none for a line that is not a complete record
// within the bounds of FileCutLedger.
std::optional<PendingCut> decodePendingCut(std::string_view line);

// The pending cuts in "pending-cuts.jsonl" beside the journal: one record a
// line, oldest first. Every change rewrites the whole file through
// "<file>.tmp", a sync and a rename, then syncs the folder, one change at a
// time in call order, so a crash at any moment leaves either the list before
// or the list after a change, and a change is durable once its call
// completes.
//
// Records are read once, when the ledger is built. A line that cannot be read
// is left out of the list; the file that held it is copied to
// "<file>.corrupt" and rewritten with the records it did hold. A file that
// cannot be read at all lists nothing and is moved to "<file>.corrupt" before
// the first change replaces it. Nothing is passed on to callers: a failure is
// logged, and the records of the failed change stay in memory and go out
// with the next change.
class FileCutLedger final : public CutLedger {
public:
    // A larger file is damaged: the program keeps only the cuts in flight.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::size_t kMaxLineBytes = 4096;
    // Longest account id, symbol, side or link id accepted from the file.
    static constexpr std::size_t kMaxTextBytes = 256;

    // Reads the records of `file`.
    explicit FileCutLedger(std::string file);
    ~FileCutLedger() override;

    // A ledger on "pending-cuts.jsonl" in the application-support directory.
    // Throws when that directory cannot be found or created.
    static QCoro::Task<std::unique_ptr<FileCutLedger>> open();

    QCoro::Task<void> record(PendingCut cut) override;
    QCoro::Task<void> remove(std::string linkId) override;
    QCoro::Task<std::vector<PendingCut>> pending() override;

    const std::string& file() const { return state_->file; }
    std::string corruptFile() const { return state_->file + ".corrupt"; }

private:
    struct State {
        std::string file;
        // The file could not be read: it is moved aside before the first
        // write would replace it.
        bool moveAsideBeforeWrite = false;
    };

    void load();
    QCoro::Task<void> flush();

    std::shared_ptr<State> state_;
    std::vector<PendingCut> records_;
    SerialQueue writes_;
};

} // namespace stelmar
