// vantrel-mkjob as a program: headers, raster layout, pictures and refused arguments.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <csignal>
#include <thread>

#include "Halftone.h"
#include "ToolTestSupport.h"

namespace {

// Runs the built vantrel-mkjob in the private folder of CToolTest and judges it by what it leaves
// there: exit code, messages, header, raster bytes and folder contents. MakePicture supplies input
// images, MkJob runs the program to its end, and PlaneLine picks single plane lines out of the job
// read back. The interruption test starts the program by hand instead, because it has to act while
// the program is still running.
class MkJobTest : public CToolTest {
protected:
    ToolRun MkJob(std::vector<std::string> args) { return Run("vantrel-mkjob", args); }

    // Raster bytes of one plane line of a job file read back.
    static std::string PlaneLine(const std::string& strJob, const PRNHEADER& h, int nLine, int nPlane) {
        const std::size_t nOffset = kPrnHeaderSize + (std::size_t(nLine) * h.nColors + std::size_t(nPlane)) *
                                                         std::size_t(h.nBytesPerLine);
        return strJob.substr(nOffset, std::size_t(h.nBytesPerLine));
    }

    // Fills a whole picture with one colour, so the expected ink is the same at every pixel. A
    // failed save is only an EXPECT because the ASSERT macros need a function returning void.
    // Quality 100 matters for JPEG, where it keeps the colour close to the one asked for.
    std::string MakePicture(const char* pszName, QColor colour, int nWidth, int nHeight,
                            const char* pszFormat) {
        QImage image(nWidth, nHeight, QImage::Format_RGB32);
        image.fill(colour);
        const std::string strPath = Path(pszName).string();
        EXPECT_TRUE(image.save(QString::fromStdString(strPath), pszFormat, 100));
        return strPath;
    }
};

// One run of the geometry mode. A field marked as not given leaves its option off the command
// line, so the expected value is then the program's own default.
struct GeometryCase {
    int nXDpi, nYDpi, nWidth, nLines, nColors, nBytesPerLine; // 0 = not given
    const char* pszMark;                                      // nullptr = not given
    std::int32_t nExpectedMark;
    int nExpectedBytesPerLine;
};

TEST_F(MkJobTest, GeometryModeWritesTheHeaderAskedFor) {
    const GeometryCase cases[] = {
        {720, 720, 100, 10, 4, 0, nullptr, kPrnMark5555, 13}, // ceil(100 / 8)
        {360, 1440, 64, 3, 6, 0, "1111", kPrnMark1111, 8},    // exact multiple of 8
        {180, 180, 1, 1, 1, 0, "5555", kPrnMark5555, 1},      // smallest job
        {1440, 720, 9, 5, 8, 40, nullptr, kPrnMark5555, 40},  // padded lines
    };
    // The cases share one output name, so the file is removed at the end of each round. Otherwise
    // a run that wrote nothing could be judged by the job of the round before.
    for (const GeometryCase& c : cases) {
        const std::string strOut = Path("job.prn").string();
        std::vector<std::string> args{
            "--xdpi",   std::to_string(c.nXDpi),   "--ydpi",  std::to_string(c.nYDpi),
            "--width",  std::to_string(c.nWidth),  "--lines", std::to_string(c.nLines),
            "--colors", std::to_string(c.nColors), "-o",      strOut};
        if (c.nBytesPerLine)
            args.insert(args.end(), {"--bytes-per-line", std::to_string(c.nBytesPerLine)});
        if (c.pszMark)
            args.insert(args.end(), {"--mark", c.pszMark});
        const ToolRun run = MkJob(args);
        ASSERT_EQ(run.nExitCode, 0) << run.strErr;
        const Result<PRNHEADER> h = ReadPrnHeader(strOut);
        ASSERT_TRUE(h.IsOk()) << h.Error();
        EXPECT_EQ(h->dwMagic, c.nExpectedMark);
        EXPECT_EQ(h->nXDpi, c.nXDpi);
        EXPECT_EQ(h->nYDpi, c.nYDpi);
        EXPECT_EQ(h->nWidthPixels, c.nWidth);
        EXPECT_EQ(h->nLines, c.nLines);
        EXPECT_EQ(h->nColors, c.nColors);
        EXPECT_EQ(h->nBytesPerLine, c.nExpectedBytesPerLine);
        // The file holds the header and the raster and nothing else: the first case gives 48 + 13
        // * 4 * 10 = 568 bytes.
        EXPECT_EQ(std::filesystem::file_size(strOut),
                  48u + std::uintmax_t(c.nExpectedBytesPerLine) * c.nColors * c.nLines);
        // The captured output files are already deleted when Run returns, so the job must be the
        // sole entry.
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"job.prn"}) << "no temporary file is left";
        std::filesystem::remove(strOut);
    }
}

// Pixel 0 is the top bit of byte 0. Pixels 0-3 therefore give F0 in the first byte, pixels 4-7
// give 0F there, and pixels 8-11 give F0 in the second byte. The third byte is padding and stays
// zero.
TEST_F(MkJobTest, PatternBitsLandOnTheirPixelsMostSignificantBitFirst) {
    const std::string strOut = Path("bars.prn").string();
    // Default pattern (bars), 12 pixels, 3 planes: bands 0-3, 4-7, 8-11; a padding byte per line.
    ToolRun run = MkJob({"--xdpi", "720", "--ydpi", "720", "--width", "12", "--lines", "2", "--colors", "3",
                         "--bytes-per-line", "3", "-o", strOut});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const std::string strJob = ReadFileBytes(strOut);
    const PRNHEADER h = *ReadPrnHeader(strOut);
    for (int nLine = 0; nLine < 2; ++nLine) {
        // The explicit length 3 is needed because the literals contain zero bytes, at which a
        // plain C string would end.
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 0), std::string("\xF0\x00\x00", 3));
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 1), std::string("\x0F\x00\x00", 3));
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 2), std::string("\x00\xF0\x00", 3));
    }

    // 20 pixels need 3 bytes, so 4 lines of 4 planes make 48 raster bytes. The solid pattern is
    // expected to fill even the 4 spare bits at the end of each plane line, unlike a picture,
    // whose spare bits stay clear in the next test.
    for (const auto& [pszPattern, chByte] : {std::pair{"solid", '\xFF'}, std::pair{"empty", '\x00'}}) {
        run = MkJob({"--xdpi", "360", "--ydpi", "360", "--width", "20", "--lines", "4", "--colors", "4",
                     "--pattern", pszPattern, "-o", strOut});
        ASSERT_EQ(run.nExitCode, 0) << run.strErr;
        EXPECT_EQ(ReadFileBytes(strOut).substr(48), std::string(3 * 4 * 4, chByte)) << pszPattern;
    }
}

TEST_F(MkJobTest, BlackPictureInksEveryKPixelAndWhiteNone) {
    const std::string strBlack = MakePicture("black.png", Qt::black, 20, 10, "PNG");
    const std::string strWhite = MakePicture("white.png", Qt::white, 20, 10, "PNG");
    const std::string strOut = Path("picture.prn").string();

    // Neither --lines nor --colors is given. At equal resolutions a 20 x 10 picture printed 20
    // pixels wide keeps its 10 lines, and the colour count falls back to 4.
    ToolRun run =
        MkJob({"--image", strBlack, "--width", "20", "--xdpi", "360", "--ydpi", "360", "-o", strOut});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    PRNHEADER h = *ReadPrnHeader(strOut);
    EXPECT_EQ(h.nWidthPixels, 20);
    EXPECT_EQ(h.nLines, 10) << "lines follow the picture's proportions";
    EXPECT_EQ(h.nColors, 4);
    EXPECT_EQ(h.nBytesPerLine, 3);
    std::string strJob = ReadFileBytes(strOut);
    ASSERT_EQ(strJob.size(), 48u + 3 * 4 * 10);
    for (int nLine = 0; nLine < h.nLines; ++nLine) {
        // 20 black pixels are two full bytes and the upper half of a third; the last 4 bits lie
        // outside the picture and stay 0. Black goes to plane 0 alone, so the loop below expects
        // the other three planes empty.
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 0), std::string("\xFF\xFF\xF0", 3)) << "K, line " << nLine;
        for (int nPlane = 1; nPlane < 4; ++nPlane)
            EXPECT_EQ(PlaneLine(strJob, h, nLine, nPlane), std::string(3, '\0')) << nPlane;
    }

    // Writes over the job of the first run, this time without a width or resolution. White must
    // leave every plane of all six empty, so the whole raster is compared at once.
    run = MkJob({"--image", strWhite, "--colors", "6", "-o", strOut});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    h = *ReadPrnHeader(strOut);
    EXPECT_EQ(h.nWidthPixels, 20) << "the picture's own width by default";
    EXPECT_EQ(h.nColors, 6);
    strJob = ReadFileBytes(strOut);
    EXPECT_EQ(strJob.substr(48), std::string(strJob.size() - 48, '\0'));
}

TEST_F(MkJobTest, PictureIsScaledAndSeparatedIntoItsInks) {
    // Red = magenta + yellow; upscaled to 40 pixels, at half the horizontal resolution: 4 x as many lines.
    const std::string strRed = MakePicture("red.png", QColor(255, 0, 0), 10, 5, "PNG");
    const std::string strOut = Path("red.prn").string();
    // The 10 x 5 picture grows 4 times in width, which makes 5 lines into 20. The vertical
    // resolution is twice the horizontal one, so keeping the shape takes 20 * 2 = 40 lines.
    const ToolRun run =
        MkJob({"--image", strRed, "--width", "40", "--xdpi", "360", "--ydpi", "720", "-o", strOut});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const PRNHEADER h = *ReadPrnHeader(strOut);
    EXPECT_EQ(h.nLines, 40);
    const std::string strJob = ReadFileBytes(strOut);
    // The first and last lines are where scaling would show an edge effect. 40 pixels fill exactly
    // 5 bytes, so a full ink is five FF bytes with no spare bits.
    for (int nLine : {0, 39}) {
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 0), std::string(5, '\0'));   // K
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 1), std::string(5, '\0'));   // C
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 2), std::string(5, '\xFF')); // M
        EXPECT_EQ(PlaneLine(strJob, h, nLine, 3), std::string(5, '\xFF')); // Y
    }
}

TEST_F(MkJobTest, ReadsJpegPictures) {
    const std::string strJpeg = MakePicture("black.jpg", Qt::black, 16, 16, "JPG");
    const std::string strOut = Path("jpeg.prn").string();
    const ToolRun run = MkJob({"--image", strJpeg, "--colors", "1", "-o", strOut});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const PRNHEADER h = *ReadPrnHeader(strOut);
    EXPECT_EQ(h.nLines, 16);
    const std::string strJob = ReadFileBytes(strOut);
    // JPEG is lossy, so black may come back slightly off and the halftone may leave a pixel out.
    // The test counts inked pixels instead of comparing bytes and asks for 230 of the 256. The
    // string PlaneLine returns lives until the end of the statement, so the pointer into it is
    // valid during the PixelBit call.
    int nBits = 0;
    for (int nLine = 0; nLine < 16; ++nLine)
        for (int x = 0; x < 16; ++x)
            nBits +=
                PixelBit(reinterpret_cast<const std::uint8_t*>(PlaneLine(strJob, h, nLine, 0).data()), x);
    EXPECT_GE(nBits, 16 * 16 * 9 / 10) << "a black JPEG inks nearly every pixel";
}

TEST_F(MkJobTest, RefusesBadArgumentsWithAMessageAndWritesNothing) {
    const std::string strOut = Path("job.prn").string();
    // Made before the runs because some rows need a readable picture to get as far as their own
    // error. It is also the one file the folder may hold at the end.
    const std::string strPicture = MakePicture("p.png", Qt::gray, 4, 4, "PNG");
    const std::vector<std::string> geometry{"--xdpi",  "720", "--ydpi",  "720",
                                            "--width", "16",  "--lines", "4"};
    // Returns a copy of the shared geometry with the row's own options added, so no row changes
    // the arguments of another.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = geometry;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        const char* pszMessage;
    };
    // Each message is a fragment that stderr must contain, which ties a row to its own reason for
    // refusal. For example, 1 byte per line holds 8 pixels while the width of 16 needs 2, hence
    // "too small". The last row asks for 12,500,000 bytes per plane line times 8 colours, which is
    // 100 million bytes for a single line.
    const Case cases[] = {
        {with({"--colors", "4"}), "no output file"},
        {{"--xdpi", "720", "--width", "16", "--lines", "4", "--colors", "4", "-o", strOut}, "--ydpi"},
        {with({"--colors", "4x", "-o", strOut}), "not a number"},
        {with({"--colors", "0", "-o", strOut}), "out of range"},
        {{"--xdpi", "2881", "--ydpi", "720", "--width", "16", "--lines", "4", "--colors", "4", "-o", strOut},
         "out of range"},
        {with({"--colors", "4", "--pattern", "stripes", "-o", strOut}), "unknown pattern"},
        {with({"--colors", "4", "--bytes-per-line", "1", "-o", strOut}), "too small"},
        {with({"--colors", "4", "--mark", "2222", "-o", strOut}), "--mark"},
        {with({"--colors", "4", "--frobnicate", "-o", strOut}), "unknown option"},
        {with({"--colors", "4", "-o"}), "needs a value"},
        {{"--image", strPicture, "--colors", "5", "-o", strOut}, "colours"},
        {{"--image", strPicture, "--pattern", "bars", "-o", strOut}, "exclude"},
        {{"--image", Path("missing.png").string(), "-o", strOut}, "cannot read picture"},
        {{"--xdpi", "720", "--ydpi", "720", "--width", "100000000", "--lines", "1", "--colors", "8", "-o",
          strOut},
         "larger than"},
    };
    for (const Case& c : cases) {
        const ToolRun run = MkJob(c.args);
        EXPECT_NE(run.nExitCode, 0) << c.pszMessage;
        EXPECT_NE(run.strErr.find(c.pszMessage), std::string::npos) << "stderr: " << run.strErr;
        // Checked after every case, so a file written by one refused run is reported under that
        // run's message.
        EXPECT_FALSE(std::filesystem::exists(strOut)) << c.pszMessage;
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"p.png"});
}

// The output path is valid but the picture cannot be decoded, so the run fails with an older job
// already under that name. Its bytes must come through unchanged: the program may replace the file
// only once it has a complete new one.
TEST_F(MkJobTest, FailedRunKeepsAnExistingJob) {
    const std::string strOut = Path("job.prn").string();
    WriteFileBytes(strOut, "previous job");
    WriteFileBytes(Path("broken.png"), "not a picture");
    const ToolRun run = MkJob({"--image", Path("broken.png").string(), "-o", strOut});
    EXPECT_NE(run.nExitCode, 0);
    EXPECT_EQ(ReadFileBytes(strOut), "previous job");
}

TEST_F(MkJobTest, InterruptedRunLeavesNoFile) {
    // A picture job big enough to take a long while; it is stopped as soon as its temporary file appears.
    const std::string strPicture = MakePicture("grey.png", Qt::gray, 8, 8, "PNG");
    const std::string strOut = Path("big.prn").string();
    const std::string strExe = std::string(VANTREL_BIN_DIR) + "/vantrel-mkjob";
    // Started by hand, since Run would block until the program ends. argv points into these
    // strings, so args must stay alive and unchanged until the spawn call has returned.
    std::vector<std::string> args{strExe,    "--image", strPicture, "--width", "20000",
                                  "--lines", "200000",  "-o",       strOut};
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, strExe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Matches by prefix only, because the rest of the temporary name is up to the program.
    auto tempFileExists = [&] {
        for (const std::string& strName : FolderEntries())
            if (strName.rfind("big.prn.tmp", 0) == 0)
                return true;
        return false;
    };
    int nStatus = 0;
    bool bExited = false;
    // Waits up to 6000 * 10 ms, about a minute, for the temporary file. WNOHANG makes waitpid
    // return 0 while the program runs and its pid once it has ended.
    for (int i = 0; i < 6000 && !tempFileExists(); ++i) {
        if (::waitpid(pid, &nStatus, WNOHANG) == pid) {
            // The process has now been reaped, so its pid may be given to another one. The flag
            // keeps the code below from signalling or waiting for it again.
            bExited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!bExited) {
        ::kill(pid, SIGTERM);
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    }
    // A run that finished normally was never interrupted and proves nothing either way, so it is
    // skipped. A run that failed by itself goes on and fails the next check.
    if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        GTEST_SKIP() << "the job was complete before it could be interrupted";
    // The program must still die of the signal itself, not leave with an exit code of its own,
    // after it has removed its temporary file.
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGTERM);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"grey.png"});
}

// Both answers are expected on stdout with exit code 0, without any of the options a job needs.
TEST_F(MkJobTest, HelpAndVersion) {
    ToolRun run = MkJob({"--help"});
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_NE(run.strOut.find("--pattern"), std::string::npos);
    run = MkJob({"--version"});
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_NE(run.strOut.find(VANTREL_VERSION), std::string::npos);
}

} // namespace
