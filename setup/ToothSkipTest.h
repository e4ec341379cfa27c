#pragma once
// The tooth-skip test of the carriage motor without its dialog: up to 20 runs of the library's
// motor test, stopped early when the running flag clears, and the numbered report of the result.
#include <atomic>
#include <string>

constexpr int kToothSkipRuns = 20;

struct SToothSkipOutcome {
    bool bPassed = true; // all runs passed, or the operator stopped the test
    int nFaultBits = 0;
};

// Blocks for the runs; call it on a worker thread. Homes the carriage before and after.
SToothSkipOutcome RunToothSkipTest(const std::atomic<bool>& bRunning);

// One "%d. %s\n" line per finding: the pass text, or one line per known fault bit (1, 2, 4, 8),
// or, for a failure without a known bit, that it failed.
std::string ToothSkipReport(const SToothSkipOutcome& outcome);
