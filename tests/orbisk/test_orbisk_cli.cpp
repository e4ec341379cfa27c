// The program itself: the converter's command line and the options that need no display.
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "OrbiskStrings.h"
#include "OrbiskTestUtil.h"

namespace {

struct RunResult {
    int nExit = -1;
    std::string strOutput;
};

// Runs orbisk with no display at all: a window would fail to start.
RunResult RunOrbisk(const std::string& strArgs) {
    const std::string strCommand = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                                   std::string(VANTREL_BIN_DIR) + "/orbisk " + strArgs + " 2>&1";
    RunResult result;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return result;
    char szBuffer[4096];
    while (std::size_t n = std::fread(szBuffer, 1, sizeof szBuffer, pPipe))
        result.strOutput.append(szBuffer, n);
    const int nStatus = pclose(pPipe);
    result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return result;
}

std::string FourColourJob() {
    std::string strJob(48, '\0');
    PutLe32(strJob, 0, 0x5555);
    PutLe32(strJob, 12, 2);
    PutLe32(strJob, 16, 3);
    PutLe32(strJob, 20, 16);
    PutLe32(strJob, 28, 4);
    return strJob + std::string(3 * 8, '\x5A');
}

TEST(OrbiskCommandLine, ConvertSucceedsWithoutADisplay) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", FourColourJob());
    const RunResult r = RunOrbisk("--convert '" + dir / "in.prn" + "' '" + dir / "out.prn" + "'");
    EXPECT_EQ(r.nExit, 0) << r.strOutput;
    EXPECT_EQ(r.strOutput, OrbiskString(IDS_CONVERT_DONE) + "\n");
    EXPECT_EQ(ReadBytes(dir / "out.prn").size(), 48u + 3 * 32);
}

TEST(OrbiskCommandLine, RefusalsExitNonZeroWithTheMessage) {
    CTempDir dir;
    WriteBytes(dir / "in.PRN", FourColourJob());
    WriteBytes(dir / "in.prn", FourColourJob());
    const struct {
        std::string strArgs;
        int nExit;
        std::string strMessage;
    } aCases[] = {
        {"--convert '" + dir / "missing.prn" + "' '" + dir / "o.prn" + "'", 1,
         OrbiskString(IDS_SOURCE_UNREADABLE)},
        {"--convert '" + dir / "in.PRN" + "' '" + dir / "o.prn" + "'", 1, OrbiskString(IDS_FORMAT_UNKNOWN)},
        {"--convert '" + dir / "in.prn" + "' '" + dir / "in.prn" + "'", 1,
         OrbiskString(IDS_OUTPUT_IS_SOURCE)},
        {"--convert '" + dir / "in.prn" + "'", 2, OrbiskString(IDS_CLI_CONVERT_USAGE)},
    };
    for (const auto& c : aCases) {
        const RunResult r = RunOrbisk(c.strArgs);
        EXPECT_EQ(r.nExit, c.nExit) << c.strArgs;
        EXPECT_EQ(r.strOutput, c.strMessage + "\n") << c.strArgs;
    }
    EXPECT_FALSE(FileExists(dir / "o.prn"));
    EXPECT_EQ(ReadBytes(dir / "in.prn"), FourColourJob());
}

TEST(OrbiskCommandLine, HelpAndVersionNeedNoDisplay) {
    const RunResult version = RunOrbisk("--version");
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOutput, "orbisk 1.0\n");
    const RunResult help = RunOrbisk("--help");
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.strOutput.find("--convert"), std::string::npos);
    EXPECT_NE(help.strOutput.find("--home"), std::string::npos);
}

} // namespace
