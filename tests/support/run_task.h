#pragma once

#include <QCoroTask>

#include <utility>

namespace stelmar::test {

// Runs a coroutine to completion on a nested event loop and returns its result.
template<typename T>
T runTask(QCoro::Task<T>&& task)
{
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(std::move(task));
    } else {
        return QCoro::waitFor(std::move(task));
    }
}

} // namespace stelmar::test
