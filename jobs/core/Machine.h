#pragma once
// IMachine: the console's one door to the printer. The queue, the print run, the receiver's
// length check and flow control, the status monitor and the status page all go through it, so
// they read one machine. CZentrixMachine speaks to the machine-control library; tests use a fake.
//
// Threads: PrintCopy runs on a print thread for as long as a copy takes. While it runs, the
// owner thread may call IsConnected, StateWord, TakeKeyDown, InkAlarm, StepsCount, PulseCount,
// IsPausedOnMachine, Pause, Resume, Cancel and SentLines, and the receive thread LongestImageMetres
// and SentLines. Everything else (PrinterType, HeadSetupAllowsPrinting, ContinuesInterruptedPrint,
// SetUVLamp, UVLampsOn) is called by one thread at a time, never beside a PrintCopy of another
// thread but the print thread's own calls of SetUVLamp and UVLampsOn before its first copy.
#include <array>
#include <optional>
#include <string>

// The ink amounts, print area, flips and copies across of one print, as the operator's ink
// question or an interrupted print's continuation gives them.
struct SInkAndArea {
    int nInk[6] = {100, 100, 100, 100, 100, 100}; // K C M Y LC LM
    int nStartByte = 0, nStartLine = 0, nEndByte = 0, nEndLine = 0;
    int bFlipVertical = 0, bFlipHorizontal = 0;
    int nCopiesAcross = 1, nCopySpacing = 0;
};

// What one copy hands the machine.
struct SPrintParams : SInkAndArea {
    std::string strPath;
    int nPasses = 1;
    int bApplySettings = 0;
    int bContinue = 0;
};

// The lamp settings' four choices, in the machine's order: left lamp printing -->, left <--,
// right -->, right <--.
struct SUVLampsOn {
    std::array<bool, 4> on = {};
    bool operator==(const SUVLampsOn&) const = default;
};

class IMachine {
public:
    virtual ~IMachine() = default;
    // Asks the machine whether it is there (the status tick does, once a tick).
    virtual bool IsConnected() = 0;
    virtual int PrinterType() = 0;
    virtual bool HeadSetupAllowsPrinting() = 0;
    virtual bool IsPausedOnMachine() = 0; // the machine's paused state bit
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual void Cancel() = 0;
    virtual double LongestImageMetres() = 0;
    // The job continues an interrupted print: the machine fills in area, flips, inks, copies
    // across and gap of params.
    virtual bool ContinuesInterruptedPrint(const std::string& strPath, int nPasses, SPrintParams& params) = 0;
    virtual void SetUVLamp(int nLamp) = 0;
    // Which UV lamp is switched on for which print direction, as the lamp settings hold it; none
    // when the machine does not say.
    virtual std::optional<SUVLampsOn> UVLampsOn() = 0;
    // One copy; true when it completed. Called on the print thread.
    virtual bool PrintCopy(const SPrintParams& params) = 0;
    // Lines of the current copy sent to the printer so far.
    virtual int SentLines() = 0;

    // The status monitor's reads.
    virtual int StateWord() = 0;   // the state bits of ZentrixState.h
    virtual int TakeKeyDown() = 0; // the panel key pressed since the last call, 0 for none
    virtual bool InkAlarm() = 0;
    virtual int StepsCount() = 0; // of the last horizontal move
    virtual int PulseCount() = 0;
};

class CZentrixMachine final : public IMachine {
public:
    bool IsConnected() override;
    int PrinterType() override;
    bool HeadSetupAllowsPrinting() override;
    bool IsPausedOnMachine() override;
    bool Pause() override;
    bool Resume() override;
    void Cancel() override;
    double LongestImageMetres() override;
    bool ContinuesInterruptedPrint(const std::string& strPath, int nPasses, SPrintParams& params) override;
    void SetUVLamp(int nLamp) override;
    std::optional<SUVLampsOn> UVLampsOn() override;
    bool PrintCopy(const SPrintParams& params) override;
    int SentLines() override;
    int StateWord() override;
    int TakeKeyDown() override;
    bool InkAlarm() override;
    int StepsCount() override;
    int PulseCount() override;
};
