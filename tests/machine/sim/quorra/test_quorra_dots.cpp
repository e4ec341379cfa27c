// The preview pass reports the drops of each plane: exact, whatever the threads, plain or spool.
#include <atomic>
#include <chrono>
#include <thread>

#include "FileUtil.h"
#include "InkPatternJob.h"
#include "QuorraFixtures.h"
#include "quorra.h"

using namespace quorra_test;

namespace {

// What one DataToBmpDots call returned and what its callback handed over.
struct DotsResult {
    int nResult = 0;
    std::string strError;
    // Stays empty when the callback is not called, which keeps "no counts" apart from counts of
    // zero.
    std::optional<SDotCounts> counts;
};

// Renders with the default size limit and no progress callback. The result object itself is passed
// as pUser, so the callback can store the counts in it before the call returns.
DotsResult RenderDots(const std::string& strJob, const std::string& strBmp, int nThreads) {
    DotsResult r;
    char szError[512] = "";
    const auto OnDots = [](int nPlanes, long long nBands, const unsigned long long* p, void* pUser) {
        auto& result = *static_cast<DotsResult*>(pUser);
        SDotCounts c;
        c.nPlanes = nPlanes;
        // Copies one number per plane for each band: 2 bands of 6 planes are 12 numbers. The copy
        // does not depend on the renderer's buffer after the callback.
        c.vecBands.assign(p, p + nBands * nPlanes);
        result.counts = std::move(c);
    };
    r.nResult = DataToBmpDots(strJob.c_str(), strBmp.c_str(), 0, nThreads, nullptr, OnDots, &r, szError,
                              sizeof szError);
    r.strError = szError;
    return r;
}

// The job split into the chunk files of a spool folder: the first chunk is written, the
// numbered ones are handed back to be written now or later.
std::string SpoolCopy(const std::string& strFolderBase, const std::string& strJob, std::int64_t nChunk,
                      std::vector<std::pair<std::string, std::string>>& later) {
    const std::string bytes = *ReadWholeFile(strJob);
    const std::string strStamp = "20261218120000";
    const std::string strFolder = JobFolderPath(strFolderBase, strStamp);
    fs::create_directories(strFolder);
    WriteBytes(FirstChunkPath(strFolder, strStamp, true), bytes.substr(0, std::size_t(nChunk)));
    // The <= matters when the size is an exact multiple: two full chunks then get an empty chunk 2
    // after them. substr allows a start equal to the size and returns an empty string.
    for (std::int64_t n = 1; n * nChunk <= std::int64_t(bytes.size()); ++n)
        later.emplace_back(NumberedChunkPath(strFolder, int(n), true),
                           bytes.substr(std::size_t(n * nChunk), std::size_t(nChunk)));
    return FirstChunkPath(strFolder, strStamp, true);
}

} // namespace

// Checks the counts against numbers worked out from the header alone, first for the plain file
// with several thread counts, then for a complete spool and for one still arriving. The narrow
// job's 3001 rows fill chunks 0 to 2; the wide job's 300 rows fit into the first chunk, so nothing
// arrives later.
TEST_F(QuorraTest, DropCountsOfAKnownPatternWhateverTheThreadsAndTheSpool) {
    const struct {
        const char* pszWhat;
        int nXDpi, nWidth, nLines, nColors;
    } cases[] = {
        {"narrow: a byte at a time", 360, 809, 3001, 4},
        {"wide: the word table", 720, 40001, 300, 6},
    };
    for (const auto& c : cases) {
        const std::string strJob =
            testsupport::MakeInksJob(PathOf("inks.prn"), c.nXDpi, 180, c.nWidth, c.nLines, c.nColors);
        ASSERT_FALSE(strJob.empty()) << c.pszWhat;
        const PRNHEADER header = *ReadPrnHeader(strJob);
        const SDotCounts expected = testsupport::ExpectedInksCounts(header);
        for (const int nThreads : {1, 3, 0}) {
            DotsResult r = RenderDots(strJob, PathOf("plain.bmp"), nThreads);
            ASSERT_EQ(r.nResult, 1) << r.strError;
            ASSERT_TRUE(r.counts) << c.pszWhat;
            EXPECT_EQ(r.counts->nPlanes, c.nColors);
            EXPECT_EQ(r.counts->vecBands, expected.vecBands) << c.pszWhat << ", " << nThreads << " threads";
        }

        // As the receiver spools it (180 dpi: a chunk of 1024 rows), complete and still arriving.
        const std::int64_t nChunk = PrnRowSize(header) * 1024;
        for (const bool bArriving : {false, true}) {
            std::vector<std::pair<std::string, std::string>> chunks;
            // Both rounds use the same folder. Chunks left by the complete round would be found at
            // once, and the second round would not have to wait.
            fs::remove_all(m_dir / "spool");
            const std::string strFirst = SpoolCopy((m_dir / "spool").string() + "/", strJob, nChunk, chunks);
            std::thread writer;
            if (bArriving) {
                // Takes its own copy of the chunk list, so the thread shares no data with the test
                // while the render runs.
                writer = std::thread([chunks] {
                    for (const auto& [strPath, bytes] : chunks) {
                        // The delay before each chunk lets the render catch up and wait for the
                        // next one.
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        // As the receiver does: written under ".dat", renamed when whole.
                        const std::string strDat = strPath.substr(0, strPath.size() - 4) + ".dat";
                        WriteBytes(strDat, bytes);
                        fs::rename(strDat, strPath);
                    }
                });
            } else {
                for (const auto& [strPath, bytes] : chunks)
                    WriteBytes(strPath, bytes);
            }
            DotsResult r = RenderDots(strFirst, PathOf("spool.bmp"), 0);
            // Joined before the ASSERT below, because returning from the test with a joinable
            // thread terminates the program. The thread was started only for the arriving round.
            if (writer.joinable())
                writer.join();
            ASSERT_EQ(r.nResult, 1) << r.strError;
            ASSERT_TRUE(r.counts);
            EXPECT_EQ(r.counts->vecBands, expected.vecBands)
                << c.pszWhat << (bArriving ? ", spool still arriving" : ", complete spool");
        }
    }
}

// The header promises 10 * 4 * 100 = 4000 raster bytes and only 3 follow, so the render fails and
// must not report partial counts. The null error buffer of size 0 has to be accepted as well.
TEST_F(QuorraTest, NoDropCountsWithoutAPicture) {
    bool bCalled = false;
    const auto OnDots = [](int, long long, const unsigned long long*, void* p) {
        *static_cast<bool*>(p) = true;
    };
    const std::string strJob = WriteJob("short.prn", HeaderBytes(MakeHeader(360, 360, 10, 100, 4)) + "abc");
    EXPECT_EQ(
        DataToBmpDots(strJob.c_str(), PathOf("x.bmp").c_str(), 0, 0, nullptr, OnDots, &bCalled, nullptr, 0),
        0);
    EXPECT_FALSE(bCalled) << "a job that cannot be read has no counts";
}
