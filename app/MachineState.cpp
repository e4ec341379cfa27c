/*
 * Reduces the machine's state word to one text id and judges step and pulse counts by fixed
 * limits. The functions keep no state. The results also steer the machine: RunIdlePass watches a
 * manual move for its end only when StateTextId returns a move text, and sends the carriage to
 * zero when IsToothSkip is true.
 */
#include "MachineState.h"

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
    // The first match wins, so the order is the rule: paused and printing together read as paused.
    // The moves must stay below printing, pausing and cleaning, or the idle pass would take the
    // machine's own motion for a manual move.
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
    // Reached when bits are set but none is in the table.
    return kStrMachineError;
}

namespace {

// |n| > nLimit without std::abs, which has no answer for the most negative count.
bool AbsAbove(int n, int nLimit) {
    return n > nLimit || n < -nLimit;
}

} // namespace

bool IsToothSkip(int nSteps, int nPulses) {
    // 19 steps with 169 pulses is a skip, as is -19 with -169; 20 steps or 168 pulses is not.
    return !AbsAbove(nSteps, 19) && AbsAbove(nPulses, 168);
}

int FlashTextId(int nPulses) {
    return AbsAbove(nPulses, 168) ? kStrFlashStopped : kStrFlashing;
}
