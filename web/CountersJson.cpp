/*
 * Turns counter and maintenance structs into Qt JSON objects. Nothing here keeps state or changes
 * its input, so the builders can be called in any order. MaintenanceJson calls MaintenanceTaskJson
 * for each task, and that embeds a MaintenanceRecordJson when the task has been done before. A
 * value that is absent is written as null under its usual key, so the set of keys stays the same.
 */
#include "CountersJson.h"

#include <cmath>

#include "ApiTime.h"

namespace {

// Shifts the wanted decimals before the point, rounds halves away from zero and shifts back:
// 1.23456 with 4 decimals becomes 12346 / 10000 = 1.2346.
double Rounded(double d, int nDecimals) {
    const double dScale = std::pow(10.0, nDecimals);
    return std::round(d * dScale) / dScale;
}

// A length of time: "H:MM:SS", its seconds and its hours.
void AddDuration(QJsonObject& o, const QString& strName, double dSeconds) {
    // The text and the "_s" figure share this rounded value, so they agree. The hours come from
    // the unrounded seconds: 5399.6 gives 5400 seconds and 1.5 hours.
    const qint64 nSeconds = qint64(std::llround(dSeconds));
    o[strName] = ApiDurationText(nSeconds);
    o[strName + "_s"] = nSeconds;
    o[strName + "_hours"] = Rounded(dSeconds / 3600, 3);
}

// An empty string means "not given" here; a reader cannot tell the two apart.
QJsonValue TextOrNull(const std::string& str) {
    return str.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(str));
}

} // namespace

QJsonObject CountersJson(const SLifetimeCounters& c) {
    QJsonObject printed{{"runs", qint64(c.nRuns)},
                        {"copies", qint64(c.nCopies)},
                        {"lines", qint64(c.nLines)},
                        {"area_m2", Rounded(c.dAreaM2, 4)}};
    AddDuration(printed, "printing", c.dPrintSeconds);
    QJsonObject lamps;
    // The enum value doubles as the index into lampSeconds, so each lamp listed here needs an
    // element there.
    for (const auto& [pszLamp, eLamp] :
         {std::pair{"left", EUVLamp::Left}, std::pair{"right", EUVLamp::Right}}) {
        QJsonObject lamp;
        AddDuration(lamp, "on", c.lampSeconds[std::size_t(eLamp)]);
        lamps[pszLamp] = lamp;
    }
    // Kinds that never ran are listed too, with 0.
    QJsonObject byKind;
    for (ECleaningKind e : kAllCleaningKinds)
        byKind[CleaningKindName(e)] = qint64(c.Cleanings(e));
    // The start is kept in seconds while ApiTimeText is given milliseconds, hence the factor 1000;
    // zero or less counts as unknown and becomes null.
    return QJsonObject{
        {"since", c.nSinceS > 0 ? QJsonValue(ApiTimeText(c.nSinceS * 1000)) : QJsonValue(QJsonValue::Null)},
        {"printed", printed},
        {"uv_lamps", lamps},
        {"head_cleanings", QJsonObject{{"total", qint64(c.Cleanings())}, {"by_kind", byKind}}},
        {"machine", QJsonObject{{"connects", qint64(c.nConnects)}, {"disconnects", qint64(c.nDisconnects)}}}};
}

// Area and hours go out as recorded, without the rounding used for the counters.
QJsonObject MaintenanceRecordJson(const SMaintenanceRecord& r) {
    return QJsonObject{{"time", ApiTimeText(r.nTimeMs)},
                       {"task", QString::fromStdString(r.strTask)},
                       {"action", MaintenanceActionName(r.eAction)},
                       {"who", TextOrNull(r.strWho)},
                       {"note", TextOrNull(r.strNote)},
                       {"area_m2", r.dAreaM2},
                       {"printing_hours", r.dPrintHours}};
}

QJsonObject MaintenanceTaskJson(const SMaintenanceStatus& s) {
    const SMaintenanceTask& t = s.task;
    // Must not be a null pointer: its first character is read below, and an empty name becomes
    // null in the JSON.
    const char* pszBefore = MaintenanceBeforeName(t.eBefore);
    return QJsonObject{{"number", t.nNumber},
                       {"name", QString::fromStdString(t.strName)},
                       {"every", QString::fromStdString(MaintenanceIntervalText(t.every))},
                       {"every_value", t.every.dEvery},
                       {"unit", MaintenanceUnitName(t.every.eUnit)},
                       {"before_job", *pszBefore ? QJsonValue(pszBefore) : QJsonValue(QJsonValue::Null)},
                       {"due", s.bDue},
                       {"used", Rounded(s.dUsed, 4)},
                       {"left", Rounded(s.Left(), 4)},
                       {"counting_since", ApiTimeText(s.nSinceMs)},
                       {"last_done", s.lastDone ? QJsonValue(MaintenanceRecordJson(*s.lastDone))
                                                : QJsonValue(QJsonValue::Null)},
                       {"before_job_done", t.eBefore == EMaintenanceBefore::None
                                               ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(s.bBeforeJobDone)}};
}

QJsonObject MaintenanceJson(const std::vector<SMaintenanceStatus>& tasks,
                            const std::vector<SMaintenanceRecord>& log, std::size_t nLog) {
    QJsonArray list, due, records;
    for (const SMaintenanceStatus& s : tasks) {
        list.append(MaintenanceTaskJson(s));
        if (s.bDue)
            due.append(QString::fromStdString(s.task.strName));
    }
    // The sizes are unsigned, so the subtraction is made only when the log is longer than nLog.
    // With 10 records and nLog 3 it starts at index 7; with 2 records it starts at 0.
    for (std::size_t i = log.size() > nLog ? log.size() - nLog : 0; i < log.size(); ++i)
        records.append(MaintenanceRecordJson(log[i]));
    return QJsonObject{{"tasks", list}, {"due", due}, {"log", records}};
}
