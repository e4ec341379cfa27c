#include "LocalTime.h"

#include <cstdio>
#include <ctime>

std::optional<int> ParseClockTime(const std::string& strText) {
    int nHour = -1, nMinute = -1;
    char cEnd = 0;
    if (std::sscanf(strText.c_str(), "%2d:%2d%c", &nHour, &nMinute, &cEnd) != 2)
        return std::nullopt;
    const std::size_t nColon = strText.find(':');
    if (nColon == 0 || nColon > 2 || strText.size() != nColon + 3 || strText[0] == '-' || strText[0] == '+')
        return std::nullopt;
    if (nHour < 0 || nHour > 23 || nMinute < 0 || nMinute > 59)
        return std::nullopt;
    return nHour * 60 + nMinute;
}

std::string ClockTimeText(int nMinuteOfDay) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "%02d:%02d", (nMinuteOfDay / 60) % 24, nMinuteOfDay % 60);
    return sz;
}

namespace {

// The first second of that local date at which the clock shows nMinuteOfDay or later. Found by
// walking the day minute by minute: whatever the zone's rules, a time shown twice is met first
// at its first showing, and a skipped one lands on the first minute after the gap.
std::time_t FirstShowing(const std::tm& date, int nMinuteOfDay) {
    std::tm midnight{};
    midnight.tm_year = date.tm_year;
    midnight.tm_mon = date.tm_mon;
    midnight.tm_mday = date.tm_mday;
    midnight.tm_isdst = -1;
    // A few hours early, so that a midnight inside a change is not missed.
    const std::time_t tStart = std::mktime(&midnight) - 4 * 3600;
    for (std::time_t t = tStart; t < tStart + 32 * 3600; t += 60) {
        std::tm local{};
        localtime_r(&t, &local);
        const bool bBefore =
            local.tm_year < date.tm_year || (local.tm_year == date.tm_year && local.tm_yday < date.tm_yday);
        if (bBefore)
            continue;
        if (local.tm_year != date.tm_year || local.tm_yday != date.tm_yday)
            return t; // the day ended before the clock got there: the next day's first minute
        if (local.tm_hour * 60 + local.tm_min >= nMinuteOfDay)
            return t - local.tm_sec;
    }
    return tStart + 28 * 3600;
}

} // namespace

std::int64_t NextLocalOccurrenceMs(std::int64_t nNowMs, int nMinuteOfDay) {
    const std::time_t tNow = std::time_t(nNowMs / 1000);
    std::tm today{};
    localtime_r(&tNow, &today);
    for (int nDay = 0; nDay < 3; ++nDay) {
        std::tm noon{};
        noon.tm_year = today.tm_year;
        noon.tm_mon = today.tm_mon;
        noon.tm_mday = today.tm_mday + nDay;
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        std::mktime(&noon); // normalises the date and fills tm_yday
        const std::time_t t = FirstShowing(noon, nMinuteOfDay);
        if (std::int64_t(t) * 1000 > nNowMs)
            return std::int64_t(t) * 1000;
    }
    return nNowMs + 24LL * 3600 * 1000;
}

std::string LocalIsoTime(std::int64_t nMs) {
    const std::time_t t = std::time_t(nMs / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char sz[40];
    std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +0100; ISO 8601's extended form wants +01:00.
    const std::string str(sz);
    if (str.size() < 5)
        return str;
    return str.substr(0, str.size() - 2) + ":" + str.substr(str.size() - 2);
}
