/*
 * Turns line counts, resolution and elapsed time into a print's progress and remaining-time texts,
 * keeping no state between calls.
 */
#include "PrintProgress.h"

#include <cstdio>

namespace {
// Guards the divisions a header with zero fields would make; such jobs never start, but the
// display must not show nonsense if one does.
double Ratio(double a, double b) {
    return b != 0 ? a / b : 0.0;
}
} // namespace

PrintProgressTexts ComputePrintProgress(const PrintProgressInput& in) {
    PrintProgressTexts out;
    out.dFraction = Ratio(in.nSentLines, in.nTotalLines);
    const double dTotal = double(in.nTotalLines) * in.nCopies;
    // Finished copies count as whole shares: 500 of 1000 lines in the second of 2 copies gives
    // 0.25 + 0.5, so 75.
    const int nPercent = int((Ratio(in.nSentLines, dTotal) + Ratio(in.nCopyIndex, in.nCopies)) * 100.0);
    // Square metres sent of the current copy alone; pixels over dpi are inches, hence 25.4.
    const double dArea =
        (Ratio(in.nWidthPixels, in.nXDpi) * 25.4) * (Ratio(in.nSentLines, in.nYDpi) * 25.4) / 1000000.0;
    char sz[96];
    std::snprintf(sz, sizeof sz, "%d%%(Page%d)%.1f", nPercent, in.nCopyIndex + 1, dArea);
    out.strProgress = sz;

    // Until a line is sent the rate is 0 and the text reads 0:0:0.
    const double dMsPerLine = in.nSentLines > 0 ? double(in.nElapsedMs) / in.nSentLines : 0.0;
    const auto nRemainingMs = std::int64_t((double(in.nAreaLines) - in.nSentLines) * dMsPerLine);
    const std::int64_t s = nRemainingMs / 1000;
    // Unpadded: 3725 s reads 1:2:5.
    std::snprintf(sz, sizeof sz, "%lld:%lld:%lld", static_cast<long long>(s / 3600),
                  static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
    out.strRemaining = sz;
    return out;
}

std::string FinishedProgressText(int nCopies) {
    char sz[48];
    std::snprintf(sz, sizeof sz, "%d %%(Page %d)", 100, nCopies);
    return sz;
}
