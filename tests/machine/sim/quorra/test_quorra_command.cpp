/*
 * Runs the built vantrel-preview program through a shell and checks its exit status, error output
 * and picture. One table drives the test: each row's arguments are appended to a command that runs
 * in the test folder, and stderr goes to a file that is read back. Progress lines are removed
 * before an output is expected to be empty, since they depend on how long the run takes.
 */
#include <regex>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "QuorraFixtures.h"

using namespace quorra_test;

namespace {

std::string WithoutProgressLines(const std::string& strErr) {
    static const std::regex progress(R"(vantrel-preview: +[0-9]+%\n)");
    return std::regex_replace(strErr, progress, "");
}

struct CommandCase {
    std::string strArgs; // appended to the program, in a shell run from the test folder
    // 0 for a written picture, 1 for a job that could not be rendered, 2 for wrong arguments.
    int nExit;
    const char* pszStderr;
    int nBmpWidth; // 0: no bitmap
};

TEST_F(QuorraTest, PreviewCommandWritesTheBitmapOrSaysWhyNot) {
    // 250 bytes are 2000 pixels, so a run without --max is reduced to 1024.
    WriteJob("job.prn", JobBytes(MakeHeader(720, 720, 250, 1500, 4), NoiseByte));
    WriteJob("bad.prn", std::string(200, 'x'));
    const CommandCase cases[] = {
        {"job.prn out.bmp", 0, "", 1024},
        {"job.prn out.bmp --max 64", 0, "", 64},
        {"--max 100 --threads 3 job.prn out.bmp", 0, "", 100},
        {"bad.prn out.bmp", 1, "vantrel-preview: ", 0},
        {"missing.prn out.bmp", 1, "cannot open missing.prn: No such file or directory", 0},
        {"", 2, "a job file and an output picture are needed", 0},
        {"job.prn", 2, "a job file and an output picture are needed", 0},
        {"job.prn out.bmp extra", 2, "too many arguments", 0},
        {"job.prn out.bmp --max 0", 2, "--max takes 1 to 8192", 0},
        {"job.prn out.bmp --max 12abc", 2, "--max takes", 0},
        {"job.prn out.bmp --max", 2, "--max needs a value", 0},
        {"job.prn out.bmp --threads -1", 2, "--threads takes", 0},
        {"job.prn out.bmp --fast", 2, "unknown option --fast", 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.strArgs);
        // A picture left by the case before would hide a missing one or look like an unwanted one.
        fs::remove(PathOf("out.bmp"));
        const std::string strCommand = "cd '" + m_dir.string() +
                                       "' && '" VANTREL_BIN_DIR "/vantrel-preview' " + c.strArgs +
                                       " 2> stderr.txt";
        const int nStatus = std::system(strCommand.c_str());
        // system returns a wait status, and WEXITSTATUS has a meaning only after a normal exit.
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), c.nExit);
        const std::string strErr = ReadWholeFile(PathOf("stderr.txt")).Value();
        // find("") matches any text, so an empty expectation needs a check of its own.
        if (*c.pszStderr)
            EXPECT_NE(strErr.find(c.pszStderr), std::string::npos) << strErr;
        else
            EXPECT_EQ(WithoutProgressLines(strErr), "") << "only progress, when the run is slow";
        if (c.nBmpWidth > 0)
            EXPECT_EQ(ReadBmp(PathOf("out.bmp")).nWidth, c.nBmpWidth);
        else
            EXPECT_FALSE(fs::exists(PathOf("out.bmp")));
    }
}

} // namespace
