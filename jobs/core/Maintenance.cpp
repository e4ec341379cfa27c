/*
 * Turns the profile's numbered entries into tasks, keeps a tab-separated log of what was done, and
 * works out from both how much of each task's interval is used up. CMaintenance ties this
 * together: Load reads settings and log and gives a task the log does not know a starting record,
 * while Acknowledge and RecordBeforeJob add records through Append, to the file first and then to
 * the list in memory. TasksNow works the status out afresh from that list, so no due state is
 * stored that could go stale. Records are matched to tasks by name and taken in log order, and
 * Load has to run before the other calls find any task.
 */
#include "Maintenance.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "FileUtil.h"
#include "LocalTime.h"
#include "RunLog.h"

namespace {

// AppendMaintenanceRecord writes its cells in this order, and ReadMaintenanceLog looks columns up
// by these names, so a change here has to be made in both.
constexpr const char* kLogHeader = "time\ttask\taction\twho\tnote\tarea_m2\tprint_hours\n";
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// The cast matters: tolower is undefined for a negative char, which the bytes of "²" can be.
std::string Lower(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A cell never holds the separators of the file.
std::string Cell(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// The whole text must be one finite number: "50x" and empty text give none, and so do "inf" and
// "nan", which from_chars itself accepts. from_chars ignores the locale, so the decimal sign is a
// point everywhere.
std::optional<double> Number(std::string_view text) {
    double d = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::string Fixed(double d, int nDecimals) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.*f", nDecimals, d);
    return sz;
}

// "2027-01-03T22:00:00+01:00" (or "Z") as ms since the epoch.
std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
    std::tm tm{};
    int nOffsetH = 0, nOffsetM = 0;
    char cSign = 0;
    const std::string str(text);
    // The length is checked first because sscanf ignores whatever follows its last field. The form
    // with Z has 20 characters, the one with an offset 25.
    if (str.size() == 20 && str.back() == 'Z') {
        if (std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                        &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
            return std::nullopt;
    } else if (str.size() != 25 ||
               std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &tm.tm_year, &tm.tm_mon,
                           &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &cSign, &nOffsetH,
                           &nOffsetM) != 9 ||
               (cSign != '+' && cSign != '-')) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // The offset is what local time is ahead of UTC, so it is subtracted: 22:00:00+01:00 gives
    // 3600 s and becomes 21:00:00 UTC. timegm reads the fields as UTC, where mktime would apply
    // this computer's own zone.
    const std::int64_t nOffsetS = (cSign == '-' ? -1 : 1) * (nOffsetH * 3600LL + nOffsetM * 60LL);
    return (std::int64_t(timegm(&tm)) - nOffsetS) * 1000;
}

// Compares with the names the writer uses, so the two cannot drift apart. A new action must be
// added to this list too, or its records are skipped when the log is read.
std::optional<EMaintenanceAction> ActionNamed(std::string_view name) {
    for (EMaintenanceAction e : {EMaintenanceAction::CountingFrom, EMaintenanceAction::Done,
                                 EMaintenanceAction::CheckPattern, EMaintenanceAction::Cleaning})
        if (name == MaintenanceActionName(e))
            return e;
    return std::nullopt;
}

// The N of a key "task_N" (folded), or 0.
int TaskNumber(const std::string& strKey) {
    // At most four digits, with no sign and no leading zero: "task_12" gives 12, "task_012" and
    // "task_12345" give 0. Each number so has one spelling, the one LoadMaintenanceSettings
    // rebuilds for the keys every_N and before_N.
    constexpr std::string_view kPrefix = "task_";
    if (strKey.compare(0, kPrefix.size(), kPrefix) != 0 || strKey.size() == kPrefix.size() ||
        strKey.size() > kPrefix.size() + 4)
        return 0;
    int n = 0;
    const char* pBegin = strKey.data() + kPrefix.size();
    const auto [p, ec] = std::from_chars(pBegin, strKey.data() + strKey.size(), n);
    return ec == std::errc() && p == strKey.data() + strKey.size() && n > 0 && *pBegin != '0' ? n : 0;
}

// For the two counter units only; Days would fall through to the print hours, so
// MaintenanceStatusOf handles days by the clock.
double CounterIn(EMaintenanceUnit eUnit, const SLifetimeCounters& counters) {
    return eUnit == EMaintenanceUnit::SquareMetres ? counters.dAreaM2 : counters.PrintHours();
}

} // namespace

const char* MaintenanceUnitName(EMaintenanceUnit eUnit) {
    switch (eUnit) {
    case EMaintenanceUnit::SquareMetres:
        return "m2";
    case EMaintenanceUnit::PrintHours:
        return "h";
    case EMaintenanceUnit::Days:
        return "d";
    }
    return "";
}

const char* MaintenanceBeforeName(EMaintenanceBefore eBefore) {
    switch (eBefore) {
    case EMaintenanceBefore::None:
        return "";
    case EMaintenanceBefore::CheckPattern:
        return "check-pattern";
    case EMaintenanceBefore::Cleaning:
        return "cleaning";
    }
    return "";
}

// These names are stored in the log. If one is changed, ActionNamed no longer knows the records
// already written with it, and they drop out of the count.
const char* MaintenanceActionName(EMaintenanceAction eAction) {
    switch (eAction) {
    case EMaintenanceAction::CountingFrom:
        return "counting-from";
    case EMaintenanceAction::Done:
        return "done";
    case EMaintenanceAction::CheckPattern:
        return "check-pattern";
    case EMaintenanceAction::Cleaning:
        return "cleaning";
    }
    return "";
}

std::optional<SMaintenanceInterval> ParseMaintenanceInterval(std::string_view text) {
    const std::string str = ini::Trimmed(text);
    std::size_t nEnd = 0;
    // Splits the number from the unit at the first character that is neither digit nor point: "50
    // m²" gives "50" and "m²". A leading minus leaves the number empty, and "1.2.3 d" fails in
    // Number because of the second point.
    while (nEnd < str.size() && (std::isdigit(static_cast<unsigned char>(str[nEnd])) || str[nEnd] == '.'))
        ++nEnd;
    const std::optional<double> dEvery = Number(std::string_view(str).substr(0, nEnd));
    if (!dEvery || *dEvery <= 0)
        return std::nullopt;
    const std::string strUnit = Lower(ini::Trimmed(std::string_view(str).substr(nEnd)));
    static const std::map<std::string, EMaintenanceUnit> kUnits = {
        {"m²", EMaintenanceUnit::SquareMetres},  {"m2", EMaintenanceUnit::SquareMetres},
        {"sqm", EMaintenanceUnit::SquareMetres}, {"h", EMaintenanceUnit::PrintHours},
        {"hour", EMaintenanceUnit::PrintHours},  {"hours", EMaintenanceUnit::PrintHours},
        {"d", EMaintenanceUnit::Days},           {"day", EMaintenanceUnit::Days},
        {"days", EMaintenanceUnit::Days}};
    const auto it = kUnits.find(strUnit);
    if (it == kUnits.end())
        return std::nullopt;
    return SMaintenanceInterval{*dEvery, it->second};
}

std::string MaintenanceIntervalText(const SMaintenanceInterval& interval) {
    char sz[64];
    // %g drops needless zeros, so 50.0 reads "50" and 0.5 stays "0.5".
    std::snprintf(sz, sizeof sz, "%g", interval.dEvery);
    const char* pszUnit = interval.eUnit == EMaintenanceUnit::SquareMetres ? " m²"
                          : interval.eUnit == EMaintenanceUnit::PrintHours ? " h"
                                                                           : " d";
    return sz + std::string(pszUnit);
}

SMaintenanceSettings LoadMaintenanceSettings(const CIniFile& profile) {
    SMaintenanceSettings settings;
    const std::map<std::string, std::string> values = profile.GetSection(kMaintenanceSection);
    // A missing key and a blank one both read as empty text, so a task without its Every line is
    // reported as a problem below like one with a bad value.
    const auto value = [&](const std::string& strKey) {
        const auto it = values.find(strKey);
        return it == values.end() ? std::string() : ini::Trimmed(it->second);
    };
    std::vector<std::pair<int, std::string>> named;
    for (const auto& [strKey, strName] : values)
        if (const int n = TaskNumber(strKey); n > 0 && !ini::Trimmed(strName).empty())
            named.emplace_back(n, ini::Trimmed(strName));
    // The map orders its keys as text, which puts task_10 before task_2; sorting the pairs puts
    // the tasks in order of number.
    std::sort(named.begin(), named.end());
    for (const auto& [n, strName] : named) {
        SMaintenanceTask task;
        task.nNumber = n;
        task.strName = strName;
        const std::string strN = std::to_string(n);
        const std::string strEvery = value("every_" + strN);
        const std::optional<SMaintenanceInterval> every = ParseMaintenanceInterval(strEvery);
        // Without an interval there is nothing to count against, so the task is dropped. An
        // unknown Before value further down is milder: the problem is noted and the task stays,
        // with no work before a job.
        if (!every) {
            settings.problems.push_back("[Maintenance] Every_" + strN + "=" + strEvery +
                                        " is no interval (such as " + "50 m², 200 h or 14 d): task \"" +
                                        task.strName + "\" is left out");
            continue;
        }
        task.every = *every;
        const std::string strBefore = value("before_" + strN);
        if (Lower(strBefore) == "check-pattern")
            task.eBefore = EMaintenanceBefore::CheckPattern;
        else if (Lower(strBefore) == "cleaning")
            task.eBefore = EMaintenanceBefore::Cleaning;
        else if (!strBefore.empty() && Lower(strBefore) != "none")
            settings.problems.push_back(
                "[Maintenance] Before_" + strN + "=" + strBefore +
                " is neither check-pattern nor cleaning: nothing is done before a job");
        settings.tasks.push_back(task);
    }
    return settings;
}

std::string MaintenanceLogPath(const std::string& strHome) {
    return WithTrailingSeparator(strHome) + kMaintenanceLogName;
}

Status AppendMaintenanceRecord(const std::string& strPath, const SMaintenanceRecord& r) {
    // Every free text passes through Cell, since a tab or line break in a note would shift the
    // columns or split the record. The counters keep four decimals.
    const std::string strLine = Cell(LocalIsoTime(r.nTimeMs)) + '\t' + Cell(r.strTask) + '\t' +
                                MaintenanceActionName(r.eAction) + '\t' + Cell(r.strWho) + '\t' +
                                Cell(r.strNote) + '\t' + Fixed(r.dAreaM2, 4) + '\t' +
                                Fixed(r.dPrintHours, 4) + '\n';
    return AppendSynced(strPath, strLine, kLogHeader);
}

std::vector<SMaintenanceRecord> ReadMaintenanceLog(const std::string& strPath) {
    std::vector<SMaintenanceRecord> log;
    const Result<std::string> content = ReadWholeFile(strPath);
    if (!content)
        return log;
    std::map<std::string_view, std::size_t> columns;
    std::size_t nStart = 0;
    // Only lines that end in a line break are read, so a last line cut short while being written
    // is passed over.
    for (std::size_t nEnd; (nEnd = content->find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        const std::vector<std::string_view> cells =
            RunLogCells(std::string_view(*content).substr(nStart, nEnd - nStart));
        // The first line names the columns, and cells are then found by name, so their order in
        // the file does not matter. The names are views into content, which must stay unchanged
        // while the loop runs.
        if (nStart == 0) {
            for (std::size_t i = 0; i < cells.size(); ++i)
                columns.emplace(cells[i], i);
            continue;
        }
        // A column the header does not name, or a line too short to hold it, reads as an empty
        // cell.
        const auto cell = [&](std::string_view name) {
            const auto it = columns.find(name);
            return it != columns.end() && it->second < cells.size() ? cells[it->second] : std::string_view();
        };
        const std::optional<std::int64_t> time = ParseIsoTime(cell("time"));
        const std::optional<EMaintenanceAction> action = ActionNamed(cell("action"));
        // A record needs its time, a known action and a task name. The counters further down are
        // not required: one that cannot be read counts as 0.
        if (!time || !action || cell("task").empty())
            continue;
        SMaintenanceRecord r;
        r.nTimeMs = *time;
        r.strTask = std::string(cell("task"));
        r.eAction = *action;
        r.strWho = std::string(cell("who"));
        r.strNote = std::string(cell("note"));
        r.dAreaM2 = Number(cell("area_m2")).value_or(0);
        r.dPrintHours = Number(cell("print_hours")).value_or(0);
        log.push_back(std::move(r));
    }
    return log;
}

// Walks the whole log once for each task and lets later records override earlier ones, so the
// order of the log decides, not the times in it. For example, a 50 m² task done at 120.5 m² has
// used 50.5 m² when the counter stands at 171, and is due.
std::vector<SMaintenanceStatus> MaintenanceStatusOf(const std::vector<SMaintenanceTask>& tasks,
                                                    const std::vector<SMaintenanceRecord>& log,
                                                    const SLifetimeCounters& counters, std::int64_t nNowMs) {
    std::vector<SMaintenanceStatus> status;
    for (const SMaintenanceTask& task : tasks) {
        SMaintenanceStatus s;
        s.task = task;
        // Counting goes from the last time it was done, or from when it was first seen.
        const SMaintenanceRecord* pFrom = nullptr;
        bool bBeforeDone = false;
        for (const SMaintenanceRecord& r : log) {
            if (r.strTask != task.strName)
                continue;
            // Either record starts a new round, so preparatory work noted before it no longer
            // counts: after cleaning and then done, bBeforeDone is false again. Only Done sets
            // lastDone, so a task that has merely begun counting has none.
            if (r.eAction == EMaintenanceAction::Done || r.eAction == EMaintenanceAction::CountingFrom) {
                pFrom = &r;
                bBeforeDone = false;
                if (r.eAction == EMaintenanceAction::Done)
                    s.lastDone = r;
            } else if ((r.eAction == EMaintenanceAction::CheckPattern &&
                        task.eBefore == EMaintenanceBefore::CheckPattern) ||
                       (r.eAction == EMaintenanceAction::Cleaning &&
                        task.eBefore == EMaintenanceBefore::Cleaning)) {
                bBeforeDone = true;
            }
        }
        // A task without a starting record is measured from now, which makes its use 0. Intervals
        // are above 0, so it cannot be due yet.
        s.nSinceMs = pFrom ? pFrom->nTimeMs : nNowMs;
        s.bBeforeJobDone = pFrom && bBeforeDone;
        switch (task.every.eUnit) {
        case EMaintenanceUnit::SquareMetres:
        case EMaintenanceUnit::PrintHours: {
            const double dNow = CounterIn(task.every.eUnit, counters);
            const double dFrom = !pFrom                                               ? dNow
                                 : task.every.eUnit == EMaintenanceUnit::SquareMetres ? pFrom->dAreaM2
                                                                                      : pFrom->dPrintHours;
            // Held at 0 in case the counter now stands below the figure in the record.
            s.dUsed = std::max(0.0, dNow - dFrom);
            break;
        }
        case EMaintenanceUnit::Days:
            // Days are spans of 24 hours, not calendar dates, and fractions count: 13.5 days
            // leaves a 14 d task not yet due. A clock set back behind the record gives 0.
            s.dUsed = std::max<double>(0, double(nNowMs - s.nSinceMs) / kDayMs);
            break;
        }
        // Reaching the interval exactly already makes the task due.
        s.bDue = s.dUsed >= task.every.dEvery;
        status.push_back(std::move(s));
    }
    return status;
}

// Only settles the path; nothing is read before Load.
CMaintenance::CMaintenance(const std::string& strHome) : m_strLog(MaintenanceLogPath(strHome)) {}

Status CMaintenance::Load(const CIniFile& profile, const SLifetimeCounters& counters, std::int64_t nNowMs) {
    m_settings = LoadMaintenanceSettings(profile);
    m_log = ReadMaintenanceLog(m_strLog);
    for (const SMaintenanceTask& task : m_settings.tasks) {
        // Only Done and CountingFrom give a task a point to count from, so a record of a check
        // pattern or cleaning alone does not make it known. The match is by name: a renamed task
        // starts counting anew, while a renumbered one keeps its history. Loading again adds no
        // second starting record.
        const bool bKnown = std::any_of(m_log.begin(), m_log.end(), [&](const SMaintenanceRecord& r) {
            return r.strTask == task.strName &&
                   (r.eAction == EMaintenanceAction::Done || r.eAction == EMaintenanceAction::CountingFrom);
        });
        if (!bKnown)
            VTRY(Append({nNowMs, task.strName, EMaintenanceAction::CountingFrom, {}, {}, 0, 0}, counters));
    }
    return Status::Ok();
}

std::vector<SMaintenanceStatus> CMaintenance::TasksNow(const SLifetimeCounters& counters,
                                                       std::int64_t nNowMs) const {
    return MaintenanceStatusOf(m_settings.tasks, m_log, counters, nNowMs);
}

// Takes the N of Task_N, not a position in the list. The pointer leads into m_settings and is good
// until the next Load replaces it.
const SMaintenanceTask* CMaintenance::Find(int nTask) const {
    for (const SMaintenanceTask& task : m_settings.tasks)
        if (task.nNumber == nTask)
            return &task;
    return nullptr;
}

Status CMaintenance::Append(SMaintenanceRecord record, const SLifetimeCounters& counters) {
    // The counters are stamped here for every record, which is why the callers pass 0, 0 for them.
    record.dAreaM2 = counters.dAreaM2;
    record.dPrintHours = counters.PrintHours();
    VTRY(AppendMaintenanceRecord(m_strLog, record));
    // What the file reads back, so that a restart finds the same figures.
    record.nTimeMs = record.nTimeMs / 1000 * 1000;
    // The same rounding as in the file: 12.34567 becomes 12.3457 here too, and a time ending in
    // 1999 ms becomes 1000.
    record.dAreaM2 = Number(Fixed(record.dAreaM2, 4)).value_or(0);
    record.dPrintHours = Number(Fixed(record.dPrintHours, 4)).value_or(0);
    record.strWho = Cell(record.strWho);
    record.strNote = Cell(record.strNote);
    m_log.push_back(std::move(record));
    return Status::Ok();
}

Status CMaintenance::Acknowledge(int nTask, const std::string& strWho, const std::string& strNote,
                                 const SLifetimeCounters& counters, std::int64_t nNowMs) {
    const SMaintenanceTask* pTask = Find(nTask);
    if (!pTask)
        return Status::Fail("there is no maintenance task " + std::to_string(nTask));
    // A name of blanks alone is refused, so each acknowledgement in the log says who made it.
    if (ini::Trimmed(strWho).empty())
        return Status::Fail("who did it must be said");
    return Append(
        {nNowMs, pTask->strName, EMaintenanceAction::Done, ini::Trimmed(strWho), ini::Trimmed(strNote), 0, 0},
        counters);
}

// Writes one record for each task and passes over numbers that are no longer in the settings. This
// does not restart the count: the task stays due until it is acknowledged, and bBeforeJobDone
// turns true only if eAction is the work its eBefore asks for.
Status CMaintenance::RecordBeforeJob(const std::vector<int>& tasks, EMaintenanceAction eAction,
                                     const SLifetimeCounters& counters, std::int64_t nNowMs) {
    for (int nTask : tasks)
        if (const SMaintenanceTask* pTask = Find(nTask))
            VTRY(Append({nNowMs, pTask->strName, eAction, {}, {}, 0, 0}, counters));
    return Status::Ok();
}
