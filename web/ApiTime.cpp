#include "ApiTime.h"

#include <array>
#include <charconv>
#include <chrono>

QString ApiTimeText(qint64 nMsSinceEpoch) {
    // Every answer writes each queued job's times again, and each local time costs a look at the
    // zone file; the texts made last are kept a few seconds (a change of the zone shows after them).
    struct SKept {
        qint64 nMs = 0;
        std::chrono::steady_clock::time_point made{};
        QString text;
    };
    constexpr std::size_t kKept = 64;
    constexpr auto kFor = std::chrono::seconds(5);
    thread_local std::array<SKept, kKept> kept;
    thread_local std::size_t nNext = 0;
    const auto now = std::chrono::steady_clock::now();
    for (const SKept& k : kept)
        if (k.nMs == nMsSinceEpoch && !k.text.isNull() && now - k.made < kFor)
            return k.text;
    SKept& k = kept[nNext];
    nNext = (nNext + 1) % kKept;
    k = {nMsSinceEpoch, now, ApiTimeText(QDateTime::fromMSecsSinceEpoch(nMsSinceEpoch))};
    return k.text;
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
