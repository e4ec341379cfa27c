// CZentrixSim, life cycle: start, reset, reload, the state word, connection and alarms.
#include "SimMachine.h"

#include <algorithm>
#include <cstdio>

#include "SimClock.h"
#include "SimPaths.h"
#include "ZentrixState.h"

// The machine is built on the first call, and C++ guarantees that this happens once even if
// several threads arrive together.
CZentrixSim& CZentrixSim::Instance() {
    static CZentrixSim sim;
    return sim;
}

CZentrixSim::CZentrixSim() {
    {
        // The block sets the folder, then the settings, then the state, each built on the one
        // before. The lock ends before the server starts, because StartControlServer takes it
        // again.
        std::lock_guard lock(m_mutex);
        m_strHome = SimDefaultStateFolder();
        LoadConfigLocked();
        ResetRuntimeLocked();
    }
    StartControlServer();
}

CZentrixSim::~CZentrixSim() {
    {
        std::lock_guard lock(m_mutex);
        // Together with the new generation this makes SleepLocked return early in waiting calls.
        m_bShutdown = true;
        m_nAbortGeneration++;
    }
    m_cv.notify_all();
    // Done without m_mutex: the server thread may be waiting for it in a command, and the join
    // would then never end.
    m_server.Stop();
}

void CZentrixSim::StartControlServer() {
    std::string strSocket;
    {
        std::lock_guard lock(m_mutex);
        strSocket = m_strHome + kSimSocketName;
    }
    Status status = m_server.Start(
        strSocket, [this](const std::string& strLine) { return HandleControlCommand(strLine); });
    // Without a control socket the machine still runs; only the outside commands are lacking.
    if (!status)
        std::fprintf(stderr, "zentrix-sim: no control socket: %s\n", status.Error().c_str());
}

// Expects m_mutex held, the configuration loaded and no activity under way. m_bPrinting is not
// touched here; AbortActivities waits until it is false.
void CZentrixSim::ResetRuntimeLocked() {
    const CIniFile& ini = *m_pIni;
    m_bConnected = true;
    m_bCancelRequest = false;
    m_bPaused = false;
    m_dLinesPerSecond = m_config.dLinesPerSecond;
    m_nSendLine = 0;
    m_bInkAlarm = false;
    m_bSwitchedOff = false;
    m_bHeadsReady = m_config.bHeadsReady;
    m_bOfferContinue = m_config.bOfferContinue;
    m_nExtraFlags = 0;
    m_keys.clear();
    m_nRefusePauses = 0;
    m_dCleaningSeconds = m_config.dCleaningSeconds;
    m_tPatternEnd = Clock::time_point{};
    m_strLastPattern.clear();
    m_nPatterns = m_nPrints = m_nCleanings = m_nPressure126Calls = 0;
    m_lastPrint = ZxSimPrintRecord{};
    m_bHaveLastPrint = false;
    m_nUVLightNum = 0;
    m_nHorzTrim = m_nVertTrim = m_nLastFeed = 0;
    m_bHaveInterrupted = false;
    m_bCleaning = false;
    m_nMoveBit = 0;
    m_bMoving = false;
    // The default length of 3.2 m gives 1600 mm.
    m_dCarriageMm = m_config.dMachineLengthM * 1000 / 2; // parked mid-way until homed
    m_nSteps = m_nPulses = 0;
    m_bCountsFixed = false;
    m_nHorzTestPassesLeft = -1;
    m_nHorzTestFaultBits = 0;

    ResetHeadsLocked(ini);
}

// Asks the running activities to end and waits until they have. It must not be called with m_mutex
// held or from within a counted blocking call, which would wait for itself.
void CZentrixSim::AbortActivities() {
    std::unique_lock lock(m_mutex);
    // Ends the waits in SleepLocked; a print is also told through m_bCancelRequest.
    m_nAbortGeneration++;
    if (m_bPrinting)
        m_bCancelRequest = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return !m_bPrinting && m_nBlockingCalls == 0; });
}

// Rereads the ini of the same folder and leaves the control server running, whereas Reload also
// looks up the folder again and restarts the server.
void CZentrixSim::Reset() {
    AbortActivities();
    std::lock_guard lock(m_mutex);
    LoadConfigLocked();
    ResetRuntimeLocked();
}

void CZentrixSim::Reload() {
    // Keeps two reloads from mixing their stop and start of the server.
    std::lock_guard reloadLock(m_mutexReload);
    AbortActivities();
    // Stopped before the folder changes, and without m_mutex so that a command in progress can
    // finish.
    m_server.Stop();
    {
        std::lock_guard lock(m_mutex);
        m_strHome = SimDefaultStateFolder();
        LoadConfigLocked();
        ResetRuntimeLocked();
    }
    StartControlServer();
}

std::string CZentrixSim::StateFolder() {
    std::lock_guard lock(m_mutex);
    return m_strHome;
}

// Returns true if the full time passed and false on an abort or shutdown. The generation is noted
// on entry, so only later aborts count. A counter needs no clearing afterwards and reaches all
// sleepers, while other notifications only make them check again.
bool CZentrixSim::SleepLocked(std::unique_lock<std::mutex>& lock, double dSeconds) {
    const unsigned nGeneration = m_nAbortGeneration;
    const auto tEnd = Clock::now() + DurationOf(dSeconds);
    return !m_cv.wait_until(lock, tEnd, [&] { return m_bShutdown || m_nAbortGeneration != nGeneration; });
}

int CZentrixSim::CurrentFlagLocked(Clock::time_point now) {
    UpdateMotionLocked(now);
    unsigned nFlags = m_nExtraFlags | m_nMoveBit;
    if (m_bPrinting || PatternActiveLocked(now))
        nFlags |= zentrix::kFlagPrinting;
    if (m_bPrinting && m_bPaused)
        nFlags |= zentrix::kFlagPaused;
    if (m_bCleaning) {
        // The general phase first, then the colours K to LM in turn.
        nFlags |= zentrix::kFlagCleaning;
        const double dPart = m_dCleanSeconds > 0 ? SecondsOf(now - m_tCleanStart) / m_dCleanSeconds : 0;
        // Splits the cleaning into seven parts. In a 5 second run, 1 second gives 0.2 * 7 = 1.4,
        // so phase 1 and the first colour. The clamp holds phase 6 once the time is up, which
        // keeps the index below within 0 to 5.
        const int nPhase = std::clamp(int(dPart * 7), 0, 6);
        if (nPhase > 0)
            nFlags |= zentrix::kFlagsCleaningColour[std::size_t(nPhase - 1)];
    }
    if (m_bSwitchedOff)
        nFlags |= zentrix::kFlagSwitchedOff;
    return int(nFlags);
}

int CZentrixSim::CurrentFlag() {
    std::lock_guard lock(m_mutex);
    return CurrentFlagLocked(Clock::now());
}

// The return value tells whether the machine is connected and *pnState whether the alarm is on.
// When disconnected, both are 0.
int CZentrixSim::InkState(int* pnState) {
    if (!pnState)
        return 0;
    std::lock_guard lock(m_mutex);
    *pnState = m_bConnected && m_bInkAlarm ? 1 : 0;
    return m_bConnected ? 1 : 0;
}

int CZentrixSim::Pressure126() {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    ++m_nPressure126Calls;
    return 1;
}

int CZentrixSim::SwitchOff() {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    // Stays set until SetConnected(true) or a reset; meanwhile Clean refuses to start.
    m_bSwitchedOff = true;
    return 1;
}

void CZentrixSim::SetConnected(bool bConnected) {
    {
        std::lock_guard lock(m_mutex);
        m_bConnected = bConnected;
        if (bConnected)
            m_bSwitchedOff = false;
    }
    // Lets the waiters on m_cv check their conditions again. A cleaning in progress goes on, as
    // SleepLocked does not look at the connection.
    m_cv.notify_all();
}

void CZentrixSim::SetInkAlarm(bool bOn) {
    std::lock_guard lock(m_mutex);
    m_bInkAlarm = bOn;
}

// Replaces the earlier extra bits rather than adding to them, so 0 clears them. CurrentFlagLocked
// merges them into the state word.
void CZentrixSim::SetExtraFlags(int nBits) {
    std::lock_guard lock(m_mutex);
    m_nExtraFlags = unsigned(nBits);
}
