#include "ApiTime.h"

#include <charconv>

QString ApiTimeText(qint64 nMsSinceEpoch) {
    return ApiTimeText(QDateTime::fromMSecsSinceEpoch(nMsSinceEpoch));
}

QString ApiTimeText(const QDateTime& time) {
    if (!time.isValid())
        return {};
    // Qt writes an offset only for a time that has one of its own, not for local time.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString ApiDurationText(qint64 nSeconds) {
    nSeconds = std::max<qint64>(0, nSeconds);
    return QString("%1:%2:%3")
        .arg(nSeconds / 3600)
        .arg((nSeconds / 60) % 60, 2, 10, QChar('0'))
        .arg(nSeconds % 60, 2, 10, QChar('0'));
}

std::optional<qint64> ParseDurationSeconds(std::string_view str) {
    qint64 nParts[3] = {};
    const char* p = str.data();
    const char* pEnd = str.data() + str.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == pEnd || *p != ':')
                return std::nullopt;
            ++p;
        }
        const auto [pNext, ec] = std::from_chars(p, pEnd, nParts[i]);
        if (ec != std::errc() || pNext == p || nParts[i] < 0)
            return std::nullopt;
        p = pNext;
    }
    if (p != pEnd)
        return std::nullopt;
    return nParts[0] * 3600 + nParts[1] * 60 + nParts[2];
}
