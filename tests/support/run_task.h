#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace stelmar::test {

namespace detail {

// QCoro::waitFor never returns when the awaited task throws (the error is
// lost inside its helper coroutine), and it needs a default-constructible
// result. These wrappers catch the error so runTask can rethrow it.
template<typename T>
QCoro::Task<std::optional<T>> captureResult(QCoro::Task<T> task, std::exception_ptr* error)
{
    try {
        co_return std::optional<T>(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> captureVoid(QCoro::Task<void> task, std::exception_ptr* error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}

} // namespace detail

// Runs a coroutine to completion on a nested event loop and returns its
// result; an error thrown by the coroutine is rethrown here.
template<typename T>
T runTask(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::captureVoid(std::move(task), &error));
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result = QCoro::waitFor(detail::captureResult(std::move(task), &error));
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

} // namespace stelmar::test
