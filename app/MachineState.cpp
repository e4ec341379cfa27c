#include "MachineState.h"

int StateTextId(int nFlags) {
    if (nFlags == 0)
        return 29;
    struct Bit {
        int nMask;
        int nTextId;
    };
    static const Bit order[] = {{0x80, 54},   {0x100, 55},   {0x200, 56},  {0x400, 57},   {0x800, 58},
                                {0x1000, 59}, {0x40000, 60}, {0x40, 61},   {0x10000, 62}, {0x20000, 63},
                                {0x20, 64},   {0x1, 65},     {0x2, 66},    {0x4, 67},     {0x8, 68},
                                {0x10, 69},   {0x2000, 72},  {0x4000, 73}, {0x8000, 74}};
    for (const Bit& bit : order)
        if (nFlags & bit.nMask)
            return bit.nTextId;
    return 75;
}

namespace {

// |n| > nLimit without std::abs, which has no answer for the most negative count.
bool AbsAbove(int n, int nLimit) {
    return n > nLimit || n < -nLimit;
}

} // namespace

bool IsToothSkip(int nSteps, int nPulses) {
    return !AbsAbove(nSteps, 19) && AbsAbove(nPulses, 168);
}

int FlashTextId(int nPulses) {
    return AbsAbove(nPulses, 168) ? 25 : 26;
}
