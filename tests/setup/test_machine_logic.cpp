// The window-free parts of the machine tests: the tooth-skip report and the gear-ratio
// arithmetic with its refusal of measurements that cannot be divided by.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CommaLocale.h"
#include "GearRatio.h"
#include "StringTable.h"
#include "ToothSkipTest.h"

namespace {

std::string Line(int nNumber, int nId) {
    return std::to_string(nNumber) + ". " + LoadResString(nId) + "\n";
}

TEST(ToothSkipReport, NumbersOneLinePerFinding) {
    const struct {
        bool bPassed;
        int nFaultBits;
        std::string strExpected;
    } kCases[] = {
        {true, 0, Line(1, 78)},
        {true, 6, Line(1, 78)}, // stopped by the operator after bits were seen: still the pass text
        {false, 6, Line(1, 80) + Line(2, 81)},
        {false, 15, Line(1, 79) + Line(2, 80) + Line(3, 81) + Line(4, 82)},
        {false, 8, Line(1, 82)},
        // A failure without a known cause says that it failed: an empty report reads as nothing.
        {false, 0, Line(1, 100)},
        {false, 0x30, Line(1, 100)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nFaultBits);
        EXPECT_EQ(ToothSkipReport({c.bPassed, c.nFaultBits}), c.strExpected);
    }
}

TEST(GearRatio, ScalesTheStepByNominalOverMeasured) {
    EXPECT_NEAR(CalcVertOneStepLength(10.0f, 98.0f), 10.204f, 0.001f);
    EXPECT_FLOAT_EQ(CalcVertOneStepLength(10.0f, 100.0f), 10.0f);
    EXPECT_NEAR(CalcVertOneStepLength(7.5f, 102.5f), 7.317f, 0.001f);
    EXPECT_EQ(kGearTestFeedDistance, 708);
}

TEST(GearRatio, AcceptsOnlyFiniteDistancesAboveZero) {
    const struct {
        const char* pszText;
        bool bOk;
        float fValue;
    } kCases[] = {
        {"98.0", true, 98.0f}, {" 98 ", true, 98.0f}, {"+98.5", true, 98.5f}, {"+-98", false, 0},
        {"1e2", true, 100.0f}, {"0.5", true, 0.5f},   {"0", false, 0},        {"0.0", false, 0},
        {"-98", false, 0},     {"", false, 0},        {"   ", false, 0},      {"abc", false, 0},
        {"98mm", false, 0},    {"9 8", false, 0},     {"inf", false, 0},      {"nan", false, 0},
        {"1e50", false, 0},    {"-", false, 0},       {"0x10", false, 0},     {"1e-50", false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszText);
        const Result<float> result = ParseMeasuredDistance(c.pszText);
        ASSERT_EQ(result.IsOk(), c.bOk) << result.Error();
        if (c.bOk)
            EXPECT_FLOAT_EQ(*result, c.fValue);
        else
            EXPECT_FALSE(result.Error().empty());
    }
}

TEST(GearRatio, ReadsADecimalPointWhateverTheLocale) {
    CCommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const Result<float> result = ParseMeasuredDistance("98.5");
    ASSERT_TRUE(result.IsOk()) << result.Error();
    EXPECT_FLOAT_EQ(*result, 98.5f);
}

} // namespace
