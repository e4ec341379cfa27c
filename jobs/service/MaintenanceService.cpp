/*
 * Keeps track of which maintenance tasks are due and holds a job's run while the operator is asked
 * about work to do first. Counter changes, the minute timer and acknowledgements lead to
 * Reevaluate, which compares the due task numbers with those last told and signals a difference.
 * For a run, the queue calls HoldsRun, which stores the question in m_asked and posts it to the
 * asker; OnBeforeJobDone takes the answer, records the work and lets the queue go on. One question
 * is open at a time.
 */
#include "MaintenanceService.h"

#include <QTimer>
#include <chrono>

#include "CountersService.h"
#include "Log.h"

namespace {

constexpr const char* kLog = "maintenance";

std::string JoinNames(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& strName : names)
        s += (s.empty() ? "" : ", ") + ("\"" + strName + "\"");
    return s;
}

} // namespace

CServiceMaintenance::CServiceMaintenance(CPrintQueue& queue, CServiceCounters& counters, CIniFile& profile,
                                         std::string strHome)
    : m_queue(queue), m_counters(counters), m_profile(profile), m_maintenance(strHome) {
    connect(&m_counters, &CServiceCounters::Changed, this, &CServiceMaintenance::Reevaluate);
}

CServiceMaintenance::~CServiceMaintenance() {
    // The gate was set in Start, so it is taken back only then; the queue must still be alive
    // here.
    if (m_bStarted)
        m_queue.SetMaintenanceGate(nullptr);
}

std::int64_t CServiceMaintenance::NowMs() const {
    if (m_fnNowMs)
        return m_fnNowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void CServiceMaintenance::Start() {
    if (m_bStarted)
        return;
    // Set before Reload, because Reevaluate returns at once while this is false and the first due
    // list would not be worked out.
    m_bStarted = true;
    Reload();
    m_queue.SetMaintenanceGate(this);
    // Tasks due by days come due with no print at all.
    m_pClock = new QTimer(this);
    m_pClock->setInterval(60 * 1000);
    connect(m_pClock, &QTimer::timeout, this, &CServiceMaintenance::Reevaluate);
    m_pClock->start();
}

void CServiceMaintenance::Reload() {
    if (Status st = m_maintenance.Load(m_profile, m_counters.Counters(), NowMs()); !st)
        LogError(kLog, "cannot keep the maintenance log " + m_maintenance.LogPath() + ": " + st.Error());
    for (const std::string& strProblem : m_maintenance.Settings().problems)
        LogWarning(kLog, strProblem);
    Reevaluate();
    // Told even when the due numbers stayed the same, since the tasks themselves may have changed.
    emit Changed();
}

std::vector<SMaintenanceStatus> CServiceMaintenance::Tasks() const {
    return m_maintenance.TasksNow(m_counters.Counters(), NowMs());
}

std::vector<SMaintenanceStatus> CServiceMaintenance::Due() const {
    std::vector<SMaintenanceStatus> due;
    for (SMaintenanceStatus& s : Tasks())
        if (s.bDue)
            due.push_back(std::move(s));
    return due;
}

void CServiceMaintenance::Reevaluate() {
    if (!m_bStarted)
        return;
    std::vector<int> due;
    std::vector<std::string> names;
    for (const SMaintenanceStatus& s : Due()) {
        due.push_back(s.task.nNumber);
        names.push_back(s.task.strName);
    }
    QStringList all, newly;
    for (std::size_t i = 0; i < due.size(); ++i) {
        all << QString::fromStdString(names[i]);
        if (std::find(m_due.begin(), m_due.end(), due[i]) == m_due.end())
            newly << QString::fromStdString(names[i]);
    }
    // Stored before the early return, so that a renamed task reaches DueNames although its number,
    // and so the due list, is unchanged.
    m_dueNames = names;
    if (due == m_due)
        return;
    // Stored before the signals, so that a slot calling Reevaluate again finds nothing new. If
    // tasks 1 and 3 were due and now 3 and 5 are, all holds the names of 3 and 5, newly that of 5
    // alone; when a task merely drops out, newly is empty.
    m_due = due;
    if (!names.empty())
        LogWarning(kLog, "due: " + JoinNames(names));
    emit DueChanged(all, newly);
    emit Changed();
}

Status CServiceMaintenance::Acknowledge(int nTask, const std::string& strWho, const std::string& strNote) {
    const Status status = m_maintenance.Acknowledge(nTask, strWho, strNote, m_counters.Counters(), NowMs());
    if (!status)
        return status;
    LogInfo(kLog, "task " + std::to_string(nTask) + " done, says " + strWho);
    Reevaluate();
    emit Changed();
    return status;
}

bool CServiceMaintenance::HoldsRun(JobId nJob, const std::string& strPath) {
    // The job already asked about stays held without a second question; another job is let through
    // while the question is open.
    if (m_asked)
        return m_asked->nJob == nJob; // never asked twice at once
    SBeforeJob q;
    q.nJob = nJob;
    q.strPath = strPath;
    for (const SMaintenanceStatus& s : Due()) {
        // A task can still be due after its work before a job was done; it must not hold the next
        // run again.
        if (s.task.eBefore == EMaintenanceBefore::None || s.bBeforeJobDone)
            continue;
        q.tasks.push_back(s.task.nNumber);
        q.names.push_back(s.task.strName);
        q.bCleaning = q.bCleaning || s.task.eBefore == EMaintenanceBefore::Cleaning;
        q.bCheckPattern = q.bCheckPattern || s.task.eBefore == EMaintenanceBefore::CheckPattern;
    }
    if (q.tasks.empty())
        return false;
    if (!m_fnAsk) {
        LogInfo(kLog, "due before the next job: " + JoinNames(q.names) +
                          "; nobody at the window to ask, the job goes on");
        return false;
    }
    m_asked = std::move(q);
    Ask();
    return true;
}

// The question and the asker are read when the posted call runs, so a question answered meanwhile
// is not put again.
void CServiceMaintenance::Ask() {
    // On the next turn of the event loop: the queue is still launching the run.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A window that went meanwhile leaves the job waiting: the console is ending.
            if (m_asked && m_fnAsk)
                m_fnAsk(*m_asked);
        },
        Qt::QueuedConnection);
}

void CServiceMaintenance::SetAsker(FnAsk fn) {
    m_fnAsk = std::move(fn);
    if (m_asked && m_fnAsk)
        Ask();
}

void CServiceMaintenance::OnBeforeJobDone(JobId nJob, bool bCleaned, bool bPatternPrinted) {
    if (!m_asked || m_asked->nJob != nJob)
        return;
    // Taken out before the signal and the call to the queue below, so that neither finds the
    // question still open.
    const SBeforeJob asked = *std::exchange(m_asked, std::nullopt);
    std::vector<int> cleaned, checked;
    // Goes through all tasks, not just the due ones, because one may have stopped being due while
    // the question was open. Tasks that were not part of the question get no credit. If 2 wants a
    // cleaning and 4 a nozzle check, an answer of cleaned only records 2.
    for (const SMaintenanceStatus& s : Tasks()) {
        if (std::find(asked.tasks.begin(), asked.tasks.end(), s.task.nNumber) == asked.tasks.end())
            continue;
        if (bCleaned && s.task.eBefore == EMaintenanceBefore::Cleaning)
            cleaned.push_back(s.task.nNumber);
        if (bPatternPrinted && s.task.eBefore == EMaintenanceBefore::CheckPattern)
            checked.push_back(s.task.nNumber);
    }
    const std::int64_t nNow = NowMs();
    for (const auto& [tasks, eAction] : {std::pair{cleaned, EMaintenanceAction::Cleaning},
                                         std::pair{checked, EMaintenanceAction::CheckPattern}})
        if (Status st = m_maintenance.RecordBeforeJob(tasks, eAction, m_counters.Counters(), nNow); !st)
            LogError(kLog, "cannot keep the maintenance log: " + st.Error());
    LogInfo(
        kLog,
        std::string(bCleaned || bPatternPrinted ? "done before " : "the operator did nothing first before ") +
            asked.strPath + (bCleaned ? ": a cleaning" : "") + (bPatternPrinted ? ": the nozzle check" : ""));
    if (!cleaned.empty() || !checked.empty())
        emit Changed();
    // Comes last, after the log entries, and also when the operator declined or the log failed;
    // without it the held run would keep waiting.
    m_queue.OnMaintenanceDone(nJob);
}
