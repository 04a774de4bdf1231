#include "runtime/entry_tracker.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace stelmar {

namespace {

// The leg index is the text after the key's last "#"; 0 when it is not a
// plain decimal integer.
std::int64_t positionIdxOfKey(const std::string& key)
{
    const auto hash = key.rfind('#');
    if (hash == std::string::npos) {
        return 0;
    }
    const char* first = key.data() + hash + 1;
    const char* last = key.data() + key.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) {
        return 0;
    }
    return value;
}

std::string symbolOfKey(const std::string& key)
{
    return key.substr(0, key.find('#'));
}

} // namespace

EntryTracker::EntryTracker(Clock clock, Duration window, bool holdUntilEvaluated)
    : clock_(clock ? std::move(clock) : systemClock())
    , window_(window)
    , holdUntilEvaluated_(holdUntilEvaluated)
{
}

bool EntryTracker::windowOpen(const LegState& state, Timestamp now) const
{
    // Growth no evaluation has seen yet keeps its window: otherwise a second
    // entry late in the window runs out before the evaluation after it.
    return state.since && (state.held || now - *state.since <= window_ ||
                           (holdUntilEvaluated_ && state.grownAt > evaluated_));
}

Decimal EntryTracker::held(const LegState& state, const Decimal& qty, const Decimal& base)
{
    const Decimal net = state.lastSize - base;
    return net.isPositive() ? std::min(qty, net) : Decimal();
}

void EntryTracker::shiftBase(Decimal& base, const Decimal& qty, const Decimal& taken)
{
    if (qty > taken) {
        base -= qty - taken;
    }
}

void EntryTracker::cutShown(LegState& state, const Decimal& qty)
{
    const std::uint64_t before = state.unshownCut->windowsBefore;
    if (state.since && state.window > before) {
        state.base -= qty;
    }
    for (LegState::Window& later : state.later) {
        if (later.serial > before) {
            later.base -= qty;
        }
    }
}

std::optional<std::pair<Decimal, Timestamp>> EntryTracker::live(const LegState& state, Timestamp now) const
{
    if (windowOpen(state, now)) {
        return std::make_pair(held(state, state.qty, state.base), *state.since);
    }
    if (state.freshHeld && state.freshSince && state.fresh.isPositive()) {
        return std::make_pair(held(state, state.fresh, state.freshBase), *state.freshSince);
    }
    return std::nullopt;
}

void EntryTracker::addLater(LegState& state, const Decimal& growth, Timestamp now)
{
    if (!state.later.empty() && now - state.later.back().since <= window_) {
        state.later.back().qty += growth;
    } else {
        state.later.push_back({now, growth, ++windowsOpened_, state.lastSize - growth});
    }
}

bool EntryTracker::promote(LegState& state, Timestamp now) const
{
    if (state.later.empty()) {
        return false;
    }
    const LegState::Window next = state.later.front();
    state.later.erase(state.later.begin());
    state.since = next.since;
    state.qty = next.qty;
    state.window = next.serial;
    state.base = next.base;
    // A window that has run out while it waited is held until judged.
    state.held = now - next.since > window_;
    state.fresh = next.qty;
    state.freshBase = next.base;
    state.freshSince = next.since;
    state.freshHeld = false;
    return true;
}

void EntryTracker::settleDecreases(LegState& state, const Decimal& size)
{
    const Decimal before = state.qty;
    // Taken below where the window opened, the leg grows from there.
    const auto settle = [&size](Decimal& qty, Decimal& base) {
        const Decimal net = size - base;
        if (!net.isPositive()) {
            qty = Decimal();
            base = size;
        } else if (qty > net) {
            qty = net;
        }
    };
    settle(state.qty, state.base);
    if (state.cutInFlight) {
        state.settledInFlight += before - state.qty;
    }
    settle(state.fresh, state.freshBase);
    for (LegState::Window& later : state.later) {
        settle(later.qty, later.base);
    }
    if (state.flight) {
        settle(state.flight->qty, state.flight->base);
    }
}

void EntryTracker::releaseSpent(LegState& state, Timestamp now) const
{
    while (state.held && state.since && !held(state, state.qty, state.base).isPositive()) {
        settleDecreases(state, state.lastSize);
        state.held = false;
        state.since.reset();
        state.qty = Decimal();
        if (!promote(state, now)) {
            return;
        }
    }
}

void EntryTracker::add(LegState& state, const Decimal& growth, Timestamp now)
{
    settleDecreases(state, state.lastSize - growth);
    releaseSpent(state, now);
    const bool open = windowOpen(state, now);
    state.grownAt = observations_;
    if (open && state.since && now - *state.since > window_) {
        // A window past its time (held, or not yet seen by an evaluation
        // because the evaluations are held up) keeps only what it held: it
        // stays held until judged, and later growth is judged by a window of
        // its own, not cut as part of an entry seconds older.
        state.held = true;
        addLater(state, growth, now);
        return;
    }
    if (open) {
        state.qty += growth;
    } else if (state.freshHeld && state.freshSince && state.fresh.isPositive()) {
        // The window ran out while growth since the last cut was held: that
        // growth is the window now, still held.
        state.since = state.freshSince;
        state.qty = state.fresh;
        state.base = state.freshBase;
        state.held = true;
        state.freshHeld = false;
        // All of it came after the leg's last cut left.
        state.window = ++windowsOpened_;
        if (now - *state.since > window_) {
            addLater(state, growth, now);
            return;
        }
        state.qty += growth;
    } else {
        state.since = now;
        state.qty = growth;
        state.base = state.lastSize - growth;
        state.window = ++windowsOpened_;
        state.held = false;
        state.freshHeld = false;
        state.fresh = Decimal();
        state.freshSince.reset();
    }
    if (!state.freshSince) {
        state.freshSince = now;
        state.freshBase = state.lastSize - growth;
    }
    state.fresh += growth;
}

EntryTracker::LegState* EntryTracker::find(const std::string& key)
{
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &legs_[it->second].second;
}

void EntryTracker::rebuildIndex()
{
    index_.clear();
    for (std::size_t i = 0; i < legs_.size(); ++i) {
        index_.emplace(legs_[i].first, i);
    }
}

void EntryTracker::observe(const std::vector<Position>& positions)
{
    observe(positions, ListSource::push);
}

void EntryTracker::forgetMissing(bool (*gone)(const LegState&))
{
    const auto before = legs_.size();
    for (const auto& [key, state] : legs_) {
        if (gone(state) && (state.cutSentOnSide || state.cutOfOldSide)) {
            cutOfClosedLeg_.insert(key);
        }
    }
    std::erase_if(legs_, [gone](const auto& leg) { return gone(leg.second); });
    if (legs_.size() != before) {
        rebuildIndex();
    }
}

void EntryTracker::observe(const std::vector<Position>& positions, ListSource source,
                           const std::string& readLeg, const std::set<std::string>& readAside)
{
    const Timestamp now = clock_();
    if (std::exchange(unsureAbsences_, false)) {
        // Another list came before the read's answer: the one that left
        // those legs out was a push, and closed them.
        forgetMissing([](const LegState& state) { return state.unsure; });
    }
    ++observations_;
    std::unordered_set<std::string> seen;
    for (const Position& position : positions) {
        if (!position.size.isPositive()) {
            continue;
        }
        std::string key = legKey(position.symbol, position.positionIdx);
        seen.insert(key);
        const Decimal& price =
            position.markPrice.isPositive() ? position.markPrice : position.entryPrice;
        if (LegState* state = find(key)) {
            // Missing from a list, shown again: it grew only by what it
            // holds beyond its last size.
            state->absent = false;
            state->unsure = false;
            state->missedReads = 0;
            if (state->side != position.side) {
                // A one-way leg that flipped side closed and reopened in one
                // step: all of its new size is a fresh entry.
                const bool cutOfOldSide = state->cutSentOnSide || state->cutOfOldSide;
                *state = LegState{position.size, price, Decimal(), std::nullopt, position.side};
                state->cutOfOldSide = cutOfOldSide;
                add(*state, position.size, now);
                continue;
            }
            state->lastPrice = price;
            const Decimal growth = position.size - state->lastSize;
            if (state->unshownCut && growth.isNegative()) {
                const Decimal left = state->unshownCut->qty - state->unshownCut->decreases;
                if (left.isPositive()) {
                    cutShown(*state, std::min(left, Decimal() - growth));
                }
                state->unshownCut->decreases -= growth;
            }
            state->lastSize = position.size;
            if (growth.isPositive()) {
                add(*state, growth, now);
            } else if (growth.isNegative()) {
                releaseSpent(*state, now);
            }
            continue;
        }
        LegState state{position.size, price, Decimal(), std::nullopt, position.side};
        // A cut of the leg before it closed took nothing from it now.
        state.cutOfOldSide = cutOfClosedLeg_.erase(key) > 0;
        if (cutLeftBefore_.erase(key) > 0) {
            state.cutUpTo = windowsOpened_;
        }
        const bool unspoken = unspokenAtFirst_.erase(key) > 0;
        if (primed_ && !shortFirstList_ && !unspoken) {
            // A leg that appears after the first list was opened just now.
            add(state, position.size, now);
        }
        index_.emplace(key, legs_.size());
        legs_.emplace_back(std::move(key), std::move(state));
    }
    for (auto& [key, state] : legs_) {
        if (seen.contains(key)) {
            continue;
        }
        // A read of one leg may answer short for that leg only; the rest of
        // the list is what the pushes left of the others.
        const ListSource as = source == ListSource::read && readAside.contains(key) ? ListSource::push
                              : source != ListSource::legRead                       ? source
                              : key == readLeg                                      ? ListSource::read
                                                                                    : ListSource::push;
        if (!state.absent) {
            // Left out now, listed before. A push leaves a leg out only when
            // a pushed row closed it; a read may answer short.
            state.absent = true;
            state.unsure = as == ListSource::duringRead;
            state.closed = as == ListSource::push;
            unsureAbsences_ = unsureAbsences_ || state.unsure;
        } else if (state.unsure && as == ListSource::push) {
            // No read answered for the list that left it out: a push.
            state.closed = true;
        }
        if (as == ListSource::read) {
            state.unsure = false;
            ++state.missedReads;
            state.missCountedAt = observations_;
        }
    }
    forgetMissing([](const LegState& state) { return state.closed || state.missedReads >= 2; });
    if (primed_) {
        // A leg the first read did not speak for, left out by two reads
        // that do, was not open: when it shows up, it is opened then.
        for (auto leg = unspokenAtFirst_.begin(); leg != unspokenAtFirst_.end();) {
            const bool spoke = (source == ListSource::read && !readAside.contains(leg->first)) ||
                               (source == ListSource::legRead && leg->first == readLeg);
            if (spoke && ++leg->second >= 2) {
                leg = unspokenAtFirst_.erase(leg);
            } else {
                ++leg;
            }
        }
    }
    // Legs the list holds as pushed (or as a read of that leg alone had
    // them) are no word of the read that published it.
    lastListEmpty_ = std::ranges::all_of(seen, [&readAside](const std::string& key) {
        return readAside.contains(key);
    });
    if (!primed_) {
        // A first list that holds no leg may be a short answer: until a read
        // has shown the account again, the legs that show up are recorded as
        // the first list would have recorded them. So is a read that showed
        // none itself, whatever the pushes or a restart left in the list.
        shortFirstList_ = legs_.empty() || (source == ListSource::read && lastListEmpty_);
        // Legs the read's answer left to newer word it does not hold yet
        // (a push the client applies after publishing the answer) were
        // not told either way: when they show up, they are recorded as the
        // first list would have recorded them.
        unspokenAtFirst_.clear();
        if (source == ListSource::read) {
            for (const std::string& key : readAside) {
                if (!seen.contains(key)) {
                    unspokenAtFirst_.emplace(key, 0);
                }
            }
        }
        primedAt_ = observations_;
        emptyReads_ = 0;
        if (shortFirstList_ && source == ListSource::read) {
            emptyReads_ = 1;
            emptyReadAt_ = observations_;
        }
    } else if (source == ListSource::read) {
        readShown();
    }
    primed_ = true;
}

void EntryTracker::readShown()
{
    if (!shortFirstList_) {
        return;
    }
    if (!lastListEmpty_) {
        shortFirstList_ = false;
        return;
    }
    // An empty answer may be short as well: a second one in a row says the
    // account holds no leg.
    if (emptyReadAt_ != observations_) {
        emptyReadAt_ = observations_;
        if (++emptyReads_ >= 2) {
            shortFirstList_ = false;
        }
    }
}

std::map<std::string, LegIncrease> EntryTracker::increasesAt() const
{
    const Timestamp now = clock_();
    std::map<std::string, LegIncrease> result;
    for (const auto& [key, state] : legs_) {
        if (state.absent) {
            continue;  // not in the list the engine judges
        }
        const auto growth = live(state, now);
        if (!growth || !growth->first.isPositive()) {
            continue;
        }
        // The trader may have closed part of the leg since it grew: no more
        // of the growth is left than the leg itself, and a cut of more
        // would close a leg the limit allows.
        const Decimal qty = std::min(growth->first, state.lastSize);
        result.emplace(key, LegIncrease{symbolOfKey(key), positionIdxOfKey(key), qty, state.lastPrice,
                                        growth->second});
    }
    return result;
}

void EntryTracker::noteReduction(const std::string& symbol, std::int64_t positionIdx,
                                 const Decimal& qty, const std::optional<Decimal>& windowExcess)
{
    LegState* state = find(legKey(symbol, positionIdx));
    if (!state) {
        return;
    }
    // The cut happened: what it was sent for is not given back. A list that
    // showed it before this answer may have taken it off the window already.
    state->flight.reset();
    const Decimal shown = state->cutInFlight ? std::min(qty, state->settledInFlight) : Decimal();
    state->cutInFlight = false;
    state->settledInFlight = Decimal();
    if (state->cutOfOldSide) {
        // The cut was of the side the leg had before it flipped.
        state->cutOfOldSide = false;
        return;
    }
    // Our cut is no decrease of the trader's: a window it took nothing from
    // keeps what it holds (rule 3), so its base goes down with the leg.
    const Decimal windowQty = state->qty;
    const Decimal freshQty = state->fresh;
    if (state->cutUpTo && state->since && state->window > *state->cutUpTo) {
        // The window opened after the cut left, once the growth the cut was
        // for had run out: the cut took from that growth, not from this.
        shiftBase(state->base, qty, Decimal());
        shiftBase(state->freshBase, qty, Decimal());
        for (LegState::Window& later : state->later) {
            shiftBase(later.base, qty, Decimal());
        }
        return;
    }
    state->qty -= qty - shown;
    if (state->fresh > state->qty) {
        state->fresh = std::max(state->qty, Decimal());
    }
    shiftBase(state->base, qty, std::min(qty, windowQty + shown));
    shiftBase(state->freshBase, qty, freshQty - state->fresh);
    // A reduction larger than the window, or than the window's excess when
    // that is known (a position cut), took later growth too, oldest first:
    // it is not cut again. Windows opened after the cut left were not
    // there for it to take from.
    Decimal rest = state->qty.isPositive() ? Decimal() : Decimal() - state->qty;
    if (windowExcess && qty - *windowExcess > rest) {
        rest = qty - *windowExcess;
    }
    for (auto next = state->later.begin(); next != state->later.end();) {
        Decimal taken;
        if (rest.isPositive() && (!state->cutUpTo || next->serial <= *state->cutUpTo)) {
            taken = std::min(rest, next->qty);
            rest -= taken;
            next->qty -= taken;
        }
        shiftBase(next->base, qty, taken);
        if (!next->qty.isPositive()) {
            next = state->later.erase(next);
        } else {
            ++next;
        }
    }
    if (!state->qty.isPositive()) {
        state->qty = Decimal();
        state->since.reset();
        state->held = false;
        state->fresh = Decimal();
        state->freshSince.reset();
        state->freshHeld = false;
        promote(*state, clock_());
    }
}

void EntryTracker::cutSent(const std::string& key, bool again)
{
    if (LegState* state = find(key)) {
        const bool stillOpen = again && state->cutInFlight;
        const auto growth = live(*state, clock_());
        state->flight.reset();
        if (growth && growth->first.isPositive()) {
            const bool fromWindow = windowOpen(*state, clock_());
            state->flight = LegState::Flight{growth->second, growth->first,
                                             fromWindow ? state->window : windowsOpened_ + 1,
                                             fromWindow ? state->base : state->freshBase};
            if (!fromWindow) {
                ++windowsOpened_;  // the growth since the last cut, a window of its own
            }
        }
        if (!again) {
            state->cutForGrowth = growth && growth->first.isPositive();
        }
        state->cutSentOnSide = true;
        state->cutOfOldSide = false;
        if (!stillOpen) {
            state->settledInFlight = Decimal();
        }
        state->cutInFlight = true;
        state->cutUpTo = windowsOpened_;
        state->fresh = Decimal();
        state->freshSince.reset();
        state->freshHeld = false;
    }
}

void EntryTracker::cutDone(const std::string& key, const Position& before, const Decimal& qty,
                           std::uint64_t token)
{
    LegState* state = find(key);
    if (state && state->side == before.side && state->lastSize == before.size && qty.isPositive()) {
        state->unshownCut = LegState::UnshownCut{qty, token, Decimal(), windowsOpened_};
    }
}

void EntryTracker::readAnswered(std::uint64_t askedAfter)
{
    const Timestamp now = clock_();
    // The last list published was the read's answer: what it left out was
    // missing from a read, not closed.
    unsureAbsences_ = false;
    if (observations_ > primedAt_) {
        readShown();
    }
    // A leg left out of a list published during the read was left out by
    // the read. One left out by an earlier list that counted as a read was
    // counted then: lists observed since (pushes, an older read's late
    // answer) do not make this read miss it again.
    for (auto& [key, state] : legs_) {
        if (state.absent && state.unsure) {
            state.unsure = false;
            ++state.missedReads;
            state.missCountedAt = observations_;
        }
    }
    forgetMissing([](const LegState& state) { return state.missedReads >= 2; });
    for (auto& [key, state] : legs_) {
        if (!state.unshownCut || state.unshownCut->token >= askedAfter) {
            continue;
        }
        const Decimal hidden = state.unshownCut->qty - state.unshownCut->decreases;
        if (hidden.isPositive()) {
            const Decimal growth = std::min(hidden, state.lastSize);
            cutShown(state, growth);
            state.unshownCut.reset();
            add(state, growth, now);
        }
        state.unshownCut.reset();
    }
}

void EntryTracker::cutLeftBefore(const std::string& key)
{
    if (LegState* state = find(key)) {
        if (!state->cutUpTo) {
            state->cutUpTo = windowsOpened_;
        }
        return;
    }
    cutLeftBefore_.insert(key);
}

void EntryTracker::holdUnjudgedSinceCut(const std::string& key)
{
    if (LegState* state = find(key)) {
        state->flight.reset();  // only the outcome of the cut itself gives growth back
    }
    holdSinceCutInFlight(key);
}

void EntryTracker::holdSinceCutInFlight(const std::string& key)
{
    LegState* state = find(key);
    if (state && state->freshSince && state->fresh.isPositive()) {
        state->freshHeld = true;
    }
}

void EntryTracker::holdUnjudged(const std::string& key)
{
    if (LegState* state = find(key)) {
        state->cutInFlight = false;
        state->settledInFlight = Decimal();
    }
    holdUnsettled(key);
}

void EntryTracker::holdUnsettled(const std::string& key)
{
    LegState* state = find(key);
    if (!state) {
        return;
    }
    const std::optional<LegState::Flight> flight = std::exchange(state->flight, std::nullopt);
    // What the cut was sent for is the growth live when it left (also when
    // evaluations while its outcome was open, after a restart, have let go
    // of the reckoning): a window that had run out before a cut sent for no
    // growth (a position cut) was judged and is done, whatever became of
    // that cut, and is not brought back.
    bool givenBack = state->cutForGrowth ||
                     (flight && flight->qty.isPositive() && state->since && state->window == flight->window);
    if (flight && flight->qty.isPositive() && (!state->since || state->window != flight->window)) {
        // Growth observed while the cut travelled replaced the window it
        // was sent for: that growth comes back first, the newer behind it.
        if (state->since && state->qty.isPositive() && state->cutUpTo && state->window > *state->cutUpTo) {
            state->later.insert(state->later.begin(),
                                LegState::Window{*state->since, state->qty, state->window, state->base});
        }
        state->since = flight->since;
        state->qty = flight->qty;
        state->window = flight->window;
        state->base = flight->base;
        state->fresh = Decimal();
        state->freshSince.reset();
        state->freshHeld = false;
        givenBack = true;
    }
    if (state->since && state->qty.isPositive() && (givenBack || windowOpen(*state, clock_()))) {
        state->held = true;
    }
}

bool EntryTracker::judged(const std::string& key, const Decimal& judgedQty)
{
    LegState* state = find(key);
    if (!state) {
        return false;
    }
    state->flight.reset();  // only the outcome of the cut itself gives growth back
    const Timestamp now = clock_();
    if (state->freshHeld) {
        state->freshHeld = false;
        if (!state->held && state->since && now - *state->since > window_) {
            // Judged as growth since the last cut: what came on top of it
            // starts a window of its own.
            const Decimal since = held(*state, state->fresh, state->freshBase) - judgedQty;
            state->since.reset();
            state->qty = Decimal();
            state->fresh = Decimal();
            state->freshSince.reset();
            if (since.isPositive()) {
                add(*state, since, now);
            }
            return false;
        }
    }
    if (!state->held) {
        return false;
    }
    if (state->since && now - *state->since > window_) {
        if (std::min(held(*state, state->qty, state->base), state->lastSize) > judgedQty) {
            // Growth of this window's own time that the evaluation did not
            // see: the window stays held, whole, for the next evaluation.
            return true;
        }
        state->held = false;
        state->since.reset();
        state->qty = Decimal();
        return promote(*state, now);
    }
    state->held = false;
    return false;
}

void EntryTracker::evaluated(std::uint64_t mark)
{
    evaluated_ = std::max(evaluated_, mark);
}

void EntryTracker::reset()
{
    legs_.clear();
    index_.clear();
    primed_ = false;
    unsureAbsences_ = false;
    shortFirstList_ = false;
    emptyReads_ = 0;
    cutOfClosedLeg_.clear();
    unspokenAtFirst_.clear();
    cutLeftBefore_.clear();
}

void EntryTracker::resetExcept(const std::set<std::string>& keep)
{
    std::erase_if(legs_, [&keep](const auto& leg) { return !keep.contains(leg.first); });
    rebuildIndex();
    primed_ = false;
}

} // namespace stelmar
