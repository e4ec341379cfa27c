#pragma once
// Test hooks of the simulated machine behind zentrix.h. The console never calls them; tests
// and vantrel-simctl (through the machine's control socket) do.
//
// The machine keeps its state in the folder named by ZENTRIX_SIM_HOME (else the console's profile
// folder, $XDG_CONFIG_HOME/vantrel or ~/.config/vantrel):
// zentrix-sim.ini (settings, head values, lamps), zentrix-sim-prints.log (one line per copy
// printed: path, lines, bytes, fnv1a64 hash of the raster bytes taken, result) and the control
// socket zentrix-sim.sock.
//
// zentrix-sim.ini (written with its defaults when missing; reread by ZxSimReset/ZxSimReload):
//   [Machine] PrinterType=21, MachineLengthM=3.2, HeadsReady=1, OfferContinue=0
//   [Print]   LinesPerSecond=500, PatternSeconds=2, HashRaster=1
//   [Cleaning] CleaningSeconds=5 (cleaning shows 0x40, then 0x80 ... 0x1000 in turn)
//   [Motion]  JogSpeedMmPerS=100, StepsPerMm=10, FeedSpeedMmPerS=200, FeedLimitSeconds=60,
//             HomeSpeedMmPerS=2000, MotorTestRunSeconds=0.1, LengthTestSeconds=0.5
//   [Heads]   DriveValues=..., TemperatureSetPoints=... (kept by the Set calls, comma lists),
//             Voltages=..., Temperatures=... (optional fixed readings), AmbientTemperature=250
//   [UVLamp]  Lamps=1,1,1,1 (kept by SetUVLampOpenOrClose)
// The carriage starts mid-way along the machine; a left or right move ends at either end, a
// feed move after FeedLimitSeconds. Calls that need the board return 0 while it is
// disconnected or switched off (SetHjPrinterOff; connecting switches it on again).
#include "zentrix.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ZxSimPrintResult {
    ZXSIM_PRINT_NONE = 0,
    ZXSIM_PRINT_COMPLETE = 1,
    ZXSIM_PRINT_CANCELLED = 2,    // CancelPrint
    ZXSIM_PRINT_TRUNCATED = 3,    // the job ended before its header's size
    ZXSIM_PRINT_INVALID = 4,      // missing file, bad header, empty print area
    ZXSIM_PRINT_GONE = 5,         // the spool folder went away while waiting for a chunk
    ZXSIM_PRINT_DISCONNECTED = 6, // the board was not (or no longer) connected
    ZXSIM_PRINT_BUSY = 7,         // another print or a pattern was running
    ZXSIM_PRINT_IO_ERROR = 8,
    ZXSIM_PRINT_ABORTED = 9, // the simulation was reset or unloaded
};

typedef struct ZxSimPrintRecord {
    char szPath[4096];        // cut to fit, always terminated
    long long nLines;         // whole lines taken
    long long nBytes;         // raster bytes taken
    unsigned long long nHash; // FNV-1a 64 of those bytes
    int nResult;              // ZxSimPrintResult
    // What TestPrint was given.
    int nPasses, nFixed100, bApplySettings, bFlipVertical, bFlipHorizontal;
    int nStartByte, nStartLine, nEndByte, nEndLine;
    int nInk[6]; // K, C, M, Y, LC, LM
    int bContinue, nCopiesAcross, nGap;
    int nUVLightNum; // the lamp choice in force
} ZxSimPrintRecord;

typedef struct ZxSimStatus {
    int bConnected, bInkAlarm, bSwitchedOff, bPrinting, bPaused, bCleaning, bMoving;
    int nFlags;       // what GetCurrentFlag returns
    int nPendingKeys; // panel keys not yet read
    int nSendLine;
    int nRefusePauses;
    double dLinesPerSecond, dCleaningSeconds;
    double dCarriageMm;
    long long nPrints, nCleanings, nPatterns, nPressure126Calls;
    int nHorzTrim, nVertTrim; // sums of the one-step trims
    int nLastFeed;            // last VertMotorMove distance
    int nUVLightNum;
    char szLastPattern[64]; // name of the last calibration pattern printed
} ZxSimStatus;

// Panel keys, connection, alarms.
ZENTRIX_API void ZxSimPressKey(int nKey);
ZENTRIX_API void ZxSimSetConnected(int bConnected); // connecting also powers a switched-off machine on
ZENTRIX_API void ZxSimSetInkAlarm(int bOn);
ZENTRIX_API void ZxSimRefuseNextPause(void);        // the next PausePrint fails once
ZENTRIX_API void ZxSimSetHeadsReady(int bReady);    // what AdjustPrintHeaderNum answers
ZENTRIX_API void ZxSimSetOfferContinue(int bOffer); // AdjustFileIsContinue offers interrupted jobs

// Speed and timing. Values <= 0 or not finite are refused (result 0).
ZENTRIX_API int ZxSimSetLinesPerSecond(double dLinesPerSecond);
ZENTRIX_API int ZxSimSetCleaningSeconds(double dSeconds);

// Extra state bits ORed into GetCurrentFlag (0 clears them), e.g. 0x21 or 0x80000.
ZENTRIX_API void ZxSimSetExtraFlags(int nBits);

// Motion. EndMove ends the running move as a travel limit would: AdjustHorzOrVertMove turns 0
// while the move's state bit stays until MotorMoveStop. SetMotorCounts fixes what GetStepsCount
// and GetMulseCount report until the next move starts (a tooth skip: 5 steps, 200 pulses).
ZENTRIX_API int ZxSimEndMove(void);
ZENTRIX_API void ZxSimSetMotorCounts(int nSteps, int nPulses);
// After nPassingRuns successful TestHorzMotorMove calls the next one fails once with nFaultBits.
ZENTRIX_API void ZxSimFailHorzMotorTest(int nPassingRuns, int nFaultBits);

// Records. Both return 1 when they filled the struct.
ZENTRIX_API int ZxSimGetLastPrint(ZxSimPrintRecord* pRecord);
ZENTRIX_API int ZxSimGetStatus(ZxSimStatus* pStatus);
// The state folder in use, with a trailing separator; returns its length (0 if it does not fit).
ZENTRIX_API int ZxSimGetStateFolder(char* pszBuffer, int nSize);

// Reset ends a running print, cleaning or move and puts every runtime value back to what
// zentrix-sim.ini configures. Reload does the same after reading ZENTRIX_SIM_HOME again, and
// moves the control socket there.
ZENTRIX_API void ZxSimReset(void);
ZENTRIX_API void ZxSimReload(void);

#ifdef __cplusplus
}
#endif
