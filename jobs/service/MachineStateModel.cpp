/*
 * Turns the connection, the machine's state word and the queue's pause into one state record and
 * tells whether it changed. Update builds the next record from the last one, with its text id from
 * StateTextId; SetInkAlarm touches the alarm alone. MachineStateName works from that text id, so a
 * new state needs a bit in the table, a case in the switch and, for a new name, an entry in
 * kStateNames.
 */
#include "MachineStateModel.h"

#include <tuple>

#include "StringIds.h"
#include "ZentrixState.h"

int StateTextId(int nFlags) {
    using namespace zentrix;
    if (nFlags == 0)
        return kStrMachineReady;
    struct Bit {
        int nMask;
        int nTextId;
    };
    // The loop stops at the first set bit, so the row order is the precedence. With kFlagPrinting
    // and kFlagMovingLeft both set the answer is kStrMachinePrinting; kFlagOffline, in the last
    // row, shows when no other listed bit is set.
    static const Bit order[] = {{kFlagCleaningK, kStrMachineCleaningK},
                                {kFlagCleaningC, kStrMachineCleaningC},
                                {kFlagCleaningM, kStrMachineCleaningM},
                                {kFlagCleaningY, kStrMachineCleaningY},
                                {kFlagCleaningLC, kStrMachineCleaningLC},
                                {kFlagCleaningLM, kStrMachineCleaningLM},
                                {kFlagInkPump, kStrMachineInkPump},
                                {kFlagCleaning, kStrMachineCleaning},
                                {kFlagMeasuringMedia, kStrMachineMeasuringMedia},
                                {kFlagCuttingMedia, kStrMachineCuttingMedia},
                                {kFlagPaused, kStrMachinePaused},
                                {kFlagPrinting, kStrMachinePrinting},
                                {kFlagMovingLeft, kStrMachineMovingLeft},
                                {kFlagMovingRight, kStrMachineMovingRight},
                                {kFlagMovingUp, kStrMachineMovingUp},
                                {kFlagMovingDown, kStrMachineMovingDown},
                                {kFlagSwitchedOff, kStrMachineSwitchedOff},
                                {kFlagNotReady, kStrMachineNotReady},
                                {kFlagOffline, kStrMachineOffline}};
    for (const Bit& bit : order)
        if (nFlags & bit.nMask)
            return bit.nTextId;
    // A nonzero word with none of the listed bits ends here, so an unknown bit alone reads as an
    // error, not as ready.
    return kStrMachineError;
}

namespace {
// Kept in step by hand with the strings MachineStateName returns; a name added there alone would
// be absent from MachineStateNames.
constexpr const char* kStateNames[] = {
    "ready",  "printing",     "paused",    "cleaning", "ink-pump", "measuring-media", "cutting-media",
    "moving", "switched-off", "not-ready", "offline",  "error",    "not-connected"};
} // namespace

const char* MachineStateName(const SMachineState& state) {
    switch (state.nTextId) {
    case kStrMachineReady:
        return "ready";
    case kStrMachinePrinting:
        return "printing";
    case kStrMachinePaused:
        return "paused";
    case kStrMachineCleaningK:
    case kStrMachineCleaningC:
    case kStrMachineCleaningM:
    case kStrMachineCleaningY:
    case kStrMachineCleaningLC:
    case kStrMachineCleaningLM:
    case kStrMachineCleaning:
        return "cleaning";
    case kStrMachineInkPump:
        return "ink-pump";
    case kStrMachineMeasuringMedia:
        return "measuring-media";
    case kStrMachineCuttingMedia:
        return "cutting-media";
    case kStrMachineMovingLeft:
    case kStrMachineMovingRight:
    case kStrMachineMovingUp:
    case kStrMachineMovingDown:
        return "moving";
    case kStrMachineSwitchedOff:
        return "switched-off";
    case kStrMachineNotReady:
        return "not-ready";
    case kStrMachineOffline:
        return "offline";
    case kStrMachineNotConnected:
        return "not-connected";
    default:
        return "error";
    }
}

std::span<const char* const> MachineStateNames() {
    return kStateNames;
}

CMachineStateModel::CMachineStateModel() {
    m_state.nTextId = kStrMachineReady;
}

bool CMachineStateModel::Update(bool bConnected, int nStateWord, EPausedBy ePausedBy) {
    // Starting from the last state carries over bInkAlarm, which a reading does not bring, and the
    // old state word while the machine is gone.
    SMachineState next = m_state;
    next.bConnected = bConnected;
    if (bConnected)
        next.nStateWord = nStateWord;
    // A machine that is gone has no state word worth showing.
    next.nTextId = bConnected ? StateTextId(nStateWord) : int(kStrMachineNotConnected);
    // Worked out from the bits, not from the text id, because the text names one state only: with
    // kFlagInkPump and kFlagCleaning both set the text can be the ink pump's while bCleaning is
    // still true.
    int nCleaning = zentrix::kFlagCleaning;
    for (int nBit : zentrix::kFlagsCleaningColour)
        nCleaning |= nBit;
    next.bCleaning = bConnected && (nStateWord & nCleaning) != 0;
    // Paused on the machine without the console's command: its panel or its own fault.
    if (ePausedBy == EPausedBy::None && bConnected && (nStateWord & zentrix::kFlagPaused))
        ePausedBy = EPausedBy::Machine;
    next.ePausedBy = ePausedBy;
    const auto shown = [](const SMachineState& s) {
        return std::tie(s.bConnected, s.nStateWord, s.nTextId, s.ePausedBy, s.bCleaning, s.bInkAlarm);
    };
    // Compared before m_state is overwritten. The raw word counts too, so a changed bit that
    // leaves the text alone still returns true.
    const bool bChanged = shown(next) != shown(m_state);
    m_state = next;
    return bChanged;
}

bool CMachineStateModel::SetInkAlarm(bool bAlarm) {
    const bool bChanged = m_state.bInkAlarm != bAlarm;
    m_state.bInkAlarm = bAlarm;
    return bChanged;
}
