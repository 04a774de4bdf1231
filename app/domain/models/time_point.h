#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace stelmar {

// A moment on the wall clock with microsecond resolution.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;
using Duration = std::chrono::microseconds;

// Source of the current time; injected so tests control it.
using Clock = std::function<Timestamp()>;

inline Timestamp systemNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

inline Clock systemClock()
{
    return &systemNow;
}

inline std::int64_t toEpochMicros(Timestamp t)
{
    return t.time_since_epoch().count();
}

// Whole epoch milliseconds, rounded toward the past.
inline std::int64_t toEpochMillis(Timestamp t)
{
    const std::int64_t micros = toEpochMicros(t);
    return micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
}

inline Timestamp fromEpochMicros(std::int64_t micros)
{
    return Timestamp(Duration(micros));
}

} // namespace stelmar
