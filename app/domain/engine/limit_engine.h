#pragma once

#include "domain/models/decimal.h"
#include "domain/models/enforcement_action.h"
#include "domain/models/instrument.h"
#include "domain/models/leg_increase.h"
#include "domain/models/open_order.h"
#include "domain/models/position.h"
#include "domain/models/risk_limits.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

namespace stelmar {

// Everything the engine judges for one account.
struct EngineSnapshot {
    RiskLimits limits;
    std::vector<Position> positions;             // in the runtime's order
    std::vector<OpenOrder> orders;               // in the runtime's order
    std::map<std::string, Instrument> instruments;  // by symbol; a symbol may be missing
    std::map<std::string, LegIncrease> increases;   // by legKey
};

// The engine's answer: actions in execution order, all reductions first.
struct EngineDecision {
    std::vector<EnforcementAction> actions;

    // The one decision without actions, returned whenever there is nothing to evaluate.
    static const EngineDecision& empty();
};

// Turns an account snapshot into the actions that bring the account back
// inside its limits. Pure and stateless: no clock, no I/O, the same snapshot
// always yields the same decision.
class LimitEngine {
public:
    // `tolerance` is the relative slack above a limit within which nothing is
    // done (0.005 in production).
    explicit LimitEngine(Decimal tolerance);

    const Decimal& tolerance() const { return tolerance_; }

    std::vector<EnforcementAction> evaluate(const EngineSnapshot& snapshot) const;
    EngineDecision decide(const EngineSnapshot& snapshot) const;

    // How much of `increase` lies above the entry limit, in the leg's
    // quantity; 0 when none does or no entry limit counts.
    static Decimal entryExcess(const RiskLimits& limits, const LegIncrease& increase, const Position& leg);

private:
    // Both point into the snapshot, a pass's store of leg values, or a zero.
    struct Exposure {
        const Decimal* current;  // notional value of the leg the order adds to
        const Decimal* closing;  // part of the order that first closes an opposite one-way leg
    };

    // The limits that count (set and above 0).
    struct ActiveLimits {
        std::optional<Decimal> position;
        std::optional<Decimal> entry;
    };

    // The position and entry limits that count, or none when neither does.
    static std::optional<ActiveLimits> activeLimits_(const RiskLimits& limits);

    // limit * (1 + tolerance): a value counts as over the limit only above this.
    Decimal withTolerance_(const Decimal& limit) const;

    // A symbol's trading rules and the texts that every message about the
    // symbol repeats, looked up and printed once per pass.
    struct SymbolRules {
        const Instrument* instrument = nullptr;  // null: no order goes out for the symbol
        std::string asset;                       // a blank and the base asset: " BTC"
        std::optional<std::string> minQty;       // the minimum lot printed with the asset, once used
    };
    using RulesBySymbol = std::unordered_map<std::string_view, SymbolRules>;
    static SymbolRules& rulesFor_(const EngineSnapshot& snapshot, std::string_view symbol, RulesBySymbol& rules);
    // The minimum lot of `rules` (with an instrument) printed with the asset.
    static const std::string& minQtyText_(SymbolRules& rules);

    // Position pass: at most one reduction per leg, in the order of the legs.
    void checkPositions_(const EngineSnapshot& snapshot, std::vector<EnforcementAction>& actions) const;
    // The leg's recent growth when it has a quantity and a price above 0, else null.
    static const LegIncrease* increaseOf_(const EngineSnapshot& snapshot, const Position& leg);
    // Value of the growth in the limits' basis, with the leg's leverage.
    static Decimal increaseValue_(const RiskLimits& limits, const LegIncrease& increase, const Position& leg);
    // Quantity that undoes the part of the growth above the entry limit (at most
    // the leg's size), or none when the growth is within the tolerance
    // (`entryBound` is the limit with the tolerance).
    static std::optional<Decimal> entryOverflow_(const LegIncrease& increase, const Decimal& increaseValue,
                                                 const Decimal& entryLimit, const Decimal& entryBound,
                                                 const Position& leg);

    // Order pass: at most one amendment or cancellation per order, in the order of the orders.
    void checkOrders_(const EngineSnapshot& snapshot, std::vector<EnforcementAction>& actions) const;

    // Engine division: exact when finite, else truncated after 18 places.
    static Decimal div_(const Decimal& a, const Decimal& b);
    // value / leverage when the leverage is above 0, else the value unchanged.
    static Decimal asMargin_(const Decimal& value, const Decimal& leverage);
    // A notional value converted to the limits' basis with the given leverage.
    static Decimal inBasis_(const RiskLimits& limits, const Decimal& notional, const Decimal& leverage);
    // The leg's value: its notional, else size * mark, else size * entry, else 0.
    static Decimal positionNotional_(const Position& leg);

    // The legs of one symbol, in the order of the snapshot.
    using SymbolLegs = std::vector<const Position*>;
    // Every symbol's legs, so that each order looks only at its own symbol.
    static std::unordered_map<std::string_view, SymbolLegs> legsBySymbol_(const std::vector<Position>& positions);

    static const Position* legByIdx_(const SymbolLegs& legs, std::int64_t positionIdx);
    static const Position* positionFor_(const SymbolLegs& legs, const OpenOrder& order);
    // The price the order is valued at (null when there is none); it points
    // into the order or the position.
    static const Decimal* orderPrice_(const OpenOrder& order, const Position* position);
    // Values of legs without a notional of their own, worked out once per pass.
    using LegValues = std::unordered_map<const Position*, Decimal>;
    // positionNotional_ of the leg, without a copy.
    static const Decimal& notionalOf_(const Position& leg, LegValues& values);
    static std::optional<Exposure> exposureOf_(const SymbolLegs& legs, const OpenOrder& order, LegValues& values);

    Decimal tolerance_;
    Decimal onePlusTolerance_;  // 1 + tolerance_, used by every limit check
};

} // namespace stelmar
