#include "data/bybit/bybit_request_pacer.h"

#include "data/bybit/bybit_load_gate.h"

#include <QCoroSignal>
#include <QCoroTimer>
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
    Duration window{0};
    Clock clock;
    BybitSleep sleep;
    // When each request of the current window went out, oldest first.
    std::deque<Timestamp> sent;
    Timestamp heldUntil{};
    std::deque<Waiter> waiters;
    bool dispatching = false;

    void forget(Timestamp now)
    {
        while (!sent.empty() && sent.front() + window <= now) {
            sent.pop_front();
        }
    }

    // The earliest time the next request may leave.
    Timestamp nextFree(Timestamp now)
    {
        forget(now);
        Timestamp due = std::max(now, heldUntil);
        if (static_cast<int>(sent.size()) >= limit) {
            due = std::max(due, sent[sent.size() - static_cast<std::size_t>(limit)] + window);
        }
        return due;
    }

    Waiter takeMostUrgent()
    {
        auto it = std::find_if(waiters.begin(), waiters.end(),
                               [](const Waiter& w) { return w.urgency == BybitUrgency::cut; });
        if (it == waiters.end()) {
            it = waiters.begin();
        }
        Waiter next = std::move(*it);
        waiters.erase(it);
        return next;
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
            const Timestamp due = state->nextFree(now);
            if (due > now) {
                const auto pause = std::chrono::ceil<std::chrono::milliseconds>(due - now);
                co_await state->sleep(pause);
                // The wait has been served, whatever the clock shows now: a
                // sleep that ends early never turns this into a busy loop.
                now = std::max(state->clock(), due);
            }
            if (state->waiters.empty()) {
                break;
            }
            State::Waiter next = state->takeMostUrgent();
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

BybitRequestPacer::BybitRequestPacer(int limit, std::chrono::milliseconds window, Clock clock,
                                     BybitSleep sleep)
    : state_(std::make_shared<State>())
{
    state_->limit = std::max(1, limit);
    state_->window = std::chrono::duration_cast<Duration>(window);
    state_->clock = clock ? std::move(clock) : systemClock();
    state_->sleep = std::move(sleep);
    if (!state_->sleep) {
        state_->sleep = [](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(pause);
        };
    }
}

BybitRequestPacer::~BybitRequestPacer()
{
    releaseAll();
}

std::shared_ptr<BybitRequestPacer> BybitRequestPacer::forProcess(Clock clock, BybitSleep sleep)
{
    return std::make_shared<BybitRequestPacer>(kProcessRequestsPer5s, std::chrono::seconds(5),
                                               std::move(clock), std::move(sleep));
}

QCoro::Task<void> BybitRequestPacer::acquire(BybitUrgency urgency)
{
    const std::shared_ptr<State> state = state_;
    const Timestamp now = state->clock();
    if (state->waiters.empty() && state->nextFree(now) <= now) {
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

int BybitRequestPacer::waiting() const
{
    return static_cast<int>(state_->waiters.size());
}

} // namespace stelmar
