#pragma once
// The machine's state as every view tells it: worked out here once from the connection, the
// state word and the queue's pause, so the status bar, the status page, the API and the feeds
// can never disagree.
#include <span>

#include "QueuePorts.h"

// The string id of the state text of a connected machine: kStrMachineReady for a ready one, the
// first known bit by the order of precedence (per-colour cleaning before general cleaning,
// paused before printing), else kStrMachineError.
int StateTextId(int nFlags);

struct SMachineState {
    bool bConnected = true;
    int nStateWord = 0; // as last read; kept from before while the machine is gone
    // The state text's string id: kStrMachineNotConnected while the machine is gone.
    int nTextId = 0;
    EPausedBy ePausedBy = EPausedBy::None; // who paused the job on the machine
    bool bCleaning = false;                // the heads are being cleaned (any colour)
    bool bInkAlarm = false;                // as the last status tick read it
};

// The state as a name for programs to read (the metrics, the feeds): "ready", "printing",
// "paused", "cleaning" (any colour), "moving" (any direction), "not-connected", ... and
// "error" for a state word no other name fits.
const char* MachineStateName(const SMachineState& state);
// Every name MachineStateName answers, always in this order.
std::span<const char* const> MachineStateNames();

class CMachineStateModel {
public:
    CMachineStateModel();
    const SMachineState& State() const { return m_state; }
    // A new reading; true when anything a view shows changed.
    bool Update(bool bConnected, int nStateWord, EPausedBy ePausedBy);
    bool SetInkAlarm(bool bAlarm);

private:
    SMachineState m_state;
};
