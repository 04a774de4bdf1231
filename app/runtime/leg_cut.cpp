#include "runtime/leg_cut.h"

#include "domain/models/leg_increase.h"

#include <algorithm>

namespace stelmar {

namespace {

const Position* legIn(const std::vector<Position>& list, const std::string& key)
{
    const auto it = std::find_if(list.begin(), list.end(), [&key](const Position& p) {
        return legKey(p.symbol, p.positionIdx) == key;
    });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

std::string LegCut::key() const
{
    return legKey(symbol, positionIdx);
}

LegCut::Permit LegCut::permit(Timestamp now, const std::vector<Position>& list) const
{
    switch (outcome) {
    case Outcome::inFlight:
        // Its outcome starts the next evaluation.
        return {Step::hold, std::nullopt};
    case Outcome::unknown:
        if (now < coolsUntil) {
            return {Step::hold, coolsUntil};
        }
        return {Step::sendAgain, std::nullopt};
    case Outcome::failed:
        if (now < coolsUntil) {
            return {Step::hold, coolsUntil};
        }
        return {Step::sendNew, std::nullopt};
    case Outcome::done:
        if (!shown) {
            return {Step::waitForList, std::nullopt};
        }
        if (now < coolsUntil) {
            const Position* leg = legIn(list, key());
            // A leg gone has nothing left to cut.
            const bool moved = leg && (!before || leg->size != before->size || leg->side != before->side);
            return {Step::hold, moved ? std::optional<Timestamp>(coolsUntil) : std::nullopt};
        }
        return {Step::sendNew, std::nullopt};
    }
    return {Step::hold, std::nullopt};
}

bool LegCut::madeBy(const std::vector<Position>& list, std::uint64_t origin) const
{
    if (outcome != Outcome::unknown || origin <= leftAt || !before) {
        return false;
    }
    const Position* now = legIn(list, key());
    if (!now) {
        // Left out of the list: a short answer of the exchange, or a close of
        // the trader's, as likely as our cut. The order under its link id
        // tells.
        return false;
    }
    // A reduce-only cut never turns a leg to the other side.
    return now->side == before->side && before->size - now->size >= qty;
}

bool LegCut::shownBy(const std::vector<Position>& list, std::uint64_t origin, bool read) const
{
    if (outcome != Outcome::done || origin <= doneAt) {
        return false;
    }
    const Position* now = legIn(list, key());
    return read || !before || !now || now->size != before->size || now->side != before->side;
}

bool LegCut::spent(Timestamp now) const
{
    if (outcome == Outcome::failed) {
        return now >= coolsUntil;
    }
    return outcome == Outcome::done && shown && now >= coolsUntil;
}

} // namespace stelmar
