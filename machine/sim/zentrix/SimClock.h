#pragma once
// Time helpers of the simulated machine: its activities run on the steady clock.
#include <algorithm>
#include <chrono>

inline double SecondsOf(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline std::chrono::steady_clock::duration DurationOf(double dSeconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, dSeconds)));
}
