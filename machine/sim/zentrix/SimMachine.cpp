#include "SimMachine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "FileUtil.h"
#include "JobRasterReader.h"
#include "SpoolLayout.h"
#include "SimPaths.h"

namespace {
constexpr unsigned kBitPrinting = 0x1;
constexpr unsigned kBitPaused = 0x20;
constexpr unsigned kBitCleaning = 0x40;
constexpr unsigned kBitCleanK = 0x80; // then C, M, Y, LC, LM at the next five bits
constexpr unsigned kBitSwitchedOff = 0x2000;
constexpr unsigned kMoveBits = 0x2 | 0x4 | 0x8 | 0x10;

constexpr std::size_t kPrintBuffer = 1 << 20;

double SecondsOf(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::chrono::steady_clock::duration DurationOf(double dSeconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, dSeconds)));
}

bool ParseDouble(const std::string& strText, double& dValue) {
    if (strText.empty())
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const double d = std::strtod(strText.c_str(), &pEnd);
    while (pEnd && (*pEnd == ' ' || *pEnd == '\t'))
        ++pEnd;
    if (errno != 0 || !pEnd || *pEnd != '\0' || !std::isfinite(d))
        return false;
    dValue = d;
    return true;
}

// A positive finite number, else the default.
double ReadPositive(const CIniFile& ini, const char* pszSection, const char* pszKey, double dDefault) {
    double d = 0;
    if (ParseDouble(ini.GetString(pszSection, pszKey, ""), d) && d > 0)
        return d;
    return dDefault;
}

// "1,2,3": fills up to values.size() entries; false if any item is not a number.
template <std::size_t N> bool ParseIntList(const std::string& strText, std::array<int, N>& values) {
    if (strText.empty())
        return false;
    std::array<int, N> parsed{};
    std::size_t nIndex = 0, nPos = 0;
    while (nPos <= strText.size() && nIndex < N) {
        const std::size_t nComma = std::min(strText.find(',', nPos), strText.size());
        int n = 0;
        if (!ini::ParseInt(std::string_view(strText).substr(nPos, nComma - nPos), n))
            return false;
        parsed[nIndex++] = n;
        nPos = nComma + 1;
    }
    values = parsed;
    return true;
}

template <std::size_t N> std::string JoinInts(const std::array<int, N>& values) {
    std::string strText;
    for (std::size_t i = 0; i < N; ++i) {
        if (i)
            strText += ',';
        strText += std::to_string(values[i]);
    }
    return strText;
}

const char* ResultWord(int nResult) {
    switch (nResult) {
    case ZXSIM_PRINT_COMPLETE:
        return "complete";
    case ZXSIM_PRINT_CANCELLED:
        return "cancelled";
    case ZXSIM_PRINT_TRUNCATED:
        return "truncated";
    case ZXSIM_PRINT_INVALID:
        return "invalid";
    case ZXSIM_PRINT_GONE:
        return "gone";
    case ZXSIM_PRINT_DISCONNECTED:
        return "disconnected";
    case ZXSIM_PRINT_BUSY:
        return "busy";
    case ZXSIM_PRINT_IO_ERROR:
        return "io-error";
    case ZXSIM_PRINT_ABORTED:
        return "aborted";
    default:
        return "none";
    }
}

// Tabs, line breaks and backslashes would break the one-line-per-copy log.
std::string EscapeField(const std::string& strText) {
    std::string strOut;
    for (char c : strText) {
        switch (c) {
        case '\\':
            strOut += "\\\\";
            break;
        case '\t':
            strOut += "\\t";
            break;
        case '\n':
            strOut += "\\n";
            break;
        case '\r':
            strOut += "\\r";
            break;
        default:
            strOut += c;
        }
    }
    return strOut;
}

constexpr const char* kDefaultIni = "; Simulated Zentrix machine. Missing keys take their defaults.\n"
                                    "[Machine]\n"
                                    "PrinterType=21\n"
                                    "MachineLengthM=3.2\n"
                                    "HeadsReady=1\n"
                                    "OfferContinue=0\n"
                                    "[Print]\n"
                                    "LinesPerSecond=500\n"
                                    "PatternSeconds=2\n"
                                    "; 0 skips the raster hash of the print log (throughput runs)\n"
                                    "HashRaster=1\n"
                                    "[Cleaning]\n"
                                    "CleaningSeconds=5\n"
                                    "[Motion]\n"
                                    "JogSpeedMmPerS=100\n"
                                    "StepsPerMm=10\n"
                                    "FeedSpeedMmPerS=200\n"
                                    "FeedLimitSeconds=60\n"
                                    "HomeSpeedMmPerS=2000\n"
                                    "MotorTestRunSeconds=0.1\n"
                                    "LengthTestSeconds=0.5\n"
                                    "[Heads]\n"
                                    "AmbientTemperature=250\n";
} // namespace

int SimHeadArraySize(int nPrinterType) {
    switch (nPrinterType) {
    case 33:
    case 34:
    case 35:
    case 40:
    case 42:
        return 64;
    default:
        return 48;
    }
}

CZentrixSim& CZentrixSim::Instance() {
    static CZentrixSim sim;
    return sim;
}

CZentrixSim::CZentrixSim() {
    {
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
        m_bShutdown = true;
        m_nAbortGeneration++;
    }
    m_cv.notify_all();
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
    if (!status)
        std::fprintf(stderr, "zentrix-sim: no control socket: %s\n", status.Error().c_str());
}

void CZentrixSim::LoadConfigLocked() {
    std::error_code ec;
    std::filesystem::create_directories(m_strHome, ec);
    if (ec)
        std::fprintf(stderr, "zentrix-sim: cannot create %s: %s\n", m_strHome.c_str(), ec.message().c_str());
    const std::string strIni = m_strHome + kSimIniName;
    if (!std::filesystem::exists(strIni, ec)) {
        if (Status status = WriteFileAtomically(strIni, kDefaultIni); !status)
            std::fprintf(stderr, "zentrix-sim: %s\n", status.Error().c_str());
    }
    m_pIni = std::make_shared<CIniFile>(strIni);
    const CIniFile& ini = *m_pIni;
    SimConfig c;
    c.nPrinterType = ini.GetInt("Machine", "PrinterType", c.nPrinterType);
    c.dMachineLengthM = ReadPositive(ini, "Machine", "MachineLengthM", c.dMachineLengthM);
    c.bHeadsReady = ini.GetInt("Machine", "HeadsReady", 1) != 0;
    c.bOfferContinue = ini.GetInt("Machine", "OfferContinue", 0) != 0;
    c.dLinesPerSecond = ReadPositive(ini, "Print", "LinesPerSecond", c.dLinesPerSecond);
    c.dPatternSeconds = ReadPositive(ini, "Print", "PatternSeconds", c.dPatternSeconds);
    c.bHashRaster = ini.GetInt("Print", "HashRaster", 1) != 0;
    c.dCleaningSeconds = ReadPositive(ini, "Cleaning", "CleaningSeconds", c.dCleaningSeconds);
    c.dJogSpeedMmPerS = ReadPositive(ini, "Motion", "JogSpeedMmPerS", c.dJogSpeedMmPerS);
    c.dStepsPerMm = ReadPositive(ini, "Motion", "StepsPerMm", c.dStepsPerMm);
    c.dFeedSpeedMmPerS = ReadPositive(ini, "Motion", "FeedSpeedMmPerS", c.dFeedSpeedMmPerS);
    c.dFeedLimitSeconds = ReadPositive(ini, "Motion", "FeedLimitSeconds", c.dFeedLimitSeconds);
    c.dHomeSpeedMmPerS = ReadPositive(ini, "Motion", "HomeSpeedMmPerS", c.dHomeSpeedMmPerS);
    c.dMotorTestRunSeconds = ReadPositive(ini, "Motion", "MotorTestRunSeconds", c.dMotorTestRunSeconds);
    c.dLengthTestSeconds = ReadPositive(ini, "Motion", "LengthTestSeconds", c.dLengthTestSeconds);
    c.nAmbientTemperature = ini.GetInt("Heads", "AmbientTemperature", c.nAmbientTemperature);
    m_config = c;
}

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
    m_dCarriageMm = m_config.dMachineLengthM * 1000 / 2; // parked mid-way until homed
    m_nSteps = m_nPulses = 0;
    m_bCountsFixed = false;
    m_nHorzTestPassesLeft = -1;
    m_nHorzTestFaultBits = 0;

    // What the board keeps: head values and lamps.
    const int nHeads = SimHeadArraySize(m_config.nPrinterType) == 64 ? 32 : 24;
    m_drive.fill(0);
    m_tempSet.fill(0);
    for (int i = 0; i < nHeads; ++i) {
        m_drive[i] = 200;
        m_tempSet[i] = 400;
    }
    ParseIntList(ini.GetString("Heads", "DriveValues", ""), m_drive);
    ParseIntList(ini.GetString("Heads", "TemperatureSetPoints", ""), m_tempSet);
    m_bVoltageFixed = ParseIntList(ini.GetString("Heads", "Voltages", ""), m_voltage);
    m_bTemperatureFixed = ParseIntList(ini.GetString("Heads", "Temperatures", ""), m_temperature);
    m_lamps = {1, 1, 1, 1};
    ParseIntList(ini.GetString("UVLamp", "Lamps", ""), m_lamps);
    for (int& n : m_lamps)
        n = n ? 1 : 0;
}

void CZentrixSim::AbortActivities() {
    std::unique_lock lock(m_mutex);
    m_nAbortGeneration++;
    if (m_bPrinting)
        m_bCancelRequest = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return !m_bPrinting && m_nBlockingCalls == 0; });
}

void CZentrixSim::Reset() {
    AbortActivities();
    std::lock_guard lock(m_mutex);
    LoadConfigLocked();
    ResetRuntimeLocked();
}

void CZentrixSim::Reload() {
    std::lock_guard reloadLock(m_mutexReload);
    AbortActivities();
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

bool CZentrixSim::SleepLocked(std::unique_lock<std::mutex>& lock, double dSeconds) {
    const unsigned nGeneration = m_nAbortGeneration;
    const auto tEnd = Clock::now() + DurationOf(dSeconds);
    return !m_cv.wait_until(lock, tEnd, [&] { return m_bShutdown || m_nAbortGeneration != nGeneration; });
}

// ---- state word, panel, alarms ----

int CZentrixSim::PrinterType() {
    std::lock_guard lock(m_mutex);
    return m_config.nPrinterType;
}

int CZentrixSim::CurrentFlagLocked(Clock::time_point now) {
    UpdateMotionLocked(now);
    unsigned nFlags = m_nExtraFlags | m_nMoveBit;
    if (m_bPrinting || PatternActiveLocked(now))
        nFlags |= kBitPrinting;
    if (m_bPrinting && m_bPaused)
        nFlags |= kBitPaused;
    if (m_bCleaning) {
        // The general phase first, then the colours K to LM in turn.
        nFlags |= kBitCleaning;
        const double dPart = m_dCleanSeconds > 0 ? SecondsOf(now - m_tCleanStart) / m_dCleanSeconds : 0;
        const int nPhase = std::clamp(int(dPart * 7), 0, 6);
        if (nPhase > 0)
            nFlags |= kBitCleanK << (nPhase - 1);
    }
    if (m_bSwitchedOff)
        nFlags |= kBitSwitchedOff;
    return int(nFlags);
}

int CZentrixSim::CurrentFlag() {
    std::lock_guard lock(m_mutex);
    return CurrentFlagLocked(Clock::now());
}

int CZentrixSim::KeyDown() {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected || m_keys.empty())
        return 0;
    const int nKey = m_keys.front();
    m_keys.pop_front();
    return nKey;
}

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
    m_bSwitchedOff = true;
    return 1;
}

// ---- motion ----

void CZentrixSim::UpdateMotionLocked(Clock::time_point now) {
    if (m_bMoving && now >= m_tMoveLimit)
        FinishMoveLocked(m_tMoveLimit);
}

long long CZentrixSim::LiveStepsLocked(Clock::time_point now) {
    const double dMm = m_dMoveSpeed * SecondsOf(now - m_tMoveStart);
    return std::llround(m_dMoveDirection * dMm * m_config.dStepsPerMm);
}

void CZentrixSim::FinishMoveLocked(Clock::time_point t) {
    if (!m_bMoving)
        return;
    const double dMm = m_dMoveSpeed * SecondsOf(t - m_tMoveStart);
    if (m_bMoveHorizontal)
        m_dCarriageMm =
            std::clamp(m_dMoveStartMm + m_dMoveDirection * dMm, 0.0, m_config.dMachineLengthM * 1000);
    if (!m_bCountsFixed)
        m_nSteps = m_nPulses = LiveStepsLocked(t);
    m_bMoving = false;
}

int CZentrixSim::StartMove(unsigned nBit) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff)
        return 0;
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    FinishMoveLocked(now); // a new direction replaces the running move
    m_nMoveBit = nBit;
    m_bMoveHorizontal = nBit == 0x2 || nBit == 0x4;
    m_dMoveDirection = (nBit == 0x2 || nBit == 0x8) ? -1 : 1;
    m_dMoveStartMm = m_dCarriageMm;
    m_tMoveStart = now;
    double dSeconds = m_config.dFeedLimitSeconds;
    if (m_bMoveHorizontal) {
        m_dMoveSpeed = m_config.dJogSpeedMmPerS;
        const double dRoom =
            m_dMoveDirection < 0 ? m_dCarriageMm : m_config.dMachineLengthM * 1000 - m_dCarriageMm;
        dSeconds = std::max(0.0, dRoom) / m_dMoveSpeed;
    } else {
        m_dMoveSpeed = m_config.dFeedSpeedMmPerS;
    }
    m_tMoveLimit = now + DurationOf(dSeconds);
    m_nSteps = m_nPulses = 0;
    m_bCountsFixed = false;
    m_bMoving = true;
    return 1;
}

int CZentrixSim::StopMove() {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    FinishMoveLocked(now);
    m_nMoveBit = 0;
    return 1;
}

int CZentrixSim::IsMoving() {
    std::lock_guard lock(m_mutex);
    UpdateMotionLocked(Clock::now());
    return m_bMoving ? 1 : 0;
}

int CZentrixSim::EndMove() {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    if (!m_bMoving)
        return 0;
    FinishMoveLocked(now);
    return 1;
}

int CZentrixSim::StepsCount() {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    if (m_bMoving && !m_bCountsFixed)
        return int(std::clamp<long long>(LiveStepsLocked(now), INT32_MIN, INT32_MAX));
    return int(std::clamp<long long>(m_nSteps, INT32_MIN, INT32_MAX));
}

int CZentrixSim::PulseCount() {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    if (m_bMoving && !m_bCountsFixed)
        return int(std::clamp<long long>(LiveStepsLocked(now), INT32_MIN, INT32_MAX));
    return int(std::clamp<long long>(m_nPulses, INT32_MIN, INT32_MAX));
}

void CZentrixSim::SetMotorCounts(int nSteps, int nPulses) {
    std::lock_guard lock(m_mutex);
    m_nSteps = nSteps;
    m_nPulses = nPulses;
    m_bCountsFixed = true;
}

int CZentrixSim::ResetToZero() {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff)
        return 0;
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    FinishMoveLocked(now);
    m_nMoveBit = 0;
    const double dMm = m_dCarriageMm;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, dMm / m_config.dHomeSpeedMmPerS);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (!bDone)
        return 0;
    m_dCarriageMm = 0;
    m_nSteps = m_nPulses = std::llround(-dMm * m_config.dStepsPerMm);
    m_bCountsFixed = false;
    return 1;
}

int CZentrixSim::Trim(bool bHorizontal, int nDelta) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    int& nTrim = bHorizontal ? m_nHorzTrim : m_nVertTrim;
    nTrim = int(std::clamp<long long>(static_cast<long long>(nTrim) + nDelta, INT32_MIN, INT32_MAX));
    return 1;
}

int CZentrixSim::Clean() {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bCleaning)
        return 0;
    m_bCleaning = true;
    m_tCleanStart = Clock::now();
    m_dCleanSeconds = m_dCleaningSeconds;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, m_dCleanSeconds);
    --m_nBlockingCalls;
    m_bCleaning = false;
    if (bDone)
        ++m_nCleanings;
    m_cv.notify_all();
    return bDone ? 1 : 0;
}

int CZentrixSim::PrintPattern(const char* pszName) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting || PatternActiveLocked(now))
        return 0;
    // The pattern prints in the background; bit 0x1 shows it meanwhile.
    m_tPatternEnd = now + DurationOf(m_config.dPatternSeconds);
    m_strLastPattern = pszName;
    ++m_nPatterns;
    return 1;
}

int CZentrixSim::TestLength() {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting)
        return 0;
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    FinishMoveLocked(now);
    m_nMoveBit = 0;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, m_config.dLengthTestSeconds);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (bDone)
        m_dCarriageMm = 0; // across and back home
    return bDone ? 1 : 0;
}

int CZentrixSim::TestHorzMotor(int* pnFaultBits, int nCount) {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting || nCount < 1)
        return 0;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, m_config.dMotorTestRunSeconds);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (!bDone)
        return 0;
    if (m_nHorzTestPassesLeft > 0) {
        --m_nHorzTestPassesLeft;
    } else if (m_nHorzTestPassesLeft == 0) {
        m_nHorzTestPassesLeft = -1;
        if (pnFaultBits)
            *pnFaultBits |= m_nHorzTestFaultBits;
        return 0;
    }
    return 1;
}

void CZentrixSim::FailHorzMotorTest(int nPassingRuns, int nFaultBits) {
    std::lock_guard lock(m_mutex);
    m_nHorzTestPassesLeft = std::max(0, nPassingRuns);
    m_nHorzTestFaultBits = nFaultBits;
}

int CZentrixSim::FeedMedia(int nDistance) {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting)
        return 0;
    const double dMm = std::abs(double(nDistance)) * 25.4 / 180;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, dMm / m_config.dFeedSpeedMmPerS);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (!bDone)
        return 0;
    m_nLastFeed = nDistance;
    m_nSteps = m_nPulses = nDistance;
    m_bCountsFixed = false;
    return 1;
}

// ---- printing ----

int CZentrixSim::SendLine() const {
    return m_nSendLine.load();
}

int CZentrixSim::HeadsReady() {
    std::lock_guard lock(m_mutex);
    return m_bConnected && m_bHeadsReady ? 1 : 0;
}

double CZentrixSim::MachineLength() {
    std::lock_guard lock(m_mutex);
    return m_config.dMachineLengthM;
}

int CZentrixSim::SetUVLightNum(int nLamp) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    m_nUVLightNum = nLamp;
    return 1;
}

int CZentrixSim::Pause() {
    std::lock_guard lock(m_mutex);
    if (!m_bPrinting || m_bCancelRequest)
        return 0;
    if (m_bPaused)
        return 1;
    if (m_nRefusePauses > 0) {
        --m_nRefusePauses;
        return 0;
    }
    m_bPaused = true;
    m_cv.notify_all();
    return 1;
}

int CZentrixSim::Resume() {
    std::lock_guard lock(m_mutex);
    if (!m_bPrinting || !m_bPaused)
        return 0;
    m_bPaused = false;
    m_cv.notify_all();
    return 1;
}

int CZentrixSim::Cancel() {
    std::lock_guard lock(m_mutex);
    if (!m_bPrinting)
        return 0;
    m_bCancelRequest = true;
    m_cv.notify_all();
    return 1;
}

bool CZentrixSim::StopRequested(unsigned nGeneration) const {
    return m_bCancelRequest || m_bShutdown || !m_bConnected || m_nAbortGeneration != nGeneration;
}

int CZentrixSim::StopResult(unsigned nGeneration) const {
    if (m_bShutdown || m_nAbortGeneration != nGeneration)
        return ZXSIM_PRINT_ABORTED;
    if (m_bCancelRequest)
        return ZXSIM_PRINT_CANCELLED;
    return ZXSIM_PRINT_DISCONNECTED;
}

int CZentrixSim::Print(const SimPrintRequest& request) {
    ZxSimPrintRecord record{};
    record.nHash = CFnv1a64().Value(); // of no bytes, for a copy refused before it takes any
    std::snprintf(record.szPath, sizeof record.szPath, "%s", request.strPath.c_str());
    record.nPasses = request.nPasses;
    record.nFixed100 = request.nFixed100;
    record.bApplySettings = request.bApplySettings;
    record.bFlipVertical = request.bFlipVertical;
    record.bFlipHorizontal = request.bFlipHorizontal;
    record.nStartByte = request.nStartByte;
    record.nStartLine = request.nStartLine;
    record.nEndByte = request.nEndByte;
    record.nEndLine = request.nEndLine;
    std::copy(std::begin(request.nInk), std::end(request.nInk), record.nInk);
    record.bContinue = request.bContinue;
    record.nCopiesAcross = request.nCopiesAcross;
    record.nGap = request.nGap;

    unsigned nGeneration = 0;
    bool bHash = true;
    std::string strRefusal;
    {
        std::lock_guard lock(m_mutex);
        record.nUVLightNum = m_nUVLightNum;
        if (!m_bConnected || m_bSwitchedOff) {
            record.nResult = ZXSIM_PRINT_DISCONNECTED;
            strRefusal = "the board is not connected";
        } else if (m_bPrinting || PatternActiveLocked(Clock::now())) {
            record.nResult = ZXSIM_PRINT_BUSY;
            strRefusal = "another print is running";
        } else {
            m_bPrinting = true;
            m_bPaused = false;
            m_bCancelRequest = false;
            m_nSendLine = 0;
            nGeneration = m_nAbortGeneration;
            bHash = m_config.bHashRaster;
        }
    }
    if (record.nResult != ZXSIM_PRINT_NONE) {
        // A refused start leaves the running print alone.
        AppendPrintLog(record, true, strRefusal);
        return 0;
    }

    std::string strReason;
    try {
        RunPrint(request, nGeneration, bHash, record);
    } catch (const std::exception& e) { // out of memory for the buffer
        record.nResult = ZXSIM_PRINT_IO_ERROR;
        strReason = e.what();
    }
    AppendPrintLog(record, bHash, strReason);
    {
        std::lock_guard lock(m_mutex);
        if (record.nResult == ZXSIM_PRINT_COMPLETE) {
            if (m_bHaveInterrupted && m_interrupted.strPath == request.strPath)
                m_bHaveInterrupted = false;
        } else if (record.nLines > 0 &&
                   (record.nResult == ZXSIM_PRINT_CANCELLED || record.nResult == ZXSIM_PRINT_DISCONNECTED)) {
            // The machine remembers where it stopped, to offer a continuation.
            m_interrupted = request;
            m_interrupted.bApplySettings = 1;
            m_interrupted.nStartLine = record.nStartLine + int(record.nLines);
            m_interrupted.nEndLine = record.nEndLine;
            m_bHaveInterrupted = true;
        }
        m_lastPrint = record;
        m_bHaveLastPrint = true;
        ++m_nPrints;
        m_bPrinting = false;
        m_bPaused = false;
        m_bCancelRequest = false;
    }
    m_cv.notify_all();
    return record.nResult == ZXSIM_PRINT_COMPLETE ? 1 : 0;
}

// Takes the lines of the print area at LinesPerSecond. The record's start and end line are
// set to the area actually printed; its counters to what was taken.
void CZentrixSim::RunPrint(const SimPrintRequest& request, unsigned nGeneration, bool bHash,
                           ZxSimPrintRecord& record) {
    CJobRasterReader::Options options;
    options.fnShouldStop = [this, nGeneration] { return StopRequested(nGeneration); };
    options.nPollMs = 20;
    auto opened = CJobRasterReader::Open(request.strPath, options);
    if (!opened) {
        record.nResult = ZXSIM_PRINT_INVALID;
        std::fprintf(stderr, "zentrix-sim: print refused: %s\n", opened.Error().c_str());
        return;
    }
    CJobRasterReader& reader = **opened;
    const std::int64_t nRowSize = reader.Geometry().nRowSize;
    const std::int64_t nJobLines = reader.Header().nLines;

    std::int64_t nFirst = 0, nLast = nJobLines;
    if (request.bApplySettings && request.nEndLine > 0) {
        nFirst = std::clamp<std::int64_t>(request.nStartLine, 0, nJobLines);
        nLast = std::clamp<std::int64_t>(request.nEndLine, 0, nJobLines);
    }
    record.nStartLine = int(nFirst);
    record.nEndLine = int(nLast);
    if (nFirst >= nLast) {
        record.nResult = ZXSIM_PRINT_INVALID;
        std::fprintf(stderr, "zentrix-sim: print refused: empty print area %d..%d of %s\n",
                     request.nStartLine, request.nEndLine, request.strPath.c_str());
        return;
    }

    auto finish = [&](CJobRasterReader::ReadState state) {
        switch (state) {
        case CJobRasterReader::ReadState::Stopped:
            record.nResult = StopResult(nGeneration);
            break;
        case CJobRasterReader::ReadState::Gone:
            record.nResult = ZXSIM_PRINT_GONE;
            break;
        case CJobRasterReader::ReadState::Truncated:
            record.nResult = ZXSIM_PRINT_TRUNCATED;
            break;
        default:
            record.nResult = ZXSIM_PRINT_IO_ERROR;
            break;
        }
    };

    if (nFirst > 0) {
        const auto skipped = reader.Skip(nFirst * nRowSize);
        if (skipped.state != CJobRasterReader::ReadState::Data &&
            skipped.state != CJobRasterReader::ReadState::End) {
            finish(skipped.state);
            return;
        }
    }

    // A spool job is read no further than the end of its current chunk at a time, so the
    // line count is current while the machine waits for the next chunk.
    std::int64_t nChunkSize = 0;
    if (reader.IsSpoolJob()) {
        auto chunk = SpoolChunkSize(nRowSize, reader.Header().nYDpi);
        nChunkSize = chunk ? *chunk : 0;
    }
    const std::int64_t nTotal = (nLast - nFirst) * nRowSize;
    std::vector<unsigned char> buffer(std::size_t(std::min<std::int64_t>(nTotal, kPrintBuffer)));
    CFnv1a64 hash;
    std::int64_t nTaken = 0;
    double dCredit = 0; // bytes the printer may take now
    auto tLast = Clock::now();

    while (nTaken < nTotal) {
        if (StopRequested(nGeneration)) {
            record.nResult = StopResult(nGeneration);
            break;
        }
        if (m_bPaused) {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return !m_bPaused || StopRequested(nGeneration); });
            tLast = Clock::now(); // a pause earns no credit
            continue;
        }
        const auto now = Clock::now();
        const double dBytesPerSecond = m_dLinesPerSecond.load() * double(nRowSize);
        dCredit += SecondsOf(now - tLast) * dBytesPerSecond;
        tLast = now;
        // After a stall (waiting for a chunk) the printer goes on at its pace, it does not race.
        dCredit = std::min(dCredit, std::max({double(nRowSize), dBytesPerSecond * 0.05, 1.0}));
        const std::int64_t nAffordable =
            std::min<std::int64_t>({std::int64_t(dCredit), nTotal - nTaken, std::int64_t(buffer.size())});
        const std::int64_t nNextLine = std::min<std::int64_t>(nRowSize, nTotal - nTaken);
        if (nAffordable < nNextLine && nAffordable < std::int64_t(buffer.size())) {
            // Not yet a line's worth: wait for it, but wake for pause, cancel and reset.
            const double dWait = std::clamp((double(nNextLine) - dCredit) / dBytesPerSecond, 0.0002, 0.01);
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, DurationOf(dWait), [&] { return m_bPaused || StopRequested(nGeneration); });
            continue;
        }
        std::int64_t nWant = nAffordable;
        if (nChunkSize > 0) {
            const std::int64_t nFileOffset = std::int64_t(kPrnHeaderSize) + reader.Position();
            nWant = std::min(nWant, nChunkSize - nFileOffset % nChunkSize);
        }
        const auto outcome = reader.Read(buffer.data(), std::size_t(nWant));
        if (bHash)
            hash.Add(buffer.data(), outcome.nBytes);
        nTaken += std::int64_t(outcome.nBytes);
        dCredit -= double(outcome.nBytes);
        m_nSendLine = int(nTaken / nRowSize);
        if (outcome.state != CJobRasterReader::ReadState::Data &&
            !(outcome.state == CJobRasterReader::ReadState::End && nTaken == nTotal)) {
            finish(outcome.state);
            break;
        }
    }
    if (nTaken == nTotal && record.nResult == ZXSIM_PRINT_NONE)
        record.nResult = ZXSIM_PRINT_COMPLETE;
    if (record.nResult == ZXSIM_PRINT_NONE)
        record.nResult = ZXSIM_PRINT_IO_ERROR;
    record.nBytes = nTaken;
    record.nLines = nTaken / nRowSize;
    record.nHash = bHash ? hash.Value() : 0;
}

void CZentrixSim::AppendPrintLog(const ZxSimPrintRecord& record, bool bHashed, const std::string& strReason) {
    char szHash[20] = "off";
    if (bHashed)
        std::snprintf(szHash, sizeof szHash, "%016llx", record.nHash);
    char szNumbers[160];
    std::snprintf(szNumbers, sizeof szNumbers, "\tlines=%lld\tbytes=%lld\tfnv1a64=%s\tresult=%s",
                  record.nLines, record.nBytes, szHash, ResultWord(record.nResult));
    std::string strLine = "path=" + EscapeField(record.szPath) + szNumbers;
    if (!strReason.empty())
        strLine += "\treason=" + EscapeField(strReason);
    strLine += '\n';
    std::lock_guard logLock(m_mutexLog);
    const std::string strPath = StateFolder() + kSimPrintLogName;
    // One write with O_APPEND: a line is never interleaved with another.
    const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (nFd < 0 || write(nFd, strLine.data(), strLine.size()) != ssize_t(strLine.size()))
        std::fprintf(stderr, "zentrix-sim: cannot append to %s: %s\n", strPath.c_str(), std::strerror(errno));
    if (nFd >= 0)
        close(nFd);
}

int CZentrixSim::FileIsContinue(const char* pszPath, int* pValues[16]) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected || !m_bOfferContinue || !m_bHaveInterrupted || !pszPath ||
        m_interrupted.strPath != pszPath)
        return 0;
    const SimPrintRequest& r = m_interrupted;
    // Order of AdjustFileIsContinue: start byte, end byte, start line, end line, flips, inks,
    // copies across, gap.
    const int values[16] = {r.nStartByte,
                            r.nEndByte,
                            r.nStartLine,
                            r.nEndLine,
                            r.bFlipVertical,
                            r.bFlipHorizontal,
                            r.nInk[0],
                            r.nInk[1],
                            r.nInk[2],
                            r.nInk[3],
                            r.nInk[4],
                            r.nInk[5],
                            r.nCopiesAcross,
                            r.nGap,
                            0,
                            0};
    for (int i = 0; i < 14; ++i)
        if (pValues[i])
            *pValues[i] = values[i];
    return 1;
}

// ---- heads and lamps ----

int CZentrixSim::GetHeads(HeadArray which, int* pnValues) {
    if (!pnValues)
        return 0;
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    const int nSize = SimHeadArraySize(m_config.nPrinterType);
    for (int i = 0; i < nSize; ++i) {
        switch (which) {
        case HeadArray::Drive:
            pnValues[i] = m_drive[i];
            break;
        case HeadArray::TemperatureSetPoint:
            pnValues[i] = m_tempSet[i];
            break;
        case HeadArray::Voltage:
            pnValues[i] = m_bVoltageFixed ? m_voltage[i] : m_drive[i];
            break;
        case HeadArray::Temperature:
            // Heats to its set point; a head without one sits at room temperature.
            pnValues[i] = m_bTemperatureFixed ? m_temperature[i]
                          : m_tempSet[i] > 0  ? m_tempSet[i]
                          : m_drive[i] > 0    ? m_config.nAmbientTemperature
                                              : 0;
            break;
        }
    }
    return 1;
}

int CZentrixSim::SetHeads(HeadArray which, const int* pnValues) {
    if (!pnValues || (which != HeadArray::Drive && which != HeadArray::TemperatureSetPoint))
        return 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bConnected)
            return 0;
        auto& target = which == HeadArray::Drive ? m_drive : m_tempSet;
        const int nSize = SimHeadArraySize(m_config.nPrinterType);
        for (int i = 0; i < kSimHeadArrayMax; ++i)
            target[i] = i < nSize ? pnValues[i] : 0;
    }
    SaveHeadsAndLamps();
    return 1;
}

int CZentrixSim::GetLamps(int* p1, int* p2, int* p3, int* p4) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    int* pTargets[4] = {p1, p2, p3, p4};
    for (int i = 0; i < 4; ++i)
        if (pTargets[i])
            *pTargets[i] = m_lamps[i];
    return 1;
}

int CZentrixSim::SetLamps(int n1, int n2, int n3, int n4) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bConnected)
            return 0;
        m_lamps = {n1 ? 1 : 0, n2 ? 1 : 0, n3 ? 1 : 0, n4 ? 1 : 0};
    }
    SaveHeadsAndLamps();
    return 1;
}

// The board keeps head values and lamps over a power cycle: so does the ini.
void CZentrixSim::SaveHeadsAndLamps() {
    std::lock_guard saveLock(m_mutexSave);
    std::shared_ptr<CIniFile> pIni;
    std::string strDrive, strTemp, strLamps;
    {
        std::lock_guard lock(m_mutex);
        pIni = m_pIni;
        strDrive = JoinInts(m_drive);
        strTemp = JoinInts(m_tempSet);
        strLamps = JoinInts(m_lamps);
    }
    for (auto [pszSection, pszKey, pValue] :
         {std::tuple{"Heads", "DriveValues", &strDrive},
          std::tuple{"Heads", "TemperatureSetPoints", &strTemp}, std::tuple{"UVLamp", "Lamps", &strLamps}}) {
        if (pIni->GetString(pszSection, pszKey, "") == *pValue)
            continue;
        if (Status status = pIni->WriteString(pszSection, pszKey, *pValue); !status)
            std::fprintf(stderr, "zentrix-sim: cannot keep %s: %s\n", pszKey, status.Error().c_str());
    }
}

// ---- hooks ----

void CZentrixSim::PressKey(int nKey) {
    std::lock_guard lock(m_mutex);
    if (nKey != 0)
        m_keys.push_back(nKey);
}

void CZentrixSim::SetConnected(bool bConnected) {
    {
        std::lock_guard lock(m_mutex);
        m_bConnected = bConnected;
        if (bConnected)
            m_bSwitchedOff = false;
    }
    m_cv.notify_all();
}

void CZentrixSim::SetInkAlarm(bool bOn) {
    std::lock_guard lock(m_mutex);
    m_bInkAlarm = bOn;
}

void CZentrixSim::RefuseNextPause() {
    std::lock_guard lock(m_mutex);
    ++m_nRefusePauses;
}

void CZentrixSim::SetHeadsReady(bool bReady) {
    std::lock_guard lock(m_mutex);
    m_bHeadsReady = bReady;
}

void CZentrixSim::SetOfferContinue(bool bOffer) {
    std::lock_guard lock(m_mutex);
    m_bOfferContinue = bOffer;
}

int CZentrixSim::SetLinesPerSecond(double d) {
    if (!(d > 0) || !std::isfinite(d))
        return 0;
    m_dLinesPerSecond = d;
    return 1;
}

int CZentrixSim::SetCleaningSeconds(double d) {
    if (!(d > 0) || !std::isfinite(d))
        return 0;
    std::lock_guard lock(m_mutex);
    m_dCleaningSeconds = d;
    return 1;
}

void CZentrixSim::SetExtraFlags(int nBits) {
    std::lock_guard lock(m_mutex);
    m_nExtraFlags = unsigned(nBits);
}

int CZentrixSim::LastPrint(ZxSimPrintRecord* pRecord) {
    std::lock_guard lock(m_mutex);
    if (!pRecord || !m_bHaveLastPrint)
        return 0;
    *pRecord = m_lastPrint;
    return 1;
}

int CZentrixSim::GetStatus(ZxSimStatus* pStatus) {
    if (!pStatus)
        return 0;
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    ZxSimStatus s{};
    s.nFlags = CurrentFlagLocked(now);
    s.bConnected = m_bConnected;
    s.bInkAlarm = m_bInkAlarm;
    s.bSwitchedOff = m_bSwitchedOff;
    s.bPrinting = m_bPrinting;
    s.bPaused = m_bPrinting && m_bPaused;
    s.bCleaning = m_bCleaning;
    s.bMoving = m_bMoving;
    s.nPendingKeys = int(m_keys.size());
    s.nSendLine = m_nSendLine;
    s.nRefusePauses = m_nRefusePauses;
    s.dLinesPerSecond = m_dLinesPerSecond;
    s.dCleaningSeconds = m_dCleaningSeconds;
    s.dCarriageMm =
        m_bMoving && m_bMoveHorizontal
            ? std::clamp(m_dMoveStartMm + m_dMoveDirection * m_dMoveSpeed * SecondsOf(now - m_tMoveStart),
                         0.0, m_config.dMachineLengthM * 1000)
            : m_dCarriageMm;
    s.nPrints = m_nPrints;
    s.nCleanings = m_nCleanings;
    s.nPatterns = m_nPatterns;
    s.nPressure126Calls = m_nPressure126Calls;
    s.nHorzTrim = m_nHorzTrim;
    s.nVertTrim = m_nVertTrim;
    s.nLastFeed = m_nLastFeed;
    s.nUVLightNum = m_nUVLightNum;
    std::snprintf(s.szLastPattern, sizeof s.szLastPattern, "%s", m_strLastPattern.c_str());
    *pStatus = s;
    return 1;
}

std::string CZentrixSim::StatusText() {
    ZxSimStatus s{};
    (void)GetStatus(&s);
    ZxSimPrintRecord last{};
    const bool bLast = LastPrint(&last);
    char sz[1024];
    std::snprintf(sz, sizeof sz,
                  "connected=%d\nflags=0x%x\nprinting=%d\npaused=%d\nsend-line=%d\ncleaning=%d\nmoving=%d\n"
                  "ink-alarm=%d\nswitched-off=%d\npending-keys=%d\nrefuse-pause=%d\nlines-per-second=%g\n"
                  "cleaning-seconds=%g\ncarriage-mm=%.1f\nprints=%lld\n",
                  s.bConnected, unsigned(s.nFlags), s.bPrinting, s.bPaused, s.nSendLine, s.bCleaning,
                  s.bMoving, s.bInkAlarm, s.bSwitchedOff, s.nPendingKeys, s.nRefusePauses, s.dLinesPerSecond,
                  s.dCleaningSeconds, s.dCarriageMm, s.nPrints);
    std::string strText = sz;
    if (bLast) {
        std::snprintf(sz, sizeof sz, "last-print=%s lines=%lld bytes=%lld fnv1a64=%016llx\n",
                      ResultWord(last.nResult), last.nLines, last.nBytes, last.nHash);
        strText += sz;
        strText += "last-print-path=" + EscapeField(last.szPath) + "\n";
    }
    return strText;
}

std::string CZentrixSim::HandleControlCommand(const std::string& strLine) {
    std::istringstream in(strLine);
    std::string strCommand, strArg, strExtra;
    in >> strCommand >> strArg >> strExtra;
    auto bad = [](const std::string& strWhy) { return "error: " + strWhy + "\n"; };
    if (!strExtra.empty())
        return bad("too many arguments");
    if (strCommand == "key") {
        int nKey = 0;
        if (!ini::ParseInt(strArg, nKey) || nKey <= 0 || nKey > 65535)
            return bad("key needs a key code from 1 to 65535");
        PressKey(nKey);
        return "ok\n";
    }
    if (!strArg.empty() && strCommand != "ink-alarm" && strCommand != "speed")
        return bad(strCommand + " takes no argument");
    if (strCommand == "connect" || strCommand == "disconnect") {
        SetConnected(strCommand == "connect");
        return "ok\n";
    }
    if (strCommand == "ink-alarm") {
        if (strArg != "on" && strArg != "off")
            return bad("ink-alarm needs on or off");
        SetInkAlarm(strArg == "on");
        return "ok\n";
    }
    if (strCommand == "speed") {
        double d = 0;
        if (!ParseDouble(strArg, d) || !SetLinesPerSecond(d))
            return bad("speed needs a positive number of lines per second");
        return "ok\n";
    }
    if (strCommand == "refuse-pause") {
        RefuseNextPause();
        return "ok\n";
    }
    if (strCommand == "status")
        return "ok\n" + StatusText();
    return bad("unknown command '" + EscapeField(strCommand) + "'");
}
