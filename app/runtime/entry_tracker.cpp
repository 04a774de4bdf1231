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

std::optional<std::pair<Decimal, Timestamp>> EntryTracker::live(const LegState& state, Timestamp now) const
{
    if (windowOpen(state, now)) {
        return std::make_pair(state.qty, *state.since);
    }
    if (state.freshHeld && state.freshSince && state.fresh.isPositive()) {
        return std::make_pair(state.fresh, *state.freshSince);
    }
    return std::nullopt;
}

void EntryTracker::addLater(LegState& state, const Decimal& growth, Timestamp now)
{
    if (!state.later.empty() && now - state.later.back().since <= window_) {
        state.later.back().qty += growth;
    } else {
        state.later.push_back({now, growth, ++windowsOpened_});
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
    // A window that has run out while it waited is held until judged.
    state.held = now - next.since > window_;
    state.fresh = next.qty;
    state.freshSince = next.since;
    state.freshHeld = false;
    return true;
}

void EntryTracker::add(LegState& state, const Decimal& growth, Timestamp now)
{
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
        state.window = ++windowsOpened_;
        state.held = false;
        state.freshHeld = false;
        state.fresh = Decimal();
        state.freshSince.reset();
    }
    state.fresh += growth;
    if (!state.freshSince) {
        state.freshSince = now;
    }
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
    const Timestamp now = clock_();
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
                state->unshownCut->decreases -= growth;
            }
            state->lastSize = position.size;
            if (growth.isPositive()) {
                add(*state, growth, now);
            }
            continue;
        }
        LegState state{position.size, price, Decimal(), std::nullopt, position.side};
        if (primed_) {
            // A leg that appears after the first list was opened just now.
            add(state, position.size, now);
        }
        index_.emplace(key, legs_.size());
        legs_.emplace_back(std::move(key), std::move(state));
    }
    const auto before = legs_.size();
    std::erase_if(legs_, [&seen](const auto& leg) { return !seen.contains(leg.first); });
    if (legs_.size() != before) {
        rebuildIndex();
    }
    primed_ = true;
}

std::map<std::string, LegIncrease> EntryTracker::increasesAt() const
{
    const Timestamp now = clock_();
    std::map<std::string, LegIncrease> result;
    for (const auto& [key, state] : legs_) {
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
    // The cut happened: what it was sent for is not given back.
    state->flight.reset();
    if (state->cutOfOldSide) {
        // The cut was of the side the leg had before it flipped.
        state->cutOfOldSide = false;
        return;
    }
    if (state->cutUpTo && state->since && state->window > *state->cutUpTo) {
        // The window opened after the cut left, once the growth the cut was
        // for had run out: the cut took from that growth, not from this.
        return;
    }
    state->qty -= qty;
    if (state->fresh > state->qty) {
        state->fresh = state->qty;
    }
    // A reduction larger than the window, or than the window's excess when
    // that is known (a position cut), took later growth too, oldest first:
    // it is not cut again. Windows opened after the cut left were not
    // there for it to take from.
    Decimal rest = state->qty.isPositive() ? Decimal() : Decimal() - state->qty;
    if (windowExcess && qty - *windowExcess > rest) {
        rest = qty - *windowExcess;
    }
    while (rest.isPositive() && !state->later.empty() &&
           (!state->cutUpTo || state->later.front().serial <= *state->cutUpTo)) {
        LegState::Window& next = state->later.front();
        if (next.qty > rest) {
            next.qty -= rest;
            break;
        }
        rest -= next.qty;
        state->later.erase(state->later.begin());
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

void EntryTracker::cutSent(const std::string& key)
{
    if (LegState* state = find(key)) {
        const auto growth = live(*state, clock_());
        state->flight.reset();
        if (growth && growth->first.isPositive()) {
            const bool fromWindow = windowOpen(*state, clock_());
            state->flight = LegState::Flight{growth->second, growth->first,
                                             fromWindow ? state->window : windowsOpened_ + 1};
            if (!fromWindow) {
                ++windowsOpened_;  // the growth since the last cut, a window of its own
            }
        }
        state->cutSentOnSide = true;
        state->cutOfOldSide = false;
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
        state->unshownCut = LegState::UnshownCut{qty, token, Decimal()};
    }
}

void EntryTracker::readAnswered(std::uint64_t askedAfter)
{
    const Timestamp now = clock_();
    for (auto& [key, state] : legs_) {
        if (!state.unshownCut || state.unshownCut->token >= askedAfter) {
            continue;
        }
        const Decimal hidden = state.unshownCut->qty - state.unshownCut->decreases;
        state.unshownCut.reset();
        if (hidden.isPositive()) {
            add(state, std::min(hidden, state.lastSize), now);
        }
    }
}

void EntryTracker::holdUnjudgedSinceCut(const std::string& key)
{
    LegState* state = find(key);
    if (state) {
        state->flight.reset();  // only the outcome of the cut itself gives growth back
    }
    if (state && state->freshSince && state->fresh.isPositive()) {
        state->freshHeld = true;
    }
}

void EntryTracker::holdUnjudged(const std::string& key)
{
    LegState* state = find(key);
    if (!state) {
        return;
    }
    if (const std::optional<LegState::Flight> flight = std::exchange(state->flight, std::nullopt);
        flight && (!state->since || state->window != flight->window)) {
        // Growth observed while the cut travelled replaced the window it
        // was sent for: that growth comes back first, the newer behind it.
        if (state->since && state->qty.isPositive() && state->cutUpTo && state->window > *state->cutUpTo) {
            state->later.insert(state->later.begin(), LegState::Window{*state->since, state->qty, state->window});
        }
        state->since = flight->since;
        state->qty = flight->qty;
        state->window = flight->window;
        state->fresh = Decimal();
        state->freshSince.reset();
        state->freshHeld = false;
    }
    if (state->since && state->qty.isPositive()) {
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
            const Decimal since = state->fresh - judgedQty;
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
        if (std::min(state->qty, state->lastSize) > judgedQty) {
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
}

void EntryTracker::resetExcept(const std::set<std::string>& keep)
{
    std::erase_if(legs_, [&keep](const auto& leg) { return !keep.contains(leg.first); });
    rebuildIndex();
    primed_ = false;
}

} // namespace stelmar
