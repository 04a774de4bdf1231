/*
 * Lets coroutines run without anyone awaiting them, turning any exception they throw into a
 * warning log line.
 */
#include "runtime/detached_task.h"

#include <QtGlobal>

#include <exception>
#include <utility>

namespace stelmar {

std::string currentErrorText()
{
    try {
        // Rethrows the exception being handled so its type can be tested; with none active this
        // calls std::terminate.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        // Exceptions not derived from std::exception get a fixed fallback text.
        return "неизвестная ошибка";
    }
}

void runDetached(QCoro::Task<void> task, const char* owner)
{
    // Parameters are taken by value so the task and name live in the coroutine frame after
    // runDetached returns.
    [](QCoro::Task<void> running, const char* name) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (...) {
            qWarning("%s: background task failed: %s", name, currentErrorText().c_str());
        }
    }(std::move(task), owner);
}

} // namespace stelmar
