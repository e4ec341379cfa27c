#pragma once
// The jobs list's query: jobs a sender's address delivered, and jobs accepted since a time, so
// a workflow can follow the job it sent. Times are ISO 8601; one without an offset is local.
#include <QHostAddress>
#include <QString>
#include <QUrlQuery>
#include <optional>

#include "ApiTime.h"
#include "QueueJob.h"
#include "Result.h"

struct SJobFilter {
    std::optional<QHostAddress> sender;
    std::optional<qint64> sinceMs; // accepted at or after, ms since the epoch
};

// sender=ADDR (IPv4 or IPv6) and since=TIME, both optional; a bad value is an error.
Result<SJobFilter> ParseJobFilter(const QUrlQuery& query);
// A job from disk has no origin and matches only the empty filter.
bool JobMatches(const SJobFilter& filter, const SJobOrigin& origin);
