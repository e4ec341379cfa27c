/*
 * Finds the resolution one pass covers on a machine model, divides the job's vertical resolution
 * by it, and turns the resulting base count into the multiples up to 16 that may be chosen.
 */
#include "PassTable.h"

#include <algorithm>

int PassBaseDpi(int nPrinterType) {
    static const int k360[] = {7, 10, 11, 13, 14, 22, 26, 27, 31, 34, 36};
    if (std::find(std::begin(k360), std::end(k360), nPrinterType) != std::end(k360))
        return 360;
    if (nPrinterType == 12)
        return 90;
    if (nPrinterType == 40 || nPrinterType == 42)
        return 300;
    return 180;
}

int BasePassCount(int nPrinterType, int nYDpi) {
    return nYDpi / PassBaseDpi(nPrinterType);
}

std::vector<int> PassChoices(int nBase) {
    std::vector<int> choices;
    if (nBase <= 1) {
        for (int n = 1; n <= 16; ++n)
            choices.push_back(n);
        return choices;
    }
    if (nBase == 5 || nBase == 7 || nBase > 8)
        return choices;
    // A base of 3 gives 3, 6, 9, 12, 15.
    for (int n = nBase; n <= 16; n += nBase)
        choices.push_back(n);
    return choices;
}
