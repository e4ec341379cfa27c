#pragma once
// A printer's card on the fleet page, and the shop's totals over all cards, as JSON, from what
// the fleet last heard of each console: its status (the console's own /api/v1/status), since
// when it owes an answer, and why it cannot be read. The state of a card is one word: the
// console unreachable, not heard yet, refusing the fleet's key, its machine disconnected, paused
// (and by whom), printing, or ready. Plain Qt Core, no network.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

struct SConsoleFacts {
    QString strId;     // of the card, for the fleet's own paths
    QString strUrl;    // of the console's page; empty when it is known from a broker only
    QString strSource; // how it was found: "list", "dns-sd", "mqtt"
    QString strReadBy; // where its status comes from now: "http" (its API) or "mqtt" (a broker)
    QString strAnnouncedName, strAnnouncedLocation;
    QJsonObject status;                // the last status it gave; empty before the first
    qint64 nStatusTimeMs = 0;          // when, ms since the epoch
    std::optional<qint64> owedSinceMs; // steady ms: the first request left unanswered since
    qint64 nKnownSinceMs = 0;          // steady ms: since the fleet knows it
    QString strProblem;                // why its status cannot be read now
};

// nNowMs on the same steady clock as the facts'.
QJsonObject CardJson(const SConsoleFacts& facts, qint64 nNowMs, int nUnreachableSeconds);
// The shop: consoles, how many answer, print and are paused, jobs queued, and today's jobs,
// copies, m², ink, cost (its currency, or "?" when the consoles' currencies differ) and printing
// seconds summed over the cards whose figures are of strToday ("YYYY-MM-DD"; an unreachable one
// with what it said last that day).
QJsonObject FleetTotalsJson(const QJsonArray& cards, const QString& strToday);
// The name a card goes by: the console's own, else the one it is announced under, else its
// address.
QString CardName(const SConsoleFacts& facts);
