#pragma once
// CServiceEvents: the one stream of what happens in the print service, which the feeds (MQTT,
// webhooks) and the page's live feed all read. It listens to the queue's rows and runs, the
// machine-state model, the receiver's report and the intake, and turns each change into a
// numbered event: a JSON object with its sequence number, type, time and fields.
//
// Events are emitted on the owner thread right after the change. A consumer only records or
// posts what it gets and never waits there: the window and the print run are behind it.
#include <QDateTime>
#include <QJsonObject>
#include <QMetaMethod>
#include <QObject>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "JobList.h"
#include "MachineStateModel.h"
#include "PrintQueue.h"
#include "RunLog.h"
#include "Tanks.h"

class CPrintService;
class QTimer;
struct SIntakeOutcome;
struct SReceiverReport;

enum class EServiceEvent {
    JobAdded,
    JobChanged, // its state, copies, passes or the time a hold ends
    JobRemoved,
    JobArrived, // a network job's last byte is stored
    Progress,   // of the printing job, at most kProgressPerSecond a second
    RunStarted,
    RunEnded, // with its result and its run-log line
    MachineState,
    InkAlarm,     // raised or cleared
    Disconnected, // the machine has gone
    Reconnected,
    ReceiverProblem, // the receiver cannot take jobs, or can again
    SpoolFull,       // the spool's disk is below the intake's margin, or no longer
    Refused,         // a job whose header or size the intake refused
    Dropped,         // a job that broke off after its header was accepted
    QueueSwitch,     // stop after this job, hold arrivals
    TankLow,         // a recorded ink tank went below its warning level
    TankRefilled,    // a refill was recorded: at the console, on its command line or through the API
    WouldNotFinish,  // a job held instead of started: the ink or the spool space it needs is not there
    MaintenanceDue,  // the maintenance tasks due are others now
};

// The event's type as its JSON says it: "job-added", "run-ended", ...
const char* ServiceEventName(EServiceEvent eType);
// The names the API uses for a job's state.
const char* JobStateName(EJobState eState);

struct SServiceEvent {
    std::uint64_t nSeq = 0;
    EServiceEvent eType = EServiceEvent::JobAdded;
    JobId nJob = kNoJob; // the job it is about, else kNoJob
    QJsonObject json;    // seq, type, time and the event's fields
};

// ISO 8601 with the local offset ("2026-03-01T14:05:09.120+08:00").
QString EventTimeText(const QDateTime& time);
// A run-log line as JSON, keyed by the log's column names; its times with their offset.
QJsonObject RunLogJson(const SRunLogEntry& entry);

class CServiceEvents : public QObject, private IJobListObserver, private CPrintQueue::IRunObserver {
    Q_OBJECT
public:
    static constexpr int kProgressPerSecond = 4;

    explicit CServiceEvents(CPrintService& service);
    ~CServiceEvents() override;
    CServiceEvents(const CServiceEvents&) = delete;
    CServiceEvents& operator=(const CServiceEvents&) = delete;

    std::uint64_t LastSeq() const { return m_nSeq; }
    // Whoever changes one of the queue's switches ("stop-after-job", "hold-arrivals") says so here.
    void OnQueueSwitchChanged(std::string_view strSwitch, bool bOn);

signals:
    void Emitted(const SServiceEvent& event);

private:
    // What a row showed when it was last told, to tell a change of state from one of progress.
    struct SJobSeen {
        EJobState eState = EJobState::Ready;
        int nCopies = 0, nPasses = 0;
        std::int64_t nHoldUntilMs = 0;
    };
    struct SProgressPace {
        long long nLastMs = -1'000'000; // when the last progress event of the job went
        bool bPending = false;          // one was held back and goes when the pace allows
        double dCopyFraction = 0;       // of the copy on the machine, as last told
    };

    // IJobListObserver
    void OnJobInserted(int nIndex) override;
    void OnJobRemoved(int nIndex, JobId nId) override;
    void OnJobChanged(int nIndex) override;
    // CPrintQueue::IRunObserver
    void OnRunStateChanged(ERunState eState) override;
    void OnRunEnded(const SRunContext& run) override;

    void OnMachineStateChanged();
    void OnReceiverReportChanged();
    void OnIntakeEnded(const SIntakeOutcome& outcome, const SJobOrigin& origin);
    void OnPrintProgress(JobId nJob, double dFraction);
    void OnTankLow(const QString& strInk, double dLevelMl, double dWarnMl);
    void OnRefilled(const SRefillRecord& record);
    void OnMaintenanceDue(const QStringList& due, const QStringList& newlyDue);
    void OnStartHeld(JobId nJob, const QString& strWhy, bool bByHand);
    void SendHeldProgress();
    void EmitProgress(JobId nJob);

    // Nobody listening: only the number goes on, so that a queue of many rows restores at no cost.
    bool Heard() const { return isSignalConnected(m_emitted); }
    void Emit(EServiceEvent eType, JobId nJob, QJsonObject fields);

    CPrintService& m_service;
    QMetaMethod m_emitted;
    std::uint64_t m_nSeq = 0;
    std::unordered_map<JobId, SJobSeen> m_seen;
    std::unordered_map<JobId, SProgressPace> m_progress;
    QTimer* m_pProgressTimer = nullptr;
    int m_nLastRunId = 0;
    SMachineState m_machine;
    bool m_bListening = true, m_bSpoolWritable = true, m_bSpaceLow = false;
};
