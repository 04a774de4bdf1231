/*
 * Implements the limit engine's entry point and shared helpers. decide returns the shared empty
 * decision when limits are off or none is set; otherwise it runs the position pass, then the order
 * pass, into one action list. The helpers convert notionals into the limits' basis and divide to
 * kDefaultDivisionPlaces. They also cache each symbol's rules and each leg's derived value per
 * pass, so lookups and texts are made once.
 */
#include "domain/engine/limit_engine.h"

#include "domain/engine/engine_format.h"

#include <utility>

namespace stelmar {

const EngineDecision& EngineDecision::empty()
{
    // A function-local static built once: every caller gets a reference to this same object.
    static const EngineDecision none;
    return none;
}

LimitEngine::LimitEngine(Decimal tolerance)
    : tolerance_(std::move(tolerance)), onePlusTolerance_(Decimal(1) + tolerance_)
{
}

std::vector<EnforcementAction> LimitEngine::evaluate(const EngineSnapshot& snapshot) const
{
    return decide(snapshot).actions;
}

EngineDecision LimitEngine::decide(const EngineSnapshot& snapshot) const
{
    const RiskLimits& limits = snapshot.limits;
    if (!limits.enabled || (!limits.hasPositionLimit() && !limits.hasEntryLimit())) {
        return EngineDecision::empty();
    }
    EngineDecision decision;
    // Positions go first so that their reductions precede any order action in the list.
    checkPositions_(snapshot, decision.actions);
    checkOrders_(snapshot, decision.actions);
    return decision;
}

std::optional<LimitEngine::ActiveLimits> LimitEngine::activeLimits_(const RiskLimits& limits)
{
    ActiveLimits active{
        .position = limits.hasPositionLimit() ? limits.maxPositionValue : std::nullopt,
        .entry = limits.hasEntryLimit() ? limits.maxEntryValue : std::nullopt,
    };
    if (!active.position && !active.entry) {
        return std::nullopt;
    }
    return active;
}

Decimal LimitEngine::withTolerance_(const Decimal& limit) const
{
    // With tolerance 0.005, a limit of 1000 gives 1005; only values above 1005 count as over.
    return (limit * onePlusTolerance_).roundHalfAwayFromZero(Decimal::kDefaultDivisionPlaces);
}

Decimal LimitEngine::div_(const Decimal& a, const Decimal& b)
{
    return a.divide(b, Decimal::kDefaultDivisionPlaces);
}

Decimal LimitEngine::asMargin_(const Decimal& value, const Decimal& leverage)
{
    // A leverage of 0 or below leaves the value unchanged instead of dividing by it.
    return leverage.isPositive() ? div_(value, leverage) : value;
}

Decimal LimitEngine::inBasis_(const RiskLimits& limits, const Decimal& notional, const Decimal& leverage)
{
    return limits.basis == LimitBasis::margin ? asMargin_(notional, leverage) : notional;
}

LimitEngine::SymbolRules& LimitEngine::rulesFor_(const EngineSnapshot& snapshot, std::string_view symbol,
                                                 RulesBySymbol& rules)
{
    const auto [slot, added] = rules.try_emplace(symbol);
    SymbolRules& found = slot->second;
    // Only a new entry looks up its instrument; an unknown symbol keeps a null instrument and an
    // empty asset for the rest of the pass.
    if (added) {
        const auto instrument = snapshot.instruments.find(std::string(symbol));
        if (instrument != snapshot.instruments.end()) {
            found.instrument = &instrument->second;
            found.asset = " " + baseAsset(symbol);
        }
    }
    return found;
}

const std::string& LimitEngine::minQtyText_(SymbolRules& rules)
{
    if (!rules.minQty) {
        // Callers must pass rules with a non-null instrument.
        rules.minQty = formatQty(rules.instrument->minOrderQty, rules.instrument->qtyStep) + rules.asset;
    }
    return *rules.minQty;
}

Decimal LimitEngine::positionNotional_(const Position& leg)
{
    if (leg.notional.isPositive()) {
        return leg.notional;
    }
    if (leg.markPrice.isPositive()) {
        return leg.size * leg.markPrice;
    }
    if (leg.entryPrice.isPositive()) {
        return leg.size * leg.entryPrice;
    }
    return Decimal(0);
}

const Decimal& LimitEngine::notionalOf_(const Position& leg, LegValues& values)
{
    if (leg.notional.isPositive()) {
        return leg.notional;
    }
    // Keyed by the leg's address; the reference stays valid while `values` lives, since
    // unordered_map never moves its elements.
    const auto [slot, added] = values.try_emplace(&leg);
    if (added) {
        slot->second = positionNotional_(leg);
    }
    return slot->second;
}

} // namespace stelmar
