// The position pass: cuts legs above the position limit, and legs whose last
// entry got through above the entry limit, with reduce-only market orders.

#include "domain/engine/engine_format.h"
#include "domain/engine/limit_engine.h"

#include <utility>

namespace stelmar {

// The increase is looked up by symbol and position index. It counts only when both its quantity
// and its price are positive.
const LegIncrease* LimitEngine::increaseOf_(const EngineSnapshot& snapshot, const Position& leg)
{
    const auto found = snapshot.increases.find(legKey(leg.symbol, leg.positionIdx));
    if (found == snapshot.increases.end()) {
        return nullptr;
    }
    const LegIncrease& increase = found->second;
    if (!increase.qty.isPositive() || !increase.price.isPositive()) {
        return nullptr;
    }
    return &increase;
}

Decimal LimitEngine::increaseValue_(const RiskLimits& limits, const LegIncrease& increase, const Position& leg)
{
    return inBasis_(limits, increase.notional(), leg.leverage);
}

// Returns the share of the increase's quantity that lies above the entry limit, qty * (value -
// limit) / value. For example, qty 2 at value 150 against a limit of 100 gives 2 * 50 / 150. It
// applies no tolerance and no cap by leg size, and it returns zero when nothing is over.
Decimal LimitEngine::entryExcess(const RiskLimits& limits, const LegIncrease& increase, const Position& leg)
{
    const std::optional<ActiveLimits> active = activeLimits_(limits);
    if (!active || !active->entry || !increase.qty.isPositive() || !increase.price.isPositive()) {
        return Decimal();
    }
    const Decimal value = increaseValue_(limits, increase, leg);
    if (value <= *active->entry) {
        return Decimal();
    }
    return div_(increase.qty * (value - *active->entry), value);
}

std::optional<Decimal> LimitEngine::entryOverflow_(const LegIncrease& increase, const Decimal& increaseValue,
                                                   const Decimal& entryLimit, const Decimal& entryBound,
                                                   const Position& leg)
{
    // The tolerance bound decides whether to cut, but the cut itself is sized from the limit.
    if (increaseValue <= entryBound) {
        return std::nullopt;
    }
    // An increase larger than the leg (after a partial close) cuts at most the leg.
    const Decimal raw = div_(increase.qty * (increaseValue - entryLimit), increaseValue);
    return raw > leg.size ? leg.size : raw;
}

void LimitEngine::checkPositions_(const EngineSnapshot& snapshot, std::vector<EnforcementAction>& actions) const
{
    const RiskLimits& limits = snapshot.limits;
    const std::optional<ActiveLimits> active = activeLimits_(limits);
    if (!active) {
        return;
    }
    const std::optional<Decimal>& positionLimit = active->position;
    const std::optional<Decimal>& entryLimit = active->entry;
    const std::string_view basisLabel = limits.basis == LimitBasis::margin ? " по марже" : "";
    // The same for every leg: computed and printed once.
    const std::optional<Decimal> positionBound =
        positionLimit ? std::optional<Decimal>(withTolerance_(*positionLimit)) : std::nullopt;
    const std::optional<Decimal> entryBound =
        entryLimit ? std::optional<Decimal>(withTolerance_(*entryLimit)) : std::nullopt;
    MoneyText positionLimitText(positionLimit);
    MoneyText entryLimitText(entryLimit);
    RulesBySymbol rulesBySymbol;
    LegValues legValues;
    MessageWriter text;

    for (const Position& leg : snapshot.positions) {
        if (!leg.size.isPositive()) {
            continue;
        }
        // Notionals are cached in legValues across the pass.
        const Decimal& notional = notionalOf_(leg, legValues);
        if (!notional.isPositive()) {
            continue;
        }
        const Decimal value = inBasis_(limits, notional, leg.leverage);

        std::optional<Decimal> positionCut;
        if (positionLimit && value > *positionBound) {
            // Example: size 10 at value 1200 against a limit of 1000 gives a cut of 10 * 200 /
            // 1200.
            positionCut = div_(leg.size * (value - *positionLimit), value);
        }
        std::optional<Decimal> increaseValue;
        std::optional<Decimal> entryCut;
        if (entryLimit) {
            if (const LegIncrease* increase = increaseOf_(snapshot, leg)) {
                increaseValue = increaseValue_(limits, *increase, leg);
                entryCut = entryOverflow_(*increase, *increaseValue, *entryLimit, *entryBound, leg);
            }
        }
        if (!positionCut && !entryCut) {
            continue;
        }

        // Which limit the cut answers to: the larger cut wins.
        const bool entryLeads = entryCut && (!positionCut || *entryCut > *positionCut);
        const Decimal& cut = entryLeads ? *entryCut : *positionCut;

        // No order goes out without the symbol's trading rules.
        SymbolRules& rules = rulesFor_(snapshot, leg.symbol, rulesBySymbol);
        if (!rules.instrument) {
            continue;
        }
        const Decimal& step = rules.instrument->qtyStep;
        const Decimal& minQty = rules.instrument->minOrderQty;

        // Rounding up to the step keeps the leg at or under the limit after the cut. A cut below
        // the minimum lot is raised to it.
        Decimal qty = step.isPositive() ? cut.ceilToStep(step) : cut;
        bool minimumLot = false;
        if (qty < minQty) {
            qty = minQty;
            minimumLot = true;
        }
        const Decimal rest = leg.size - qty;
        // A remainder below the minimum lot could not be closed later, so the whole leg goes.
        const bool wholeLeg = !rest.isPositive() || rest < minQty;
        const Decimal& finalQty = wholeLeg ? leg.size : qty;
        // The value cut is the leg's value per unit times the quantity sent.
        const Decimal cutValue = div_(value, leg.size) * finalQty;

        if (entryLeads) {
            text << "Вход по " << leg.symbol << basisLabel << " ";
            text.money(*increaseValue) << " больше лимита входа " << entryLimitText();
            if (positionCut) {
                text << " (позиция тоже больше лимита объёма " << positionLimitText() << ")";
            }
            text << " — рыночный ордер перехватить не успели, ";
        } else {
            text << "Позиция " << leg.symbol << basisLabel << " ";
            text.money(value) << " больше лимита объёма " << positionLimitText();
            if (entryCut) {
                text << " (вход тоже больше лимита входа " << entryLimitText() << ")";
            }
            text << " — ";
        }
        if (wholeLeg) {
            text << "остаток был бы меньше минимального лота " << minQtyText_(rules)
                 << ", закрываю позицию целиком на ";
            text.money(cutValue) << " (";
            text.qty(finalQty, step) << rules.asset << ")";
        } else {
            text << "сокращаю на ";
            text.money(cutValue) << " (";
            text.qty(finalQty, step) << rules.asset << (minimumLot ? ", минимальный лот" : "") << ")";
        }

        actions.emplace_back(ReducePositionAction{
            .symbol = leg.symbol,
            .message = text.take(),
            .qty = finalQty,
            .side = leg.side == PositionSide::long_ ? "Buy" : "Sell",
            .positionIdx = leg.positionIdx,
        });
    }
}

} // namespace stelmar
