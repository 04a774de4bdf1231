#pragma once

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace stelmar {

// Runs asynchronous operations one at a time, in the order they were handed
// in: an operation starts only once every earlier one has finished,
// whether it succeeded or failed. Used by the stores that own a file so that
// the file is touched by one operation at a time.
//
// The queue itself may go away while operations are still queued; the
// operations must keep alive whatever they use.
class SerialQueue {
public:
    // Completes with the operation's result, or its failure, once it has run.
    template<typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation)
    {
        // The awaiter holds a plain pointer: `previous` keeps the turn alive.
        // (Awaiters with owning members trip a GCC 12 coroutine bug.)
        std::shared_ptr<Turn> previous;
        std::shared_ptr<Turn> own = enter(previous);
        co_await Wait{previous.get()};
        Release release(std::move(own));
        co_return co_await operation();
    }

    // True when no operation is queued or running.
    bool idle() const;

private:
    struct Turn {
        bool finished = false;
        std::coroutine_handle<> successor;
    };
    // Awaits the end of the previous turn.
    struct Wait {
        Turn* previous;
        bool await_ready() const noexcept { return !previous || previous->finished; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { previous->successor = waiting; }
        void await_resume() const noexcept {}
    };
    // Ends the own turn when the operation is over, also on failure.
    struct Release {
        std::shared_ptr<Turn> own;
        explicit Release(std::shared_ptr<Turn> turn) : own(std::move(turn)) {}
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        ~Release() { finish(own); }
    };

    // Takes the place at the tail of the queue; `previous` receives the turn
    // to wait for (none when the queue was empty).
    std::shared_ptr<Turn> enter(std::shared_ptr<Turn>& previous);
    static void finish(const std::shared_ptr<Turn>& turn);

    std::shared_ptr<Turn> tail_;
};

} // namespace stelmar
