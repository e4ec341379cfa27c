/*
 * Converts small made-up print jobs and checks the output byte by byte. MakeJob turns a JobSpec
 * into a header plus raster bytes, and each test writes that to a temporary folder, runs
 * ConvertCalibrationFile and compares the result with what the layout rules predict. The later
 * tests cover refusals, links, pipes, protected files and stopping, where an existing output must
 * keep its content and no extra file may appear in the folder. Folder entries are counted for that
 * reason.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CalibConverter.h"
#include "OrbiskStrings.h"
#include "OrbiskTestUtil.h"

namespace {

// The defaults describe a valid four-colour .prn job. Here n is the number of bytes one plane
// takes in one line, so a source line is 4 * n = 12 bytes. A .prt needs nHeaderSize 332. Tests
// name just the fields they change, in the order declared here, as designated initialisers
// require.
struct JobSpec {
    std::size_t nHeaderSize = 48;
    std::int32_t n = 3;
    std::int32_t nLines = 2;
    std::int32_t nWidth = 10;
    std::int32_t nColors = 4;
    std::int64_t nRasterBytes = -1; // -1: exactly what the header announces
};

// A header whose every byte is recognisable, so copying can be checked, and raster bytes that
// differ per line and plane.
std::string MakeJob(const JobSpec& spec) {
    std::string strJob(spec.nHeaderSize, '\0');
    // The filler has its high bit set and repeats after 128 bytes: byte 5 is 0x85, byte 24 is
    // 0x98. The fields are written over it afterwards, at offsets 0, 12, 16, 20 and 28.
    for (std::size_t i = 0; i < spec.nHeaderSize; ++i)
        strJob[i] = char(0x80 | (i & 0x7F));
    PutLe32(strJob, 0, 0x5555);
    PutLe32(strJob, 12, spec.n);
    PutLe32(strJob, 16, spec.nLines);
    PutLe32(strJob, 20, spec.nWidth);
    PutLe32(strJob, 28, spec.nColors);
    // By default 2 lines * 4 planes * 3 bytes give 24. A negative n counts as 0, so the bad header
    // can still be built.
    const std::int64_t nRaster =
        spec.nRasterBytes >= 0 ? spec.nRasterBytes : std::int64_t(spec.nLines) * 4 * std::max(spec.n, 0);
    // Values run from 1 to 251 and are never 0, so picture data cannot be mistaken for the zero
    // padding that the converter adds.
    for (std::int64_t i = 0; i < nRaster; ++i)
        strJob += char(1 + i % 251);
    return strJob;
}

std::string Converted(const std::string& strSource, const std::string& strOutput) {
    const Status s = ConvertCalibrationFile(strSource, strOutput);
    // This does not end the calling test, which goes on with whatever bytes the output has;
    // callers therefore assert the size before they index into it.
    EXPECT_TRUE(s.IsOk()) << s.Error();
    return ReadBytes(strOutput);
}

TEST(Converter, FourColourPrnLinesArePlacedSideBySide) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", MakeJob({}));
    const std::string strOut = Converted(dir / "in.prn", dir / "out.prn");
    // An output line has 8 planes of 2 * n bytes, here 8 * 6 = 48, four times the 12 bytes of a
    // source line.
    ASSERT_EQ(strOut.size(), 48u + 2 * 48);
    // Bytes per line, width and colours double, while the line count at offset 16 stays.
    EXPECT_EQ(GetLe32(strOut, 12), 6);
    EXPECT_EQ(GetLe32(strOut, 16), 2);
    EXPECT_EQ(GetLe32(strOut, 20), 20);
    EXPECT_EQ(GetLe32(strOut, 28), 8);
    // Every other header byte is copied as it was.
    const std::string strIn = ReadBytes(dir / "in.prn");
    for (std::size_t i = 0; i < 48; ++i) {
        // Leaves out the fields at 12, 16, 20 and 28. Bytes 24 to 27 lie between them and must be
        // unchanged.
        if (!(i >= 12 && i < 24) && !(i >= 28 && i < 32)) {
            EXPECT_EQ(strOut[i], strIn[i]) << "header byte " << i;
        }
    }
    const std::string zeros(3, '\0');
    for (int nLine = 0; nLine < 2; ++nLine) {
        const std::string strLine = strIn.substr(48 + 12 * nLine, 12);
        std::string strExpected;
        // Planes 0 to 3 hold the source planes in their left half with zeros on the right.
        for (int k = 0; k < 4; ++k)
            strExpected += strLine.substr(3 * k, 3) + zeros;
        // Planes 4 to 7 repeat the same four planes in the right half, with the zeros on the left.
        for (int k = 0; k < 4; ++k)
            strExpected += zeros + strLine.substr(3 * k, 3);
        EXPECT_EQ(strOut.substr(48 + 48 * nLine, 48), strExpected) << "line " << nLine;
    }
}

TEST(Converter, LinesAcrossManyIoBlocksComeOutExactly) {
    // Odd line sizes put line ends anywhere in the read and write blocks; 40 MB of output also
    // passes the write-behind window.
    CTempDir dir;
    const JobSpec spec{.n = 4099, .nLines = 600, .nWidth = 4099 * 2};
    const std::string strIn = MakeJob(spec);
    WriteBytes(dir / "in.prn", strIn);
    const std::string strOut = Converted(dir / "in.prn", dir / "out.prn");
    const std::size_t n = std::size_t(spec.n);
    ASSERT_EQ(strOut.size(), 48 + std::size_t(spec.nLines) * 16 * n);
    std::string strExpected;
    strExpected.reserve(strOut.size() - 48);
    const std::string zeros(n, '\0');
    for (std::size_t nLine = 0; nLine < std::size_t(spec.nLines); ++nLine) {
        const char* pLine = strIn.data() + 48 + nLine * 4 * n;
        for (std::size_t k = 0; k < 4; ++k)
            strExpected.append(pLine + k * n, n).append(zeros);
        for (std::size_t k = 0; k < 4; ++k)
            strExpected.append(zeros).append(pLine + k * n, n);
    }
    // Compared through a bool, because EXPECT_EQ would print both strings of about 39 MB on a
    // mismatch.
    EXPECT_TRUE(strOut.compare(48, std::string::npos, strExpected) == 0);
}

TEST(Converter, PrtKeepsItsLongHeaderAndIsPatchedAtTheSameOffsets) {
    CTempDir dir;
    // Colour test of a .prt: n * 8 / width, here 5 * 8 / 10 = 4; its colour field is not consulted.
    const std::string strIn = MakeJob({.nHeaderSize = 332, .n = 5, .nLines = 3, .nWidth = 10, .nColors = 1});
    // The header announces 3 lines of 20 bytes. The conversion stops after those 60 raster bytes,
    // which is why extra bytes at the end are no error.
    WriteBytes(dir / "in.prt", strIn + "trailing bytes are not copied");
    const std::string strOut = Converted(dir / "in.prt", dir / "out.prt");
    ASSERT_EQ(strOut.size(), 332u + 3 * 80);
    EXPECT_EQ(GetLe32(strOut, 12), 10);
    EXPECT_EQ(GetLe32(strOut, 20), 20);
    EXPECT_EQ(GetLe32(strOut, 28), 8);
    // From offset 32, just behind the last patched field, to the end of the 332 bytes the header
    // is a plain copy.
    EXPECT_EQ(strOut.substr(32, 300), strIn.substr(32, 300));
    // An output line is 80 bytes with planes of 10. Plane 7 starts at 70, its zero half is 70 to
    // 74 and its data 75 to 79, taken from the fourth source plane at 15 to 19.
    EXPECT_EQ(strOut.substr(332 + 80 * 2 + 75, 5),
              strIn.substr(332 + 20 * 2 + 15, 5)); // line 2: P3 in plane 7
    EXPECT_EQ(strOut.substr(332 + 80 * 2 + 70, 5), std::string(5, '\0'));
}

// Zero lines is a valid job, unlike zero bytes per line: the output is the header alone, with its
// fields still doubled.
TEST(Converter, HeaderOnlyWhenThereAreNoLines) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", MakeJob({.nLines = 0}));
    const std::string strOut = Converted(dir / "in.prn", dir / "out.prn");
    ASSERT_EQ(strOut.size(), 48u);
    EXPECT_EQ(GetLe32(strOut, 28), 8);
}

TEST(Converter, ProgressCountsEveryLineUpToTheTotal) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", MakeJob({.nLines = 5}));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    ConvertOptions options;
    options.fnProgress = [&](std::int64_t nDone, std::int64_t nTotal) { calls.emplace_back(nDone, nTotal); };
    ASSERT_TRUE(ConvertCalibrationFile(dir / "in.prn", dir / "out.prn", options).IsOk());
    // Five lines make six calls, because the first one reports (0, 5) before a line is done and
    // the last one (5, 5).
    ASSERT_EQ(calls.size(), 6u);
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair(std::int64_t(i), std::int64_t(5)));
}

// Every refusal is decided before the output is touched: an old output stays as it was and no
// temporary file is left beside it.
struct RefusalCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* pszName;
    // The extension decides which header format the converter expects.
    const char* pszSourceName;
    JobSpec spec;
    EOrbiskString nMessage;
};

class ConverterRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ConverterRefusal, LeavesTheOutputAsItWas) {
    const RefusalCase& c = GetParam();
    CTempDir dir;
    WriteBytes(dir / c.pszSourceName, MakeJob(c.spec));
    WriteBytes(dir / "out.prn", "old output");
    const Status s = ConvertCalibrationFile(dir / c.pszSourceName, dir / "out.prn");
    ASSERT_FALSE(s.IsOk());
    EXPECT_EQ(s.Error(), OrbiskString(c.nMessage));
    EXPECT_EQ(ReadBytes(dir / "out.prn"), "old output");
    // The source and the old output, nothing else.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterRefusal,
    testing::Values(
        RefusalCase{"CapitalPrn", "in.PRN", {}, IDS_FORMAT_UNKNOWN},
        RefusalCase{"CapitalPrt", "in.Prt", {.nHeaderSize = 332}, IDS_FORMAT_UNKNOWN},
        RefusalCase{"OtherExtension", "in.bmp", {}, IDS_FORMAT_UNKNOWN},
        RefusalCase{"ShorterThanHeader", "in.prt", {.nHeaderSize = 48}, IDS_FORMAT_UNKNOWN},
        RefusalCase{"ThreeColours", "in.prn", {.nColors = 3}, IDS_NOT_FOUR_COLOUR},
        RefusalCase{"EightColours", "in.prn", {.nColors = 8}, IDS_NOT_FOUR_COLOUR},
        RefusalCase{"PrtColourTestEight", "in.prt", {.nHeaderSize = 332, .n = 10}, IDS_NOT_FOUR_COLOUR},
        RefusalCase{"PrtWidthZero", "in.prt", {.nHeaderSize = 332, .nWidth = 0}, IDS_PRT_WIDTH_ZERO},
        RefusalCase{"NoBytesPerLine", "in.prn", {.n = 0}, IDS_BAD_HEADER_VALUES},
        RefusalCase{"NegativeBytesPerLine", "in.prn", {.n = -3, .nRasterBytes = 0}, IDS_BAD_HEADER_VALUES},
        RefusalCase{"DoubledWidthOverflows", "in.prn", {.nWidth = 0x40000000}, IDS_BAD_HEADER_VALUES},
        RefusalCase{"HugeLineNotInFile",
                    "in.prn",
                    {.n = 0x3FFFFFFF, .nLines = 0x7FFFFFFF, .nRasterBytes = 100},
                    IDS_SOURCE_TOO_SHORT},
        RefusalCase{"RasterCutShort", "in.prn", {.nLines = 4, .nRasterBytes = 47}, IDS_SOURCE_TOO_SHORT}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.pszName); });

TEST(Converter, MissingSourceCreatesNoOutput) {
    CTempDir dir;
    const Status s = ConvertCalibrationFile(dir / "missing.prn", dir / "out.prn");
    EXPECT_EQ(s.Error(), OrbiskString(IDS_SOURCE_UNREADABLE));
    EXPECT_FALSE(FileExists(dir / "out.prn"));
    // A folder with a valid extension counts as unreadable too, not as an unknown format.
    mkdir((dir / "folder.prn").c_str(), 0755);
    EXPECT_EQ(ConvertCalibrationFile(dir / "folder.prn", dir / "out.prn").Error(),
              OrbiskString(IDS_SOURCE_UNREADABLE));
}

TEST(Converter, OutputThatIsTheSourceIsRefusedAndTheSourceKept) {
    CTempDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    const std::string strJob = MakeJob({});
    WriteBytes(dir / "in.prn", strJob);
    // Neither a symbolic nor a hard link can be recognised by comparing path text, so the check
    // has to compare the files themselves.
    ASSERT_EQ(symlink((dir / "in.prn").c_str(), (dir / "link.prn").c_str()), 0);
    ASSERT_EQ(link((dir / "in.prn").c_str(), (dir / "hard.prn").c_str()), 0);
    for (const std::string& strOutput : {dir / "in.prn", dir / "sub/../in.prn", dir.Path() + "./in.prn",
                                         dir / "link.prn", dir / "hard.prn"}) {
        const Status s = ConvertCalibrationFile(dir / "in.prn", strOutput);
        EXPECT_EQ(s.Error(), OrbiskString(IDS_OUTPUT_IS_SOURCE)) << strOutput;
    }
    // Also when the source is named through the link and the output by its real name.
    EXPECT_EQ(ConvertCalibrationFile(dir / "link.prn", dir / "in.prn").Error(),
              OrbiskString(IDS_OUTPUT_IS_SOURCE));
    EXPECT_EQ(ReadBytes(dir / "in.prn"), strJob);
    // The folder sub, the source and its two links; a temporary file would make five.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 4u);
}

TEST(Converter, OutputLinkIsWrittenThroughAndKept) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", MakeJob({}));
    WriteBytes(dir / "real.prn", "old");
    ASSERT_EQ(symlink((dir / "real.prn").c_str(), (dir / "out.prn").c_str()), 0);
    ASSERT_TRUE(ConvertCalibrationFile(dir / "in.prn", dir / "out.prn").IsOk());
    struct stat st {};
    ASSERT_EQ(lstat((dir / "out.prn").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(dir / "real.prn").size(), 48u + 96);
}

TEST(Converter, UnwritableOutputFolderIsReported) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", MakeJob({}));
    const Status s = ConvertCalibrationFile(dir / "in.prn", dir / "no-such-folder/out.prn");
    ASSERT_FALSE(s.IsOk());
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
    // fixed message comes first and the cause follows.
    EXPECT_EQ(s.Error().rfind(OrbiskString(IDS_OUTPUT_FAILED), 0), 0u) << s.Error();
    // The path of an existing folder is refused with the same message.
    EXPECT_EQ(
        ConvertCalibrationFile(dir / "in.prn", dir.Path()).Error().rfind(OrbiskString(IDS_OUTPUT_FAILED), 0),
        0u);
}

TEST(Converter, OutputThatIsNoPlainWritableFileIsRefusedAndKept) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", MakeJob({}));
    ASSERT_EQ(mkfifo((dir / "pipe.prn").c_str(), 0644), 0);
    // The pipe must also be recognised behind a link, since output links are followed.
    ASSERT_EQ(symlink((dir / "pipe.prn").c_str(), (dir / "to-pipe.prn").c_str()), 0);
    for (const char* pszOutput : {"pipe.prn", "to-pipe.prn"}) {
        const Status s = ConvertCalibrationFile(dir / "in.prn", dir / pszOutput);
        EXPECT_EQ(s.Error().rfind(OrbiskString(IDS_OUTPUT_FAILED), 0), 0u) << pszOutput << ": " << s.Error();
    }
    struct stat st {};
    ASSERT_EQ(lstat((dir / "pipe.prn").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The source, the pipe and the link to it.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 3u);

    // Root may write anything, so only an ordinary user sees the protection.
    if (geteuid() != 0) {
        WriteBytes(dir / "locked.prn", "old output");
        // Renaming a finished file over this one would need write permission on the folder alone,
        // which the user has. The refusal must therefore come from looking at the file's own mode.
        ASSERT_EQ(chmod((dir / "locked.prn").c_str(), 0444), 0);
        const Status s = ConvertCalibrationFile(dir / "in.prn", dir / "locked.prn");
        EXPECT_EQ(s.Error().rfind(OrbiskString(IDS_OUTPUT_FAILED), 0), 0u) << s.Error();
        EXPECT_EQ(ReadBytes(dir / "locked.prn"), "old output");
    }
}

TEST(Converter, StoppingLeavesNoOutputBehind) {
    CTempDir dir;
    WriteBytes(dir / "in.prn", MakeJob({.nLines = 100}));
    WriteBytes(dir / "out.prn", "old output");
    std::atomic<bool> bStop{false};
    ConvertOptions options;
    // The converter gets a pointer to the flag, so the flag must live until the call returns.
    options.pbStop = &bStop;
    // Stopping from the progress callback, after 10 of 100 lines, makes the moment of the stop the
    // same in each run.
    options.fnProgress = [&](std::int64_t nDone, std::int64_t) {
        if (nDone == 10)
            bStop = true;
    };
    const Status s = ConvertCalibrationFile(dir / "in.prn", dir / "out.prn", options);
    EXPECT_EQ(s.Error(), OrbiskString(IDS_CONVERT_CANCELLED));
    EXPECT_EQ(ReadBytes(dir / "out.prn"), "old output");
    // Some lines were already converted when the stop came, so this count also shows that the
    // temporary file was removed.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);
}

} // namespace
