#pragma once
// CServiceMaintenance: the maintenance tasks of the profile as they stand now (Maintenance.h),
// worked out again whenever the counters move, every minute for tasks due by days, and when the
// operator acknowledges one. It is the queue's maintenance gate: once a task that wants a nozzle
// check or a cleaning before the next job is due, the next run (by hand or by itself) waits
// while the window asks the operator, even when the queue does not confirm the next job; the
// work is done only when the operator agrees, once for each time the task comes due. Without a
// window to ask, the job goes on and nothing is done. Lives on the service's thread.
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Maintenance.h"
#include "MaintenanceGate.h"
#include "PrintQueue.h"

class QTimer;
class CServiceCounters;

class CServiceMaintenance : public QObject, private IMaintenanceGate {
    Q_OBJECT
public:
    // The question before a job: the due tasks that want work first, and what that work is.
    struct SBeforeJob {
        JobId nJob = kNoJob;
        std::string strPath;
        std::vector<int> tasks; // their numbers
        std::vector<std::string> names;
        bool bCleaning = false, bCheckPattern = false;
    };
    using FnAsk = std::function<void(const SBeforeJob&)>;

    CServiceMaintenance(CPrintQueue& queue, CServiceCounters& counters, CIniFile& profile,
                        std::string strHome);
    ~CServiceMaintenance() override;
    CServiceMaintenance(const CServiceMaintenance&) = delete;
    CServiceMaintenance& operator=(const CServiceMaintenance&) = delete;

    // Reads the tasks and the log, after the counters have started; the gate opens.
    void Start();
    // The tasks again, after the profile changed.
    void Reload();
    std::vector<SMaintenanceStatus> Tasks() const;
    std::vector<SMaintenanceStatus> Due() const;
    // The names of the tasks due as last worked out, for views that show them often.
    const std::vector<std::string>& DueNames() const { return m_dueNames; }
    const std::vector<SMaintenanceRecord>& Log() const { return m_maintenance.Log(); }
    Status Acknowledge(int nTask, const std::string& strWho, const std::string& strNote);

    // Who asks the operator before a job (the window); an open question goes to the new one,
    // and stays open while there is none.
    void SetAsker(FnAsk fn);
    // The answer: what was done before the job, nothing when the operator declined. The job's
    // run goes on either way.
    void OnBeforeJobDone(JobId nJob, bool bCleaned, bool bPatternPrinted);
    // The open question, if any.
    const std::optional<SBeforeJob>& Asked() const { return m_asked; }

    void SetClock(std::function<std::int64_t()> fnNowMs) { m_fnNowMs = std::move(fnNowMs); }
    std::int64_t NowMs() const;
    // Looks again (the minute timer does); tells Changed when what is due changed.
    void Reevaluate();

signals:
    // What is due changed, or a task was acknowledged or added.
    void Changed();
    // The tasks due are others now: all of them, and those that came due just now.
    void DueChanged(const QStringList& due, const QStringList& newlyDue);

private:
    bool HoldsRun(JobId nJob, const std::string& strPath) override;
    void Ask();

    CPrintQueue& m_queue;
    CServiceCounters& m_counters;
    CIniFile& m_profile;
    CMaintenance m_maintenance;
    std::function<std::int64_t()> m_fnNowMs;
    FnAsk m_fnAsk;
    std::optional<SBeforeJob> m_asked;
    std::vector<int> m_due; // as last told
    std::vector<std::string> m_dueNames;
    QTimer* m_pClock = nullptr;
    bool m_bStarted = false;
};
