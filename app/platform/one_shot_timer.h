#pragma once

#include <chrono>
#include <functional>

namespace stelmar {

/// Starts a one-shot timer that calls `fire` on the event loop after `delay`
/// and answers a function that cancels it (harmless once it has fired).
/// Injected, so tests advance virtual time instead of waiting.
using OneShotTimer =
    std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

/// A QTimer on the current thread's event loop.
OneShotTimer qtOneShotTimer();

} // namespace stelmar
