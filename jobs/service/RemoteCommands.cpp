/*
 * Turns a remote caller's request into a call on the service's queue and answers with a status and
 * a text. A job command builds its log phrase first, then looks the job up, checks its state, acts
 * and logs through Done; a step that fails leaves through Refuse before the next one runs. Resume
 * and Start ask for the profile's permission before the lookup, so they answer 403 even for an
 * unknown job. The object keeps only a reference to the service, which must outlive it.
 */
#include "RemoteCommands.h"

#include "LocalTime.h"
#include "Log.h"
#include "PrintService.h"
#include "SettingsStore.h"

namespace {

constexpr const char* kLog = "remote";

// Builds the phrase that both the refusal and the success line carry: "hold" and 12 give "hold job
// 12", to which Hold may add " until 18:30".
std::string JobWhat(const char* pszVerb, JobId nJob) {
    return std::string(pszVerb) + " job " + std::to_string(nJob);
}

} // namespace

CRemoteCommands::CRemoteCommands(CPrintService& service) : m_service(service) {}

// Any nonzero number allows it, not just 1.
bool CRemoteCommands::StartAllowed() const {
    return m_service.Queue().Profile().GetInt("Remote", "AllowStart", 0) != 0;
}

// Null when the queue has no such job. The pointer leads into the queue's own list, so look the
// job up again after a command that may change the list, as Start does.
const SQueueJob* CRemoteCommands::Find(JobId nJob) const {
    return m_service.Queue().Jobs().Find(nJob);
}

// Logs and answers in one step, so the reason in the log is the text the caller gets.
SRemoteOutcome CRemoteCommands::Refuse(int nStatus, const std::string& strWhy, const std::string& strWhat,
                                       const SRemoteActor& who) const {
    LogInfo(kLog, who.strKeyName + " from " + who.strAddress + ": " + strWhat + " refused: " + strWhy);
    return {nStatus, strWhy};
}

void CRemoteCommands::Done(const std::string& strWhat, const SRemoteActor& who) const {
    LogInfo(kLog, who.strKeyName + " from " + who.strAddress + ": " + strWhat);
}

SRemoteOutcome CRemoteCommands::Hold(JobId nJob, const std::string& strUntil, const SRemoteActor& who) {
    const std::string strWhat = JobWhat("hold", nJob) + (strUntil.empty() ? "" : " until " + strUntil);
    // Stays 0 for a hold without an end time.
    std::int64_t nUntilMs = 0;
    if (!strUntil.empty()) {
        // Parsed before the lookup: a malformed time answers 400 even when the job does not exist.
        const std::optional<int> minute = ParseClockTime(strUntil);
        if (!minute)
            return Refuse(400, "until must be a time HH:MM", strWhat, who);
        // Counted from the queue's own clock: "07:30" asked for at 20:00 gives tomorrow morning.
        nUntilMs = NextLocalOccurrenceMs(m_service.Queue().NowMs(), *minute);
    }
    if (!Find(nJob))
        return Refuse(404, "no such job", strWhat, who);
    if (!m_service.Queue().CanHold({nJob}))
        return Refuse(409, "the job is on the machine", strWhat, who);
    m_service.Queue().Hold({nJob}, nUntilMs);
    Done(strWhat, who);
    return {};
}

SRemoteOutcome CRemoteCommands::Release(JobId nJob, const SRemoteActor& who) {
    const std::string strWhat = JobWhat("release", nJob);
    if (!Find(nJob))
        return Refuse(404, "no such job", strWhat, who);
    if (!m_service.Queue().CanRelease({nJob}))
        return Refuse(409, "the job is not held", strWhat, who);
    m_service.Queue().Release({nJob});
    Done(strWhat, who);
    return {};
}

SRemoteOutcome CRemoteCommands::Stop(JobId nJob, const SRemoteActor& who) {
    const std::string strWhat = JobWhat("stop", nJob);
    if (!Find(nJob))
        return Refuse(404, "no such job", strWhat, who);
    if (!m_service.Queue().CanStop({nJob}))
        return Refuse(409, "the job is neither printing, paused nor waiting", strWhat, who);
    // The row keeps where printing stopped, as the window's stop does.
    m_service.Queue().Tick();
    // The key's name goes to the queue with the stop; the address goes only to the log.
    m_service.Queue().Stop({nJob}, who.strKeyName);
    Done(strWhat, who);
    return {};
}

SRemoteOutcome CRemoteCommands::Pause(JobId nJob, const SRemoteActor& who) {
    const std::string strWhat = JobWhat("pause", nJob);
    if (!Find(nJob))
        return Refuse(404, "no such job", strWhat, who);
    if (!m_service.Queue().CanPause({nJob}))
        return Refuse(409, "the job is not printing", strWhat, who);
    m_service.Queue().Pause({nJob}, EPausedBy::Operator);
    // Passing CanPause does not prove that the machine paused, so the queue is asked again and
    // success is logged only then.
    if (!m_service.Queue().IsPaused())
        return Refuse(409, "the machine did not pause", strWhat, who);
    Done(strWhat, who);
    return {};
}

SRemoteOutcome CRemoteCommands::Resume(JobId nJob, const SRemoteActor& who) {
    const std::string strWhat = JobWhat("resume", nJob);
    if (!StartAllowed())
        return Refuse(403, "starting from afar is off at this console ([Remote] AllowStart)", strWhat, who);
    if (!Find(nJob))
        return Refuse(404, "no such job", strWhat, who);
    // Resume below takes no job, so this check is what ties the command to the job the caller
    // named.
    if (!m_service.Queue().CanResume({nJob}))
        return Refuse(409, "the job is not paused", strWhat, who);
    m_service.Queue().Resume();
    Done(strWhat, who);
    return {};
}

SRemoteOutcome CRemoteCommands::Start(JobId nJob, const SRemoteActor& who) {
    const std::string strWhat = JobWhat("start", nJob);
    if (!StartAllowed())
        return Refuse(403, "starting from afar is off at this console ([Remote] AllowStart)", strWhat, who);
    const SQueueJob* pJob = Find(nJob);
    if (!pJob)
        return Refuse(404, "no such job", strWhat, who);
    // Tested apart from the other states so that the caller learns the way out, a release.
    if (pJob->eState == EJobState::Held)
        return Refuse(409, "the job is held: release it first", strWhat, who);
    if (!IsIdle(pJob->eState))
        return Refuse(409, "the job is printing, paused or waiting already", strWhat, who);
    CPrintQueue& queue = m_service.Queue();
    // Here 200 means only that the job has joined the waiting rows, not that it prints.
    if (queue.Settings().bConfirmBeforeNext) {
        // It joins the waiting rows and starts as a job that starts by itself does: only once
        // the operator at the window has said the bed is ready.
        queue.WaitForTurn({nJob});
        Done(strWhat + " (once confirmed at the console)", who);
        return {};
    }
    queue.Start({nJob});
    // A start that was turned into a hold shows only in the job's state, so it is read back
    // through a fresh lookup. Held was ruled out above, so finding it now means this start caused
    // it. A job no longer in the list counts as done.
    if (const SQueueJob* pNow = Find(nJob);
        pNow && pNow->eState == EJobState::Held && !pNow->strHoldReason.empty())
        return Refuse(409,
                      "held, it would not finish: " + pNow->strHoldReason +
                          "; the operator at the console may start it anyway",
                      strWhat, who);
    Done(strWhat, who);
    return {};
}

SRemoteOutcome CRemoteCommands::Delete(JobId nJob, bool bFiles, const SRemoteActor& who) {
    const std::string strWhat = JobWhat("delete", nJob) + (bFiles ? " with its file" : "");
    if (!Find(nJob))
        return Refuse(404, "no such job", strWhat, who);
    // Must come first, since the answer below is given without the question having been asked.
    if (!m_service.Queue().CanDelete({nJob}))
        return Refuse(409, "only a job that is not printing, paused or waiting can be deleted", strWhat, who);
    // The answer the window's question would bring, given by the key's holder.
    m_service.Queue().OnDeleteReadyAnswer({nJob}, true, bFiles);
    Done(strWhat, who);
    return {};
}

// Concerns the whole queue, so there is no job to check and nothing to refuse; setting the same
// value again is logged too.
SRemoteOutcome CRemoteCommands::SetStopAfterCurrent(bool bOn, const SRemoteActor& who) {
    m_service.Queue().SetStopAfterCurrent(bOn);
    Done(std::string("stop after this job ") + (bOn ? "on" : "off"), who);
    return {};
}
