#include "MachineState.h"

#include "StringIds.h"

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
