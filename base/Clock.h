#pragma once
// The monotonic millisecond tick that run times and progress are measured with, and the local
// time texts of the records.
#include <chrono>
#include <ctime>
#include <string>

inline long long TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Now, in local time, as strftime formats it.
inline std::string LocalTimeText(const char* pszFormat) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char sz[64];
    std::strftime(sz, sizeof sz, pszFormat, &local);
    return sz;
}
