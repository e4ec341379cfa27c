#pragma once
// Maintenance that comes due: the tasks of the profile's [Maintenance] section, each due again
// after so many square metres printed, hours printed or days, counted from when it was last
// done; and the maintenance log in the home, which holds every acknowledgement (who, when, a
// note), the start of counting for a task first seen, and the work the console did before a job
// because a task was due. What is due is worked out from the log and the lifetime counters, so
// it survives any restart. Plain C++; one thread at a time (the print service's).
//
//   [Maintenance]
//   Task_1=Clean the capping station
//   Every_1=50 m²          (also "50 m2", "200 h", "14 d")
//   Before_1=check-pattern (or "cleaning": done before the next job once due, if the operator agrees)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Counters.h"
#include "IniFile.h"
#include "Result.h"

enum class EMaintenanceUnit { SquareMetres, PrintHours, Days };
enum class EMaintenanceBefore { None, CheckPattern, Cleaning };

const char* MaintenanceUnitName(EMaintenanceUnit eUnit);       // "m2", "h", "d"
const char* MaintenanceBeforeName(EMaintenanceBefore eBefore); // "", "check-pattern", "cleaning"

struct SMaintenanceInterval {
    double dEvery = 0;
    EMaintenanceUnit eUnit = EMaintenanceUnit::Days;
    bool operator==(const SMaintenanceInterval&) const = default;
};
// "50 m²", "50m2", "200 h", "14 d" (also "hours", "days"); none for anything else or a
// number that is not above 0.
std::optional<SMaintenanceInterval> ParseMaintenanceInterval(std::string_view text);
// "50 m²", "200 h", "14 d".
std::string MaintenanceIntervalText(const SMaintenanceInterval& interval);

struct SMaintenanceTask {
    int nNumber = 0; // the N of Task_N
    std::string strName;
    SMaintenanceInterval every;
    EMaintenanceBefore eBefore = EMaintenanceBefore::None;
};

struct SMaintenanceSettings {
    std::vector<SMaintenanceTask> tasks; // by number
    // What could not be read, for the log: "Every_2=fortnightly is no interval ...".
    std::vector<std::string> problems;
};
inline constexpr const char* kMaintenanceSection = "Maintenance";
SMaintenanceSettings LoadMaintenanceSettings(const CIniFile& profile);

// The log, one line a record under a header line that names the columns.
enum class EMaintenanceAction {
    CountingFrom, // a task first seen: counting starts here
    Done,         // the operator says it is done
    CheckPattern, // the nozzle check was printed before a job, since the task was due
    Cleaning,     // a cleaning ran before a job, since the task was due
};
const char* MaintenanceActionName(EMaintenanceAction eAction);

struct SMaintenanceRecord {
    std::int64_t nTimeMs = 0;
    std::string strTask; // the task's name, which is how the log knows it
    EMaintenanceAction eAction = EMaintenanceAction::Done;
    std::string strWho, strNote;
    double dAreaM2 = 0, dPrintHours = 0; // the lifetime counters then
};

inline constexpr const char* kMaintenanceLogName = "Maintenance.tsv";
std::string MaintenanceLogPath(const std::string& strHome);
// One synced line (the header first in a new file).
Status AppendMaintenanceRecord(const std::string& strPath, const SMaintenanceRecord& record);
// Every whole line that reads as a record; a missing file is an empty log.
std::vector<SMaintenanceRecord> ReadMaintenanceLog(const std::string& strPath);

// Where a task stands now.
struct SMaintenanceStatus {
    SMaintenanceTask task;
    bool bDue = false;
    double dUsed = 0;          // since it was last done (or counting began), in the task's unit
    std::int64_t nSinceMs = 0; // when it was last done, or counting began
    std::optional<SMaintenanceRecord> lastDone;
    // The work before a job (task.eBefore) was done since it was last done.
    bool bBeforeJobDone = false;
    double Left() const { return task.every.dEvery - dUsed; } // below 0: overdue
};

// Each task as the log and the counters have it at nNowMs; a task without a record in the log
// counts from now (its CountingFrom record is the caller's to write).
std::vector<SMaintenanceStatus> MaintenanceStatusOf(const std::vector<SMaintenanceTask>& tasks,
                                                    const std::vector<SMaintenanceRecord>& log,
                                                    const SLifetimeCounters& counters, std::int64_t nNowMs);

// The tasks and their log in a home: loaded once, kept as records are added.
class CMaintenance {
public:
    explicit CMaintenance(const std::string& strHome);
    // Reads the tasks and the log; tasks the log does not know begin counting now.
    Status Load(const CIniFile& profile, const SLifetimeCounters& counters, std::int64_t nNowMs);
    const SMaintenanceSettings& Settings() const { return m_settings; }
    const std::vector<SMaintenanceRecord>& Log() const { return m_log; }
    std::vector<SMaintenanceStatus> TasksNow(const SLifetimeCounters& counters, std::int64_t nNowMs) const;
    // The operator's acknowledgement of task number nTask.
    Status Acknowledge(int nTask, const std::string& strWho, const std::string& strNote,
                       const SLifetimeCounters& counters, std::int64_t nNowMs);
    // The work done before a job for these due tasks.
    Status RecordBeforeJob(const std::vector<int>& tasks, EMaintenanceAction eAction,
                           const SLifetimeCounters& counters, std::int64_t nNowMs);
    const std::string& LogPath() const { return m_strLog; }

private:
    Status Append(SMaintenanceRecord record, const SLifetimeCounters& counters);
    const SMaintenanceTask* Find(int nTask) const;

    std::string m_strLog;
    SMaintenanceSettings m_settings;
    std::vector<SMaintenanceRecord> m_log;
};
