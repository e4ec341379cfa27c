#pragma once
// The monotonic millisecond tick that run times and progress are measured with.
#include <chrono>

inline long long TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
