/*
 * Turns the print service's state and the run log's sums into Prometheus series and serializes
 * them on request. The constructor builds the registry, then starts a thread for the first read of
 * the log; OnSeeded takes the result back on the object's own thread, and MetricsText returns
 * nothing before that. Between scrapes, signals and run observer calls set the machine, progress
 * and duration series, while a scrape pulls in the log, queue, receiver and tanks. A change of
 * identity runs Build again, which replaces the registry and the pointers in m_p together.
 */
#include "Metrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <array>
#include <chrono>
#include <map>

#include "Clock.h"
#include "JobIntake.h"
#include "Log.h"
#include "PrintService.h"
#include "PrnHeader.h"
#include "RunLogTotals.h"
#include "TanksService.h"

using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Histogram;

namespace {

// Each value here is also an index into SFamilies::refused, so it must stay below kRefusalCount. A
// refusal left out of this list gets no series, and its slot stays null.
constexpr ERefusal kRefusals[] = {ERefusal::NoFolder,  ERefusal::NoHeader, ERefusal::BadHeader,
                                  ERefusal::TooLong,   ERefusal::DiskFull, ERefusal::RowTooLarge,
                                  ERefusal::NotAllowed};
// The run log's results that end a run early, by the cause label they are counted under.
constexpr std::pair<const char*, const char*> kBrokenOff[] = {
    {"machine-broke-off", "machine"}, {"arrival-broken-off", "arrival"}, {"interrupted", "interrupted"}};

// A counter follows a total kept elsewhere; it never goes down.
void Follow(Counter& counter, double dTotal) {
    // With the counter at 5, a total of 8 adds 3 and a total of 4 adds nothing. A counter fresh
    // from Build stands at 0 and takes the whole total at once.
    if (dTotal > counter.Value())
        counter.Increment(dTotal - counter.Value());
}

double SecondsSinceEpoch() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// The pointers are borrowed from the registry that Build filled along with them. They dangle once
// that registry goes, so m_p and m_pRegistry are replaced as a pair.
struct CConsoleMetrics::SFamilies {
    Counter* pPrinted = nullptr;
    Counter* pStopped = nullptr;
    Family<Counter>* pBrokenOff = nullptr;
    Counter* pCopies = nullptr;
    Counter* pArea = nullptr;
    Family<Counter>* pInk = nullptr;
    // Filled when an ink first turns up in the log, since ink names are not known when the
    // registry is built.
    std::map<std::string, Counter*> ink;
    Counter* pLines = nullptr;
    Counter* pBytes = nullptr;
    // Indexed by the ERefusal value itself, not by its position in kRefusals.
    std::array<Counter*, kRefusalCount> refused = {};
    Family<Counter>* pHttp = nullptr;
    // One entry for each route and status answered so far, made by OnRequestAnswered.
    std::map<std::pair<QByteArray, int>, Counter*> http;
    std::vector<Gauge*> machineStates; // in MachineStateNames' order
    Gauge* pConnected = nullptr;
    Gauge* pInkAlarm = nullptr;
    std::map<EJobState, Gauge*> queue;
    Gauge* pSpoolFree = nullptr;
    Gauge* pNotListening = nullptr;
    Gauge* pSpoolUnwritable = nullptr;
    Gauge* pSpaceLow = nullptr;
    Gauge* pProgress = nullptr;
    Histogram* pPrintSeconds = nullptr;
    Family<Gauge>* pTankLevel = nullptr;
    Family<Gauge>* pTankWarn = nullptr;
    std::map<std::string, Gauge*> tankLevel, tankWarn;
};

// Upper bounds in seconds, which a Prometheus histogram needs in ascending order. A run of 45 s
// falls under 60; one longer than 28800 s (8 hours) is counted only in the implicit +Inf bucket.
const std::vector<double>& CConsoleMetrics::PrintSecondsBuckets() {
    // From a test strip to a night's banner.
    static const std::vector<double> buckets = {10,   30,   60,   120,  300,   600,
                                                1200, 1800, 3600, 7200, 14400, 28800};
    return buckets;
}

CConsoleMetrics::CConsoleMetrics(CPrintService& service) : m_service(service) {
    // Comes before the observer and the signals are hooked up, because their handlers dereference
    // m_p.
    Build();
    m_service.Queue().AddRunObserver(this);
    connect(&service, &CPrintService::MachineStateChanged, this, &CConsoleMetrics::OnMachineState);
    connect(&service, &CPrintService::PrintProgress, this,
            [this](JobId, double dFraction) { m_p->pProgress->Set(std::clamp(dFraction, 0.0, 1.0)); });
    connect(&service, &CPrintService::IdentityChanged, this, &CConsoleMetrics::Build);
    // A long log is read off the owner thread: the window must not wait for the metrics.
    const std::string strLog = RunLogPath(service.Home());
    // The thread works on its own copy of the path and uses the object only as the target of the
    // queued call, so the members need no lock.
    m_seed = std::thread([this, strLog] {
        auto pTotals = std::make_shared<CRunLogTotals>(
            strLog, [](const std::string& strPath) -> std::optional<std::int64_t> {
                // Only the file's header is asked here: m_jobLinesHint belongs to the owner
                // thread. OnSeeded later puts JobLines in this function's place.
                if (auto header = ReadPrnHeader(strPath))
                    return header->nLines;
                return std::nullopt;
            });
        // A failed first read is still handed over, so the metrics begin to answer and later
        // catch-ups try the log again.
        if (!pTotals->CatchUp())
            LogWarning("metrics", "cannot read the run log yet; its counters follow once it can be read");
        // Queued, so that OnSeeded runs on the object's thread and not on this one. Qt discards
        // the call if the object is destroyed before it is delivered.
        QMetaObject::invokeMethod(
            this, [this, pTotals] { OnSeeded(pTotals); }, Qt::QueuedConnection);
    });
}

CConsoleMetrics::~CConsoleMetrics() {
    // The thread still uses this object for its queued call, so it must end before any member
    // goes. Destruction waits for the rest of the first read.
    m_seed.join();
    m_service.Queue().RemoveRunObserver(this);
}

// Fills a new registry beside the old one and swaps them at the end, so the old progress can still
// be read. Counters that follow a total catch up at the next pass; the HTTP counters and the
// duration histogram start again from 0.
void CConsoleMetrics::Build() {
    namespace p = prometheus;
    auto pRegistry = std::make_unique<p::Registry>();
    auto pFamilies = std::make_unique<SFamilies>();
    SFamilies& f = *pFamilies;
    const SConsoleIdentity& identity = m_service.Identity();
    // Set on the family, so the series added to it carry this label without naming it again.
    const p::Labels console{{"console", identity.strName}};
    const auto counter = [&](const char* pszName, const char* pszHelp) -> Family<Counter>& {
        return p::BuildCounter().Name(pszName).Help(pszHelp).Labels(console).Register(*pRegistry);
    };
    const auto gauge = [&](const char* pszName, const char* pszHelp) -> Family<Gauge>& {
        return p::BuildGauge().Name(pszName).Help(pszHelp).Labels(console).Register(*pRegistry);
    };

    p::BuildGauge()
        .Name("vantrel_console_info")
        .Help("The console: its location and version (value 1).")
        .Labels(console)
        .Register(*pRegistry)
        .Add({{"location", identity.strLocation}, {"version", VANTREL_VERSION}})
        .Set(1);
    // Static, so a rebuild for a new name keeps the first start time and does not look like a
    // restart.
    static const double dStart = SecondsSinceEpoch();
    gauge("vantrel_start_time_seconds", "When the console started, in seconds since 1970.")
        .Add({})
        .Set(dStart);

    f.pPrinted = &counter("vantrel_jobs_printed_total", "Runs that printed every copy asked for.").Add({});
    f.pStopped = &counter("vantrel_jobs_stopped_total", "Runs the operator stopped.").Add({});
    f.pBrokenOff = &counter("vantrel_jobs_broken_off_total",
                            "Runs broken off: by the machine, by the job's arrival, or by the end of the "
                            "program (interrupted).");
    // Adding the causes now exports them at 0 before any run breaks off. CatchUpRunLog's later Add
    // with the same labels gets the same counter back.
    for (const auto& [pszResult, pszCause] : kBrokenOff)
        f.pBrokenOff->Add({{"cause", pszCause}});
    f.pCopies = &counter("vantrel_copies_printed_total", "Copies printed whole.").Add({});
    f.pArea = &counter("vantrel_printed_area_square_meters_total", "Square metres printed.").Add({});
    f.pInk = &counter("vantrel_ink_used_liters_total",
                      "Ink printed, by ink, in litres (estimated from the drops).");
    f.pLines = &counter("vantrel_lines_printed_total", "Raster lines printed.").Add({});
    f.pBytes =
        &counter("vantrel_received_bytes_total", "Job bytes taken in by the intake (headers and rows).")
             .Add({});
    Family<Counter>& refused =
        counter("vantrel_jobs_refused_total", "Jobs refused before any row was taken, by why.");
    for (ERefusal e : kRefusals)
        f.refused[std::size_t(e)] = &refused.Add({{"reason", RefusalName(e)}});
    f.pHttp = &counter("vantrel_http_requests_total", "Requests the page answered, by route and status.");

    Family<Gauge>& states = gauge("vantrel_machine_state", "The machine's state: 1 for the current one.");
    // OnMachineState pairs gauges and names by index, so they must be pushed in exactly this
    // order.
    for (const char* pszState : MachineStateNames())
        f.machineStates.push_back(&states.Add({{"state", pszState}}));
    f.pConnected = &gauge("vantrel_machine_connected", "1 while the machine is connected.").Add({});
    f.pInkAlarm = &gauge("vantrel_machine_ink_alarm", "1 while the machine raises its ink alarm.").Add({});
    Family<Gauge>& queue = gauge("vantrel_queue_jobs", "Jobs in the queue, by state.");
    for (EJobState e : kAllJobStates)
        f.queue[e] = &queue.Add({{"state", JobStateName(e)}});
    f.pSpoolFree =
        &gauge("vantrel_spool_free_bytes", "Free bytes on the spool folder's disk (-1: unknown).").Add({});
    Family<Gauge>& problems = gauge("vantrel_receiver_problem", "1 while the job receiver has this problem.");
    f.pNotListening = &problems.Add({{"problem", "not-listening"}});
    f.pSpoolUnwritable = &problems.Add({{"problem", "spool-unwritable"}});
    f.pSpaceLow = &problems.Add({{"problem", "spool-space-low"}});
    f.pProgress =
        &gauge("vantrel_print_progress_ratio", "How far the job on the machine is, 0 to 1.").Add({});
    f.pTankLevel =
        &gauge("vantrel_ink_tank_level_ml",
               "Ink left in a tank, in ml, as the console counts it down from the last refill; only "
               "tanks whose level was recorded.");
    f.pTankWarn =
        &gauge("vantrel_ink_tank_warn_ml", "The level in ml below which a tank is low ([Ink Tanks] WarnMl).");
    f.pPrintSeconds = &p::BuildHistogram()
                           .Name("vantrel_print_duration_seconds")
                           .Help("Seconds from the start of a run to its end, pauses included.")
                           .Labels(console)
                           .Register(*pRegistry)
                           .Add({}, PrintSecondsBuckets());

    // Progress reaches the gauge only through signals, so a rebuild during a print has to carry
    // the value over. On the first Build there is no m_p yet.
    if (m_p && m_p->pProgress)
        f.pProgress->Set(m_p->pProgress->Value());
    m_p = std::move(pFamilies);
    m_pRegistry = std::move(pRegistry);
    // The new queue gauges stand at 0. Without this reset an unchanged revision would make
    // CountQueue skip them.
    m_bQueueCounted = false;
    OnMachineState();
}

void CConsoleMetrics::OnMachineState() {
    const SMachineState& state = m_service.MachineState();
    // Names are compared by their text, so one gauge is set to 1 and the others to 0; a name
    // outside MachineStateNames would leave them all at 0.
    const std::string_view current = MachineStateName(state);
    const auto names = MachineStateNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        m_p->machineStates[i]->Set(current == names[i] ? 1 : 0);
    m_p->pConnected->Set(state.bConnected ? 1 : 0);
    m_p->pInkAlarm->Set(state.bInkAlarm ? 1 : 0);
}

void CConsoleMetrics::OnRunStateChanged(ERunState eState) {
    // Otherwise the last fraction of a finished run would stay on show while nothing prints.
    if (eState == ERunState::Idle)
        m_p->pProgress->Set(0);
}

void CConsoleMetrics::OnRunEnded(const SRunContext& run) {
    // A run without a start tick has no duration to observe, but its log lines are still taken in.
    // Started at tick 5000 and ended at 65000, a run counts as 60 s.
    if (run.nStartTickMs > 0)
        m_p->pPrintSeconds->Observe(double(TickMs() - run.nStartTickMs) / 1000);
    // The file may go with its spool folder before the log is read: its lines are known now.
    m_jobLinesHint[run.params.strPath] = run.nTotalLines;
    // Before the first read is done this returns at once, and the hint stored above waits for
    // OnSeeded.
    CatchUpRunLog();
}

void CConsoleMetrics::OnSeeded(std::shared_ptr<CRunLogTotals> pTotals) {
    // Set before catching up, so that lines written during the first read can already use the
    // hints of runs that ended meanwhile.
    pTotals->SetJobLines([this](const std::string& strPath) { return JobLines(strPath); });
    m_pRunLog = std::move(pTotals);
    CatchUpRunLog();
}

std::optional<std::int64_t> CConsoleMetrics::JobLines(const std::string& strPath) {
    // The hint goes first because it works without the file. With neither a hint nor a readable
    // header the count stays unknown rather than 0.
    if (const auto it = m_jobLinesHint.find(strPath); it != m_jobLinesHint.end())
        return it->second;
    if (auto header = ReadPrnHeader(strPath))
        return header->nLines;
    return std::nullopt;
}

void CConsoleMetrics::CatchUpRunLog() {
    if (!m_pRunLog)
        return; // the first read is still running; it takes these lines too
    m_pRunLog->CatchUp();
    // Cleared only after CatchUp, which can ask for the hints through JobLines. The map thus holds
    // no more than the runs ended since the last pass.
    m_jobLinesHint.clear();
    const SRunLogTotals& t = m_pRunLog->Totals();
    const auto runs = [&](const char* pszResult) {
        const auto it = t.runsByResult.find(pszResult);
        // A result the log has not shown yet counts as 0.
        return it == t.runsByResult.end() ? 0.0 : double(it->second);
    };
    Follow(*m_p->pPrinted, runs("printed"));
    Follow(*m_p->pStopped, runs("stopped"));
    for (const auto& [pszResult, pszCause] : kBrokenOff)
        Follow(m_p->pBrokenOff->Add({{"cause", pszCause}}), runs(pszResult));
    Follow(*m_p->pCopies, double(t.nCopies));
    Follow(*m_p->pArea, t.dAreaM2);
    Follow(*m_p->pLines, double(t.nLines));
    for (const auto& [strInk, dMl] : t.inkMlByInk) {
        // A reference into the map: a new ink starts as a null pointer, and the Add below fills
        // the slot for later passes.
        Counter*& pInk = m_p->ink[strInk];
        if (!pInk)
            pInk = &m_p->pInk->Add({{"ink", strInk}});
        // The log sums millilitres and the series is in litres: 250 ml becomes 0.25.
        Follow(*pInk, dMl / 1000);
    }
}

void CConsoleMetrics::CountQueue() {
    const CJobList& jobs = m_service.Queue().Jobs();
    // The flag is needed beside the revision, since a first revision of 0 would equal the initial
    // m_nQueueRevision and the queue would not be counted.
    if (m_bQueueCounted && jobs.Revision() == m_nQueueRevision)
        return;
    std::map<EJobState, int> counts;
    for (const SQueueJob& job : jobs.Jobs())
        ++counts[job.eState];
    // Goes over all states and not over the counts, so a state whose last job has left falls back
    // to 0.
    for (EJobState e : kAllJobStates)
        m_p->queue[e]->Set(counts[e]);
    m_nQueueRevision = jobs.Revision();
    m_bQueueCounted = true;
}

void CConsoleMetrics::CountReceiver() {
    const SReceiverReport report = m_service.ReceiverReport();
    m_p->pSpoolFree->Set(double(report.nSpoolFreeBytes));
    m_p->pNotListening->Set(report.bListening ? 0 : 1);
    m_p->pSpoolUnwritable->Set(report.bSpoolWritable ? 0 : 1);
    m_p->pSpaceLow->Set(report.bSpaceLow ? 1 : 0);
    // While no intake has been started there is nothing to follow, and these counters keep their
    // values.
    if (const CJobIntake* pIntake = m_service.StartedIntake()) {
        Follow(*m_p->pBytes, double(pIntake->BytesTaken()));
        for (ERefusal e : kRefusals)
            Follow(*m_p->refused[std::size_t(e)], double(pIntake->RefusedCount(e)));
    }
}

void CConsoleMetrics::CountTanks() {
    const CServiceTanks& tanks = m_service.Tanks();
    for (const SInkTank& tank : tanks.State().tanks) {
        Gauge*& pLevel = m_p->tankLevel[tank.strInk];
        if (!pLevel)
            pLevel = &m_p->pTankLevel->Add({{"ink", tank.strInk}});
        pLevel->Set(tank.dLevelMl);
    }
    for (const std::string& strInk : tanks.Settings().inks)
        if (const std::optional<double> warn = tanks.Settings().WarnMl(strInk)) {
            Gauge*& pWarn = m_p->tankWarn[strInk];
            if (!pWarn)
                pWarn = &m_p->pTankWarn->Add({{"ink", strInk}});
            pWarn->Set(*warn);
        }
}

QByteArray CConsoleMetrics::MetricsText() {
    if (!m_pRunLog)
        return {}; // counters lower than the last process's would look like a reset
    // The four passes must come before Collect, which takes the values as they stand at that
    // moment.
    CatchUpRunLog();
    CountQueue();
    CountReceiver();
    CountTanks();
    const std::string strText = prometheus::TextSerializer().Serialize(m_pRegistry->Collect());
    return QByteArray(strText.data(), qsizetype(strText.size()));
}

void CConsoleMetrics::OnRequestAnswered(const QByteArray& route, int nStatus) {
    // Counted as it happens, since no total is kept elsewhere to follow. This works before the log
    // is read too, because m_p exists from the constructor on.
    Counter*& pCounter = m_p->http[{route, nStatus}];
    if (!pCounter)
        pCounter = &m_p->pHttp->Add({{"route", route.toStdString()}, {"status", std::to_string(nStatus)}});
    pCounter->Increment();
}
