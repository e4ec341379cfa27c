// The operator's control of the queue: holds, their times, stop after this job and the
// confirmation before a job starts by itself. Rows never move for any of it.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "IniFile.h"
#include "LocalTime.h"
#include "Log.h"
#include "PrintQueue.h"
#include "SettingsStore.h"

namespace {

constexpr const char* kLog = "queue";

// AddHoldValues saves these words and RestoreHold reads them back, so both must change together. A
// state other than waiting or missing reads as ready.
const char* ReleaseStateName(EJobState e) {
    switch (e) {
    case EJobState::Waiting:
        return "waiting";
    case EJobState::Missing:
        return "missing";
    default:
        return "ready";
    }
}

std::string JobText(JobId nJob, const std::string& strPath) {
    return "job " + std::to_string(nJob) + " " + strPath;
}

} // namespace

// m_fnNowMs, when set, replaces the system clock. Wall-clock time is used because hold times are
// saved as time since the epoch and must still mean the same after a restart.
std::int64_t CPrintQueue::NowMs() const {
    if (m_fnNowMs)
        return m_fnNowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An unanswered question (m_nConfirmJob) blocks like a running print does, so no second job starts
// or is asked about on the strength of this check. AskingInks blocks as well, since only Idle
// passes.
bool CPrintQueue::MayStartByItself() const {
    return !m_bShutDown && !m_bHeld && !m_bStopAfterCurrent && m_nConfirmJob == kNoJob &&
           m_run.State() == ERunState::Idle && !m_jobs.FirstOnMachine();
}

// Changes and logs one row but leaves saving to the caller, so that a whole selection is saved
// once. An unknown job or one on the machine is left as it is.
void CPrintQueue::HoldJob(JobId nJob, std::int64_t nUntilMs) {
    const SQueueJob* pJob = m_jobs.Find(nJob);
    if (!pJob || !CanBeHeld(pJob->eState))
        return;
    // Kept before the update, after which the row reads Held and the log could not tell a new hold
    // from a changed one.
    const EJobState eWas = pJob->eState;
    m_jobs.Update(nJob, [nUntilMs](SQueueJob& job) {
        // A job already held keeps its release state. A waiting job held twice still goes back to
        // Waiting; without this test eReleaseTo would become Held and a release would not free it.
        if (job.eState != EJobState::Held)
            job.eReleaseTo = job.eState;
        job.eState = EJobState::Held;
        job.nHoldUntilMs = nUntilMs;
    });
    LogInfo(kLog, std::string(eWas == EJobState::Held ? "hold changed: " : "held ") +
                      JobText(nJob, pJob->strPath) +
                      (nUntilMs > 0 ? " until " + LocalIsoTime(nUntilMs) : std::string()));
}

// False means the job was gone or not held and nothing changed; callers use the result to decide
// whether to save and start. Saving is left to them.
bool CPrintQueue::ReleaseJob(JobId nJob, const char* pszHow) {
    const SQueueJob* pJob = m_jobs.Find(nJob);
    if (!pJob || pJob->eState != EJobState::Held)
        return false;
    m_jobs.Update(nJob, [](SQueueJob& job) {
        // Must come before the reset below, or a job that had waited would come back as Ready.
        job.eState = job.eReleaseTo;
        job.eReleaseTo = EJobState::Ready;
        job.nHoldUntilMs = 0;
        job.strHoldReason.clear();
    });
    LogInfo(kLog, std::string("released ") + JobText(nJob, pJob->strPath) + " (" + pszHow + "), now " +
                      ReleaseStateName(pJob->eState));
    return true;
}

void CPrintQueue::Hold(const std::vector<JobId>& selected, std::int64_t nUntilMs) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bShutDown)
        return;
    bool bChanged = false;
    // The lookup below is dereferenced unchecked, which relies on StillQueued returning only ids
    // that Find knows.
    for (JobId nJob : m_jobs.StillQueued(selected)) {
        if (!CanBeHeld(m_jobs.Find(nJob)->eState))
            continue; // on the machine: a stop or a pause is what acts on it
        HoldJob(nJob, nUntilMs);
        // Held by the operator now, whatever a check said before.
        m_jobs.Update(nJob, [](SQueueJob& job) { job.strHoldReason.clear(); });
        bChanged = true;
    }
    if (bChanged)
        Save();
}

void CPrintQueue::Release(const std::vector<JobId>& selected) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bShutDown)
        return;
    bool bChanged = false;
    for (JobId nJob : m_jobs.StillQueued(selected))
        bChanged = ReleaseJob(nJob, "by the operator") || bChanged;
    if (!bChanged)
        return;
    Save();
    // As at the end of a run: the first waiting row, whichever it is, starts when the queue is idle.
    StartNextWaitingJob();
}

void CPrintQueue::ReleaseDueHolds() {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bShutDown)
        return;
    const std::int64_t nNow = NowMs();
    // Cheap way out for repeated calls: the rows are scanned only after a change or when the
    // earliest hold is due. With holds due at 5000 and 9000, a call at 4000 returns here; one at
    // 5000 releases the first and notes 9000. A due time of 0 means that no timed hold is pending.
    if (m_jobs.Revision() == m_nHoldsRevision && (m_nNextHoldDueMs == 0 || nNow < m_nNextHoldDueMs))
        return;
    std::vector<JobId> due;
    std::int64_t nNext = 0;
    for (const SQueueJob& job : m_jobs.Jobs()) {
        if (job.eState != EJobState::Held || job.nHoldUntilMs <= 0)
            continue;
        if (job.nHoldUntilMs <= nNow)
            due.push_back(job.nId);
        else if (nNext == 0 || job.nHoldUntilMs < nNext)
            nNext = job.nHoldUntilMs;
    }
    // Released only after the scan, because a release changes the rows the loop above walks.
    for (JobId nJob : due)
        ReleaseJob(nJob, "its time came");
    if (!due.empty()) {
        Save();
        StartNextWaitingJob();
    }
    // Read after the releases and the start, so that changes made by this very call do not cause
    // another scan.
    m_nHoldsRevision = m_jobs.Revision();
    m_nNextHoldDueMs = nNext;
}

// The job on the machine is not touched; the switch only makes MayStartByItself refuse. Setting it
// to what it already is neither notifies the host nor starts anything.
void CPrintQueue::SetStopAfterCurrent(bool bOn) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bStopAfterCurrent == bOn)
        return;
    m_bStopAfterCurrent = bOn;
    LogInfo(kLog, bOn ? "stop after this job: on (nothing starts by itself)" : "stop after this job: off");
    m_host.OnQueueSwitchChanged();
    if (!bOn)
        StartNextWaitingJob();
}

// Held jobs are passed over: they join the waiting ones only through a release. Jobs already
// waiting or on the machine stay as they are.
void CPrintQueue::WaitForTurn(const std::vector<JobId>& selected) {
    VERIFY_OWNER(m_ownerCheck);
    bool bChanged = false;
    for (JobId nJob : m_jobs.StillQueued(selected))
        if (const EJobState e = m_jobs.Find(nJob)->eState; e == EJobState::Ready || e == EJobState::Missing)
            bChanged = m_jobs.SetState(nJob, EJobState::Waiting) || bChanged;
    if (bChanged)
        StartNextWaitingJob();
}

// One suitable job in a mixed selection is enough, since Hold skips the others. An empty selection
// gives false.
bool CPrintQueue::CanHold(const std::vector<JobId>& selected) const {
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    return std::any_of(jobs.begin(), jobs.end(), [](const SQueueJob* p) { return CanBeHeld(p->eState); });
}

bool CPrintQueue::CanRelease(const std::vector<JobId>& selected) const {
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    return std::any_of(jobs.begin(), jobs.end(),
                       [](const SQueueJob* p) { return p->eState == EJobState::Held; });
}

void CPrintQueue::OnConfirmNextAnswer(JobId nJob, bool bYes) {
    VERIFY_OWNER(m_ownerCheck);
    // The test for kNoJob is needed because m_nConfirmJob has that value when no question is open,
    // and the two would compare equal. An answer to an earlier question is dropped.
    if (m_bShutDown || nJob == kNoJob || nJob != m_nConfirmJob)
        return;
    // Cleared before any start is tried, as MayStartByItself refuses while a question is open.
    m_nConfirmJob = kNoJob;
    const SQueueJob* pJob = m_jobs.Find(nJob);
    if (!pJob || pJob->eState != EJobState::Waiting) {
        // Deleted, stopped or held meanwhile: the question was about a job that no longer waits.
        StartNextWaitingJob();
        return;
    }
    const std::string strPath = pJob->strPath;
    if (!bYes) {
        LogInfo(kLog, "the operator did not confirm " + JobText(nJob, strPath) +
                          ": held, and stopping after this job");
        // Held without a time, so only a release by hand brings it back.
        HoldJob(nJob, 0);
        Save();
        SetStopAfterCurrent(true);
        return;
    }
    LogInfo(kLog, "the operator confirmed " + JobText(nJob, strPath));
    // Asked again because the answer may come long after the question.
    if (!MayStartByItself() || !m_machine.HeadSetupAllowsPrinting())
        return; // something else took the machine meanwhile; the job keeps waiting
    if (!StartNow(nJob))
        StartNextWaitingJob(); // its file was gone: the next one is asked about
}

void CPrintQueue::OnReleaseAndStartAnswer(const std::vector<JobId>& jobs, bool bYes) {
    VERIFY_OWNER(m_ownerCheck);
    if (!bYes || m_bShutDown)
        return;
    bool bReleased = false;
    for (JobId nJob : m_jobs.StillQueued(jobs))
        bReleased = ReleaseJob(nJob, "to start it") || bReleased;
    if (bReleased)
        Save();
    // Runs even if nothing was released here: the jobs may have been released while the question
    // stood.
    Start(jobs);
}

void CPrintQueue::OnStartAnywayAnswer(const std::vector<JobId>& jobs, bool bYes) {
    VERIFY_OWNER(m_ownerCheck);
    if (!bYes || m_bShutDown)
        return;
    bool bReleased = false;
    for (JobId nJob : m_jobs.StillQueued(jobs)) {
        const SQueueJob* pJob = m_jobs.Find(nJob);
        if (pJob->eState != EJobState::Held || pJob->strHoldReason.empty())
            continue; // released, or held by the operator, meanwhile
        // The mark outlives the release, which clears only the reason and the time of the hold.
        m_jobs.Update(nJob, [](SQueueJob& job) { job.bStartAnyway = true; });
        bReleased = ReleaseJob(nJob, "to start it anyway") || bReleased;
    }
    if (!bReleased)
        return;
    Save();
    Start(jobs);
}

// Looks again at jobs a start check held, known by their reason; holds by the operator have none
// and are left alone. An empty result from CheckQueuedJob releases the job.
void CPrintQueue::RecheckHeldStarts() {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bShutDown || m_startChecks.empty())
        return;
    // Ids are collected first, since the updates and releases below change the rows being walked.
    std::vector<JobId> held;
    for (const SQueueJob& job : m_jobs.Jobs())
        if (job.eState == EJobState::Held && !job.strHoldReason.empty())
            held.push_back(job.nId);
    bool bChanged = false, bReleased = false;
    for (JobId nJob : held) {
        const SQueueJob& job = *m_jobs.Find(nJob);
        const std::string strWhy = CheckQueuedJob(job);
        if (strWhy.empty()) {
            // An unchanged reason leads to neither an update nor a save.
            bReleased = ReleaseJob(nJob, "it would finish now") || bReleased;
        } else if (strWhy != job.strHoldReason) {
            m_jobs.Update(nJob, [&strWhy](SQueueJob& j) { j.strHoldReason = strWhy; });
            bChanged = true;
        }
    }
    if (bChanged || bReleased)
        Save();
    if (bReleased)
        StartNextWaitingJob();
}

// Keys go by row number, not by job, so a row that was held at the last save and no longer is must
// have its values blanked. If rows 1 and 3 were saved and only 3 is held now, row 1 gets three
// empty values.
void CPrintQueue::AddHoldValues(std::vector<std::pair<std::string, std::string>>& values) {
    std::set<int> held;
    for (int i = 0; i < m_jobs.Count(); ++i) {
        const SQueueJob& job = m_jobs.At(i);
        if (job.eState != EJobState::Held)
            continue;
        held.insert(i);
        values.emplace_back(settings::RecentHeldKey(i), ReleaseStateName(job.eReleaseTo));
        // Saved in whole seconds: 90500 ms becomes 90 and is restored as 90000, so a hold may end
        // up to 999 ms early after a restart.
        values.emplace_back(settings::RecentHoldUntilKey(i),
                            job.nHoldUntilMs > 0 ? std::to_string(job.nHoldUntilMs / 1000) : std::string());
        std::string strWhy = job.strHoldReason;
        // Keeps the reason on one line in the saved values.
        std::replace_if(
            strWhy.begin(), strWhy.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
        values.emplace_back(settings::RecentHoldWhyKey(i), strWhy);
    }
    for (int i : m_savedHoldRows)
        if (!held.count(i)) {
            values.emplace_back(settings::RecentHeldKey(i), std::string());
            values.emplace_back(settings::RecentHoldUntilKey(i), std::string());
            values.emplace_back(settings::RecentHoldWhyKey(i), std::string());
        }
    m_savedHoldRows = std::move(held);
}

// Sets the fields directly, as HoldJob would take the release state from the row's present state
// instead of the saved one. An unknown word restores to Ready, and 0 seconds stays 0, a hold
// without a time.
void CPrintQueue::RestoreHold(JobId nJob, const std::string& strTo, long long nUntilS,
                              const std::string& strWhy) {
    const EJobState eTo = strTo == "waiting"   ? EJobState::Waiting
                          : strTo == "missing" ? EJobState::Missing
                                               : EJobState::Ready;
    m_jobs.Update(nJob, [eTo, nUntilS, &strWhy](SQueueJob& job) {
        job.eReleaseTo = eTo;
        job.eState = EJobState::Held;
        job.nHoldUntilMs = nUntilS * 1000;
        job.strHoldReason = strWhy;
    });
}
