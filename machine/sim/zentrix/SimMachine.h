#pragma once
// The simulated printer behind zentrix.h: one process-wide machine, called from any thread.
// It prints jobs by reading their raster at a set pace, moves, cleans and keeps its settings
// in zentrix-sim.ini; the C functions in zentrix_api.cpp only forward to it. Its parts live in
// SimMachine.cpp (life cycle, state word), SimConfig.cpp, SimMotion.cpp, SimPrint.cpp with
// SimPrintLog.cpp, SimHeads.cpp (heads, cleaning, lamps) and SimControl.cpp (panel keys, status,
// the control socket's commands).
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "IniFile.h"
#include "SimConfig.h"
#include "SimControlServer.h"
#include "ZentrixModel.h"
#include "zentrix_sim.h"

// What TestPrint is asked to do.
struct SimPrintRequest {
    std::string strPath;
    int nPasses = 0, nFixed100 = 0, bApplySettings = 0, bFlipVertical = 0, bFlipHorizontal = 0;
    int nStartByte = 0, nStartLine = 0, nEndByte = 0, nEndLine = 0;
    int nInk[6] = {0, 0, 0, 0, 0, 0};
    int bContinue = 0, nCopiesAcross = 0, nGap = 0;
};

class CZentrixSim {
public:
    static CZentrixSim& Instance();
    ~CZentrixSim();
    CZentrixSim(const CZentrixSim&) = delete;
    CZentrixSim& operator=(const CZentrixSim&) = delete;

    // Connection, state, panel.
    int IsConnected() const { return m_bConnected.load() ? 1 : 0; }
    int PrinterType();
    int CurrentFlag();
    int KeyDown();
    int InkState(int* pnState);
    int StepsCount();
    int PulseCount();
    int Pressure126();
    int SwitchOff();

    // Motion and cleaning.
    int StartMove(int nBit); // a zentrix::kFlagMoving... bit
    int StopMove();
    int IsMoving();
    int ResetToZero();
    int Trim(bool bHorizontal, int nDelta);
    int Clean();
    int PrintPattern(const char* pszName);
    int TestLength();
    int TestHorzMotor(int* pnFaultBits, int nCount);
    int FeedMedia(int nDistance);

    // Printing.
    int Print(const SimPrintRequest& request);
    int SendLine() const;
    int Pause();
    int Resume();
    int Cancel();
    int HeadsReady();
    int FileIsContinue(const char* pszPath, int* pValues[16]);
    int SetUVLightNum(int nLamp);
    double MachineLength();

    // Heads and lamps.
    enum class HeadArray { Drive, Voltage, Temperature, TemperatureSetPoint };
    int GetHeads(HeadArray which, int* pnValues);
    int SetHeads(HeadArray which, const int* pnValues);
    int GetLamps(int* p1, int* p2, int* p3, int* p4);
    int SetLamps(int n1, int n2, int n3, int n4);

    // Test hooks.
    void PressKey(int nKey);
    void SetConnected(bool bConnected);
    void SetInkAlarm(bool bOn);
    void RefuseNextPause();
    void SetHeadsReady(bool bReady);
    void SetOfferContinue(bool bOffer);
    int SetLinesPerSecond(double d);
    int SetCleaningSeconds(double d);
    void SetExtraFlags(int nBits);
    int EndMove();
    void SetMotorCounts(int nSteps, int nPulses);
    void FailHorzMotorTest(int nPassingRuns, int nFaultBits);
    int LastPrint(ZxSimPrintRecord* pRecord);
    int GetStatus(ZxSimStatus* pStatus);
    std::string StateFolder();
    void Reset();
    void Reload();

    // One line from vantrel-simctl in, the reply out.
    std::string HandleControlCommand(const std::string& strLine);

private:
    using Clock = std::chrono::steady_clock;

    CZentrixSim();
    void LoadConfigLocked();
    void ResetRuntimeLocked();
    void ResetHeadsLocked(const CIniFile& ini);
    void AbortActivities();
    void StartControlServer();
    int CurrentFlagLocked(Clock::time_point now);
    void UpdateMotionLocked(Clock::time_point now);
    void FinishMoveLocked(Clock::time_point t);
    long long LiveStepsLocked(Clock::time_point now);
    bool PatternActiveLocked(Clock::time_point now) const { return now < m_tPatternEnd; }
    // Waits up to dSeconds unless a reset or unload comes first; true when the time ran out.
    bool SleepLocked(std::unique_lock<std::mutex>& lock, double dSeconds);
    bool StopRequested(unsigned nGeneration) const;
    void RunPrint(const SimPrintRequest& request, unsigned nGeneration, bool bHash, ZxSimPrintRecord& record);
    int StopResult(unsigned nGeneration) const;
    void AppendPrintLog(const ZxSimPrintRecord& record, bool bHashed, const std::string& strReason);
    void SaveHeadsAndLamps();
    std::string StatusText();

    // Configuration (from zentrix-sim.ini) and files.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    SimConfig m_config;
    std::string m_strHome;
    std::shared_ptr<CIniFile> m_pIni;
    std::mutex m_mutexSave; // keeps ini writes in the order of the changes
    std::mutex m_mutexLog;
    std::mutex m_mutexReload; // one reload at a time: it restarts the control server

    // Flags read by the print loop and the raster reader without the lock.
    std::atomic<bool> m_bConnected{true};
    std::atomic<bool> m_bShutdown{false};
    std::atomic<bool> m_bCancelRequest{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<unsigned> m_nAbortGeneration{0};
    std::atomic<double> m_dLinesPerSecond{500};
    std::atomic<int> m_nSendLine{0};

    // Runtime state, under m_mutex.
    bool m_bInkAlarm = false;
    bool m_bSwitchedOff = false;
    bool m_bHeadsReady = true;
    bool m_bOfferContinue = false;
    unsigned m_nExtraFlags = 0;
    std::deque<int> m_keys;
    int m_nRefusePauses = 0;
    double m_dCleaningSeconds = 5;

    bool m_bPrinting = false;
    int m_nBlockingCalls = 0; // cleanings, homing, feeds, tests in progress
    Clock::time_point m_tPatternEnd{};
    std::string m_strLastPattern;
    long long m_nPatterns = 0;
    long long m_nPrints = 0;
    ZxSimPrintRecord m_lastPrint{};
    bool m_bHaveLastPrint = false;
    int m_nUVLightNum = 0;
    long long m_nPressure126Calls = 0;
    int m_nHorzTrim = 0, m_nVertTrim = 0;
    int m_nLastFeed = 0;

    // An interrupted copy the machine offers to continue.
    bool m_bHaveInterrupted = false;
    SimPrintRequest m_interrupted;

    bool m_bCleaning = false;
    Clock::time_point m_tCleanStart{};
    double m_dCleanSeconds = 0;
    long long m_nCleanings = 0;

    // Motion: the commanded move's state bit stays until MotorMoveStop; m_bMoving is the
    // carriage or media actually moving.
    unsigned m_nMoveBit = 0;
    bool m_bMoving = false;
    bool m_bMoveHorizontal = false;
    double m_dMoveDirection = 0;
    double m_dMoveSpeed = 0;
    double m_dMoveStartMm = 0;
    Clock::time_point m_tMoveStart{}, m_tMoveLimit{};
    double m_dCarriageMm = 0;
    long long m_nSteps = 0, m_nPulses = 0;
    bool m_bCountsFixed = false;
    int m_nHorzTestPassesLeft = -1;
    int m_nHorzTestFaultBits = 0;

    std::array<int, zentrix::kHeadArrayMax> m_drive{};
    std::array<int, zentrix::kHeadArrayMax> m_tempSet{};
    std::array<int, zentrix::kHeadArrayMax> m_voltage{};     // used when m_bVoltageFixed
    std::array<int, zentrix::kHeadArrayMax> m_temperature{}; // used when m_bTemperatureFixed
    bool m_bVoltageFixed = false, m_bTemperatureFixed = false;
    std::array<int, 4> m_lamps{1, 1, 1, 1};

    CSimControlServer m_server;
};
