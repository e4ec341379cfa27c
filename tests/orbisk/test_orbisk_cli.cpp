// The program itself: the converter's command line and the options that need no display.
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "OrbiskStrings.h"
#include "OrbiskTestUtil.h"

namespace {

// An exit code of -1 marks a run that could not be started or did not exit normally. The tests
// expect 0, 1 or 2, so such a run fails them without a check of its own.
struct RunResult {
    int nExit = -1;
    std::string strOutput;
};

// Runs orbisk with no display at all: a window would fail to start. The system's language is
// not English unless strLocale says so, so orbisk speaks Chinese by default.
RunResult RunOrbisk(const std::string& strArgs, const std::string& strLocale = "C.UTF-8") {
    // The string goes through a shell, so callers put paths in single quotes. QT_QPA_PLATFORM=xcb
    // overrides an offscreen platform inherited from the environment, which would let a window
    // start without a display. 2>&1 puts error messages into the same pipe as normal output.
    const std::string strCommand = "env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE LC_ALL=" + strLocale +
                                   " QT_QPA_PLATFORM=xcb " + std::string(VANTREL_BIN_DIR) + "/orbisk " +
                                   strArgs + " 2>&1";
    RunResult result;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return result;
    char szBuffer[4096];
    // fread returns 0 at the end of the output, which ends the loop. The pipe is drained before
    // pclose, or a child with more to write than the pipe holds would be cut short.
    while (std::size_t n = std::fread(szBuffer, 1, sizeof szBuffer, pPipe))
        result.strOutput.append(szBuffer, n);
    const int nStatus = pclose(pPipe);
    result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return result;
}

// Sets five fields in a 48-byte header and adds 24 data bytes. The converted file is expected to
// have 48 + 3 * 32 = 144 bytes: the header keeps its size and the data grows fourfold.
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
    // Both files hold the same job, so the refusal of in.PRN can only come from its upper-case
    // extension.
    WriteBytes(dir / "in.PRN", FourColourJob());
    WriteBytes(dir / "in.prn", FourColourJob());
    const struct {
        std::string strArgs;
        int nExit;
        std::string strMessage;
    } aCases[] = {
        // Each file error names the file it is about.
        {"--convert '" + dir / "missing.prn" + "' '" + dir / "o.prn" + "'", 1,
         "orbisk: " + OrbiskString(IDS_SOURCE_UNREADABLE) + " " + dir / "missing.prn" +
             ": No such file or directory"},
        {"--convert '" + dir / "in.PRN" + "' '" + dir / "o.prn" + "'", 1,
         "orbisk: " + OrbiskString(IDS_FORMAT_UNKNOWN) + " " + dir / "in.PRN"},
        {"--convert '" + dir / "in.prn" + "' '" + dir / "in.prn" + "'", 1,
         "orbisk: " + OrbiskString(IDS_OUTPUT_IS_SOURCE) + " " + dir / "in.prn"},
        {"--convert '" + dir / "in.prn" + "' '" + dir / "no-folder/o.prn" + "'", 1,
         "orbisk: " + OrbiskString(IDS_OUTPUT_FAILED) + "cannot create a temporary file beside " +
             dir / "no-folder/o.prn" + ": No such file or directory"},
        {"--convert '" + dir / "in.prn" + "'", 2,
         "orbisk: " + OrbiskString(IDS_CLI_CONVERT_USAGE) + "\nTry 'orbisk --help'."},
    };
    for (const auto& c : aCases) {
        const RunResult r = RunOrbisk(c.strArgs);
        EXPECT_EQ(r.nExit, c.nExit) << c.strArgs;
        EXPECT_EQ(r.strOutput, c.strMessage + "\n") << c.strArgs;
    }
    // Checked once after all the cases: no refusal may leave o.prn behind, and in.prn, which one
    // case names as its own output, must still hold its original bytes.
    EXPECT_FALSE(FileExists(dir / "o.prn"));
    EXPECT_EQ(ReadBytes(dir / "in.prn"), FourColourJob());
}

// --lang, else the system's language; a language not built in is refused before anything runs.
TEST(OrbiskCommandLine, LanguageFromTheOptionOrTheSystem) {
    CTempDir dir;
    const std::string strMissing = "--convert '" + dir / "missing.prn" + "' '" + dir / "o.prn" + "'";
    const std::string strNamed = " " + dir / "missing.prn" + ": No such file or directory\n";
    const std::string strEnglish = "orbisk: The file does not exist or is in use!" + strNamed;
    const std::string strChinese = "orbisk: " + OrbiskString(IDS_SOURCE_UNREADABLE) + strNamed;
    // The option wins in both directions: en where the system is not English, zh under en_US.
    // Without it en_GB gives English and de_DE falls back to Chinese.
    const struct {
        std::string strArgs, strLocale;
        std::string strOutput;
    } aCases[] = {
        {"--lang en " + strMissing, "C.UTF-8", strEnglish},
        {"--lang zh " + strMissing, "en_US.UTF-8", strChinese},
        {strMissing, "en_GB.UTF-8", strEnglish},
        {strMissing, "de_DE.UTF-8", strChinese},
    };
    for (const auto& c : aCases) {
        const RunResult r = RunOrbisk(c.strArgs, c.strLocale);
        EXPECT_EQ(r.nExit, 1) << c.strArgs;
        EXPECT_EQ(r.strOutput, c.strOutput) << c.strArgs << " in " << c.strLocale;
    }
    // The name must match exactly, so EN is refused, and that happens before --version can answer.
    // The quotes in the last entry make the shell pass an empty argument instead of none.
    for (const char* pszBad : {"--lang xx", "--lang EN --version", "--lang ''"}) {
        const RunResult r = RunOrbisk(pszBad);
        EXPECT_EQ(r.nExit, 2) << pszBad;
        EXPECT_NE(r.strOutput.find("unknown language"), std::string::npos) << r.strOutput;
    }
}

// Bad command lines exit 2 naming the argument, before any window is tried; the window alone
// needs a display, and its absence is said, not an abort.
TEST(OrbiskCommandLine, UsageErrorsAndAMissingDisplayAreSaid) {
    // The last two rows are valid command lines, so they get as far as the window and exit 1; the
    // others stop at the arguments with 2.
    const struct {
        std::string strArgs;
        int nExit;
        std::string strNeedle;
    } aCases[] = {
        {"--bogus", 2, "'bogus'"},     {"--convert a.prn b.prn extra.prn", 2, "'extra.prn'"},
        {"a.prn b.prn", 2, "'a.prn'"}, {"--home", 2, "'--home'"},
        {"", 1, "no display"},         {"--home /tmp", 1, "no display"},
    };
    for (const auto& c : aCases) {
        const RunResult r = RunOrbisk(c.strArgs);
        EXPECT_EQ(r.nExit, c.nExit) << c.strArgs << "\n" << r.strOutput;
        EXPECT_NE(r.strOutput.find(c.strNeedle), std::string::npos) << c.strArgs << "\n" << r.strOutput;
        // rfind from position 0 can match only at the very start, so nothing may be printed ahead
        // of the program's own prefix.
        EXPECT_EQ(r.strOutput.rfind("orbisk: ", 0), 0u) << c.strArgs << "\n" << r.strOutput;
    }
}

TEST(OrbiskCommandLine, HelpAndVersionNeedNoDisplay) {
    const RunResult version = RunOrbisk("--version");
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOutput, "orbisk " VANTREL_VERSION "\n");
    const RunResult help = RunOrbisk("--help");
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.strOutput.find("--convert"), std::string::npos);
    EXPECT_NE(help.strOutput.find("--home"), std::string::npos);
    EXPECT_NE(help.strOutput.find("--lang"), std::string::npos);
    EXPECT_EQ(help.strOutput.rfind("Usage: orbisk [options]", 0), 0u) << help.strOutput;
}

} // namespace
