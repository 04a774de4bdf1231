// The order pass: shrinks or cancels open orders that would be a larger entry
// than the entry limit or would take their leg above the position limit.

#include "domain/engine/engine_format.h"
#include "domain/engine/limit_engine.h"

#include <utility>

namespace stelmar {

namespace {

// Zero that an Exposure can point to when there is no leg or nothing to close. It lives at
// namespace scope so every pointer to it stays valid for the whole pass.
const Decimal kZero(0);

bool isLong(const Position& leg)
{
    return leg.side == PositionSide::long_;
}

// The whole steps of amount / price (both positive, the step positive with
// at most 18 places), in one division: flooring the exact quotient gives the
// same steps as flooring it truncated after 18 places, since every multiple
// of the step is exact at 18 places. Its integers are kept from order to
// order.
class StepsOfQuotient {
public:
    // Example: amount 1000 (unscaled 1000, scale 0), price 25.5 (255, scale 1) and step 0.01 (1,
    // scale 2) give shift 3. The numerator is 1000 * 10^3 = 1000000 and the denominator 255. That
    // floors to 3921 steps, and 3921 at scale 2 is 39.21.
    Decimal operator()(const Decimal& amount, const Decimal& price, const Decimal& step)
    {
        // amount / price / step = ua * 10^(sp + ss) / (up * us * 10^sa)
        const long shift = static_cast<long>(price.scale()) + step.scale() - amount.scale();
        mpz_ptr numerator = numerator_.get_mpz_t();
        mpz_ptr denominator = denominator_.get_mpz_t();
        mpz_mul(denominator, price.unscaled().get_mpz_t(), step.unscaled().get_mpz_t());
        mpz_set(numerator, amount.unscaled().get_mpz_t());
        // A negative shift means the amount has more places, so the power of ten goes on the
        // denominator; either way both sides stay whole numbers.
        mpz_ptr scaled = shift < 0 ? denominator : numerator;
        const unsigned long exponent = static_cast<unsigned long>(shift < 0 ? -shift : shift);
        // Up to 10^19 the factor fits an unsigned long and multiplies in place; larger exponents
        // build the power in power_.
        if (exponent <= 19) {
            unsigned long factor = 1;
            for (unsigned long i = 0; i < exponent; ++i) {
                factor *= 10;
            }
            mpz_mul_ui(scaled, scaled, factor);
        } else {
            mpz_ui_pow_ui(power_.get_mpz_t(), 10, exponent);
            mpz_mul(scaled, scaled, power_.get_mpz_t());
        }
        // Floor division, which for the positive inputs this takes is the same as truncation.
        mpz_fdiv_q(steps_.get_mpz_t(), numerator, denominator);
        mpz_class quantity;
        mpz_mul(quantity.get_mpz_t(), steps_.get_mpz_t(), step.unscaled().get_mpz_t());
        return Decimal(std::move(quantity), step.scale());
    }

private:
    // Kept as members so their limb storage is reused from order to order rather than allocated on
    // each call.
    mpz_class numerator_;
    mpz_class denominator_;
    mpz_class power_;
    mpz_class steps_;
};

// The caps an order is judged by, and the caps with the tolerance. They
// depend only on the leverage, so they are worked out once per leg.
struct Caps {
    // Notional caps, each unset when its limit is off; the two bounds are the same caps passed
    // through withTolerance_.
    std::optional<Decimal> entry;
    std::optional<Decimal> position;
    std::optional<Decimal> entryBound;
    std::optional<Decimal> positionBound;
};

} // namespace

// Keys are views of each Position's symbol and values are pointers into `positions`, so the map
// must not outlive that vector. Within a symbol, legs keep their order in the vector.
std::unordered_map<std::string_view, LimitEngine::SymbolLegs>
LimitEngine::legsBySymbol_(const std::vector<Position>& positions)
{
    std::unordered_map<std::string_view, SymbolLegs> legs;
    for (const Position& leg : positions) {
        legs[leg.symbol].push_back(&leg);
    }
    return legs;
}

// Linear search returning the first leg with that index, or null.
const Position* LimitEngine::legByIdx_(const SymbolLegs& legs, std::int64_t positionIdx)
{
    for (const Position* leg : legs) {
        if (leg->positionIdx == positionIdx) {
            return leg;
        }
    }
    return nullptr;
}

// Picks the leg whose price and leverage the order is valued with. It first tries the order's own
// index, then the first leg on the order's side (buy to long), then the first leg at all. It
// returns null only when the symbol has no legs.
const Position* LimitEngine::positionFor_(const SymbolLegs& legs, const OpenOrder& order)
{
    if (order.positionIdx != 0) {
        if (const Position* leg = legByIdx_(legs, order.positionIdx)) {
            return leg;
        }
    }
    const bool buy = order.isBuy();
    for (const Position* leg : legs) {
        if (isLong(*leg) == buy) {
            return leg;
        }
    }
    return legs.empty() ? nullptr : legs.front();
}

// Priority: the price of a non-market order, then the trigger price, then the leg's mark price,
// then its entry price, and last the price field of a market order. Only positive values count.
// The pointer refers into the order or the leg, so it lives only as long as they do.
const Decimal* LimitEngine::orderPrice_(const OpenOrder& order, const Position* position)
{
    if (order.orderType != OrderType::market && order.price && order.price->isPositive()) {
        return &*order.price;
    }
    if (order.triggerPrice && order.triggerPrice->isPositive()) {
        return &*order.triggerPrice;
    }
    if (position && position->markPrice.isPositive()) {
        return &position->markPrice;
    }
    if (position && position->entryPrice.isPositive()) {
        return &position->entryPrice;
    }
    if (order.price && order.price->isPositive()) {
        return &*order.price;
    }
    return nullptr;
}

// The Exposure holds the notional of the leg the order would grow and the quantity it first
// closes. nullopt means the order only reduces and is not judged.
std::optional<LimitEngine::Exposure> LimitEngine::exposureOf_(const SymbolLegs& legs, const OpenOrder& order,
                                                              LegValues& values)
{
    const bool buy = order.isBuy();
    // A nonzero index is taken as hedge mode.
    if (order.positionIdx != 0) {
        // Hedge mode: index 1 is the long leg, any other index the short leg.
        // An order against its own leg's direction only reduces it.
        const bool longLeg = order.positionIdx == 1;
        if (buy != longLeg) {
            return std::nullopt;
        }
        const Position* leg = legByIdx_(legs, order.positionIdx);
        return Exposure{leg ? &notionalOf_(*leg, values) : &kZero, &kZero};
    }

    const Position* same = nullptr;
    const Position* opposite = nullptr;
    bool anyHedgeLeg = false;
    for (const Position* leg : legs) {
        if (isLong(*leg) == buy) {
            same = same ? same : leg;
        } else {
            opposite = opposite ? opposite : leg;
        }
        anyHedgeLeg = anyHedgeLeg || leg->positionIdx != 0;
    }
    // An order without an index on a symbol whose legs carry hedge indices is judged against its
    // own side's leg alone, closing nothing.
    if (anyHedgeLeg) {
        return Exposure{same ? &notionalOf_(*same, values) : &kZero, &kZero};
    }
    if (same) {
        return Exposure{&notionalOf_(*same, values), &kZero};
    }
    if (opposite) {
        // One-way mode: an order no larger than the opposite leg just closes it. A larger one
        // flips the leg. For example, buying 5 against a short of 3 closes 3 and opens 2.
        if (order.qty <= opposite->size) {
            return std::nullopt;  // it only closes the opposite leg
        }
        return Exposure{&kZero, &opposite->size};
    }
    return Exposure{&kZero, &kZero};
}

// For each open order that would grow a leg, this checks the opening part against the entry cap
// and the projected leg against the position cap. It emits an amend down to the allowed quantity,
// or a cancel when that is below the minimum lot or the fill.
void LimitEngine::checkOrders_(const EngineSnapshot& snapshot, std::vector<EnforcementAction>& actions) const
{
    const RiskLimits& limits = snapshot.limits;
    const std::optional<ActiveLimits> active = activeLimits_(limits);
    if (!active) {
        return;
    }
    const std::optional<Decimal>& positionLimit = active->position;
    const std::optional<Decimal>& entryLimit = active->entry;
    const bool marginBasis = limits.basis == LimitBasis::margin;
    const bool cancelPolicy = limits.entryPolicy == EntryViolationPolicy::cancel;
    const std::unordered_map<std::string_view, SymbolLegs> legsBySymbol = legsBySymbol_(snapshot.positions);
    static const SymbolLegs kNoLegs;
    MoneyText positionLimitText(positionLimit);
    MoneyText entryLimitText(entryLimit);
    RulesBySymbol rulesBySymbol;
    LegValues legValues;
    MessageWriter text;
    StepsOfQuotient stepsOfQuotient;
    static const Decimal kOne(1);

    // By the leg whose leverage counts; null for orders judged at leverage 1.
    std::unordered_map<const Position*, Caps> capsByLeg;
    // Caps are cached per leg. Orders valued at leverage 1 share the null key, which matches
    // passing kOne as their leverage.
    const auto capsFor = [&](const Position* leg, const Decimal& leverage) -> const Caps& {
        const auto [slot, added] = capsByLeg.try_emplace(leg);
        Caps& caps = slot->second;
        if (added) {
            // Caps are notional amounts: in the margin basis the limit is
            // scaled by the leverage instead of dividing every value.
            if (entryLimit) {
                // Example: in the margin basis, an entry limit of 100 at leverage 10 gives a
                // notional cap of 1000.
                caps.entry = marginBasis ? *entryLimit * leverage : *entryLimit;
                caps.entryBound = withTolerance_(*caps.entry);
            }
            if (positionLimit) {
                caps.position = marginBasis ? *positionLimit * leverage : *positionLimit;
                caps.positionBound = withTolerance_(*caps.position);
            }
        }
        return caps;
    };

    for (const OpenOrder& order : snapshot.orders) {
        // Reduce-only orders, empty quantities and fully filled orders cannot grow a leg.
        if (order.reduceOnly || !order.qty.isPositive() || order.filled >= order.qty) {
            continue;
        }
        const auto found = legsBySymbol.find(order.symbol);
        const SymbolLegs& legs = found == legsBySymbol.end() ? kNoLegs : found->second;
        const std::optional<Exposure> exposure = exposureOf_(legs, order, legValues);
        if (!exposure) {
            continue;
        }
        const Position* position = positionFor_(legs, order);
        const Decimal* priceOrNone = orderPrice_(order, position);
        if (!priceOrNone || !priceOrNone->isPositive()) {
            continue;
        }
        const Decimal& price = *priceOrNone;
        const bool ownLeverage = position && position->leverage.isPositive();
        const Decimal& leverage = ownLeverage ? position->leverage : kOne;

        const Decimal& current = *exposure->current;
        const Decimal& closing = *exposure->closing;
        // Only a one-way order that first closes the opposite leg opens less than its quantity.
        std::optional<Decimal> lessClosing;
        // The closing quantity is nonzero only when a one-way order flips the opposite leg.
        if (!closing.isZero()) {
            lessClosing = order.qty - closing;
        }
        const Decimal& openQty = lessClosing ? *lessClosing : order.qty;
        if (!openQty.isPositive()) {
            continue;
        }
        // Only the opening part is valued, and projected is where the leg would end up.
        const Decimal orderValue = openQty * price;
        const Decimal projected = current + orderValue;

        const Caps& caps = capsFor(ownLeverage ? position : nullptr, leverage);
        const std::optional<Decimal>& entryCap = caps.entry;
        const std::optional<Decimal>& positionCap = caps.position;
        // An order breaks a cap only past its tolerance bound, while the shrink below is sized to
        // the cap itself.
        const bool entryBroken = entryCap && orderValue > *caps.entryBound;
        const bool positionBroken = positionCap && projected > *caps.positionBound;
        if (!entryBroken && !positionBroken) {
            continue;
        }

        // Without instrument rules there is no step or minimum lot, so the order is left alone.
        SymbolRules& rules = rulesFor_(snapshot, order.symbol, rulesBySymbol);
        if (!rules.instrument) {
            continue;
        }
        const Decimal& step = rules.instrument->qtyStep;
        const Decimal& minQty = rules.instrument->minOrderQty;
        const bool asMargin = marginBasis && leverage.isPositive();
        const auto shown = [&](const Decimal& notional) -> MessageWriter& {
            return asMargin ? text.moneyQuotient(notional, leverage) : text.money(notional);
        };
        const auto q = [&](const Decimal& qty) -> MessageWriter& { return text.qty(qty, step) << rules.asset; };

        // The entry cap, unless the position limit leaves less room.
        bool byEntry = entryBroken;
        // Example: with an entry cap of 1000, a position cap of 1500 and a current notional of
        // 800, the room is 700 and it rules. At a current notional of 200 the room is 1300, so the
        // entry cap rules. When only the position is broken, the room always rules.
        std::optional<Decimal> room;
        if (positionBroken) {
            room = *positionCap - current;
            if (!(entryBroken && *room >= *entryCap)) {
                byEntry = false;
            }
        }
        const Decimal& allowed = byEntry ? *entryCap : *room;

        Decimal allowedQty(0);
        // When there is no room (the leg is already at or past its cap), or the policy is to
        // cancel, nothing new may open. newQty then falls back to the closing part.
        if (allowed.isPositive() && !cancelPolicy) {
            // This uses the single-division step count when the step has at most
            // kDefaultDivisionPlaces places. Otherwise it divides and then floors, and without a
            // step the raw quotient is used.
            if (step.isPositive() && step.scale() <= Decimal::kDefaultDivisionPlaces) {
                allowedQty = stepsOfQuotient(allowed, price, step);
            } else {
                const Decimal raw = div_(allowed, price);
                allowedQty = step.isPositive() ? raw.floorToStep(step) : raw;
            }
        }
        // The closing quantity is added back, since the amend carries the order's full new size.
        const Decimal newQty = closing.isZero() ? std::move(allowedQty) : closing + allowedQty;
        const bool cancel = newQty < minQty;
        const bool cancelRest = !cancel && newQty <= order.filled;
        // Flooring can land at or above the order's size, in which case there is nothing to
        // shrink.
        if (!cancel && !cancelRest && newQty >= order.qty) {
            continue;
        }

        text << "Ордер " << order.orderId << " на ";
        shown(orderValue);
        if (byEntry) {
            text << " больше лимита входа " << entryLimitText() << " — ";
        } else if (current.isPositive()) {
            text << " поднимет позицию до ";
            shown(projected) << " при лимите объёма " << positionLimitText() << " — ";
        } else {
            text << " откроет позицию сверх лимита объёма " << positionLimitText() << " — ";
        }
        if (cancel) {
            if (!cancelPolicy) {
                text << "разрешённый размер меньше минимального лота " << minQtyText_(rules) << ", ";
            }
            text << "снимаю ордер (";
            q(order.remaining()) << ")";
            actions.emplace_back(CancelOrderAction{order.symbol, text.take(), order.orderId});
        } else if (cancelRest) {
            text << "уже исполнено ";
            q(order.filled) << ", уменьшить нельзя, снимаю неисполненный остаток (";
            q(order.remaining()) << ")";
            actions.emplace_back(CancelOrderAction{order.symbol, text.take(), order.orderId});
        } else {
            text << "уменьшаю ордер до ";
            // Only the opening part is shown as value, while the quantities include the closing
            // part.
            shown(closing.isZero() ? newQty * price : (newQty - closing) * price) << " (";
            q(newQty) << " вместо ";
            q(order.qty) << ")";
            actions.emplace_back(AmendOrderAction{order.symbol, text.take(), order.orderId, newQty});
        }
    }
}

} // namespace stelmar
