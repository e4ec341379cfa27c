// Every program's command line in one style: help and version on standard output with the
// program's own name and the build's version, errors as "PROG: message" on standard error
// (usage errors exit 2 and point to --help), a missing file or a folder named as such with the
// system's reason, values as --opt=value as well as --opt value, and - as standard output.
#include <gtest/gtest.h>

#include "ToolTestSupport.h"

namespace {

// Runs six command-line programs and judges each by its exit code and by what it wrote to standard
// output and standard error. The set-up lays out a good job.prn and an empty folder for each test.
// These serve as valid input, as a folder where a file is expected and as a file where a folder is
// expected. Names such as missing.prn must never be created, because the error cases rely on their
// absence. Some tests pin the exact wording of messages, others compare two runs that must give
// the same bytes.
class ToolCliTest : public CToolTest {
protected:
    void SetUp() override {
        CToolTest::SetUp();
        std::filesystem::create_directory(Path("folder"));
        // Byte i of the job's data is 0xF0 where i divides by 7 (0, 7, 14 and so on) and 0x00
        // elsewhere, so the job is not blank.
        WriteFileBytes(Path("job.prn"), MakeJobBytes(MakeHeader(100, 50, 4), [](std::int64_t i) {
                           return i % 7 == 0 ? 0xF0 : 0x00;
                       }));
    }
    // Arguments and expected messages both take their paths from here, so a path is spelled the
    // same in the command and in the text compared.
    std::string P(const char* pszName) const { return Path(pszName).string(); }
};

// A program added here must meet the whole help, version and wrong option wording below.
const char* const kPrograms[] = {"vantrel",         "orbisk",         "vantrel-mkjob",
                                 "vantrel-preview", "vantrel-simctl", "vantrel-send"};

TEST_F(ToolCliTest, HelpVersionAndAWrongOptionReadAlike) {
    for (const char* pszProgram : kPrograms) {
        SCOPED_TRACE(pszProgram);
        const std::string strName = pszProgram;
        const ToolRun help = Run(strName, {"--help"});
        EXPECT_EQ(help.nExitCode, 0);
        // rfind with position 0 can match only at the very start, so a result of 0 means "starts
        // with". The space after the name also keeps a longer name from passing.
        EXPECT_EQ(help.strErr, "");
        // The name, never the path it was started by.
        EXPECT_EQ(help.strOut.rfind("Usage: " + strName + " ", 0), 0u) << help.strOut;

        const ToolRun version = Run(strName, {"--version"});
        EXPECT_EQ(version.nExitCode, 0);
        // VANTREL_VERSION has to be a string literal: the compiler joins it with the literals on
        // both sides before the + is applied.
        EXPECT_EQ(version.strOut, strName + " " VANTREL_VERSION "\n");
        EXPECT_EQ(version.strErr, "");

        const ToolRun wrong = Run(strName, {"--no-such-option"});
        EXPECT_EQ(wrong.nExitCode, 2);
        EXPECT_EQ(wrong.strOut, "");
        EXPECT_EQ(wrong.strErr.rfind(strName + ": ", 0), 0u) << wrong.strErr;
        EXPECT_NE(wrong.strErr.find("no-such-option"), std::string::npos) << wrong.strErr;
        // The hint must be the last line, with its newline, and nothing may follow it.
        EXPECT_TRUE(wrong.strErr.ends_with("\nTry '" + strName + " --help'.\n")) << wrong.strErr;
    }
}

TEST_F(ToolCliTest, AMissingFileAndAFolderAreNamedWithTheSystemsReason) {
    // strErr is only the end of the expected text. For orbisk it starts at the path, because that
    // program puts words of its own between its name and the path. The reasons are the system's
    // texts for ENOENT, EISDIR and ENOTDIR. An unusable home folder gives exit code 3 from
    // vantrel-simctl, while the file errors give 1.
    const struct {
        const char* pszProgram;
        std::vector<std::string> args;
        int nExit;
        std::string strErr;
    } cases[] = {
        {"vantrel-preview",
         {P("missing.prn"), P("out.bmp")},
         1,
         "vantrel-preview: cannot open " + P("missing.prn") + ": No such file or directory\n"},
        {"vantrel-preview",
         {P("folder"), P("out.bmp")},
         1,
         "vantrel-preview: cannot read " + P("folder") + ": Is a directory\n"},
        {"vantrel-preview",
         {P("job.prn"), P("folder")},
         1,
         "vantrel-preview: cannot write " + P("folder") + ": Is a directory\n"},
        {"vantrel-mkjob",
         {"--image", P("missing.png"), "-o", P("out.prn")},
         1,
         "vantrel-mkjob: cannot read picture " + P("missing.png") + ": No such file or directory\n"},
        {"vantrel-mkjob",
         {"--image", P("folder"), "-o", P("out.prn")},
         1,
         "vantrel-mkjob: cannot read picture " + P("folder") + ": Is a directory\n"},
        {"vantrel-mkjob",
         {"--xdpi", "720", "--ydpi", "720", "--width", "8", "--lines", "1", "--colors", "1", "-o",
          P("folder")},
         1,
         "vantrel-mkjob: cannot write " + P("folder") + ": Is a directory\n"},
        {"vantrel-simctl",
         {"--home", P("missing"), "status"},
         3,
         "vantrel-simctl: cannot use the folder " + P("missing") + ": No such file or directory\n"},
        {"vantrel-simctl",
         {"--home", P("job.prn"), "status"},
         3,
         "vantrel-simctl: cannot use the folder " + P("job.prn") + ": Not a directory\n"},
        {"orbisk",
         {"--convert", P("missing.prn"), P("out.prn")},
         1,
         P("missing.prn") + ": No such file or directory\n"},
        {"orbisk", {"--convert", P("folder"), P("out.prn")}, 1, P("folder") + ": Is a directory\n"},
        {"vantrel-send",
         {P("missing.prn"), "--port", "9"},
         1,
         "vantrel-send: cannot open " + P("missing.prn") + ": No such file or directory\n"},
        {"vantrel-send",
         {P("folder"), "--port=9"},
         1,
         "vantrel-send: cannot read " + P("folder") + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        // front() needs at least one argument in every case.
        SCOPED_TRACE(std::string(c.pszProgram) + " " + c.args.front());
        const ToolRun run = Run(c.pszProgram, c.args);
        EXPECT_EQ(run.nExitCode, c.nExit);
        EXPECT_EQ(run.strOut, "");
        // The start and the end are checked apart, which leaves room for orbisk's wording in
        // between.
        EXPECT_EQ(run.strErr.rfind(std::string(c.pszProgram) + ": ", 0), 0u) << run.strErr;
        EXPECT_TRUE(run.strErr.ends_with(c.strErr)) << run.strErr;
    }
    // Several cases share these two output names, so one look after the loop covers them all: a
    // run that failed on its input leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(Path("out.bmp")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.prn")));
}

TEST_F(ToolCliTest, ValuesFollowTheirOptionEitherWay) {
    const std::vector<std::string> spaced{"--xdpi",  "720", "--ydpi",   "360", "--width", "30",
                                          "--lines", "4",   "--colors", "2",   "-o",      P("spaced.prn")};
    // The last value also swaps -o for --output, so the short and the long name are compared along
    // with the two ways of joining.
    const std::vector<std::string> joined{"--xdpi=720", "--ydpi=360", "--width=30",
                                          "--lines=4",  "--colors=2", "--output=" + P("joined.prn")};
    ASSERT_EQ(Run("vantrel-mkjob", spaced).nExitCode, 0);
    ASSERT_EQ(Run("vantrel-mkjob", joined).nExitCode, 0);
    // Equal bytes also mean that the output's own name does not get into the job.
    EXPECT_EQ(ReadFileBytes(Path("spaced.prn")), ReadFileBytes(Path("joined.prn")));

    ASSERT_EQ(
        Run("vantrel-preview", {P("job.prn"), P("spaced.bmp"), "--max", "20", "--threads", "2"}).nExitCode,
        0);
    ASSERT_EQ(Run("vantrel-preview", {P("job.prn"), P("joined.bmp"), "--max=20", "--threads=2"}).nExitCode,
              0);
    EXPECT_EQ(ReadFileBytes(Path("spaced.bmp")), ReadFileBytes(Path("joined.bmp")));

    // No machine runs there: both forms reach the same folder and say so.
    // A value joined to its option is read as the option's: a port out of range is refused.
    EXPECT_EQ(Run("vantrel-send", {P("job.prn"), "--port=0"}).nExitCode, 2);
    // 70000 is above 65535, the highest port. Cut to 16 bits it would become 4464 and look valid,
    // so the range has to be checked before any narrowing.
    EXPECT_EQ(Run("vantrel-send", {P("job.prn"), "--port=70000", "--timeout=1"}).nExitCode, 2);
    // The folder exists but is empty, and the exit code is the same 3 as for a folder that is
    // missing.
    const ToolRun simSpaced = Run("vantrel-simctl", {"--home", P("folder"), "status"});
    const ToolRun simJoined = Run("vantrel-simctl", {"--home=" + P("folder"), "status"});
    EXPECT_EQ(simSpaced.nExitCode, 3);
    EXPECT_EQ(simJoined.strErr, simSpaced.strErr);

    // The language is fixed because the next check compares the message's English words. --convert
    // takes the two paths after it.
    const ToolRun orbisk = Run("orbisk", {"--lang=en", "--convert", P("missing.prn"), P("o.prn")});
    EXPECT_EQ(orbisk.nExitCode, 1);
    EXPECT_EQ(orbisk.strErr.rfind("orbisk: The file does not exist", 0), 0u) << orbisk.strErr;
}

TEST_F(ToolCliTest, ResultsGoToStandardOutputAndPicturesFollowTheExtension) {
    // A job made on standard output is the job made into a file.
    const std::vector<std::string> geometry{"--xdpi", "720",     "--ydpi", "720",      "--width",
                                            "100",    "--lines", "50",     "--colors", "4"};
    std::vector<std::string> toFile = geometry, toStdout = geometry;
    toFile.insert(toFile.end(), {"-o", P("file.prn")});
    toStdout.insert(toStdout.end(), {"-o", "-"});
    ASSERT_EQ(Run("vantrel-mkjob", toFile).nExitCode, 0);
    const ToolRun piped = Run("vantrel-mkjob", toStdout);
    ASSERT_EQ(piped.nExitCode, 0) << piped.strErr;
    // This holds only if nothing but the job reaches standard output: one line of progress or
    // greeting there would break the equality.
    EXPECT_EQ(piped.strOut, ReadFileBytes(Path("file.prn")));
    // The dash must not be taken as a file name.
    EXPECT_FALSE(std::filesystem::exists(Path("-")));

    // The hex escape \x89 ends at the P, which is no hex digit, so the literal gives the eight
    // bytes of the PNG signature.
    const std::string strBmpMagic = "BM", strPngMagic = "\x89PNG\r\n\x1a\n";
    // pszFile repeats the name in args[1], and the two must be kept in step. A name without an
    // extension needs --format, the extension's case does not matter, and standard output without
    // --format gets a BMP.
    const struct {
        std::vector<std::string> args;
        const char* pszFile; // nullptr: standard output
        std::string strMagic;
    } pictures[] = {
        {{P("job.prn"), P("a.bmp")}, "a.bmp", strBmpMagic},
        {{P("job.prn"), P("a.png")}, "a.png", strPngMagic},
        {{P("job.prn"), P("b.PNG")}, "b.PNG", strPngMagic},
        {{P("job.prn"), P("picture"), "--format", "png"}, "picture", strPngMagic},
        {{P("job.prn"), "-"}, nullptr, strBmpMagic},
        {{P("job.prn"), "-", "--format=png"}, nullptr, strPngMagic},
    };
    for (const auto& c : pictures) {
        SCOPED_TRACE(c.args[1]);
        const ToolRun run = Run("vantrel-preview", c.args);
        ASSERT_EQ(run.nExitCode, 0) << run.strErr;
        EXPECT_EQ(run.strErr, "");
        const std::string strBytes = c.pszFile ? ReadFileBytes(Path(c.pszFile)) : run.strOut;
        // substr from 0 does not throw on a short or empty string, so a truncated picture fails
        // the comparison instead of ending the test.
        EXPECT_EQ(strBytes.substr(0, c.strMagic.size()), c.strMagic);
        // With - as the output, standard output holds the picture itself, so it must be empty only
        // when a file was named.
        if (c.pszFile) {
            EXPECT_EQ(run.strOut, "");
        }
    }
    // Any other name is refused, with what would do.
    const ToolRun jpeg = Run("vantrel-preview", {P("job.prn"), P("a.jpg")});
    // An unknown extension counts as a usage error, hence 2 and not 1, and it is refused before a
    // file is created.
    EXPECT_EQ(jpeg.nExitCode, 2);
    EXPECT_NE(jpeg.strErr.find("name it .bmp or .png, or give --format bmp|png"), std::string::npos)
        << jpeg.strErr;
    EXPECT_FALSE(std::filesystem::exists(Path("a.jpg")));

    // Orbisk's converter says it is done on standard output.
    WriteFileBytes(Path("four.prn"), MakeJobBytes(MakeHeader(16, 3, 4), [](std::int64_t) { return 0x5A; }));
    // Only the presence of a message is checked, so its wording may change freely.
    const ToolRun converted = Run("orbisk", {"--lang", "en", "--convert", P("four.prn"), P("eight.prn")});
    EXPECT_EQ(converted.nExitCode, 0) << converted.strErr;
    EXPECT_EQ(converted.strErr, "");
    EXPECT_FALSE(converted.strOut.empty());
}

} // namespace
