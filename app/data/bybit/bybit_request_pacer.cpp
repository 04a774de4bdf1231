#include "data/bybit/bybit_request_pacer.h"

#include "data/bybit/bybit_load_gate.h"

#include <QCoroSignal>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>

namespace stelmar {

namespace detail {

struct BybitPacerState {
    struct Waiter {
        BybitUrgency urgency = BybitUrgency::normal;
        std::shared_ptr<BybitLoadGate> gate;
    };

    int limit = 1;
    // Slots of the limit that only cuts may take.
    int reserve = 0;
    Duration window{0};
    Clock clock;
    BybitSleep sleep;
    // When each request of the current window went out, oldest first.
    std::deque<Timestamp> sent;
    Timestamp heldUntil{};
    std::deque<Waiter> waiters;
    bool dispatching = false;

    // The refusal hold: until when, the answer that began it, its era
    // (how many holds so far) and the length of the next one.
    Timestamp refusedUntil{};
    std::string refusal;
    std::uint64_t refusalEra = 0;
    Duration nextRefusalHold = BybitRequestPacer::kFirstRefusalHold;

    void forget(Timestamp now)
    {
        while (!sent.empty() && sent.front() + window <= now) {
            sent.pop_front();
        }
    }

    int limitFor(BybitUrgency urgency) const
    {
        return urgency == BybitUrgency::cut ? limit : std::max(1, limit - reserve);
    }

    // The earliest time the next request of `urgency` may leave.
    Timestamp nextFree(Timestamp now, BybitUrgency urgency)
    {
        forget(now);
        Timestamp due = std::max(now, heldUntil);
        const int allowed = limitFor(urgency);
        if (static_cast<int>(sent.size()) >= allowed) {
            due = std::max(due, sent[sent.size() - static_cast<std::size_t>(allowed)] + window);
        }
        return due;
    }

    bool cutWaiting() const
    {
        return std::any_of(waiters.begin(), waiters.end(),
                           [](const Waiter& w) { return w.urgency == BybitUrgency::cut; });
    }

    std::deque<Waiter>::iterator mostUrgent()
    {
        auto it = std::find_if(waiters.begin(), waiters.end(),
                               [](const Waiter& w) { return w.urgency == BybitUrgency::cut; });
        return it == waiters.end() ? waiters.begin() : it;
    }
};

} // namespace detail

namespace {

using State = detail::BybitPacerState;

// Lets the waiting requests out one by one as the budget frees. It runs on
// its own and keeps the state alive while it does.
QCoro::Task<void> dispatch(std::shared_ptr<State> state)
{
    state->dispatching = true;
    try {
        while (!state->waiters.empty()) {
            Timestamp now = state->clock();
            const Timestamp due = state->nextFree(now, state->mostUrgent()->urgency);
            if (due > now) {
                co_await state->sleep(std::chrono::ceil<std::chrono::milliseconds>(due - now));
                if (state->clock() != now) {
                    // Judged again on the clock: a coarse timer may wake us
                    // early, and a request let out then would reach the
                    // exchange inside the window it is counted against; a cut
                    // may have taken the slot meanwhile.
                    continue;
                }
                // A clock that has not moved at all means a sleep that does
                // not wait (tests): the wait counts as served, so this never
                // turns into a busy loop.
                now = due;
                if (state->waiters.empty()) {
                    break;
                }
            }
            const auto it = state->mostUrgent();
            State::Waiter next = std::move(*it);
            state->waiters.erase(it);
            state->sent.push_back(now);
            next.gate->open();
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "request pacer failed:" << error.what();
    } catch (...) {
        qWarning("request pacer failed");
    }
    state->dispatching = false;
    // A failed wait must not strand anyone.
    for (State::Waiter& waiter : state->waiters) {
        waiter.gate->open();
    }
    state->waiters.clear();
}

} // namespace

BybitSleep preciseSleep()
{
    return [](std::chrono::milliseconds pause) -> QCoro::Task<void> {
        // Awaited through a gate of our own: QTimer::timeout carries a private
        // argument that an awaited signal may not bind.
        auto gate = std::make_shared<BybitLoadGate>();
        QTimer::singleShot(pause, Qt::PreciseTimer, gate.get(), [gate] { gate->open(); });
        if (!gate->isOpen()) {
            co_await qCoro(gate.get(), &BybitLoadGate::opened);
        }
    };
}

BybitRequestPacer::BybitRequestPacer(int limit, std::chrono::milliseconds window, Clock clock,
                                     BybitSleep sleep, int reservedForCuts)
    : state_(std::make_shared<State>())
{
    state_->limit = std::max(1, limit);
    state_->reserve = std::clamp(reservedForCuts, 0, state_->limit - 1);
    state_->window = std::chrono::duration_cast<Duration>(window);
    state_->clock = clock ? std::move(clock) : systemClock();
    state_->sleep = sleep ? std::move(sleep) : preciseSleep();
}

BybitRequestPacer::~BybitRequestPacer()
{
    releaseAll();
}

std::shared_ptr<BybitRequestPacer> BybitRequestPacer::forProcess(Clock clock, BybitSleep sleep)
{
    return std::make_shared<BybitRequestPacer>(kProcessRequestsPer5s, kProcessWindow, std::move(clock),
                                               std::move(sleep), kProcessCutReserve);
}

std::shared_ptr<BybitRequestPacer> BybitRequestPacer::forOrderActions(Clock clock, BybitSleep sleep)
{
    return std::make_shared<BybitRequestPacer>(kOrderActionsPerWindow, kOrderActionsWindow, std::move(clock),
                                               std::move(sleep));
}

QCoro::Task<void> BybitRequestPacer::acquire(BybitUrgency urgency)
{
    const std::shared_ptr<State> state = state_;
    const Timestamp now = state->clock();
    // Nothing of this urgency or above waits ahead of it: a cut passes
    // waiting reads and amendments, on the slots kept for cuts.
    const bool aheadOfIt = urgency == BybitUrgency::cut ? state->cutWaiting() : !state->waiters.empty();
    if (!aheadOfIt && state->nextFree(now, urgency) <= now) {
        state->sent.push_back(now);
        co_return;
    }
    auto gate = std::make_shared<BybitLoadGate>();
    state->waiters.push_back(State::Waiter{urgency, gate});
    if (!state->dispatching) {
        dispatch(state);
    }
    if (!gate->isOpen()) {
        co_await qCoro(gate.get(), &BybitLoadGate::opened);
    }
}

void BybitRequestPacer::countCopy()
{
    const Timestamp now = state_->clock();
    state_->sent.insert(std::upper_bound(state_->sent.begin(), state_->sent.end(), now), now);
}

void BybitRequestPacer::sentLate(Timestamp grantedAt)
{
    const Timestamp now = state_->clock();
    std::deque<Timestamp>& sent = state_->sent;
    if (now <= grantedAt) {
        return;
    }
    // The latest slot taken by then is this request's, or one like it.
    auto slot = std::upper_bound(sent.begin(), sent.end(), grantedAt);
    if (slot != sent.begin()) {
        sent.erase(std::prev(slot));
    }
    sent.insert(std::upper_bound(sent.begin(), sent.end(), now), now);
}

void BybitRequestPacer::holdUntil(Timestamp until)
{
    state_->heldUntil = std::max(state_->heldUntil, until);
}

void BybitRequestPacer::releaseAll()
{
    std::deque<State::Waiter> waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (State::Waiter& waiter : waiters) {
        waiter.gate->open();
    }
}

void BybitRequestPacer::continueFrom(const BybitRequestPacer& earlier)
{
    if (earlier.state_ == state_) {
        return;
    }
    State& state = *state_;
    state.forget(state.clock());
    for (const Timestamp slot : earlier.state_->sent) {
        if (slot + state.window > state.clock()) {
            state.sent.insert(std::upper_bound(state.sent.begin(), state.sent.end(), slot), slot);
        }
    }
    state.heldUntil = std::max(state.heldUntil, earlier.state_->heldUntil);
}

BybitOrderActionWindows::BybitOrderActionWindows(Clock clock)
    : clock_(clock ? std::move(clock) : systemClock()), startedAt_(clock_())
{
}

void BybitOrderActionWindows::handOver(const std::string& keys, const std::shared_ptr<BybitRequestPacer>& pacer)
{
    std::shared_ptr<BybitRequestPacer>& current = byKeys_[keys];
    if (!current) {
        const auto window = std::chrono::duration_cast<Duration>(BybitRequestPacer::kOrderActionsWindow);
        pacer->holdUntil(std::min(startedAt_ + window, clock_() + window));
    } else if (current != pacer) {
        pacer->continueFrom(*current);
    }
    current = pacer;
}

int BybitRequestPacer::waiting() const
{
    return static_cast<int>(state_->waiters.size());
}

std::optional<BybitRequestPacer::RefusalHold> BybitRequestPacer::refusalHold() const
{
    if (state_->refusalEra == 0 || state_->clock() >= state_->refusedUntil) {
        return std::nullopt;
    }
    return RefusalHold{state_->refusedUntil, state_->refusal};
}

std::uint64_t BybitRequestPacer::refusalEra() const
{
    return state_->refusalEra;
}

BybitRequestPacer::RefusalHold BybitRequestPacer::noteRefusal(std::uint64_t era, std::string answer)
{
    State& state = *state_;
    if (era == state.refusalEra) {
        const Duration hold = state.nextRefusalHold;
        state.refusedUntil = state.clock() + hold;
        state.refusal = std::move(answer);
        ++state.refusalEra;
        state.nextRefusalHold = std::min<Duration>(hold * 2, kLongestRefusalHold);
    }
    return RefusalHold{state.refusedUntil, state.refusal};
}

void BybitRequestPacer::noteServed(std::uint64_t era)
{
    if (era == state_->refusalEra) {
        state_->nextRefusalHold = kFirstRefusalHold;
    }
}

} // namespace stelmar
