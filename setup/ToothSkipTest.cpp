#include "ToothSkipTest.h"

#include "zentrix.h"
#include "StringTable.h"

namespace {

void AppendLine(std::string& strReport, int nNumber, int nStringId) {
    strReport += std::to_string(nNumber) + ". " + LoadResString(nStringId) + "\n";
}

} // namespace

SToothSkipOutcome RunToothSkipTest(const std::atomic<bool>& bRunning) {
    SToothSkipOutcome outcome;
    ResetMotorToZero();
    // The fault bits accumulate over the runs, as the library reports them.
    for (int i = 0; i < kToothSkipRuns && bRunning.load(); ++i) {
        if (TestHorzMotorMove(&outcome.nFaultBits, kToothSkipRuns) == 0) {
            outcome.bPassed = false;
            break;
        }
    }
    ResetMotorToZero();
    return outcome;
}

std::string ToothSkipReport(const SToothSkipOutcome& outcome) {
    std::string strReport;
    if (outcome.bPassed) {
        AppendLine(strReport, 1, 78);
        return strReport;
    }
    static constexpr struct {
        int nBit;
        int nStringId;
    } kFaults[] = {{1, 79}, {2, 80}, {4, 81}, {8, 82}};
    int nNumber = 1;
    for (const auto& fault : kFaults)
        if (outcome.nFaultBits & fault.nBit)
            AppendLine(strReport, nNumber++, fault.nStringId);
    return strReport;
}
