#pragma once
// What the status page reads of the console beyond its queue: the machine's state as the
// status bar shows it, and the spool's free space. The console implements it; tests fake it.
// Called on the thread the queue lives on.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "Tanks.h"

// The ink tanks as the console counts them and their settings; both null while it keeps none.
struct SConsoleTanks {
    const STanksState* pState = nullptr;
    const STanksSettings* pSettings = nullptr;
};

class IConsoleStatus {
public:
    virtual ~IConsoleStatus() = default;
    virtual QString MachineStateText() = 0; // the status bar's machine state, in the console's language
    virtual bool IsMachineConnected() = 0;
    virtual int SentLines() = 0;               // of the copy now printing
    virtual std::int64_t SpoolFreeBytes() = 0; // -1 when unknown
    virtual QString ConsoleName() = 0;
    virtual QString ConsoleLocation() { return {}; } // where it stands, as the operator said it
    virtual QString Language() = 0; // of the console's texts, as a BCP 47 tag ("zh-CN", "en")
    // Why the receiver cannot take jobs now (a port it cannot listen on, a spool folder it cannot
    // write), as the status bar says it; empty while it works.
    virtual QStringList ReceiverProblems() { return {}; }
    // Who paused the job on the machine ("operator", "panel", "ink-alarm", "machine"), empty
    // while nothing is paused; and whether the heads are being cleaned.
    virtual QString PausedBy() { return {}; }
    virtual bool IsCleaning() { return false; }
    virtual SConsoleTanks InkTanks() { return {}; }
};
