/*
 * ParseJobFilter turns the query into optional criteria and JobMatches tests one job's origin
 * against them. A criterion left out lets any job pass; when both are given, both must hold.
 */
#include "JobFilter.h"

#include <QDateTime>

namespace {

std::optional<QHostAddress> ParseSender(const QString& str) {
    QHostAddress address;
    // An address with a scope, such as fe80::1%eth0, is refused.
    if (!address.setAddress(str.trimmed()) || !address.scopeId().isEmpty())
        return std::nullopt;
    return address;
}

} // namespace

Result<SJobFilter> ParseJobFilter(const QUrlQuery& query) {
    SJobFilter filter;
    if (query.hasQueryItem("sender")) {
        filter.sender = ParseSender(query.queryItemValue("sender", QUrl::FullyDecoded));
        if (!filter.sender)
            return Result<SJobFilter>::Fail("sender must be an IPv4 or IPv6 address");
    }
    if (query.hasQueryItem("since")) {
        const QString str = query.queryItemValue("since", QUrl::FullyDecoded).trimmed();
        const QDateTime since = QDateTime::fromString(str, Qt::ISODateWithMs);
        // An empty or too short value is an error here, not a missing filter.
        if (str.size() < 10 || !since.isValid())
            return Result<SJobFilter>::Fail("since must be a time YYYY-MM-DDTHH:MM:SS (local, or with Z or "
                                            "an offset such as +01:00)");
        filter.sinceMs = since.toMSecsSinceEpoch();
    }
    return filter;
}

bool JobMatches(const SJobFilter& filter, const SJobOrigin& origin) {
    if (filter.sender) {
        QHostAddress sender;
        // An IPv4 sender recorded in its IPv6-mapped form (::ffff:a.b.c.d) still matches the plain
        // IPv4 address.
        if (origin.strSender.empty() || !sender.setAddress(QString::fromStdString(origin.strSender)) ||
            !sender.isEqual(*filter.sender, QHostAddress::ConvertV4MappedToIPv4))
            return false;
    }
    // 0 stands for no known time; without this test such a job would match a since at or before
    // 1970.
    return !filter.sinceMs || (origin.nAcceptedMs != 0 && origin.nAcceptedMs >= *filter.sinceMs);
}
