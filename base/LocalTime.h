#pragma once
// Clock times such as a hold's "until 22:00": parsing, and when such a time next
// occurs in local time.
#include <cstdint>
#include <optional>
#include <string>

// "HH:MM" (24 h, one or two digits for the hour) as minutes after midnight.
std::optional<int> ParseClockTime(const std::string& strText);
std::string ClockTimeText(int nMinuteOfDay);

// The first moment after nNowMs (ms since the epoch, UTC) at which the local clock shows
// nMinuteOfDay: today if it is still ahead, else tomorrow. A time the clock shows twice (the
// autumn change) is its first showing; a time it skips (the spring change) is the first minute
// after the gap.
std::int64_t NextLocalOccurrenceMs(std::int64_t nNowMs, int nMinuteOfDay);

// Local time with its offset, ISO 8601 ("2027-01-03T22:00:00+01:00"), for logs and the API.
std::string LocalIsoTime(std::int64_t nMs);
