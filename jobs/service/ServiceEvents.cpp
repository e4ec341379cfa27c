/*
 * Listens to the print queue through its two observer interfaces and to the print service, its
 * tanks and its maintenance through Qt signals, and turns what they report into JSON objects sent
 * by the one signal Emitted. The handlers gather the fields; Emit adds the sequence number, type
 * and time. Handlers for rows, runs, the machine and the receiver first compare with a remembered
 * state, which they update even when nobody listens, so a listener that connects later is not told
 * old changes as new. Progress takes a longer way: it goes at once or waits, marked as pending,
 * for a single-shot timer.
 */
#include "ServiceEvents.h"

#include <QJsonArray>
#include <QTimer>
#include <algorithm>

#include "Clock.h"
#include "JobIntake.h"
#include "MaintenanceService.h"
#include "PrintService.h"
#include "StringTable.h"
#include "TanksService.h"

namespace {

// At four events a second this is 1000 / 4 = 250 ms, the least gap between two progress events of
// one job.
constexpr int kProgressMs = 1000 / CServiceEvents::kProgressPerSecond;

// Cuts after the last slash: "spool/a/b.prn" gives "b.prn", a path without a slash comes back
// whole, and one that ends in a slash gives an empty name.
QString BaseName(const std::string& strPath) {
    const auto nSlash = strPath.find_last_of('/');
    return QString::fromStdString(nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1));
}

// Takes the path and not a queue row, so it also serves runs and intake outcomes, whose job may
// have no row at that moment.
QJsonObject JobRef(JobId nId, const std::string& strPath) {
    return QJsonObject{{"id", qint64(nId)}, {"name", BaseName(strPath)}};
}

// An empty text goes out as JSON null, so a reader can tell a missing value from a text by its
// type.
QJsonValue TextOrNull(const std::string& str) {
    return str.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(str));
}

// The long form of a job, for added and changed rows; the other events make do with JobRef.
QJsonObject JobFields(const SQueueJob& job) {
    QJsonObject o = JobRef(job.nId, job.strPath);
    if (!job.origin.strName.empty())
        o["name"] = QString::fromStdString(job.origin.strName); // the name it came with, as the API says
    o["state"] = JobStateName(job.eState);
    o["copies"] = job.nCopies;
    o["passes"] = job.nPasses;
    o["sender"] = TextOrNull(job.origin.strSender);
    // Zero stands for no accept time. Without this test it would go out as a date at the start of
    // 1970.
    o["accepted"] = job.origin.nAcceptedMs == 0
                        ? QJsonValue(QJsonValue::Null)
                        : QJsonValue(EventTimeText(QDateTime::fromMSecsSinceEpoch(job.origin.nAcceptedMs)));
    // The end of a hold is told only while the job is held, so a time left in the row after its
    // state moved on is not passed off as a running hold. A hold with no end time gives null too.
    o["hold_until"] = job.eState == EJobState::Held && job.nHoldUntilMs > 0
                          ? QJsonValue(EventTimeText(QDateTime::fromMSecsSinceEpoch(job.nHoldUntilMs)))
                          : QJsonValue(QJsonValue::Null);
    return o;
}

// None gives an empty text, which OnMachineStateChanged turns into null. With no default label a
// compiler can warn when an enumerator is added without a name here.
const char* PausedByName(EPausedBy e) {
    switch (e) {
    case EPausedBy::None:
        return "";
    case EPausedBy::Operator:
        return "operator";
    case EPausedBy::PanelKey:
        return "panel";
    case EPausedBy::InkAlarm:
        return "ink-alarm";
    case EPausedBy::Machine:
        return "machine";
    }
    return "";
}

// The run log's local "YYYY-MM-DD hh:mm:ss" with its offset; empty stays empty.
QString LogTimeText(const std::string& strTime) {
    // The text carries no zone, so Qt reads it as local time and the offset is the one in force on
    // that date: a line from summer keeps the summer offset when it is read in winter.
    const QDateTime t = QDateTime::fromString(QString::fromStdString(strTime), "yyyy-MM-dd HH:mm:ss");
    // Qt::ISODate writes no offset for a local time, so the value is first turned into one with a
    // fixed offset. A text that does not parse gives an empty string.
    return t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate) : QString();
}

// Keeps a missing number apart from a real 0.
QJsonValue NumberOrNull(const std::optional<double>& d) {
    return d ? QJsonValue(*d) : QJsonValue(QJsonValue::Null);
}

} // namespace

// These texts are the "type" values in the JSON, so a changed spelling reaches every reader that
// matches on them. A new event type needs its case here, or it goes out as "unknown".
const char* ServiceEventName(EServiceEvent eType) {
    switch (eType) {
    case EServiceEvent::JobAdded:
        return "job-added";
    case EServiceEvent::JobChanged:
        return "job-changed";
    case EServiceEvent::JobRemoved:
        return "job-removed";
    case EServiceEvent::JobArrived:
        return "job-arrived";
    case EServiceEvent::Progress:
        return "progress";
    case EServiceEvent::RunStarted:
        return "run-started";
    case EServiceEvent::RunEnded:
        return "run-ended";
    case EServiceEvent::MachineState:
        return "machine-state";
    case EServiceEvent::InkAlarm:
        return "ink-alarm";
    case EServiceEvent::Disconnected:
        return "disconnected";
    case EServiceEvent::Reconnected:
        return "reconnected";
    case EServiceEvent::ReceiverProblem:
        return "receiver-problem";
    case EServiceEvent::SpoolFull:
        return "spool-full";
    case EServiceEvent::Refused:
        return "refused";
    case EServiceEvent::Dropped:
        return "dropped";
    case EServiceEvent::QueueSwitch:
        return "queue-switch";
    case EServiceEvent::TankLow:
        return "tank-low";
    case EServiceEvent::MaintenanceDue:
        return "maintenance-due";
    case EServiceEvent::TankRefilled:
        return "tank-refilled";
    case EServiceEvent::WouldNotFinish:
        return "would-not-finish";
    }
    return "unknown";
}

QString EventTimeText(const QDateTime& time) {
    // The same fixed-offset step as in LogTimeText, without which the text would lack its offset.
    // Milliseconds stay in, as several events can fall within one second.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Each key is written even when its value is not known, so a reader need not test for missing
// keys. Without an ink estimate the six fields from ink_ml to estimate_basis are null.
QJsonObject RunLogJson(const SRunLogEntry& e) {
    QJsonObject o{{"start", LogTimeText(e.strStart)},
                  {"end", LogTimeText(e.strEnd)},
                  {"job", BaseName(e.strPath)},
                  {"path", QString::fromStdString(e.strPath)},
                  {"copies_asked", e.nCopiesAsked},
                  {"copies_done", e.nCopiesDone},
                  {"result", RunResultName(e.eResult)},
                  {"width_mm", e.dWidthMm},
                  {"height_mm", e.dHeightMm},
                  {"area_m2", e.dAreaM2},
                  {"passes", e.nPasses}};
    // Maps an ink's name to its millilitres. If a name came twice, the later amount would replace
    // the earlier one.
    QJsonObject byInk;
    if (e.ink)
        for (const SInkAmount& a : e.ink->inks)
            byInk[QString::fromStdString(a.strInk)] = a.dMl;
    o["ink_ml"] = e.ink ? QJsonValue(e.ink->dTotalMl) : QJsonValue(QJsonValue::Null);
    o["ink_ml_by_ink"] = e.ink ? QJsonValue(byInk) : QJsonValue(QJsonValue::Null);
    // The cost has two ways to be null: no estimate at all, or an estimate without a cost.
    o["ink_cost"] = e.ink ? NumberOrNull(e.ink->cost) : QJsonValue(QJsonValue::Null);
    o["currency"] = e.ink ? TextOrNull(e.ink->strCurrency) : QJsonValue(QJsonValue::Null);
    // The hours are told only when the estimate has a speed behind it; otherwise dHours is held
    // back, so that it is not read as a real duration.
    o["estimated_hours"] =
        e.ink && e.ink->speedM2h ? QJsonValue(e.ink->dHours) : QJsonValue(QJsonValue::Null);
    o["estimate_basis"] = e.ink ? TextOrNull(e.ink->BasisText()) : QJsonValue(QJsonValue::Null);
    return o;
}

// The service and its queue must outlive this object, as the destructor still calls the queue
// through the reference. The signal's meta-method is looked up once here because Heard needs it
// again and again.
CServiceEvents::CServiceEvents(CPrintService& service)
    : m_service(service), m_emitted(QMetaMethod::fromSignal(&CServiceEvents::Emitted)) {
    m_pProgressTimer = new QTimer(this);
    // Single shot, because SendHeldProgress starts it again itself while something still waits;
    // with nothing pending, no timer runs.
    m_pProgressTimer->setSingleShot(true);
    connect(m_pProgressTimer, &QTimer::timeout, this, &CServiceEvents::SendHeldProgress);
    m_service.Queue().AddObserver(this);
    m_service.Queue().AddRunObserver(this);
    // The state found now is the baseline for the first comparison in OnMachineStateChanged, so a
    // connection or an ink alarm that is already there is not told as new.
    m_machine = m_service.MachineState();
    connect(&m_service, &CPrintService::MachineStateChanged, this, &CServiceEvents::OnMachineStateChanged);
    connect(&m_service, &CPrintService::ReceiverReportChanged, this,
            &CServiceEvents::OnReceiverReportChanged);
    connect(&m_service, &CPrintService::IntakeEnded, this, &CServiceEvents::OnIntakeEnded);
    connect(&m_service, &CPrintService::PrintProgress, this, &CServiceEvents::OnPrintProgress);
    connect(&m_service.Tanks(), &CServiceTanks::TankLow, this, &CServiceEvents::OnTankLow);
    connect(&m_service.Tanks(), &CServiceTanks::Refilled, this, &CServiceEvents::OnRefilled);
    connect(&m_service.Maintenance(), &CServiceMaintenance::DueChanged, this,
            &CServiceEvents::OnMaintenanceDue);
    connect(&m_service, &CPrintService::StartHeld, this, &CServiceEvents::OnStartHeld);
}

CServiceEvents::~CServiceEvents() {
    // These registrations are not Qt connections and do not end with the QObject. Left in place,
    // the queue would call into a destroyed object.
    m_service.Queue().RemoveRunObserver(this);
    m_service.Queue().RemoveObserver(this);
}

void CServiceEvents::Emit(EServiceEvent eType, JobId nJob, QJsonObject fields) {
    SServiceEvent event;
    // Raised before use, so the first event has number 1 and LastSeq gives the newest number, or 0
    // before any event.
    event.nSeq = ++m_nSeq;
    event.eType = eType;
    event.nJob = nJob;
    // Set after the caller's fields, so these three replace any field of the same name.
    fields["seq"] = qint64(event.nSeq);
    fields["type"] = ServiceEventName(eType);
    fields["time"] = EventTimeText(QDateTime::currentDateTime());
    event.json = std::move(fields);
    // A directly connected slot runs inside this call, so a slow one holds up the handler and
    // whatever called it.
    emit Emitted(event);
}

void CServiceEvents::OnQueueSwitchChanged(std::string_view strSwitch, bool bOn) {
    // No earlier setting is kept here, so telling the same one twice sends two events. The text is
    // built with its length because a string_view need not end in a zero byte.
    if (Heard())
        Emit(EServiceEvent::QueueSwitch, kNoJob,
             QJsonObject{{"switch", QString::fromUtf8(strSwitch.data(), qsizetype(strSwitch.size()))},
                         {"on", bOn}});
}

// --- the ink tanks --------------------------------------------------------------------------

void CServiceEvents::OnTankLow(const QString& strInk, double dLevelMl, double dWarnMl) {
    // Needs no filter for repeats: CServiceTanks emits this as an ink enters its low set, and
    // again only after the ink has left the set in between.
    if (Heard())
        Emit(EServiceEvent::TankLow, kNoJob,
             QJsonObject{{"ink", strInk}, {"level_ml", dLevelMl}, {"warn_ml", dWarnMl}});
}

void CServiceEvents::OnRefilled(const SRefillRecord& r) {
    if (!Heard())
        return;
    // The added amount, the level before and the ratio may be unknown and then go as null, while
    // the level afterwards is a plain number and is there for each refill.
    const auto optional = [](const std::optional<double>& d) {
        return d ? QJsonValue(*d) : QJsonValue(QJsonValue::Null);
    };
    Emit(EServiceEvent::TankRefilled, kNoJob,
         QJsonObject{{"ink", QString::fromStdString(r.strInk)},
                     {"added_ml", optional(r.addedMl)},
                     {"level_ml", optional(r.levelMl)},
                     {"after_ml", r.dAfterMl},
                     {"ratio", optional(r.Ratio())},
                     {"source", QString::fromStdString(r.strSource)}});
}

// --- maintenance ----------------------------------------------------------------------------

void CServiceEvents::OnMaintenanceDue(const QStringList& due, const QStringList& newlyDue) {
    // The whole list goes along with the new tasks, so a reader that missed an event can replace
    // its list instead of patching it.
    if (Heard())
        Emit(EServiceEvent::MaintenanceDue, kNoJob,
             QJsonObject{{"due", QJsonArray::fromStringList(due)},
                         {"newly_due", QJsonArray::fromStringList(newlyDue)}});
}

void CServiceEvents::OnStartHeld(JobId nJob, const QString& strWhy, bool bByHand) {
    // The signal brings only the id, so the row is looked up for its path. A job that has left the
    // queue by now gives no event.
    const SQueueJob* pJob = m_service.Queue().Jobs().Find(nJob);
    if (Heard() && pJob)
        Emit(EServiceEvent::WouldNotFinish, nJob,
             QJsonObject{{"job", JobRef(nJob, pJob->strPath)}, {"why", strWhy}, {"by_hand", bByHand}});
}

// --- the queue's rows -----------------------------------------------------------------------

void CServiceEvents::OnJobInserted(int nIndex) {
    const SQueueJob& job = m_service.Queue().Jobs().At(nIndex);
    // Recorded whether or not anyone listens, so the first later change is compared with what the
    // row showed when it came in.
    m_seen[job.nId] = {job.eState, job.nCopies, job.nPasses, job.nHoldUntilMs};
    if (Heard())
        Emit(EServiceEvent::JobAdded, job.nId, QJsonObject{{"job", JobFields(job)}});
}

void CServiceEvents::OnJobRemoved(int, JobId nId) {
    // Both maps are keyed by job id and shed their entries here. Without this they would grow with
    // each job, and a held progress mark would outlive its row.
    m_seen.erase(nId);
    m_progress.erase(nId);
    if (Heard())
        Emit(EServiceEvent::JobRemoved, nId, QJsonObject{{"job", QJsonObject{{"id", qint64(nId)}}}});
}

// Sends an event only when the state, copies, passes or hold time differ. Going from 2 to 3 copies
// sends one event; a new remaining-time text alone sends none.
void CServiceEvents::OnJobChanged(int nIndex) {
    const SQueueJob& job = m_service.Queue().Jobs().At(nIndex);
    // A row without an entry gets a default one (Ready, 0 copies, 0 passes, no hold time), and so
    // counts as changed as soon as one of these differs.
    SJobSeen& seen = m_seen[job.nId];
    // Progress texts change every tick; they go as progress events, paced.
    if (seen.eState == job.eState && seen.nCopies == job.nCopies && seen.nPasses == job.nPasses &&
        seen.nHoldUntilMs == job.nHoldUntilMs)
        return;
    seen = {job.eState, job.nCopies, job.nPasses, job.nHoldUntilMs};
    if (Heard())
        Emit(EServiceEvent::JobChanged, job.nId, QJsonObject{{"job", JobFields(job)}});
}

// --- progress -------------------------------------------------------------------------------

void CServiceEvents::OnPrintProgress(JobId nJob, double dFraction) {
    // Leaves before any pace is recorded, so without a listener no entry is made and no timer
    // starts.
    if (!Heard())
        return;
    // A new entry has its last event far in the past, at -1,000,000, so a job's first report is
    // not held back.
    SProgressPace& pace = m_progress[nJob];
    pace.dCopyFraction = dFraction;
    const long long nNow = TickMs();
    if (nNow - pace.nLastMs >= kProgressMs) {
        EmitProgress(nJob);
        return;
    }
    // Held back: the latest figures go once the pace allows, so the last one is never lost.
    pace.bPending = true;
    // Say the last event went at 1000. A report at 1100 starts the timer for 1000 + 250 - 1100 =
    // 150 ms; one at 1200 only replaces the stored fraction, and at about 1250 that newest one
    // goes. A timer already running, perhaps for another job, is left alone: when it fires,
    // SendHeldProgress sets it for those still waiting.
    if (!m_pProgressTimer->isActive())
        m_pProgressTimer->start(int(std::max(1LL, pace.nLastMs + kProgressMs - nNow)));
}

void CServiceEvents::SendHeldProgress() {
    const long long nNow = TickMs();
    // Below zero means that no job is left waiting, and the timer then stays off.
    long long nNextMs = -1;
    // Due jobs are gathered first and sent after the loop. Emit runs direct listeners, and a row
    // removed meanwhile would erase from the map being walked.
    std::vector<JobId> due;
    for (auto& [nJob, pace] : m_progress) {
        if (!pace.bPending)
            continue;
        if (nNow - pace.nLastMs >= kProgressMs)
            due.push_back(nJob);
        else if (nNextMs < 0 || pace.nLastMs + kProgressMs - nNow < nNextMs)
            nNextMs = pace.nLastMs + kProgressMs - nNow;
    }
    for (JobId nJob : due)
        EmitProgress(nJob);
    // Started for the job that is due soonest. With two jobs still 40 and 120 ms short it runs 40
    // ms, and that pass starts it again for the rest of the second.
    if (nNextMs >= 0)
        m_pProgressTimer->start(int(std::max(1LL, nNextMs)));
}

void CServiceEvents::EmitProgress(JobId nJob) {
    SProgressPace& pace = m_progress[nJob];
    // The pace is settled before the checks below, so a job whose row is gone loses its pending
    // mark and does not start the timer again. A direct send clears an older mark in the same way.
    pace.nLastMs = TickMs();
    pace.bPending = false;
    const SQueueJob* pJob = m_service.Queue().Jobs().Find(nJob);
    if (!pJob || !Heard())
        return;
    // The texts are read from the row now, not when the report came, so a held event carries the
    // latest. The copy, copies and progress fields are added only if this job is the current run,
    // and a reader must manage without them.
    QJsonObject fields{{"job", JobRef(nJob, pJob->strPath)},
                       {"progress_text", QString::fromStdString(pJob->strProgress)},
                       {"remaining", QString::fromStdString(pJob->strRemaining)}};
    // The share of the whole job, as the page shows it: copies done and the one on the machine.
    if (const auto pRun = m_service.Queue().CurrentRun(); pRun && pRun->nJob == nJob) {
        // At least 1, which keeps the division below from being by zero.
        const int nCopies = std::max(1, pRun->nCopies);
        const int nCopyIndex = std::min(int(pRun->nCopyIndex), nCopies);
        // Held within one copy, so a fraction above 1 cannot run into the next copy's share.
        const double dCopy = std::clamp(pace.dCopyFraction, 0.0, 1.0);
        fields["copy"] = std::min(nCopyIndex + 1, nCopies);
        fields["copies"] = nCopies;
        // With 4 copies, index 1 and half a copy done this is (1 + 0.5) / 4 = 0.375, told as copy
        // 2 of 4. At index 4 the copy stays at 4 and the progress at 1.
        fields["progress"] = std::clamp((nCopyIndex + dCopy) / nCopies, 0.0, 1.0);
    }
    Emit(EServiceEvent::Progress, nJob, std::move(fields));
}

// --- runs -----------------------------------------------------------------------------------

void CServiceEvents::OnRunStateChanged(ERunState eState) {
    if (eState != ERunState::Printing)
        return;
    // A resume prints on in the same run.
    const auto pRun = m_service.Queue().CurrentRun();
    // Printing comes again after a pause with the same run id, which is how a resume is told from
    // a new run. The remembered id starts at 0, so real run ids must differ from that.
    if (!pRun || pRun->nRunId == m_nLastRunId)
        return;
    // Kept even with nobody listening; otherwise someone who connects during a pause would be told
    // of a start when the run resumes.
    m_nLastRunId = pRun->nRunId;
    if (Heard())
        Emit(EServiceEvent::RunStarted, pRun->nJob,
             QJsonObject{{"job", JobRef(pRun->nJob, pRun->params.strPath)},
                         {"run_id", pRun->nRunId},
                         {"copies", pRun->nCopies},
                         {"passes", pRun->params.nPasses}});
}

void CServiceEvents::OnRunEnded(const SRunContext& run) {
    if (!Heard())
        return;
    // The entry is built from the run passed in and goes through RunLogJson, so "run" has the same
    // keys as other run-log lines. The result also stands beside it, for readers that need nothing
    // more.
    const SRunLogEntry entry =
        m_service.Queue().RunLogEntryOf(run, run.eResult, run.strLogFinish, run.nCutCopyLines);
    Emit(EServiceEvent::RunEnded, run.nJob,
         QJsonObject{{"job", JobRef(run.nJob, run.params.strPath)},
                     {"run_id", run.nRunId},
                     {"result", RunResultName(run.eResult)},
                     {"run", RunLogJson(entry)}});
}

// --- the machine, the receiver and the intake -----------------------------------------------

void CServiceEvents::OnMachineStateChanged() {
    // The old state is copied before it is overwritten, as the two comparisons at the end need
    // both.
    const SMachineState before = m_machine;
    m_machine = m_service.MachineState();
    if (!Heard())
        return;
    const SMachineState& now = m_machine;
    const char* pszPausedBy = PausedByName(now.ePausedBy);
    // The full state goes out on each call, even when only its text changed.
    Emit(EServiceEvent::MachineState, kNoJob,
         QJsonObject{
             {"machine", QJsonObject{{"connected", now.bConnected},
                                     {"state_text", QString::fromUtf8(LoadResString(now.nTextId))},
                                     {"state_word", now.nStateWord},
                                     {"paused_by", *pszPausedBy ? QJsonValue(pszPausedBy) : QJsonValue()},
                                     {"cleaning", now.bCleaning},
                                     {"ink_alarm", now.bInkAlarm}}}});
    // The changes follow the full state. A machine that goes away while its ink alarm comes up
    // sends machine-state, disconnected and ink-alarm, in that order and with rising numbers.
    if (before.bConnected != now.bConnected)
        Emit(now.bConnected ? EServiceEvent::Reconnected : EServiceEvent::Disconnected, kNoJob, {});
    if (before.bInkAlarm != now.bInkAlarm)
        Emit(EServiceEvent::InkAlarm, kNoJob, QJsonObject{{"active", now.bInkAlarm}});
}

void CServiceEvents::OnReceiverReportChanged() {
    const SReceiverReport report = m_service.ReceiverReport();
    // The remembered flags start as listening, writable and not low on space, so a first report
    // that all is well sends nothing and a bad one is told. A change of the port alone is not told
    // either.
    const bool bProblemChanged =
        report.bListening != m_bListening || report.bSpoolWritable != m_bSpoolWritable;
    const bool bSpaceChanged = report.bSpaceLow != m_bSpaceLow;
    m_bListening = report.bListening;
    m_bSpoolWritable = report.bSpoolWritable;
    m_bSpaceLow = report.bSpaceLow;
    if ((!bProblemChanged && !bSpaceChanged) || !Heard())
        return;
    Emit(EServiceEvent::ReceiverProblem, kNoJob,
         QJsonObject{{"ok", report.bListening && report.bSpoolWritable && !report.bSpaceLow},
                     {"listening", report.bListening},
                     {"port", report.nPort},
                     {"spool_writable", report.bSpoolWritable},
                     {"space_low", report.bSpaceLow}});
    // Low space sends two events: receiver-problem with ok false, then spool-full with full true.
    // When space is back, the same pair comes with full false. The megabytes are widened before
    // multiplying, since 4096 MB is already 4,294,967,296 bytes, too many for 32 bits.
    if (bSpaceChanged)
        Emit(EServiceEvent::SpoolFull, kNoJob,
             QJsonObject{{"full", report.bSpaceLow},
                         {"free_bytes", qint64(m_service.SpoolFreeMB()) * 1024 * 1024},
                         {"kept_free_bytes", qint64(CJobIntake::kSpaceMargin)}});
}

void CServiceEvents::OnIntakeEnded(const SIntakeOutcome& outcome, const SJobOrigin& origin) {
    if (!Heard())
        return;
    switch (outcome.eEnd) {
    case SIntakeOutcome::EEnd::Arrived:
        // Built from the outcome's own id and path, so it does not depend on the queue still
        // having the row.
        Emit(EServiceEvent::JobArrived, outcome.nJob,
             QJsonObject{{"job", JobRef(outcome.nJob, outcome.strPath)},
                         {"sender", TextOrNull(origin.strSender)}});
        return;
    case SIntakeOutcome::EEnd::Refused:
        // A refused job goes out under kNoJob and has no "job" field; the sender and the reason
        // are what identify it.
        Emit(EServiceEvent::Refused, kNoJob,
             QJsonObject{{"sender", TextOrNull(origin.strSender)},
                         {"why", QString::fromStdString(outcome.strWhy)},
                         {"message", TextOrNull(outcome.strMessage)}});
        return;
    case SIntakeOutcome::EEnd::Dropped:
        // A job can drop with or without an id. With kNoJob the "job" field is null, so that no
        // reader takes that value for a real job.
        Emit(EServiceEvent::Dropped, outcome.nJob,
             QJsonObject{{"job", outcome.nJob == kNoJob ? QJsonValue(QJsonValue::Null)
                                                        : QJsonValue(JobRef(outcome.nJob, outcome.strPath))},
                         {"sender", TextOrNull(origin.strSender)},
                         {"why", QString::fromStdString(outcome.strWhy)}});
        return;
    }
}
