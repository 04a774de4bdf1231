#pragma once

#include "domain/models/enforcement_action.h"
#include "domain/models/instrument.h"
#include "domain/models/leg_increase.h"
#include "domain/models/open_order.h"
#include "domain/models/position.h"
#include "domain/models/risk_limits.h"
#include "domain/models/time_point.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stelmar {

// How the trading rules of a symbol are obtained (the exchange client's instrumentInfo).
using InstrumentLookup = std::function<QCoro::Task<std::optional<Instrument>>(std::string symbol)>;

// Capture time of a new snapshot: the local clock, moved on by a microsecond
// when it has not advanced since the previous snapshot, so that no two
// snapshots share a stamp. Called on the event loop only.
inline Timestamp nextSnapshotTime()
{
    static Timestamp last{};
    Timestamp now = systemNow();
    if (now <= last) {
        now = last + Duration(1);
    }
    last = now;
    return now;
}

// What the runtime hands to the limit engine for one evaluation.
struct AccountSnapshot {
    AccountSnapshot(RiskLimits limits, std::vector<Position> positions, std::vector<OpenOrder> orders,
                    std::map<std::string, LegIncrease> increases, InstrumentLookup instrumentLookup)
        : limits(std::move(limits))
        , positions(std::move(positions))
        , orders(std::move(orders))
        , increases(std::move(increases))
        , instrumentLookup(std::move(instrumentLookup))
        , takenAt(nextSnapshotTime())
    {
    }

    RiskLimits limits;
    std::vector<Position> positions;
    std::vector<OpenOrder> orders;
    std::map<std::string, LegIncrease> increases;  // by legKey
    InstrumentLookup instrumentLookup;
    Timestamp takenAt;  // set from the local clock when the snapshot is made
};

class LimitEnginePort {
public:
    virtual ~LimitEnginePort() = default;

    // Actions in execution order; empty when nothing is to be done.
    virtual QCoro::Task<std::vector<EnforcementAction>> evaluate(AccountSnapshot snapshot) = 0;
};

} // namespace stelmar
