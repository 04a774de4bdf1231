#pragma once

#include "domain/models/decimal.h"
#include "domain/models/time_point.h"

#include <QCoroTask>

#include <cstdint>
#include <string>
#include <vector>

namespace stelmar {

// A position cut whose request may have reached the exchange and whose
// outcome is not yet journalled. It is written down before the cut's first
// request leaves and removed once its outcome (done, or failed with no copy
// able to arrive) is in the journal, so a kill, crash or power loss never
// loses the cut: the next run looks its order up under `linkId` and journals
// what the exchange did.
struct PendingCut {
    std::string accountId;
    std::string symbol;
    std::int64_t positionIdx = 0;
    // Side of the leg ("Buy" for long); the cut goes the other way.
    std::string side;
    Decimal qty;
    std::string linkId;
    // When the last copy of its request left; the exchange may still carry
    // it out until this time plus the receive window.
    Timestamp lastSentAt{};
    // The journal already holds this cut with the unknown outcome.
    bool journalledUnknown = false;

    bool operator==(const PendingCut&) const = default;
};

// The durable list of pending cuts, kept in the program's data folder.
// Records are keyed by `linkId`; writing a record with a known link id
// replaces it. Implementations never pass failures on: a record that could
// not be stored is logged, a file that cannot be read lists nothing.
class CutLedger {
public:
    virtual ~CutLedger() = default;

    // Completes once the record is durably stored (written and synced).
    virtual QCoro::Task<void> record(PendingCut cut) = 0;
    // Completes once the record under `linkId` is durably gone.
    virtual QCoro::Task<void> remove(std::string linkId) = 0;
    // Every record stored, oldest first.
    virtual QCoro::Task<std::vector<PendingCut>> pending() = 0;
};

} // namespace stelmar
