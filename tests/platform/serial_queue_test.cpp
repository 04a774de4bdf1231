/*
 * Checks SerialQueue's ordering with coroutines that push "start" and "end" markers into a shared
 * trace vector, so a test can see whether one queued operation began before another finished. Each
 * test queues work with run<T>, which takes a factory returning a task, then drives the returned
 * tasks with runTask and compares the trace. The cases cover strict call order while timers fire
 * out of order, an exception that reaches only its own caller, and an idle queue calling the
 * factory on the spot.
 */
#include "platform/serial_queue.h"

#include "support/run_task.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Pushes "<name> start", sleeps only when pause is positive, then pushes "<name> end"; with a zero
// pause it never suspends, so both entries land together.
QCoro::Task<void> record(std::vector<std::string>* trace, std::string name, std::chrono::milliseconds pause)
{
    trace->push_back(name + " start");
    if (pause > 0ms) {
        co_await QCoro::sleepFor(pause);
    }
    trace->push_back(name + " end");
}

QCoro::Task<void> fail(std::vector<std::string>* trace)
{
    trace->push_back("failing");
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("broken");
}

// Awaits the tasks one by one and swallows any std::exception, so a failing operation does not
// stop the rest from being awaited.
QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks)
{
    for (auto& task : tasks) {
        try {
            co_await std::move(task);
        } catch (const std::exception&) {
        }
    }
}

TEST(SerialQueue, RunsOperationsOneAtATimeInCallOrder)
{
    SerialQueue queue;
    std::vector<std::string> trace;
    std::vector<QCoro::Task<void>> tasks;
    // The first operations wait on timers that fire in the opposite order.
    tasks.push_back(queue.run<void>([&] { return record(&trace, "a", 30ms); }));
    tasks.push_back(queue.run<void>([&] { return record(&trace, "b", 1ms); }));
    tasks.push_back(queue.run<void>([&] { return record(&trace, "c", 0ms); }));
    // Not idle here: "a" is still sleeping on its 30 ms timer while b and c wait behind it.
    EXPECT_FALSE(queue.idle());
    runTask(all(std::move(tasks)));

    // b's 1 ms timer would beat a's 30 ms one, so any overlap would put "b end" before "a end";
    // only one-at-a-time running gives this order.
    EXPECT_EQ(trace, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start", "c end"}));
    EXPECT_TRUE(queue.idle());
}

TEST(SerialQueue, FailureReachesItsCallerAndTheNextOperationStillRuns)
{
    SerialQueue queue;
    std::vector<std::string> trace;
    auto failing = queue.run<void>([&] { return fail(&trace); });
    auto next = queue.run<int>([&]() -> QCoro::Task<int> {
        trace.push_back("next");
        co_return 7;
    });
    bool failed = false;
    // Catches the expected runtime_error and turns it into the flag, so the failure can be checked
    // after runTask returns.
    runTask([](QCoro::Task<void> task, bool* failed) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::runtime_error&) {
            *failed = true;
        }
    }(std::move(failing), &failed));
    EXPECT_TRUE(failed);
    // next still runs after the failure and delivers its value 7.
    EXPECT_EQ(runTask(std::move(next)), 7);
    EXPECT_EQ(trace, (std::vector<std::string>{"failing", "next"}));
}

TEST(SerialQueue, IdleQueueRunsAtOnce)
{
    SerialQueue queue;
    int runs = 0;
    auto task = queue.run<void>([&]() -> QCoro::Task<void> {
        ++runs;
        co_return;
    });
    // runs is already 1 before anything is awaited: on an idle queue run calls the factory
    // immediately and the task it returns is already ready.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(task.isReady());
}

} // namespace
} // namespace stelmar
