/*
 * Turns events of the print service into updates of the stored lifetime counters and tells views
 * through Changed. Run ends, cleanings and connection changes go through Counted, which logs a
 * failure and emits the signal either way. Nothing is counted before Start has loaded the stored
 * values; of what comes earlier, only the last connection reading is kept, and Start replays it.
 */
#include "CountersService.h"

#include "Log.h"
#include "PrnHeader.h"

namespace {
constexpr const char* kLog = "counters";
}

CServiceCounters::CServiceCounters(CPrintQueue& queue, const std::string& strHome)
    : m_queue(queue), m_counters(strHome) {
    // Lines of logs from before lines_printed: the copies times the job's lines, while its file is there.
    m_counters.SetJobLines([](const std::string& strPath) -> std::optional<std::int64_t> {
        if (auto header = ReadPrnHeader(strPath))
            return header->nLines;
        return std::nullopt;
    });
    m_queue.AddRunObserver(this);
}

CServiceCounters::~CServiceCounters() {
    m_queue.RemoveRunObserver(this);
}

void CServiceCounters::Start(std::int64_t nNowS) {
    if (m_bStarted)
        return;
    // Set before the replay below, since OnConnection would otherwise only store the reading
    // again.
    m_bStarted = true;
    Counted(m_counters.Load(nNowS), "read");
    const SLifetimeCounters& c = m_counters.Counters();
    LogInfo(kLog, "lifetime: " + std::to_string(c.nRuns) + " runs, " + std::to_string(c.nCopies) +
                      " copies, " + std::to_string(c.dAreaM2) + " m², " + std::to_string(c.PrintHours()) +
                      " h printed, " + std::to_string(c.Cleanings()) + " cleanings");
    if (m_bSeenBeforeStart)
        OnConnection(*m_bSeenBeforeStart);
}

void CServiceCounters::Counted(const Status& status, const char* pszWhat) {
    if (!status)
        LogError(kLog, std::string("cannot keep the lifetime counters (") + pszWhat + "): " + status.Error());
    emit Changed();
}

void CServiceCounters::OnRunEnded(const SRunContext&) {
    CatchUp();
}

void CServiceCounters::CatchUp() {
    if (!m_bStarted)
        return;
    // Compared afterwards, so that a look that finds no new run and no error does not make the
    // views refresh.
    const std::int64_t nRuns = m_counters.Counters().nRuns;
    const Status status = m_counters.CatchUp();
    if (!status || m_counters.Counters().nRuns != nRuns)
        Counted(status, "the run log");
}

void CServiceCounters::CountCleaning(ECleaningKind eKind) {
    if (!m_bStarted)
        return;
    Counted(m_counters.AddCleaning(eKind), "a head cleaning");
}

void CServiceCounters::OnConnection(bool bConnected) {
    if (!m_bStarted) {
        m_bSeenBeforeStart = bConnected;
        return;
    }
    // The reading is stored even when it is not counted, so that the next one is compared with it.
    // Away, there, there, away counts one connect and one disconnect.
    const std::optional<bool> before = std::exchange(m_bConnected, bConnected);
    // Found there at start is a connect too; a machine away at start has not gone while we ran.
    if (before == bConnected || (!before && !bConnected))
        return;
    if (bConnected)
        Counted(m_counters.AddConnect(), "a connect");
    else
        Counted(m_counters.AddDisconnect(), "a disconnect");
}
