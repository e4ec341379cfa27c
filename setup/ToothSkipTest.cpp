/*
 * Drives the motor test repeatedly between two homings and turns the outcome into numbered text.
 * RunToothSkipTest gathers fault bits and a pass flag; ToothSkipReport looks at the flag first and
 * at the bits only after a failure.
 */
#include "ToothSkipTest.h"

#include "StringIds.h"
#include "StringTable.h"
#include "ZentrixState.h"
#include "zentrix.h"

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
        // A return of 0 counts as a failure and ends the test. A cleared running flag is seen only
        // between runs, so a run is not cut short and bPassed stays true.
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
        AppendLine(strReport, 1, kStrMotorTestPassed);
        return strReport;
    }
    static constexpr struct {
        int nBit;
        int nStringId;
    } kFaults[] = {{zentrix::kMotorFaultLength, kStrFaultMachineLength},
                   {zentrix::kMotorFaultGrating, kStrFaultGrating},
                   {zentrix::kMotorFaultMotorBelt, kStrFaultMotorOrBelt},
                   {zentrix::kMotorFaultFlatCable, kStrFaultFlatCable}};
    // Counts findings, not bits: with only the grating and flat-cable bits set, the lines are
    // numbered 1 and 2.
    int nNumber = 1;
    for (const auto& fault : kFaults)
        if (outcome.nFaultBits & fault.nBit)
            AppendLine(strReport, nNumber++, fault.nStringId);
    // An empty report would read as if nothing had happened.
    if (strReport.empty())
        AppendLine(strReport, 1, kStrFaultUnreported);
    return strReport;
}
