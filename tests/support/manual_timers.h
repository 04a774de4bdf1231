/*
 * Virtual-clock one-shot timers: source files each timer in a shared State under an increasing id
 * and returns a cancel function; advance fires due timers earliest first, moving now to each
 * timer's time before its callback, so timers scheduled by callbacks can fire within the same
 * advance.
 */
#pragma once

#include "platform/one_shot_timer.h"

#include <chrono>
#include <map>
#include <memory>

namespace stelmar::test {

/// One-shot timers on a virtual clock that only `advance` moves.
class ManualTimers {
public:
    OneShotTimer source()
    {
        return [state = state_](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
            const int id = state->next++;
            state->pending.emplace(id, Timer{state->now + delay, std::move(fire)});
            // The cancel holds State weakly, so calling it after the ManualTimers is gone does
            // nothing.
            return [weak = std::weak_ptr<State>(state), id] {
                if (const auto alive = weak.lock()) {
                    alive->pending.erase(id);
                }
            };
        };
    }

    /// Moves the clock on, firing every timer that falls due, in order.
    void advance(std::chrono::milliseconds by)
    {
        const auto until = state_->now + by;
        for (;;) {
            auto due = state_->pending.end();
            for (auto it = state_->pending.begin(); it != state_->pending.end(); ++it) {
                // Strict < keeps the lowest id on ties, so timers due at the same time fire in
                // scheduling order.
                if (it->second.at <= until && (due == state_->pending.end() || it->second.at < due->second.at)) {
                    due = it;
                }
            }
            if (due == state_->pending.end()) {
                break;
            }
            state_->now = due->second.at;
            // Moved out and erased before the call, so a callback can cancel or add timers without
            // touching this entry.
            auto fire = std::move(due->second.fire);
            state_->pending.erase(due);
            fire();
        }
        // The clock ends at until even when nothing fired: with now 0 and a timer at 500,
        // advance(300) leaves now at 300 and the timer pending.
        state_->now = until;
    }

    std::size_t pending() const { return state_->pending.size(); }

private:
    struct Timer {
        std::chrono::milliseconds at;
        std::function<void()> fire;
    };
    struct State {
        std::chrono::milliseconds now{0};
        std::map<int, Timer> pending;
        int next = 1;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace stelmar::test
