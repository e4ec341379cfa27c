// The machine as the machine-control library drives it.
#include "Machine.h"
#include "ZentrixState.h"
#include "zentrix.h"

// Passes each call on the machine to one function of the C library and turns its int answers into
// bool where a yes or no is wanted, any nonzero value being true. Nothing is cached here, so every
// question goes to the library again.
bool CZentrixMachine::IsConnected() {
    return AdjustUsbDeviceIn() != 0;
}
int CZentrixMachine::PrinterType() {
    return GetPrinterType();
}
bool CZentrixMachine::HeadSetupAllowsPrinting() {
    return AdjustPrintHeaderNum() != 0;
}
// Tests one bit, so other states may be set too: 0x21 (printing and paused) & 0x20 gives 0x20,
// true.
bool CZentrixMachine::IsPausedOnMachine() {
    return (GetCurrentFlag() & zentrix::kFlagPaused) != 0;
}
bool CZentrixMachine::Pause() {
    return PausePrint() != 0;
}
bool CZentrixMachine::Resume() {
    return ResumePrint() != 0;
}
void CZentrixMachine::Cancel() {
    CancelPrint();
}
double CZentrixMachine::LongestImageMetres() {
    return GetBoardMachineMode2Length();
}
// The library writes straight into p; strPath and bContinue of p are not touched here.
bool CZentrixMachine::ContinuesInterruptedPrint(const std::string& strPath, int nPasses, SPrintParams& p) {
    return AdjustFileIsContinue(strPath.c_str(), nPasses, &p.nStartByte, &p.nEndByte, &p.nStartLine,
                                &p.nEndLine, &p.bFlipVertical, &p.bFlipHorizontal, &p.nInk[0], &p.nInk[1],
                                &p.nInk[2], &p.nInk[3], &p.nInk[4], &p.nInk[5], &p.nCopiesAcross,
                                &p.nCopySpacing) != 0;
}
void CZentrixMachine::SetUVLamp(int nLamp) {
    SetUVLightNum(nLamp);
}
std::optional<SUVLampsOn> CZentrixMachine::UVLampsOn() {
    int n[4] = {0, 0, 0, 0};
    // No answer is kept apart from four lamps that are off.
    if (GetUVLampOpenOrClose(&n[0], &n[1], &n[2], &n[3]) == 0)
        return std::nullopt;
    return SUVLampsOn{{n[0] != 0, n[1] != 0, n[2] != 0, n[3] != 0}};
}
bool CZentrixMachine::PrintCopy(const SPrintParams& p) {
    // The order here is start byte, start line, end byte, end line, unlike AdjustFileIsContinue
    // above.
    return TestPrint(p.strPath.c_str(), p.nPasses, 100, p.bApplySettings, p.bFlipVertical, p.bFlipHorizontal,
                     p.nStartByte, p.nStartLine, p.nEndByte, p.nEndLine, p.nInk[0], p.nInk[1], p.nInk[2],
                     p.nInk[3], p.nInk[4], p.nInk[5], p.bContinue, p.nCopiesAcross, p.nCopySpacing) != 0;
}
int CZentrixMachine::SentLines() {
    return GetSendLine();
}
// The word IsPausedOnMachine reads, unmasked.
int CZentrixMachine::StateWord() {
    return GetCurrentFlag();
}
int CZentrixMachine::TakeKeyDown() {
    return GetKeyDown();
}
bool CZentrixMachine::InkAlarm() {
    // Stays 0, no alarm, if the call writes nothing.
    int nInk = 0;
    GetInkState(&nInk);
    return nInk != 0;
}
int CZentrixMachine::StepsCount() {
    return GetStepsCount();
}
int CZentrixMachine::PulseCount() {
    return GetMulseCount();
}
