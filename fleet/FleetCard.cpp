/*
 * Turns the facts held about one console into the JSON card the page shows, and adds finished
 * cards up into the shop's totals. CardJson first decides whether the console is unreachable, then
 * has StateOf, JobJson and CardName work out their parts and puts them into one object.
 * FleetTotalsJson works on those cards and not on the facts, so a change to a card's "state",
 * "reachable", "queue" or "today" changes the totals too. No state is kept and no clock is read:
 * the time and the date come in as arguments.
 */
#include "FleetCard.h"

#include <QUrl>

#include "ApiTime.h"

namespace {

// A missing field reads as undefined, and QJsonObject drops a key that is given an undefined
// value. Null keeps the key in the card; fields copied without OrNull vanish when the console did
// not send them.
QJsonValue OrNull(const QJsonValue& value) {
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

// The first test that fits wins, so the order is the rule: a console whose last status said
// "paused" but which has gone silent is "unreachable".
QString StateOf(const SConsoleFacts& facts, bool bUnreachable) {
    if (bUnreachable)
        return "unreachable";
    // Tested before the empty status, because a console that refuses the key may never have given
    // one and would otherwise show as "connecting".
    if (facts.strProblem.startsWith("key-"))
        return "locked";
    if (facts.status.isEmpty())
        return "connecting";
    const QJsonObject machine = facts.status["machine"].toObject();
    // Only an explicit false makes the machine disconnected; a missing field counts as connected.
    if (!machine["connected"].toBool(true))
        return "disconnected";
    const QString strRun = facts.status["run_state"].toString();
    if (strRun == "paused")
        return "paused";
    if (strRun == "printing" || strRun == "asking-inks")
        return "printing";
    return "ready";
}

QJsonValue JobJson(const SConsoleFacts& facts) {
    const QJsonObject job = facts.status["printing"].toObject();
    // Covers both a console that prints nothing and one not heard yet.
    if (job.isEmpty())
        return QJsonValue::Null;
    // The preview added at the end needs a console URL to fetch from and a numeric job id: card
    // "c1" with job 12 gives /api/v1/fleet/consoles/c1/preview/12.png, while a console known from
    // a broker only gets null.
    QJsonObject card{{"id", job["id"]},
                     {"name", job["name"]},
                     {"state", job["state"]},
                     {"state_text", job["state_text"]},
                     {"progress", job["progress"].toDouble()},
                     {"page", OrNull(job["page"])},
                     {"copies", job["copies"]},
                     {"copies_done", OrNull(job["copies_done"])},
                     {"remaining", job["remaining"]},
                     {"remaining_s", job["remaining_s"]},
                     {"width_mm", OrNull(job["width_mm"])},
                     {"height_mm", OrNull(job["height_mm"])}};
    // The picture comes through the fleet, which holds the key the console may want.
    card["preview"] = facts.strUrl.isEmpty() || !job["id"].isDouble()
                          ? QJsonValue(QJsonValue::Null)
                          : QJsonValue(QString("/api/v1/fleet/consoles/%1/preview/%2.png")
                                           .arg(facts.strId)
                                           .arg(job["id"].toInteger()));
    return card;
}

} // namespace

QString CardName(const SConsoleFacts& facts) {
    const QString strName = facts.status["console"].toObject()["name"].toString();
    if (!strName.isEmpty())
        return strName;
    if (!facts.strAnnouncedName.isEmpty())
        return facts.strAnnouncedName;
    const QUrl url(facts.strUrl);
    return url.port() > 0 ? QString("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

QJsonObject CardJson(const SConsoleFacts& facts, qint64 nNowMs, int nUnreachableSeconds) {
    // Silence counts from the first unanswered request, so a console that owes nothing is
    // reachable however old its status is. With a limit of 10, 9999 ms owed is still reachable and
    // 10000 ms is not. The LL makes the product 64 bits wide, so a large limit cannot overflow an
    // int.
    const bool bUnreachable =
        facts.owedSinceMs && nNowMs - *facts.owedSinceMs >= nUnreachableSeconds * 1000LL;
    const QJsonObject console = facts.status["console"].toObject();
    const QJsonObject machine = facts.status["machine"].toObject();
    const QJsonObject queue = facts.status["queue"].toObject();
    const QString strLocation = console["location"].toString();
    // "silent_s" is cut to whole seconds (9999 ms gives 9) and is set as soon as an answer is
    // owed, so also on a card that is still reachable. owedSinceMs is steady time and
    // nStatusTimeMs epoch time; the two must not be mixed. Before the first status "machine" is
    // null, whereas the queue counts fall back to 0.
    QJsonObject card{
        {"id", facts.strId},
        {"name", CardName(facts)},
        {"location", strLocation.isEmpty() ? facts.strAnnouncedLocation : strLocation},
        {"url", facts.strUrl.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(facts.strUrl + "/")},
        {"source", facts.strSource},
        {"read_by", facts.strReadBy},
        {"state", StateOf(facts, bUnreachable)},
        {"reachable", !bUnreachable},
        {"problem", facts.strProblem.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(facts.strProblem)},
        {"last_answer", facts.nStatusTimeMs > 0 ? QJsonValue(ApiTimeText(facts.nStatusTimeMs))
                                                : QJsonValue(QJsonValue::Null)},
        {"silent_s",
         facts.owedSinceMs ? QJsonValue((nNowMs - *facts.owedSinceMs) / 1000) : QJsonValue(QJsonValue::Null)},
        {"version", OrNull(console["version"])},
        // What it said last, also while it is unreachable: the shop still sees what stands there.
        {"stale", bUnreachable && !facts.status.isEmpty()},
        {"machine", facts.status.isEmpty() ? QJsonValue(QJsonValue::Null)
                                           : QJsonValue(QJsonObject{{"state_text", machine["state_text"]},
                                                                    {"connected", machine["connected"]},
                                                                    {"cleaning", machine["cleaning"]}})},
        {"paused_by", OrNull(machine["paused_by"])},
        {"receiver_problems", facts.status["receiver"].toObject()["problems"].toArray()},
        {"job", JobJson(facts)},
        {"queue", QJsonObject{{"jobs", queue["jobs"].toInt()},
                              {"waiting", queue["waiting"].toInt()},
                              {"ready", queue["ready"].toInt()},
                              {"held", queue["held"].toInt()}}}};
    const QJsonObject today = facts.status["today"].toObject();
    // Without figures for the day this is null and not a row of zeros; FleetTotalsJson then finds
    // no date and leaves the card out of the day's sums.
    card["today"] = today.isEmpty()
                        ? QJsonValue(QJsonValue::Null)
                        : QJsonValue(QJsonObject{{"date", today["date"]},
                                                 {"jobs", today["jobs"].toInt()},
                                                 {"copies", today["copies"].toInt()},
                                                 {"area_m2", today["area_m2"].toDouble()},
                                                 {"ink_ml", today["ink_ml"].toDouble()},
                                                 {"ink_cost", OrNull(today["ink_cost"])},
                                                 {"currency", today["currency"].toString()},
                                                 {"printing_s", today["printing_s"].toInteger()}});
    return card;
}

QJsonObject FleetTotalsJson(const QJsonArray& cards, const QString& strToday) {
    int nReachable = 0, nPrinting = 0, nPaused = 0, nQueued = 0, nJobs = 0, nCopies = 0, nWithCost = 0;
    double dArea = 0, dInk = 0, dCost = 0;
    qint64 nPrintingSeconds = 0;
    QString strCurrency;
    for (const QJsonValue& value : cards) {
        const QJsonObject card = value.toObject();
        nReachable += card["reachable"].toBool();
        nPrinting += card["state"] == "printing";
        nPaused += card["state"] == "paused";
        // Summed before the date test, so the last known queue of an unreachable console still
        // counts.
        nQueued += card["queue"].toObject()["jobs"].toInt();
        const QJsonObject today = card["today"].toObject();
        // Figures of another day, or none, are skipped from here on; otherwise a silent console's
        // last word from yesterday would go into today's sums.
        if (today["date"].toString() != strToday)
            continue;
        nJobs += today["jobs"].toInt();
        nCopies += today["copies"].toInt();
        dArea += today["area_m2"].toDouble();
        dInk += today["ink_ml"].toDouble();
        nPrintingSeconds += today["printing_s"].toInteger();
        // A console that gave no cost has null here: it adds to area and ink but leaves cost and
        // currency alone.
        if (today["ink_cost"].isDouble()) {
            // Costs in different currencies do not add up: the total names none then.
            const QString strThis = today["currency"].toString();
            // nWithCost, not an empty strCurrency, marks the first cost, so a console that names
            // no currency still differs from one that does. "EUR", "USD", "EUR" gives "EUR", "?",
            // "?": once set, the "?" matches no real currency and stays.
            strCurrency = nWithCost == 0 || strCurrency == strThis ? strThis : "?";
            dCost += today["ink_cost"].toDouble();
            ++nWithCost;
        }
    }
    // When no console gave a cost the total is null with an empty currency, which keeps it apart
    // from a real cost of 0.
    return QJsonObject{
        {"consoles", int(cards.size())},
        {"reachable", nReachable},
        {"printing", nPrinting},
        {"paused", nPaused},
        {"queued_jobs", nQueued},
        {"today", QJsonObject{{"date", strToday},
                              {"jobs", nJobs},
                              {"copies", nCopies},
                              {"area_m2", dArea},
                              {"ink_ml", dInk},
                              {"ink_cost", nWithCost > 0 ? QJsonValue(dCost) : QJsonValue(QJsonValue::Null)},
                              {"currency", nWithCost > 0 ? strCurrency : QString()},
                              {"printing_s", nPrintingSeconds}}}};
}
