// The values kept through the C interface: defaults, exact read-back after a restart, where the
// file lives and what happens when it cannot be read or written.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "palvo.h"
#include "palvo_sim.h"
#include "palvo_test_env.h"

namespace {

using CPalvoValues = CPalvoTest;

TEST_F(CPalvoValues, EmptyFolderGivesDefaults) {
    EXPECT_EQ(GetPrintDistance(), 0.0f);
    EXPECT_EQ(GetPrintSpeed(), 1);
    EXPECT_EQ(GetVertOneStepLength(), 10.0f);
}

TEST_F(CPalvoValues, FloatsReadBackExactlyAfterRestart) {
    // Includes values with no exact binary form (0.1), the largest float and the smallest
    // subnormal. Too few digits in the file would change some of them, and EXPECT_EQ allows no
    // rounding.
    const float afValues[] = {0.1f,        123.456f, -5.5f,        1e-7f,
                              10.2040815f, FLT_MAX,  FLT_TRUE_MIN, 3000.0f / 7.0f};
    for (float fValue : afValues) {
        SetPrintDistance(fValue);
        // The opposite sign makes the two keys differ, so a mix-up between them would show.
        SetVertOneStepLength(-fValue);
        Restart();
        EXPECT_EQ(GetPrintDistance(), fValue) << "distance " << fValue;
        EXPECT_EQ(GetVertOneStepLength(), -fValue) << "step " << fValue;
    }
}

TEST_F(CPalvoValues, SpeedIsKeptAsGivenAfterRestart) {
    // No range check: the getter returns what was set.
    for (int nSpeed : {0, 2, 1, 7, -1}) {
        SetPrintSpeed(nSpeed);
        // Without the restart the getter could answer from memory, and the file would go untested.
        Restart();
        EXPECT_EQ(GetPrintSpeed(), nSpeed);
    }
}

TEST_F(CPalvoValues, FileIsClassicIniAndKeepsOtherLines) {
    // The comment and the foreign section are not the library's own, yet must survive its
    // rewriting of the file.
    WriteIni("; written by hand\n[Other]\nKey=Value with = sign\n");
    SetPrintDistance(12.5f);
    SetPrintSpeed(2);
    const std::string strText = ReadIni();
    EXPECT_NE(strText.find("; written by hand"), std::string::npos);
    EXPECT_NE(strText.find("Key=Value with = sign"), std::string::npos);
    EXPECT_NE(strText.find("[Motion]"), std::string::npos);
    EXPECT_NE(strText.find("PrintDistance=12.5"), std::string::npos);
    EXPECT_NE(strText.find("PrintSpeed=2"), std::string::npos);
}

TEST_F(CPalvoValues, UnreadableValuesGiveDefaults) {
    // Covers a word for a float, a word for an integer and an empty value; each falls back to its
    // own default.
    WriteIni("[Motion]\nPrintDistance=abc\nPrintSpeed=fast\nVertOneStepLength=\n");
    EXPECT_EQ(GetPrintDistance(), 0.0f);
    EXPECT_EQ(GetPrintSpeed(), 1);
    EXPECT_EQ(GetVertOneStepLength(), 10.0f);
}

TEST_F(CPalvoValues, ValuesWrittenByHandAreRead) {
    // Section and key names match in any case, and spaces around the equals sign are ignored.
    WriteIni("[motion]\nprintdistance = 25.75\nPrintSpeed=0\nVertOneStepLength=9.5\n");
    EXPECT_EQ(GetPrintDistance(), 25.75f);
    EXPECT_EQ(GetPrintSpeed(), 0);
    EXPECT_EQ(GetVertOneStepLength(), 9.5f);
}

TEST_F(CPalvoValues, FolderComesFromTheEnvironmentInOrder) {
    const std::string strSim = m_strRoot + "/sim/nested";
    const std::string strHome = m_strRoot + "/user";
    // Both variables are now set, so the checks below prove which one wins.
    setenv("ZENTRIX_SIM_HOME", strSim.c_str(), 1);

    SetPrintSpeed(2); // PALVO_HOME wins
    EXPECT_TRUE(std::filesystem::exists(IniPath()));
    EXPECT_FALSE(std::filesystem::exists(strSim + "/palvo.ini"));

    unsetenv("PALVO_HOME");
    // The reload makes the library look up its folder again and forget the speed of 2 set before.
    PalvoSimReload();
    EXPECT_EQ(GetPrintSpeed(), 1) << "a different folder starts from defaults";
    SetPrintSpeed(0);
    EXPECT_TRUE(std::filesystem::exists(strSim + "/palvo.ini")) << "missing folders are created";

    unsetenv("ZENTRIX_SIM_HOME");
    const char* szOldHome = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string strOldHome = szOldHome ? szOldHome : "";
    // HOME is moved under the test's root, so the last fallback writes there and not into the
    // user's real configuration.
    setenv("HOME", strHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    PalvoSimReload();
    SetPrintDistance(1.0f);
    EXPECT_TRUE(std::filesystem::exists(strHome + "/.config/vantrel/palvo.ini"));
    if (szOldHome)
        setenv("HOME", strOldHome.c_str(), 1);
}

TEST_F(CPalvoValues, FailedWriteKeepsValueAndIsRetried) {
    // The folder cannot be made while a file stands where its parent should be.
    const std::string strBlocker = m_strRoot + "/blocked";
    // The temporary stream closes at the end of this statement, so the blocking file exists from
    // here on.
    std::ofstream(strBlocker) << "x";
    const std::string strFolder = strBlocker + "/palvo";
    // PALVO_HOME now differs from m_strFolder, so IniPath and ReadIni do not show the file used in
    // this test.
    setenv("PALVO_HOME", strFolder.c_str(), 1);
    PalvoSimReload();

    SetPrintDistance(3.25f);
    EXPECT_EQ(GetPrintDistance(), 3.25f) << "the getter returns what was set even so";

    std::filesystem::remove(strBlocker);
    // Only the speed is set here, but the write must also carry the 3.25 that failed earlier.
    SetPrintSpeed(2);
    Restart();
    EXPECT_EQ(GetPrintDistance(), 3.25f) << "the earlier value reached the file with the next write";
    EXPECT_EQ(GetPrintSpeed(), 2);
}

} // namespace
