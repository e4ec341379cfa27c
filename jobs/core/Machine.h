#pragma once
// IMachine: what the queue and the print run need of the printer. CZentrixMachine speaks to the
// machine-control library; tests use a fake.
#include <string>

// What one copy hands the machine.
struct SPrintParams {
    std::string strPath;
    int nPasses = 1;
    int bApplySettings = 0;
    int bFlipVertical = 0, bFlipHorizontal = 0;
    int nStartByte = 0, nStartLine = 0, nEndByte = 0, nEndLine = 0;
    int nInk[6] = {100, 100, 100, 100, 100, 100}; // K C M Y LC LM
    int bContinue = 0;
    int nCopiesAcross = 1, nCopySpacing = 0;
};

class IMachine {
public:
    virtual ~IMachine() = default;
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
    // One copy; true when it completed. Called on the print thread.
    virtual bool PrintCopy(const SPrintParams& params) = 0;
    virtual int SentLines() = 0;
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
    bool PrintCopy(const SPrintParams& params) override;
    int SentLines() override;
};
