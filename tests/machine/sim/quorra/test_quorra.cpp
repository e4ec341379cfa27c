/*
 * Drives the preview renderer with generated print jobs and checks the pictures, drop counts,
 * error texts and files left behind. The end-to-end tests build a header and raster bytes, write
 * them into the test folder, call the C interface through Render and read the BMP back. Expected
 * pixels come from arithmetic, from a second simple count or from the same raster rendered another
 * way. The accumulator and byte-count tests leave files out and feed raster bytes straight to the
 * counting code, so that a fast path can be set against the plain one. The spool tests add chunk
 * files that may still be arriving.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "ByteCounts.h"
#include "FileUtil.h"
#include "PreviewRenderer.h"
#include "QuorraFixtures.h"
#include "quorra.h"

using namespace quorra_test;

namespace {

// Outcome of one call: the tests expect nResult 1 for a written picture and 0 for a failure, and
// print strError when a check does not hold.
struct RenderResult {
    int nResult = 0;
    std::string strError;
};

// Runs DataToBmpEx once with an error buffer of its own, so no text carries over from an earlier
// call. nMax bounds the longer side of the picture; with 0 the size cases below show a bound of
// 1024.
RenderResult Render(const std::string& strJob, const std::string& strBmp, int nMax = 0, int nThreads = 0,
                    QuorraProgressFn fn = nullptr, void* pUser = nullptr) {
    // Starts as a non-empty text, so a test that expects "" after success also proves that the
    // call cleared the buffer.
    char szError[512] = "unset";
    RenderResult r;
    r.nResult =
        DataToBmpEx(strJob.c_str(), strBmp.c_str(), nMax, nThreads, fn, pUser, szError, sizeof szError);
    r.strError = szError;
    return r;
}

// Pixels of the picture past the header, for comparing two renders.
std::string Pixels(const std::string& strBmp) {
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes together. substr
    // throws on a shorter file, while a file of just 54 bytes gives an empty string.
    return ReadBmp(strBmp).strBytes.substr(54);
}

// One job in which each plane repeats a single byte, with the colour expected for the whole
// picture.
struct SolidCase {
    const char* pszName;
    int nColors;
    // Needs at least nColors entries, because the raster generator indexes it by plane number
    // without a check.
    std::vector<std::uint8_t> vecPlaneBytes; // the byte every line holds in each plane
    Rgb expected;
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.pszName; }
};

class SolidPlaneTest : public QuorraTest, public ::testing::WithParamInterface<SolidCase> {};

TEST_P(SolidPlaneTest, EveryPixelShowsTheInkMix) {
    const SolidCase& c = GetParam();
    // 50 bytes hold 400 pixels, so 400 x 120 reduced to a width of 100 gives 100 x 30 and exact 4
    // x 4 blocks.
    const PRNHEADER h = MakeHeader(720, 720, 50, 120, c.nColors);
    const std::string strJob = WriteJob(
        "job.prn", JobBytes(h, [&](std::int64_t, int p, std::int64_t) { return c.vecPlaneBytes[p]; }));
    // Blocks of 4 x 4 pixels, so that patterns within a byte average out.
    const auto r = Render(strJob, PathOf("job.bmp"), 100);
    ASSERT_EQ(r.nResult, 1) << r.strError;
    EXPECT_EQ(r.strError, "");
    const Bmp bmp = ReadBmp(PathOf("job.bmp"));
    ASSERT_EQ(bmp.nWidth, 100);
    ASSERT_EQ(bmp.nHeight, 30);
    for (int y = 0; y < bmp.nHeight; ++y)
        for (int x = 0; x < bmp.nWidth; ++x)
            ASSERT_EQ(bmp.At(x, y), c.expected) << "at " << x << ", " << y;
}

// HalfK's 0xAA inks two of every four pixels: 255 * (1 - 0.5) = 127.5, shown as 128. 0x66 and 0x99
// ink opposite pixels, so cyan halves red, yellow halves blue and green stays 255. A full light
// plane removes 40 percent: 255 * 0.6 = 153. With eight planes, planes 1 and 5 share cyan, so one
// full plane of the two counts as half.
INSTANTIATE_TEST_SUITE_P(
    Inks, SolidPlaneTest,
    ::testing::Values(SolidCase{"Empty", 4, {0, 0, 0, 0}, kWhite}, SolidCase{"OnePlaneK", 1, {0xFF}, kBlack},
                      SolidCase{"AllK", 4, {0xFF, 0, 0, 0}, kBlack},
                      SolidCase{"AllC", 4, {0, 0xFF, 0, 0}, {0, 255, 255}},
                      SolidCase{"AllM", 4, {0, 0, 0xFF, 0}, {255, 0, 255}},
                      SolidCase{"AllY", 4, {0, 0, 0, 0xFF}, {255, 255, 0}},
                      SolidCase{"CMY", 4, {0, 0xFF, 0xFF, 0xFF}, kBlack},
                      SolidCase{"HalfK", 4, {0xAA, 0, 0, 0}, {128, 128, 128}},
                      SolidCase{"HalfCHalfY", 4, {0, 0x66, 0, 0x99}, {128, 255, 128}},
                      SolidCase{"LightCyan", 6, {0, 0, 0, 0, 0xFF, 0}, {153, 255, 255}},
                      SolidCase{"LightMagenta", 6, {0, 0, 0, 0, 0, 0xFF}, {255, 153, 255}},
                      SolidCase{"EightBothK", 8, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0}, kBlack},
                      SolidCase{"EightOneCOfTwo", 8, {0, 0xFF, 0, 0, 0, 0, 0, 0}, {128, 255, 255}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A job's resolution, size in pixels and size limit, with the picture size that must come out.
struct SizeCase {
    int nXDpi, nYDpi, nWidth, nLines, nMax;
    int nOutWidth, nOutHeight;
};

// The size follows from inches, not from pixel counts. In the first case 2048 / 720 = 2.84 inches
// by 1440 / 1440 = 1 inch, so a width of 1024 gives a height of 1024 / 2.84 = 360. The 2000 x 1
// job works out at 0.5 lines and must still show one.
TEST_F(QuorraTest, PictureKeepsThePhysicalAspect) {
    const SizeCase cases[] = {
        {720, 1440, 2048, 1440, 0, 1024, 360}, // pixels 2048:1440, but the job is 2.84 x 1 inch
        {720, 1440, 720, 2880, 0, 512, 1024},  // 1 x 2 inches
        {720, 720, 4000, 3000, 0, 1024, 768},  {720, 720, 3000, 4000, 0, 768, 1024},
        {720, 720, 4000, 3000, 64, 64, 48},    {720, 720, 100, 50, 0, 100, 50}, // never enlarged
        {720, 720, 2000, 1, 0, 1024, 1},       {360, 720, 1000, 10, 0, 1000, 5},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nXDpi << "x" << c.nYDpi << " dpi, " << c.nWidth << "x" << c.nLines);
        // Rounds up to whole bytes: 100 pixels need 13 bytes, of which the last 4 bits are
        // padding.
        PRNHEADER h = MakeHeader(c.nXDpi, c.nYDpi, (c.nWidth + 7) / 8, c.nLines, 1);
        // Set after MakeHeader, since the byte count alone can only describe widths that are
        // multiples of 8.
        h.nWidthPixels = c.nWidth;
        const std::string strJob = WriteJob("job.prn", JobBytes(h, [](auto...) { return std::uint8_t(0); }));
        const auto r = Render(strJob, PathOf("job.bmp"), c.nMax);
        ASSERT_EQ(r.nResult, 1) << r.strError;
        const Bmp bmp = ReadBmp(PathOf("job.bmp"));
        EXPECT_EQ(bmp.nWidth, c.nOutWidth);
        EXPECT_EQ(bmp.nHeight, c.nOutHeight);
    }
}

TEST_F(QuorraTest, PixelsKeepTheirPlaceAndBitOrder) {
    // At full size each output pixel is one source pixel: most significant bit first, line 0 on top.
    PRNHEADER h = MakeHeader(720, 720, 2, 4, 1);
    const std::string strJob =
        WriteJob("job.prn", JobBytes(h, [](std::int64_t y, int, std::int64_t i) {
                     return std::uint8_t(y == 0 && i == 0 ? 0x40 : y == 3 && i == 1 ? 0x01 : 0);
                 }));
    ASSERT_EQ(Render(strJob, PathOf("job.bmp")).nResult, 1);
    const Bmp bmp = ReadBmp(PathOf("job.bmp"));
    ASSERT_EQ(bmp.nWidth, 16);
    ASSERT_EQ(bmp.nHeight, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(bmp.At(x, y), (x == 1 && y == 0) || (x == 15 && y == 3) ? kBlack : kWhite)
                << x << ", " << y;
}

TEST_F(QuorraTest, OnlyPixelsOfThePictureWidthCount) {
    // Padding bits past the width are not ink; pixels past the plane's bytes are empty.
    PRNHEADER padded = MakeHeader(720, 720, 2, 3, 1);
    // Byte 1 holds pixels 8 to 15 and its 0x0F inks 12 to 15, all past a width of 12, so the
    // picture must stay white.
    padded.nWidthPixels = 12;
    ASSERT_EQ(Render(WriteJob("padded.prn", JobBytes(padded,
                                                     [](std::int64_t, int, std::int64_t i) {
                                                         return std::uint8_t(i == 1 ? 0x0F : 0);
                                                     })),
                     PathOf("padded.bmp"))
                  .nResult,
              1);
    const Bmp bmpPadded = ReadBmp(PathOf("padded.bmp"));
    ASSERT_EQ(bmpPadded.nWidth, 12);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(bmpPadded.At(x, 1), kWhite) << x;

    PRNHEADER wide = MakeHeader(720, 720, 2, 3, 1);
    // The opposite case: two bytes hold only 16 pixels, so columns 16 to 23 have no data and must
    // come out white even though every stored bit is set.
    wide.nWidthPixels = 24;
    ASSERT_EQ(Render(WriteJob("wide.prn", JobBytes(wide, [](auto...) { return std::uint8_t(0xFF); })),
                     PathOf("wide.bmp"))
                  .nResult,
              1);
    const Bmp bmpWide = ReadBmp(PathOf("wide.bmp"));
    ASSERT_EQ(bmpWide.nWidth, 24);
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(bmpWide.At(x, 1), x < 16 ? kBlack : kWhite) << x;
}

// Recounts the noise raster one pixel at a time and demands the exact grey in each output pixel,
// so a block border that is off by one pixel shows up.
TEST_F(QuorraTest, GreyIsTheShareOfInkedPixelsInTheBlock) {
    // Blocks that start and end inside bytes and span several words, checked against a plain count.
    PRNHEADER h = MakeHeader(720, 720, 126, 333, 1);
    h.nWidthPixels = 1000; // 8 padding bits of noise per line
    const std::string strJob = WriteJob("job.prn", JobBytes(h, NoiseByte));
    for (const int nMax : {5, 25, 77, 1000}) { // blocks of 200, 40, 13 and 1 pixels
        SCOPED_TRACE(nMax);
        ASSERT_EQ(Render(strJob, PathOf("job.bmp"), nMax).nResult, 1);
        const Bmp bmp = ReadBmp(PathOf("job.bmp"));
        ASSERT_GT(bmp.nWidth, 0);
        std::vector<std::int64_t> vecSet(std::size_t(bmp.nWidth * bmp.nHeight)),
            vecAll(std::size_t(bmp.nWidth * bmp.nHeight));
        for (std::int64_t y = 0; y < h.nLines; ++y)
            for (std::int64_t x = 0; x < h.nWidthPixels; ++x) {
                // Integer division decides which block owns a pixel. With 77 columns for 1000
                // pixels, x = 12 gives 924 / 1000 = 0 and x = 13 gives 1001 / 1000 = 1, so column
                // 0 owns 13 pixels. The renderer has to divide lines and columns the same way.
                const std::size_t i =
                    std::size_t((y * bmp.nHeight / h.nLines) * bmp.nWidth + x * bmp.nWidth / h.nWidthPixels);
                vecAll[i] += 1;
                // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts it right by 7
                // - 2 = 5.
                vecSet[i] += (NoiseByte(y, 0, x / 8) >> (7 - x % 8)) & 1;
            }
        for (int y = 0; y < bmp.nHeight; ++y)
            for (int x = 0; x < bmp.nWidth; ++x) {
                const std::size_t i = std::size_t(y * bmp.nWidth + x);
                // One inked pixel in four gives 255 * 0.75 = 191.25, so 191; lround takes a half
                // away from zero, as in the HalfK case above. The divisor is not zero because the
                // picture has no more rows or columns than the job.
                const int nGrey = int(std::lround(255.0 * (1.0 - double(vecSet[i]) / double(vecAll[i]))));
                ASSERT_EQ(bmp.At(x, y), (Rgb{nGrey, nGrey, nGrey})) << "at " << x << ", " << y;
            }
    }
}

// Plane p of the eight repeats plane p % 4, so both planes of an ink are equal and their mean is
// the plane itself. The pictures must match byte for byte.
TEST_F(QuorraTest, EightPlanesCopiedFromFourRenderLikeTheFour) {
    const PRNHEADER h4 = MakeHeader(720, 720, 90, 500, 4);
    const PRNHEADER h8 = MakeHeader(720, 720, 90, 500, 8);
    const std::string strJob4 = WriteJob("four.prn", JobBytes(h4, NoiseByte));
    const std::string strJob8 =
        WriteJob("eight.prn",
                 JobBytes(h8, [](std::int64_t y, int p, std::int64_t i) { return NoiseByte(y, p % 4, i); }));
    ASSERT_EQ(Render(strJob4, PathOf("four.bmp"), 300).nResult, 1);
    ASSERT_EQ(Render(strJob8, PathOf("eight.bmp"), 300).nResult, 1);
    const std::string strFour = Pixels(PathOf("four.bmp"));
    // Two empty strings would compare equal, so the picture has to contain pixels before the
    // comparison means anything.
    ASSERT_GT(strFour.size(), 0u);
    EXPECT_EQ(strFour, Pixels(PathOf("eight.bmp")));
}

TEST_F(QuorraTest, ThreadCountDoesNotChangeThePicture) {
    PRNHEADER h = MakeHeader(720, 720, 126, 2003, 4);
    // 1001 pixels over 211 columns gives blocks of 4 or 5 pixels, whose borders fall at changing
    // places within bytes.
    h.nWidthPixels = 1001;
    const std::string strJob = WriteJob("job.prn", JobBytes(h, NoiseByte));
    ASSERT_EQ(Render(strJob, PathOf("one.bmp"), 211, 1).nResult, 1);
    const std::string strOne = Pixels(PathOf("one.bmp"));
    // The one-thread picture is the reference. Rows must come out the same wherever the job is
    // divided between threads, including the count used for 0.
    for (const int nThreads : {2, 3, 8, 64, 0}) {
        const std::string strBmp = PathOf("t" + std::to_string(nThreads) + ".bmp");
        ASSERT_EQ(Render(strJob, strBmp, 211, nThreads).nResult, 1);
        EXPECT_EQ(Pixels(strBmp), strOne) << nThreads << " threads";
    }
}

TEST(CoverageAccumulatorTest, PiecesOfAnySizeGiveTheSameRows) {
    // Whole lines take the word table where blocks are wide enough, pieces the byte path:
    // both must count alike.
    PRNHEADER h = MakeHeader(720, 720, 37, 201, 3);
    h.nWidthPixels = 290;
    const std::string strJob = JobBytes(h, NoiseByte);
    // Points into strJob, which therefore has to outlive each accumulator that is fed from it.
    const auto* pRaster = reinterpret_cast<const std::uint8_t*>(strJob.data()) + kPrnHeaderSize;
    const std::size_t nRaster = strJob.size() - kPrnHeaderSize;
    for (const int nMax : {8, 50}) {
        SCOPED_TRACE(nMax);
        auto layout = CPreviewLayout::Make(h, nMax);
        ASSERT_TRUE(layout) << layout.Error();
        // 290 pixels over 8 columns makes blocks of about 36 pixels, wide enough for the word
        // table; over 50 columns they are under 6 pixels and there is no table. The check keeps
        // both paths covered if the threshold moves.
        EXPECT_EQ(layout->WordSpans() != nullptr, nMax == 8);

        // Feeds the raster in pieces of nPiece bytes and collects the finished rows by row number.
        // The rows are copied inside the callback, three bytes per pixel.
        const auto RenderInPieces = [&](std::size_t nPiece) {
            std::vector<std::string> vecRows(std::size_t(layout->OutHeight()));
            CCoverageAccumulator acc(
                *layout, 0, layout->OutHeight(), [&](int nRow, const std::uint8_t* pBgr) {
                    vecRows[std::size_t(nRow)].assign(reinterpret_cast<const char*>(pBgr),
                                                      std::size_t(layout->OutWidth()) * 3);
                });
            // The last piece is cut to what remains: 22311 raster bytes in pieces of 4099 end with
            // one of 1816.
            for (std::size_t i = 0; i < nRaster; i += nPiece)
                EXPECT_TRUE(acc.Feed(pRaster + i, std::min(nPiece, nRaster - i)));
            EXPECT_TRUE(acc.IsComplete());
            EXPECT_FALSE(acc.Feed(pRaster, 1)) << "a byte past the last line is refused";
            return vecRows;
        };
        const auto whole = RenderInPieces(nRaster);
        // 37 bytes is one line of one plane, so those pieces end on line borders. 112 is one byte
        // more than a row of three planes (111), so the cut moves one byte further with each
        // piece.
        for (const std::size_t nPiece : {1u, 7u, 37u, 112u, 4099u})
            EXPECT_EQ(RenderInPieces(nPiece), whole) << "pieces of " << nPiece;
    }
}

// Every way of counting this processor has adds what the plain one adds, to both columns of
// each byte, for any number of lines of a call, any length (the tails past the widest block) and
// a stride that is not the length; bytes past the given length stay untouched.
TEST(ByteCountsTest, EveryPathAddsWhatThePlainOneAdds) {
    std::uint32_t nSeed = 777;
    const auto Random = [&] {
        // Unsigned arithmetic wraps by definition, and the fixed seed repeats the same bytes on
        // each run. The byte is taken from bits 16 to 23 because the low bits of such a generator
        // repeat after short periods.
        nSeed = nSeed * 1103515245u + 12345u;
        return std::uint8_t(nSeed >> 16);
    };
    for (const EByteCountPath ePath : {EByteCountPath::Avx2, EByteCountPath::Avx512}) {
        // A path the processor lacks is passed over, since running its instructions would end the
        // process.
        if (!HasByteCountPath(ePath))
            continue;
        for (const std::size_t nBytes :
             {std::size_t(1), std::size_t(31), std::size_t(64), std::size_t(100), std::size_t(257)})
            for (const int nLines : {1, 2, 3, 4, 5, 17, kMaxByteCountBatch}) {
                // The 13 bytes between lines are random too, so a path that steps by nBytes or
                // counts beyond the length gets a different sum.
                const std::size_t nStride = nBytes + 13;
                std::vector<std::uint8_t> lines(nStride * std::size_t(nLines)), maskA(nBytes), maskB(nBytes);
                for (auto& b : lines)
                    b = Random();
                for (std::size_t i = 0; i < nBytes; ++i) {
                    const int nSplit = Random() % 9; // the first nSplit pixels of the byte are column A's
                    // For nSplit = 3, 0xFF00 >> 3 is 0x1FE0 and its low byte 0xE0 marks the first
                    // three pixels. 0 gives an empty mask and 8 a full one; maskB takes the rest,
                    // so each pixel belongs to exactly one column.
                    maskA[i] = std::uint8_t(0xFF00u >> nSplit);
                    maskB[i] = std::uint8_t(~maskA[i]);
                }
                // The start values 7 and 9 show whether a path adds or overwrites, and whether it
                // swaps the columns. The 8 extra entries lie past the given length, so a vector
                // store that runs over the end changes them.
                std::vector<std::uint16_t> plainA(nBytes + 8, 7), plainB(nBytes + 8, 9);
                std::vector<std::uint16_t> fastA = plainA, fastB = plainB;
                const std::uint64_t nPlain =
                    AddByteCountsOn(EByteCountPath::Plain, lines.data(), nStride, nLines, nBytes,
                                    maskA.data(), maskB.data(), plainA.data(), plainB.data());
                const std::uint64_t nFast =
                    AddByteCountsOn(ePath, lines.data(), nStride, nLines, nBytes, maskA.data(), maskB.data(),
                                    fastA.data(), fastB.data());
                EXPECT_EQ(nFast, nPlain) << int(ePath) << ": " << nBytes << " bytes, " << nLines << " lines";
                EXPECT_EQ(fastA, plainA) << int(ePath) << ": " << nBytes << " bytes, " << nLines << " lines";
                EXPECT_EQ(fastB, plainB) << int(ePath) << ": " << nBytes << " bytes, " << nLines << " lines";
            }
    }
}

// Lines counted byte by byte (32 at a time where the processor can) give the rows and drop
// counts that the plain word by word counting gives: odd widths, the tails past the last 32
// bytes, padding bits past the width, blocks from 32 pixels up, bands and output rows of any
// height, ranges of rows as the threads take them, random and uniform bytes, pieces.
TEST(CoverageAccumulatorTest, ByteCountingEqualsThePlainCounting) {
    // Without this, Fastest could not count bytes and the CountsBytes check below would fail.
    if (!HasVectorByteCounts())
        GTEST_SKIP() << "this processor counts no 32 bytes at a time";
    struct SCase {
        // The shapes keep blocks at 32 pixels or more, for example 512 / 16 = 32 and 32785 / 1000
        // = 32.8. The 320 x 8300 job shrinks to a single row: with full ink one byte position
        // collects 8 * 8300 = 66400 dots, more than a 16-bit counter holds.
        int nBytesPerLine, nWidth, nLines, nColors, nMax;
    } cases[] = {{37, 290, 201, 3, 8},  {4099, 32785, 300, 4, 1000}, {64, 512, 97, 1, 16},
                 {65, 513, 130, 6, 16}, {700, 5000, 64, 8, 150},     {700, 6000, 129, 4, 80},
                 {33, 264, 31, 2, 8},   {96, 700, 500, 4, 21},       {5670, 45354, 95, 4, 489},
                 {40, 320, 8300, 1, 1}};
    std::uint32_t nSeed = 12345;
    const auto Random = [&] {
        nSeed = nSeed * 1103515245u + 12345u;
        return std::uint8_t(nSeed >> 16);
    };
    for (const SCase& c : cases) {
        PRNHEADER h = MakeHeader(720, 720, c.nBytesPerLine, c.nLines, c.nColors);
        h.nWidthPixels = c.nWidth;
        auto layout = CPreviewLayout::Make(h, c.nMax);
        ASSERT_TRUE(layout) << layout.Error();
        // Byte counting is meant for jobs that have a word table, so a case whose blocks become
        // too narrow fails here and not further down.
        ASSERT_NE(layout->WordSpans(), nullptr) << c.nBytesPerLine << " bytes: no word table";
        const std::size_t nRaster = std::size_t(PrnRowSize(h)) * std::size_t(c.nLines);
        for (const int nData : {0, 1, 2, 3}) {
            std::vector<std::uint8_t> raster(nRaster);
            // Random bytes, full ink for the largest counts, no ink, and a fixed pattern with 0x81
            // in every third byte and 0x5A in the others.
            for (std::size_t i = 0; i < nRaster; ++i)
                raster[i] = nData == 0   ? Random()
                            : nData == 1 ? 0xFF
                            : nData == 2 ? 0x00
                                         : (i % 3 ? 0x5A : 0x81);
            // Counts output rows nFirst up to but not including nEnd and returns the rows with the
            // drop counts, so two ways of counting can be compared as one pair.
            const auto Count = [&](CCoverageAccumulator::ECounting eCounting, int nFirst, int nEnd,
                                   std::size_t nPiece) {
                std::string strRows;
                SDotCounts dots = SDotCounts::ForHeader(h);
                CCoverageAccumulator acc(
                    *layout, nFirst, nEnd,
                    [&](int nRow, const std::uint8_t* pBgr) {
                        // The row number goes into the string, so a row that is missing, repeated
                        // or out of order makes a difference as well as a wrong pixel.
                        strRows += std::to_string(nRow) + ":";
                        strRows.append(reinterpret_cast<const char*>(pBgr),
                                       std::size_t(layout->OutWidth()) * 3);
                    },
                    eCounting);
                // Makes sure the two runs really count differently; otherwise the plain way would
                // be compared with itself.
                EXPECT_EQ(acc.CountsBytes(), eCounting == CCoverageAccumulator::ECounting::Fastest);
                // An accumulator for a range of rows expects only the bytes of its own source
                // lines. FirstLine turns a row into its first line, and FirstLine(nEnd) is where
                // the range stops.
                const std::size_t nFrom = std::size_t(layout->FirstLine(nFirst)) * std::size_t(PrnRowSize(h));
                const std::size_t nTo = std::size_t(layout->FirstLine(nEnd)) * std::size_t(PrnRowSize(h));
                for (std::size_t i = nFrom; i < nTo; i += nPiece)
                    EXPECT_TRUE(acc.Feed(raster.data() + i, std::min(nPiece, nTo - i)));
                EXPECT_TRUE(acc.IsComplete());
                acc.AddDotsTo(dots);
                return std::make_pair(strRows, dots.vecBands);
            };
            const int nRows = layout->OutHeight();
            // The second range leaves out rows at both ends, as a middle thread would: 12 rows
            // give 4 to 9. A single row gives 0 to 1, so the range does not become empty.
            for (const auto& [nFirst, nEnd] : {std::pair{0, nRows}, std::pair{nRows / 3, nRows - nRows / 4}})
                for (const std::size_t nPiece : {nRaster, std::size_t(c.nBytesPerLine) * 3 + 5}) {
                    const auto plain = Count(CCoverageAccumulator::ECounting::Plain, nFirst, nEnd, nPiece);
                    const auto fast = Count(CCoverageAccumulator::ECounting::Fastest, nFirst, nEnd, nPiece);
                    // Compared through a bool, so a failure prints the message below and not the
                    // raw pixel bytes.
                    EXPECT_TRUE(plain.first == fast.first)
                        << c.nBytesPerLine << " bytes, " << c.nWidth << " pixels, data " << nData << ", rows "
                        << nFirst << "-" << nEnd << ", pieces of " << nPiece;
                    EXPECT_EQ(plain.second, fast.second)
                        << c.nBytesPerLine << " bytes, data " << nData << ", pieces of " << nPiece;
                }
        }
    }
}

// A spool folder as the receiver writes it: the first chunk now, the others later.
class SpoolPreviewTest : public QuorraTest {
protected:
    static constexpr const char* kStamp = "20260101120000";
    // 180 dpi: chunk = row size x 1024; three chunks, the last one short.
    const PRNHEADER m_header = MakeHeader(180, 180, 20, 3000, 4);
    // Equals 81920 bytes. The file header counts towards chunk 0, so chunk borders do not fall on
    // row borders and a row is put together from two chunks.
    const std::int64_t m_nChunk = 20 * 4 * 1024;

    std::string Folder() const { return JobFolderPath(m_dir.string() + "/", kStamp); }
    // Needs m_job, which WriteFirstChunk fills; before that, substr throws for n above 0. The last
    // chunk is simply what is left.
    std::string Chunk(int n) const { return m_job.substr(std::size_t(n * m_nChunk), std::size_t(m_nChunk)); }
    // Builds the job, creates its folder and stores chunk 0 under its finished name. The returned
    // path is what a test hands to Render.
    std::string WriteFirstChunk() {
        m_job = JobBytes(m_header, NoiseByte);
        fs::create_directories(Folder());
        WriteBytes(FirstChunkPath(Folder(), kStamp, true), Chunk(0));
        return FirstChunkPath(Folder(), kStamp, true);
    }

    std::string m_job;
};

TEST_F(SpoolPreviewTest, JobRenderedWhileItsChunksArriveEqualsThePlainFile) {
    const std::string strFirst = WriteFirstChunk();
    const std::string strPlain = WriteJob("plain.prn", m_job);
    ASSERT_EQ(Render(strPlain, PathOf("plain.bmp")).nResult, 1);

    // Atomic because the main thread sets it while the renderer thread reads it. The plain
    // variables below are written by the renderer and read only after join.
    std::atomic<bool> bAllArrived{false};
    RenderResult spool;
    bool bArrivedBeforeEnd = false;
    std::thread renderer([&] {
        spool = Render(strFirst, PathOf("spool.bmp"));
        bArrivedBeforeEnd = bAllArrived;
    });
    for (int n = 1; n <= 2; ++n) {
        // Written in two parts as ".dat", renamed when complete.
        const std::string strPart = Chunk(n);
        const std::string strDat = NumberedChunkPath(Folder(), n, false);
        // Half a chunk under the unfinished name, followed by a pause, gives the renderer time to
        // see it. Taking it too early would lose raster bytes and spoil the comparison at the end.
        WriteBytes(strDat, strPart.substr(0, strPart.size() / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        WriteBytes(strDat, strPart);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (n == 2)
            bAllArrived = true;
        fs::rename(strDat, NumberedChunkPath(Folder(), n, true));
    }
    // Joined before the first ASSERT that follows: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the program.
    renderer.join();
    ASSERT_EQ(spool.nResult, 1) << spool.strError;
    EXPECT_TRUE(bArrivedBeforeEnd) << "the render ended before the last chunk was there";
    EXPECT_EQ(Pixels(PathOf("spool.bmp")), Pixels(PathOf("plain.bmp")));
}

TEST_F(SpoolPreviewTest, CompleteSpoolJobWithAnyThreadCountEqualsThePlainFile) {
    const std::string strFirst = WriteFirstChunk();
    for (int n = 1; n <= 2; ++n)
        WriteBytes(NumberedChunkPath(Folder(), n, true), Chunk(n));
    ASSERT_EQ(Render(WriteJob("plain.prn", m_job), PathOf("plain.bmp"), 0, 1).nResult, 1);
    const std::string strPlain = Pixels(PathOf("plain.bmp"));
    for (const int nThreads : {1, 3, 0}) {
        const auto r = Render(strFirst, PathOf("spool.bmp"), 0, nThreads);
        ASSERT_EQ(r.nResult, 1) << r.strError;
        EXPECT_EQ(Pixels(PathOf("spool.bmp")), strPlain) << nThreads << " threads";
    }
}

// Three ways for a job to fail after its first chunk was read: a middle chunk that is too short, a
// folder that vanishes and a stop from the callback. Each must name its reason and leave no
// picture.
TEST_F(SpoolPreviewTest, BrokenOrStoppedSpoolJobWritesNothing) {
    enum class EWay { ShortMiddleChunk, FolderRemovedWhileWaiting, StoppedWhileWaiting };
    struct Case {
        EWay way;
        const char* pszError;
    };
    for (const Case c : {Case{EWay::ShortMiddleChunk, "ended"}, Case{EWay::FolderRemovedWhileWaiting, "gone"},
                         Case{EWay::StoppedWhileWaiting, "stopped"}}) {
        SCOPED_TRACE(c.pszError);
        // Clears the chunks of the case before; a chunk 1 left over from the first case would end
        // the waiting of the other two.
        fs::remove_all(Folder());
        const std::string strFirst = WriteFirstChunk();
        if (c.way == EWay::ShortMiddleChunk)
            WriteBytes(NumberedChunkPath(Folder(), 1, true), Chunk(1).substr(0, 1000));
        // Called after every read and while waiting for chunk 1, which never comes.
        struct Waiting {
            std::string strFolder;
            EWay way;
            int nWaits = 0;
            // Lies below any real fraction, so the first call is not taken for a repeat.
            double dLast = -1;
        } waiting{Folder(), c.way};
        const auto OnProgress = [](double dFraction, void* pUser) {
            auto* w = static_cast<Waiting*>(pUser);
            // A fraction that has not moved means that no data came in, which is how the callback
            // recognises waiting. It acts at the third repeat, when the render is known to be
            // waiting and not just starting.
            if (dFraction == w->dLast && ++w->nWaits == 3) {
                if (w->way == EWay::FolderRemovedWhileWaiting)
                    fs::remove_all(w->strFolder);
                if (w->way == EWay::StoppedWhileWaiting)
                    return 1;
            }
            w->dLast = dFraction;
            return 0;
        };
        const auto r = Render(strFirst, PathOf("spool.bmp"), 0, 0, OnProgress, &waiting);
        EXPECT_EQ(r.nResult, 0);
        EXPECT_NE(r.strError.find(c.pszError), std::string::npos) << r.strError;
        EXPECT_FALSE(fs::exists(PathOf("spool.bmp")));
    }
}

// A complete job file as bytes, and a part of the error text it must produce.
struct BadJob {
    const char* pszName;
    std::string strBytes;
    const char* pszError;
};

TEST_F(QuorraTest, TruncatedOrInvalidJobGivesNoBitmap) {
    const PRNHEADER good = MakeHeader(720, 720, 40, 200, 4);
    const std::string strGood = JobBytes(good, NoiseByte);
    PRNHEADER badMark = good;
    badMark.dwMagic = 0x12345678;
    PRNHEADER noLines = good;
    noLines.nLines = 0;
    PRNHEADER negativeWidth = good;
    negativeWidth.nBytesPerLine = -40;
    // The raster holds all seven planes, so the size is right and only the number of planes can be
    // refused.
    PRNHEADER sevenColors = MakeHeader(720, 720, 40, 10, 7);
    PRNHEADER noWidth = good;
    noWidth.nWidthPixels = 0;
    PRNHEADER huge = good;
    huge.nBytesPerLine = 0x7FFFFFFF;
    huge.nLines = 0x7FFFFFFF;
    // One plane keeps bytes times lines near 4.6e18, which a signed 64-bit number holds; the four
    // planes of the good header would pass its limit of 9.2e18. The job must fail as truncated and
    // not by trying to allocate that much.
    huge.nColors = 1;
    const BadJob jobs[] = {
        {"truncated", strGood.substr(0, strGood.size() - 100), "truncated"},
        {"header only", strGood.substr(0, 48), "truncated"},
        {"short header", strGood.substr(0, 20), "shorter than a job header"},
        {"empty file", "", "shorter than a job header"},
        {"bad mark", HeaderBytes(badMark) + strGood.substr(48), "file mark"},
        {"no lines", HeaderBytes(noLines), "invalid header"},
        {"negative bytes per line", HeaderBytes(negativeWidth) + strGood.substr(48), "invalid header"},
        {"seven planes", JobBytes(sevenColors, NoiseByte), "7 colour planes"},
        {"no width", HeaderBytes(noWidth) + strGood.substr(48), "width"},
        {"huge header, no raster", HeaderBytes(huge), "truncated"},
    };
    for (const BadJob& job : jobs) {
        SCOPED_TRACE(job.pszName);
        // Starts each case in an empty folder, so that Entries shows only what this render left
        // there.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        const std::string strJob = WriteJob("job.prn", job.strBytes);
        const auto r = Render(strJob, PathOf("job.bmp"));
        EXPECT_EQ(r.nResult, 0);
        EXPECT_NE(r.strError.find(job.pszError), std::string::npos) << r.strError;
        EXPECT_EQ(Entries(), std::vector<std::string>{"job.prn"}) << "no bitmap, no temporary file";
    }
}

// Each failure is tried with an older file at the target path, whose bytes must survive; a success
// afterwards must replace them.
TEST_F(QuorraTest, FailuresLeaveTheTargetAsItWas) {
    const std::string strOld = "an older bitmap";
    WriteBytes(PathOf("job.bmp"), strOld);
    const auto missing = Render(PathOf("missing.prn"), PathOf("job.bmp"));
    EXPECT_EQ(missing.nResult, 0);
    EXPECT_NE(missing.strError.find("cannot open"), std::string::npos) << missing.strError;
    EXPECT_EQ(ReadWholeFile(PathOf("job.bmp")).Value(), strOld);

    const std::string strJob = WriteJob("job.prn", JobBytes(MakeHeader(720, 720, 4, 4, 1), NoiseByte));
    const auto noFolder = Render(strJob, PathOf("no-such-folder/job.bmp"));
    EXPECT_EQ(noFolder.nResult, 0);
    EXPECT_NE(noFolder.strError.find("no-such-folder"), std::string::npos) << noFolder.strError;

    EXPECT_EQ(Render(strJob, PathOf("job.bmp"), QUORRA_LIMIT_MAX_PIXELS + 1).nResult, 0);
    EXPECT_EQ(Render("", PathOf("job.bmp")).nResult, 0);
    // Null paths and an error buffer of size 0 must give a plain 0 and not a crash.
    EXPECT_EQ(DataToBmpEx(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ReadWholeFile(PathOf("job.bmp")).Value(), strOld);

    // A good job replaces the old file whole.
    EXPECT_EQ(DataToBmp(strJob.c_str(), PathOf("job.bmp").c_str()), 1);
    // 4 bytes per line are 32 pixels, below the size limit, so the width is kept.
    EXPECT_EQ(ReadBmp(PathOf("job.bmp")).nWidth, 32);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"job.bmp", "job.prn"}));
}

TEST_F(QuorraTest, DataToBmpTellsTheReasonOnStandardError) {
    // The text is 55 bytes, longer than the 48-byte header, so it fails on the file mark and not
    // on its length.
    const std::string strJob = WriteJob("job.prn", "not a job file at all, but long enough for a header....");
    testing::internal::CaptureStderr();
    const int nResult = DataToBmp(strJob.c_str(), PathOf("job.bmp").c_str());
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nResult, 0);
    EXPECT_NE(strErr.find("quorra: "), std::string::npos) << strErr;
    EXPECT_NE(strErr.find(strJob), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("file mark"), std::string::npos) << strErr;
    EXPECT_FALSE(fs::exists(PathOf("job.bmp")));
}

TEST_F(QuorraTest, ProgressRisesToTheEndAndCanStop) {
    // Big enough for several reads of one thread.
    const std::string strJob = WriteJob("job.prn", JobBytes(MakeHeader(720, 720, 1000, 12000, 1), NoiseByte));
    struct Seen {
        std::vector<double> vec;
        bool bStop = false;
    };
    // The lambda captures nothing so that it converts to a function pointer; its state travels
    // through pUser. A result other than 0 asks the render to stop.
    const auto OnProgress = [](double dFraction, void* pUser) {
        auto* s = static_cast<Seen*>(pUser);
        s->vec.push_back(dFraction);
        return s->bStop ? 1 : 0;
    };
    Seen seen;
    ASSERT_EQ(Render(strJob, PathOf("job.bmp"), 0, 1, OnProgress, &seen).nResult, 1);
    ASSERT_FALSE(seen.vec.empty());
    // Equal neighbours pass this check; only a fraction that falls back fails it.
    EXPECT_TRUE(std::is_sorted(seen.vec.begin(), seen.vec.end()));
    EXPECT_EQ(seen.vec.back(), 1.0);

    // Whenever the stop comes, nothing is written.
    Seen stopping;
    // Stops at the very first call, so the picture cannot have been finished by then.
    stopping.bStop = true;
    const auto r = Render(strJob, PathOf("stopped.bmp"), 0, 1, OnProgress, &stopping);
    EXPECT_EQ(r.nResult, 0);
    EXPECT_EQ(r.strError, "stopped");
    EXPECT_FALSE(fs::exists(PathOf("stopped.bmp")));
}

} // namespace
