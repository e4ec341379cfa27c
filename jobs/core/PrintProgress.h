#pragma once
// The progress and remaining-time texts of the printing row.
#include <cstdint>
#include <string>

struct PrintProgressInput {
    int nSentLines = 0;  // GetSendLine of the current copy
    int nTotalLines = 0; // nLines of the job
    int nCopies = 1;
    int nCopyIndex = 0; // from 0
    int nWidthPixels = 0;
    int nXDpi = 0;
    int nYDpi = 0;
    int nAreaLines = 0; // lines of the print area
    std::int64_t nElapsedMs = 0;
};

struct PrintProgressTexts {
    std::string strProgress;  // "%d%%(Page%d)%.1f"
    std::string strRemaining; // "%d:%d:%d"
    double dFraction = 0;     // sent / total, for the preview's progress line
};

PrintProgressTexts ComputePrintProgress(const PrintProgressInput& in);

// Column 2 of a finished job: "%d %%(Page %d)" with 100 and the copies.
std::string FinishedProgressText(int nCopies);
