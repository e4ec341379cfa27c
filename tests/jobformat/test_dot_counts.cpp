// Drop counts: the counter over a job made by vantrel-mkjob, band shares, and the counts file.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

#include "DotCounts.h"
#include "FileUtil.h"
#include "InkPatternJob.h"
#include "JobFixtures.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a directory named by process id, so test processes running at the same time do
// not share files. TearDown removes the whole directory, so no test may rely on what an earlier
// one wrote there.
class DotCountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("dots-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

} // namespace

// The counts must not depend on how the raster is cut up, so the same job is fed again in each
// piece size and compared with the same expected result.
TEST_F(DotCountsTest, KnownPatternCountsExactlyInPiecesOfAnySize) {
    // 809 pixels: the last byte of a plane line holds one pixel and seven bits of padding.
    for (const int nColors : {4, 6}) {
        const std::string strJob =
            testsupport::MakeInksJob((m_dir / "inks.prn").string(), 360, 360, 809, 3001, nColors);
        ASSERT_FALSE(strJob.empty());
        const std::string bytes = *ReadWholeFile(strJob);
        const PRNHEADER header = *ReadPrnHeader(strJob);
        const SDotCounts expected = testsupport::ExpectedInksCounts(header);
        // Totals worked out by hand, so that the helper's answer is not the only yardstick. Plane
        // 0 is full: 809 dots on each of 3001 lines. Plane 1 has 405 dots on 1501 lines and 404 on
        // the other 1500.
        EXPECT_EQ(expected.Total(0), 809u * 3001u);
        EXPECT_EQ(expected.Total(1), 1501u * 405u + 1500u * 404u);
        // The counter is fed raster bytes only, so the file header is skipped here and left out of
        // nRaster below.
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + kPrnHeaderSize;
        const std::size_t nRaster = bytes.size() - kPrnHeaderSize;
        const std::size_t nRow = std::size_t(PrnRowSize(header));
        // Single bytes and sevens split rows anywhere, nRow - 1 moves the cut one byte back with
        // each row, nRow * 3 + 5 spans several rows and ends inside another, and nRaster feeds all
        // at once.
        for (const std::size_t nPiece :
             {std::size_t(1), std::size_t(7), nRow - 1, nRow, nRow * 3 + 5, nRaster}) {
            CDotCounter counter(header);
            for (std::size_t i = 0; i < nRaster; i += nPiece)
                counter.Feed(p + i, std::min(nPiece, nRaster - i));
            EXPECT_TRUE(counter.IsComplete());
            counter.Feed(p, 100); // past the end: not counted
            EXPECT_EQ(counter.Counts(), expected) << nColors << " planes, pieces of " << nPiece;
        }
    }
}

TEST(DotCountsLines, WholeBandsCountAndCutBandsByTheirShareOfLines) {
    SDotCounts counts = SDotCounts::ForHeader(MakeHeader(360, 360, 10, 160, 1)); // bands 64, 64, 32
    ASSERT_EQ(counts.Bands(), 3);
    counts.At(0, 0) = 640;
    counts.At(1, 0) = 64;
    counts.At(2, 0) = 32;
    // InLines takes a plane, a first line and an end line that is not included. The whole job
    // gives 640 + 64 + 32 = 736.
    EXPECT_DOUBLE_EQ(counts.InLines(0, 0, 160), 736);
    EXPECT_DOUBLE_EQ(counts.InLines(0, 32, 96), 320 + 32);
    EXPECT_DOUBLE_EQ(counts.InLines(0, 128, 144), 16) << "the short last band by its own lines";
    EXPECT_DOUBLE_EQ(counts.InLines(0, 150, 1000), 10);
    EXPECT_DOUBLE_EQ(counts.InLines(0, 70, 70), 0);
}

TEST_F(DotCountsTest, FileKeepsTheCountsAndRefusesADamagedOne) {
    SDotCounts counts = SDotCounts::ForHeader(MakeHeader(720, 720, 100, 130, 4));
    // The value needs 48 bits, so a count squeezed into 32 bits on its way through the file would
    // show.
    counts.At(2, 3) = 0xFFFFFFFFFFFFull;
    counts.At(0, 0) = 7;
    const std::string strFile = (m_dir / "job.dots").string();
    ASSERT_TRUE(WriteDotCountsFile(strFile, counts));
    const auto read = ReadDotCountsFile(strFile);
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(*read, counts);

    // The damaged texts below are cut from this one and rely on its last four characters being
    // "end" and a newline.
    const std::string strGood = FormatDotCounts(counts);
    const struct {
        const char* pszWhat;
        std::string strText;
    } damaged[] = {
        {"other mark", "vantrel-dots 2" + strGood.substr(strGood.find('\n'))},
        {"cut short", strGood.substr(0, strGood.size() - 4)},
        {"extra count", strGood.substr(0, strGood.size() - 4) + "5\nend\n"},
        {"after the end", strGood + "5\n"},
        {"not a number", strGood.substr(0, strGood.rfind('0')) + "x\nend\n"},
        {"negative", "vantrel-dots 1\nplanes 1\nlines 1\nwidth 8\n-1\nend\n"},
        {"huge claim", "vantrel-dots 1\nplanes 64\nlines 2000000000\nwidth 8\n0 0\n"},
    };
    for (const auto& d : damaged)
        EXPECT_FALSE(ParseDotCounts(d.strText)) << d.pszWhat << ":\n" << d.strText;
}

TEST(CountSetBits, TheFastPathCountsAsThePlainOneAtAnyLengthAndOffset) {
    // Long enough for the longest run at the largest offset: 39990 + 7 bytes. The fixed start
    // value makes the bytes the same in each run.
    std::vector<std::uint8_t> bytes(40000);
    std::uint64_t v = 0x9E3779B97F4A7C15ull;
    for (auto& b : bytes) {
        v ^= v << 13, v ^= v >> 7, v ^= v << 17;
        b = std::uint8_t(v);
    }
    // One byte holds at most 8 set bits, so 31 steps bring a byte lane to 248, while a 32nd could
    // pass 255.
    std::vector<std::uint8_t> full(3 * 31 * 32 + 5, 0xFF); // every byte lane at its most
    // The lengths lie around one block of 32 bytes and around 31 such blocks (992), where a
    // leftover tail begins. The offsets move the start off alignment.
    for (const std::size_t n : {0u, 1u, 31u, 32u, 33u, 992u, 993u, 1000u, 10007u, 39990u})
        for (const std::size_t nOffset : {0u, 1u, 3u, 7u})
            EXPECT_EQ(CountSetBits(bytes.data() + nOffset, n),
                      CountSetBitsWithoutVectors(bytes.data() + nOffset, n))
                << n << " bytes at " << nOffset;
    EXPECT_EQ(CountSetBits(full.data(), full.size()), full.size() * 8);
}
