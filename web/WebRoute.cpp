/*
 * Matches the path against fixed names and id patterns, case by case, and lets anything else fall
 * to "other", so a trailing slash, as in "/api/v1/jobs/", is "other" too.
 */
#include "WebRoute.h"

#include <QList>
#include <algorithm>

namespace {
// One to 19 ASCII digits; the value is not converted, so nothing can overflow.
bool IsId(const QByteArray& segment) {
    return !segment.isEmpty() && segment.size() <= 19 &&
           std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

QByteArray RouteOfPath(const QByteArray& path) {
    static const QByteArray kOther = "other";
    if (path == "/" || path == "/index.html" || path == "/metrics")
        return path;
    if (!path.startsWith("/api/v1/"))
        return kOther;
    const QList<QByteArray> s = path.mid(8).split('/');
    if (s.size() == 1) {
        for (const char* psz : {"status", "labels", "jobs", "runs", "runs.csv"})
            if (s[0] == psz)
                return path;
        return kOther;
    }
    if (s.size() == 2 && s[0] == "jobs" && IsId(s[1]))
        return "/api/v1/jobs/{id}";
    // "42.png" loses four characters and leaves "42"; ".png" leaves an empty id and fails.
    if (s.size() == 2 && s[0] == "preview" && s[1].endsWith(".png") && IsId(s[1].chopped(4)))
        return "/api/v1/preview/{id}.png";
    return kOther;
}
