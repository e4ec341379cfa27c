// The C interface of zentrix.h and the ZxSim hooks, forwarded to the one simulated machine.
// The machine starts at the first call (state folder, settings, control socket) and stops
// with the library.
#include <cstring>

#include "SimMachine.h"
#include "ZentrixState.h"

namespace {
// Every exported function reaches the machine through this call and keeps no pointer of its own,
// so all callers share one state.
CZentrixSim& Sim() {
    return CZentrixSim::Instance();
}
} // namespace

extern "C" {

int AdjustUsbDeviceIn(void) {
    return Sim().IsConnected();
}
int GetPrinterType(void) {
    return Sim().PrinterType();
}
int GetCurrentFlag(void) {
    return Sim().CurrentFlag();
}
int GetKeyDown(void) {
    return Sim().KeyDown();
}
int GetInkState(int* pnState) {
    return Sim().InkState(pnState);
}
int GetStepsCount(void) {
    return Sim().StepsCount();
}
// The exported spelling must match zentrix.h letter for letter, because C callers link by that
// name; the class method is spelt differently.
int GetMulseCount(void) {
    return Sim().PulseCount();
}
int SetPrintHeadPressure_126(void) {
    return Sim().Pressure126();
}
int SetHjPrinterOff(void) {
    return Sim().SwitchOff();
}

// The four directions share StartMove and differ only in the flag constant they pass, so a change
// to how moves begin belongs there and not in these wrappers.
int HorzMotorLeft(void) {
    return Sim().StartMove(zentrix::kFlagMovingLeft);
}
int HorzMotorRight(void) {
    return Sim().StartMove(zentrix::kFlagMovingRight);
}
int VertMotorUp(void) {
    return Sim().StartMove(zentrix::kFlagMovingUp);
}
int VertMotorDown(void) {
    return Sim().StartMove(zentrix::kFlagMovingDown);
}
int MotorMoveStop(void) {
    return Sim().StopMove();
}
// This, not the flag bits, tells that a move has ended: after ZxSimEndMove it answers 0 while the
// move's bit stays set until MotorMoveStop.
int AdjustHorzOrVertMove(void) {
    return Sim().IsMoving();
}
int ResetMotorToZero(void) {
    return Sim().ResetToZero();
}
// The first argument of Trim picks the axis: true for horizontal, false for vertical. Swapping the
// two would compile without complaint.
int SetPrintHorzAddParam(int nDelta) {
    return Sim().Trim(true, nDelta);
}
int SetPrintVertAddParam(int nDelta) {
    return Sim().Trim(false, nDelta);
}
int PrintHeadClearBeginOrReturn(void) {
    return Sim().Clean();
}

// Each pattern call passes its own exported name, and the name is what tells the patterns apart in
// PrintPattern. The longest, with 38 characters, fits the 64-byte szLastPattern of ZxSimStatus.
int ParamStateAdjustPicture(void) {
    return Sim().PrintPattern("ParamStateAdjustPicture");
}
int ParamVertAdjustPicture(void) {
    return Sim().PrintPattern("ParamVertAdjustPicture");
}
int ParamHorzAdjustPicture(void) {
    return Sim().PrintPattern("ParamHorzAdjustPicture");
}
int ParamPrintGeHeadAdjustPicture(void) {
    return Sim().PrintPattern("ParamPrintGeHeadAdjustPicture");
}
int ParamPrintTongHeadAdjustPicture(void) {
    return Sim().PrintPattern("ParamPrintTongHeadAdjustPicture");
}
int ParamPrintPrintHeaderVertAdjustPicture(void) {
    return Sim().PrintPattern("ParamPrintPrintHeaderVertAdjustPicture");
}

// Gathers the flat argument list into one request. Nearly all parameters are plain ints, so the
// compiler cannot catch two that are swapped; each is therefore assigned by name.
int TestPrint(const char* pszPath, int nPasses, int nFixed100, int bApplySettings, int bFlipVertical,
              int bFlipHorizontal, int nStartByte, int nStartLine, int nEndByte, int nEndLine, int nInkK,
              int nInkC, int nInkM, int nInkY, int nInkLC, int nInkLM, int bContinue, int nCopiesAcross,
              int nGap) {
    SimPrintRequest request;
    // Building a std::string from a null pointer is undefined, so a null path is passed on as an
    // empty one.
    request.strPath = pszPath ? pszPath : "";
    request.nPasses = nPasses;
    request.nFixed100 = nFixed100;
    request.bApplySettings = bApplySettings;
    request.bFlipVertical = bFlipVertical;
    request.bFlipHorizontal = bFlipHorizontal;
    request.nStartByte = nStartByte;
    request.nStartLine = nStartLine;
    request.nEndByte = nEndByte;
    request.nEndLine = nEndLine;
    // The order K, C, M, Y, LC, LM is the one ZxSimPrintRecord documents for nInk. The memcpy
    // copies all six at once, so request.nInk must have room for six ints.
    const int inks[6] = {nInkK, nInkC, nInkM, nInkY, nInkLC, nInkLM};
    std::memcpy(request.nInk, inks, sizeof inks);
    request.bContinue = bContinue;
    request.nCopiesAcross = nCopiesAcross;
    request.nGap = nGap;
    return Sim().Print(request);
}

int GetSendLine(void) {
    return Sim().SendLine();
}
int PausePrint(void) {
    return Sim().Pause();
}
int ResumePrint(void) {
    return Sim().Resume();
}
int CancelPrint(void) {
    return Sim().Cancel();
}
int AdjustPrintHeaderNum(void) {
    return Sim().HeadsReady();
}

// The pass count is part of the C signature but is not used for the answer.
int AdjustFileIsContinue(const char* pszPath, int /*nPasses*/, int* pnStartByte, int* pnEndByte,
                         int* pnStartLine, int* pnEndLine, int* pbFlipVertical, int* pbFlipHorizontal,
                         int* pnInkK, int* pnInkC, int* pnInkM, int* pnInkY, int* pnInkLC, int* pnInkLM,
                         int* pnCopiesAcross, int* pnGap) {
    // FileIsContinue gets the output pointers by position, so this order is a contract with it:
    // both bytes come first, then both lines, unlike TestPrint, which takes start byte, start
    // line, end byte, end line. Ink K is at index 6 and the gap at 13. The last two of the sixteen
    // entries are null, so code that walks the whole array must skip them.
    int* pValues[16] = {pnStartByte,    pnEndByte, pnStartLine, pnEndLine, pbFlipVertical, pbFlipHorizontal,
                        pnInkK,         pnInkC,    pnInkM,      pnInkY,    pnInkLC,        pnInkLM,
                        pnCopiesAcross, pnGap,     nullptr,     nullptr};
    return Sim().FileIsContinue(pszPath, pValues);
}

int SetUVLightNum(int nLamp) {
    return Sim().SetUVLightNum(nLamp);
}
double GetBoardMachineMode2Length(void) {
    return Sim().MachineLength();
}

// The HeadArray value selects which set of values is meant. No length is passed, so the caller's
// array must have the 48 or 64 entries that the printer type implies; a shorter one would be
// overrun.
int GetPrintHeadParam(int* pnValues) {
    return Sim().GetHeads(CZentrixSim::HeadArray::Drive, pnValues);
}
int SetPrintHeadParam(int* pnValues) {
    return Sim().SetHeads(CZentrixSim::HeadArray::Drive, pnValues);
}
// The exported name says pressure, but the values come from the Voltage array.
int GetPrintHeadPressure(int* pnValues) {
    return Sim().GetHeads(CZentrixSim::HeadArray::Voltage, pnValues);
}
int GetPrintHeadTempreture(int* pnValues) {
    return Sim().GetHeads(CZentrixSim::HeadArray::Temperature, pnValues);
}
// Writes the set points, whereas GetPrintHeadTempreture reads the Temperature array, so a value
// set here is not simply read back there.
int SetPrintHeadTempreture(int* pnValues) {
    return Sim().SetHeads(CZentrixSim::HeadArray::TemperatureSetPoint, pnValues);
}

int TestPrinterLength(void) {
    return Sim().TestLength();
}
int TestHorzMotorMove(int* pnFaultBits, int nCount) {
    return Sim().TestHorzMotor(pnFaultBits, nCount);
}
int VertMotorMove(int nDistance) {
    return Sim().FeedMedia(nDistance);
}

int GetUVLampOpenOrClose(int* p1, int* p2, int* p3, int* p4) {
    return Sim().GetLamps(p1, p2, p3, p4);
}
int SetUVLampOpenOrClose(int n1, int n2, int n3, int n4) {
    return Sim().SetLamps(n1, n2, n3, n4);
}

// ---- test hooks ----

void ZxSimPressKey(int nKey) {
    Sim().PressKey(nKey);
}
// The C interface has no bool; comparing with 0 makes any nonzero value, such as 2, count as true.
// The other on/off hooks do the same.
void ZxSimSetConnected(int bConnected) {
    Sim().SetConnected(bConnected != 0);
}
void ZxSimSetInkAlarm(int bOn) {
    Sim().SetInkAlarm(bOn != 0);
}
void ZxSimRefuseNextPause(void) {
    Sim().RefuseNextPause();
}
void ZxSimSetHeadsReady(int bReady) {
    Sim().SetHeadsReady(bReady != 0);
}
void ZxSimSetOfferContinue(int bOffer) {
    Sim().SetOfferContinue(bOffer != 0);
}
int ZxSimSetLinesPerSecond(double dLinesPerSecond) {
    return Sim().SetLinesPerSecond(dLinesPerSecond);
}
int ZxSimSetCleaningSeconds(double dSeconds) {
    return Sim().SetCleaningSeconds(dSeconds);
}
void ZxSimSetExtraFlags(int nBits) {
    Sim().SetExtraFlags(nBits);
}
int ZxSimEndMove(void) {
    return Sim().EndMove();
}
void ZxSimSetMotorCounts(int nSteps, int nPulses) {
    Sim().SetMotorCounts(nSteps, nPulses);
}
void ZxSimFailHorzMotorTest(int nPassingRuns, int nFaultBits) {
    Sim().FailHorzMotorTest(nPassingRuns, nFaultBits);
}
int ZxSimGetLastPrint(ZxSimPrintRecord* pRecord) {
    return Sim().LastPrint(pRecord);
}
int ZxSimGetStatus(ZxSimStatus* pStatus) {
    return Sim().GetStatus(pStatus);
}
int ZxSimGetStateFolder(char* pszBuffer, int nSize) {
    // A local copy keeps the length that is checked and the bytes that are copied in agreement,
    // even if another thread reloads the machine meanwhile.
    const std::string strFolder = Sim().StateFolder();
    // nSize is tested for <= 0 before the cast, since -1 would turn into a huge size. The
    // comparison is >= to leave room for the terminator: a folder of 10 characters needs nSize 11,
    // and with 10 the result is 0 and the buffer stays untouched.
    if (!pszBuffer || nSize <= 0 || strFolder.size() >= std::size_t(nSize))
        return 0;
    std::memcpy(pszBuffer, strFolder.c_str(), strFolder.size() + 1);
    return int(strFolder.size());
}
void ZxSimReset(void) {
    Sim().Reset();
}
// The state folder can change here, so a path fetched earlier with ZxSimGetStateFolder must be
// fetched again.
void ZxSimReload(void) {
    Sim().Reload();
}

} // extern "C"
