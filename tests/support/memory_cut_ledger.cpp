/*
 * In-memory cut ledger that logs each call as text and keeps at most one record per linkId,
 * replacing a repeat in place so it keeps its original position in records.
 */
#include "support/memory_cut_ledger.h"

#include <algorithm>

namespace stelmar::test {

QCoro::Task<void> MemoryCutLedger::record(PendingCut cut)
{
    calls.push_back("record " + cut.linkId);
    const auto same = std::find_if(records.begin(), records.end(),
                                   [&](const PendingCut& r) { return r.linkId == cut.linkId; });
    if (same != records.end()) {
        *same = std::move(cut);
    } else {
        records.push_back(std::move(cut));
    }
    co_return;
}

QCoro::Task<void> MemoryCutLedger::remove(std::string linkId)
{
    calls.push_back("remove " + linkId);
    // Removing an unknown linkId changes nothing beyond the logged call.
    std::erase_if(records, [&](const PendingCut& r) { return r.linkId == linkId; });
    co_return;
}

QCoro::Task<std::vector<PendingCut>> MemoryCutLedger::pending()
{
    // A copy: QCoro's co_return moves from a non-const lvalue.
    co_return std::vector<PendingCut>(records);
}

} // namespace stelmar::test
