// Separation, dithering, patterns, the streaming writer and argument parsing, without the programs.
#include <gtest/gtest.h>

#include <set>

#include "Halftone.h"
#include "JobFileWriter.h"
#include "TestPattern.h"
#include "ToolArgs.h"
#include "ToolTestSupport.h"

namespace {

// Checks how a job is made, step by step and in process. RGB values become ink amounts, inks are
// assigned to planes, and dither thresholds turn amounts into dots; the halftoner test runs these
// steps together on one line. Pattern and halftone rows are compared as packed bits, with the
// leftmost pixel in the highest bit and the planes one after another. The writer tests need Open,
// one WriteRow per line of the header and then Commit, and compare the finished file with
// MakeJobBytes.
struct SeparationCase {
    const char* pszName;
    std::uint8_t r, g, b;
    double dK, dC, dM, dY;
};

TEST(Separation, PrimaryColoursAndGreysGoToTheirInks) {
    // The part that red, green and blue all lack goes to black: 102 gives 1 - 102 / 255 = 0.6 on K
    // and leaves nothing for the colours. Red lacks green and blue, which puts it on M and Y.
    const SeparationCase cases[] = {
        {"black", 0, 0, 0, 1, 0, 0, 0},
        {"white", 255, 255, 255, 0, 0, 0, 0},
        {"red", 255, 0, 0, 0, 0, 1, 1},
        {"cyan", 0, 255, 255, 0, 1, 0, 0},
        {"blue", 0, 0, 255, 0, 1, 1, 0},
        {"yellow", 255, 255, 0, 0, 0, 0, 1},
        {"mid grey", 102, 102, 102, 0.6, 0, 0, 0},
    };
    for (const SeparationCase& c : cases) {
        const InkAmounts a = SeparateRgb(c.r, c.g, c.b);
        EXPECT_NEAR(a.dK, c.dK, 1e-9) << c.pszName;
        EXPECT_NEAR(a.dC, c.dC, 1e-9) << c.pszName;
        EXPECT_NEAR(a.dM, c.dM, 1e-9) << c.pszName;
        EXPECT_NEAR(a.dY, c.dY, 1e-9) << c.pszName;
    }
}

TEST(Separation, LightInksCarryTheLowTonesWithSixColours) {
    // Cyan is 1 - 204 / 255 = 0.2. With light inks the dark cyan stays unused, and the light one
    // takes more than twice that amount to reach the same tone.
    const InkAmounts pale = SeparateRgb(204, 255, 255); // 20 % cyan
    EXPECT_EQ(InkAmountOf(pale, EInk::C, true), 0);
    EXPECT_GT(InkAmountOf(pale, EInk::LC, true), 0.4);
    EXPECT_NEAR(InkAmountOf(pale, EInk::C, false), 0.2, 1e-9); // four colours: all on cyan

    // At full tone the split is reversed: the dark ink carries everything.
    const InkAmounts full = SeparateRgb(255, 0, 255); // full magenta
    EXPECT_EQ(InkAmountOf(full, EInk::M, true), 1);
    EXPECT_EQ(InkAmountOf(full, EInk::LM, true), 0);
}

TEST(PlaneInks, OrderByColourCountAndRefusesOthers) {
    using enum EInk;
    EXPECT_EQ(*PlaneInks(1), (std::vector<EInk>{K}));
    EXPECT_EQ(*PlaneInks(4), (std::vector<EInk>{K, C, M, Y}));
    EXPECT_EQ(*PlaneInks(6), (std::vector<EInk>{K, C, M, Y, LC, LM}));
    // Eight colours are the four basic inks twice, not additional light inks.
    EXPECT_EQ(*PlaneInks(8), (std::vector<EInk>{K, C, M, Y, K, C, M, Y}));
    for (int n : {0, 2, 3, 5, 7, 9})
        EXPECT_FALSE(PlaneInks(n).IsOk()) << n;
}

// An amount of n/64 must ink exactly n pixels of every 8 x 8 block, for every plane and any offset.
TEST(BayerDither, InksTheRequestedShareOfEachBlock) {
    for (int nPlane = 0; nPlane < 6; ++nPlane) {
        std::set<double> thresholds;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The offsets put the block across the matrix edge, since 77 % 8 = 5. The
                // thresholds must repeat so that any 8 x 8 window holds the full set.
                const double t = BayerThreshold(x + 1000, y + 77, nPlane);
                EXPECT_GT(t, 0);
                EXPECT_LT(t, 1);
                thresholds.insert(t);
            }
        // The set drops duplicates, so 64 entries mean that each pixel of the block has its own
        // threshold.
        EXPECT_EQ(thresholds.size(), 64u) << "plane " << nPlane;
        // Holding for every n forces one threshold into each step of 1/64. The comparison is
        // strict and thresholds lie between 0 and 1, so amount 0 inks nothing and amount 1 inks
        // every pixel.
        for (int n = 0; n <= 64; ++n) {
            int nDots = 0;
            for (double t : thresholds)
                nDots += n / 64.0 > t;
            EXPECT_EQ(nDots, n) << "plane " << nPlane;
        }
    }
    // Different planes do not put their first dot on the same pixel.
    EXPECT_NE(BayerThreshold(0, 0, 0), BayerThreshold(0, 0, 1));
}

TEST(PictureHalftoner, BitOrderAndPaddingOfAPlaneLine) {
    // 10 pixels, 3 bytes per plane line: black, white, ..., pixel 9 black.
    std::vector<std::uint8_t> rgb(10 * 3, 255);
    for (int x : {0, 9})
        for (int c = 0; c < 3; ++c)
            rgb[std::size_t(3 * x + c)] = 0;
    // Ten pixels need two bytes, so the third byte of each plane line is padding; four planes make
    // a row of 12 bytes.
    CPictureHalftoner halftoner(*PlaneInks(4), 10, 3);
    // Filled with 0xAA to show that the halftoner writes each byte of the row, including padding
    // and planes without ink.
    std::vector<std::uint8_t> row(12, 0xAA);
    halftoner.HalftoneLine(rgb.data(), 0, row.data());
    EXPECT_EQ(row[0], 0x80); // K, pixel 0 = most significant bit of byte 0
    EXPECT_EQ(row[1], 0x40); // K, pixel 9 = second bit of byte 1
    EXPECT_EQ(row[2], 0x00); // padding byte stays clear
    for (std::size_t i = 3; i < row.size(); ++i)
        EXPECT_EQ(row[i], 0) << "C, M, Y carry nothing for black and white, byte " << i;
}

TEST(TestPattern, BarsGiveEachPlaneItsOwnBand) {
    // 12 pixels, 2 planes: plane 0 inks pixels 0-5, plane 1 pixels 6-11.
    CTestPattern pattern(EPattern::Bars, MakeHeader(12, 3, 2));
    // Bytes 0 and 1 belong to plane 0, bytes 2 and 3 to plane 1. Pixels 6 and 7 are the two low
    // bits of byte 2, giving 0x03, and pixels 8 to 11 the high half of byte 3, giving 0xF0.
    const std::uint8_t* p = pattern.Row(2);
    EXPECT_EQ(p[0], 0xFC);
    EXPECT_EQ(p[1], 0x00);
    EXPECT_EQ(p[2], 0x03);
    EXPECT_EQ(p[3], 0xF0);
}

TEST(TestPattern, CheckerAlternatesByCellAndGradientRises) {
    CTestPattern checker(EPattern::Checker, MakeHeader(64, 64, 1));
    for (std::int64_t nLine : {0, 31, 32, 63}) {
        const bool bEven = (nLine / kCheckerCell) % 2 == 0;
        const std::uint8_t* p = checker.Row(nLine);
        EXPECT_EQ(p[0], bEven ? 0xFF : 0x00) << nLine;
        EXPECT_EQ(p[4], bEven ? 0x00 : 0xFF) << nLine;
    }

    const int nWidth = 256;
    CTestPattern gradient(EPattern::Gradient, MakeHeader(nWidth, 8, 1));
    int nLeft = 0, nRight = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < nWidth; ++x)
            (x < nWidth / 2 ? nLeft : nRight) += PixelBit(gradient.Row(y), x);
    // 1024 of the 2048 pixels, give or take 32, as dithering does not hit the half exactly.
    EXPECT_NEAR(nLeft + nRight, nWidth * 8 / 2, nWidth / 8); // about half the area inked
    // A linear ramp has about a quarter of the left half inked and three quarters of the right, a
    // ratio near 3, so a factor of 2 leaves room for dithering.
    EXPECT_GT(nRight, 2 * nLeft);
}

TEST(ParsePattern, KnownNamesOnly) {
    EXPECT_EQ(*ParsePattern("bars"), EPattern::Bars);
    EXPECT_EQ(*ParsePattern("solid"), EPattern::Solid);
    EXPECT_EQ(*ParsePattern("empty"), EPattern::Empty);
    EXPECT_EQ(*ParsePattern("gradient"), EPattern::Gradient);
    EXPECT_EQ(*ParsePattern("checker"), EPattern::Checker);
    // Names are case-sensitive, and the error lists the accepted ones.
    const auto bad = ParsePattern("Bars");
    ASSERT_FALSE(bad.IsOk());
    EXPECT_NE(bad.Error().find("bars, solid"), std::string::npos);
}

TEST(ParseIntArg, WholeNumbersInRangeOnly) {
    EXPECT_EQ(*ParseIntArg("port", "9100", 1, 65535), 9100);
    EXPECT_EQ(*ParseIntArg("n", "-3", -5, 5), -3);
    // 0 and 65536 are the nearest values outside the range, and the last string overflows any
    // built-in integer type. Leading space is refused as well, though strtol would skip it.
    for (const char* psz : {"", "12x", "x12", " 12", "1.5", "0", "65536", "99999999999999999999999"})
        EXPECT_FALSE(ParseIntArg("port", psz, 1, 65535).IsOk()) << "'" << psz << "'";
    EXPECT_DOUBLE_EQ(*ParseDoubleArg("rate", "2.5", 0.001, 100), 2.5);
    // "nan" needs its own attention: comparisons with it are false, so a check for too small or
    // too large would let it pass.
    for (const char* psz : {"", "abc", "0", "-1", "nan", "inf", "2.5s"})
        EXPECT_FALSE(ParseDoubleArg("rate", psz, 0.001, 100).IsOk()) << "'" << psz << "'";
}

class JobFileWriterTest : public CToolTest {};

TEST_F(JobFileWriterTest, WritesHeaderAndRowsThenRenamesIntoPlace) {
    const PRNHEADER header = MakeHeader(16, 3, 2);
    const std::string strPath = Path("job.prn").string();
    {
        CJobFileWriter writer;
        ASSERT_TRUE(writer.Open(strPath, header).IsOk());
        EXPECT_FALSE(std::filesystem::exists(strPath)) << "the name appears only when the job is complete";
        for (std::uint8_t nRow = 0; nRow < 3; ++nRow) {
            const std::uint8_t row[4] = {nRow, 1, 2, 3};
            ASSERT_TRUE(writer.WriteRow(row).IsOk());
        }
        const std::uint8_t extra[4] = {};
        // The header announces three rows. The refused fourth one must not spoil the job, as
        // Commit still succeeds afterwards.
        EXPECT_FALSE(writer.WriteRow(extra).IsOk());
        ASSERT_TRUE(writer.Commit().IsOk());
    }
    // Row r is r, 1, 2, 3: offset 8 gives 8 / 4 = 2, the row number, and offset 9 gives 9 % 4 = 1.
    EXPECT_EQ(ReadFileBytes(strPath),
              MakeJobBytes(header, [](std::int64_t i) { return i % 4 == 0 ? i / 4 : i % 4; }));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"job.prn"});
}

TEST_F(JobFileWriterTest, IncompleteJobLeavesTheOldFileAndNoTemporary) {
    const std::string strPath = Path("job.prn").string();
    WriteFileBytes(strPath, "old job");
    {
        CJobFileWriter writer;
        ASSERT_TRUE(writer.Open(strPath, MakeHeader(8, 2, 1)).IsOk());
        const std::uint8_t row[1] = {0xFF};
        ASSERT_TRUE(writer.WriteRow(row).IsOk());
        // One of two rows is written, so Commit must refuse and leave the file under the final
        // name alone.
        EXPECT_FALSE(writer.Commit().IsOk());
    }
    {
        CJobFileWriter abandoned; // destroyed without Commit
        ASSERT_TRUE(abandoned.Open(strPath, MakeHeader(8, 2, 1)).IsOk());
    }
    // Checked after both writers are destroyed, as the temporary file may exist until then.
    EXPECT_EQ(ReadFileBytes(strPath), "old job");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"job.prn"});
}

TEST_F(JobFileWriterTest, RefusesInvalidHeader) {
    CJobFileWriter writer;
    PRNHEADER header = MakeHeader(8, 2, 1);
    header.nLines = 0;
    EXPECT_FALSE(writer.Open(Path("job.prn").string(), header).IsOk());
    // The header is checked before any file is created, so the folder stays empty.
    EXPECT_TRUE(FolderEntries().empty());
}

} // namespace
