#pragma once

#include "domain/ports/cut_ledger.h"

#include <string>
#include <vector>

namespace stelmar::test {

// A CutLedger in memory. Share one instance between the runtimes of a test
// to stand for the file that survives a kill or a relaunch of the program.
class MemoryCutLedger : public CutLedger {
public:
    // The records, oldest first.
    std::vector<PendingCut> records;
    // Every call in order: "record <linkId>" or "remove <linkId>".
    std::vector<std::string> calls;

    QCoro::Task<void> record(PendingCut cut) override;
    QCoro::Task<void> remove(std::string linkId) override;
    QCoro::Task<std::vector<PendingCut>> pending() override;
};

} // namespace stelmar::test
