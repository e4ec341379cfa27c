/*
 * Checks that job bytes come back unchanged from disk, whether a job lies in one plain file or is
 * cut into the chunk files of a spool folder. The tests build bytes with JobBytes, write them
 * under m_dir and compare what the reader returns with the same bytes minus the 48-byte header.
 * ReadAll drains a reader and also reports the state it ended in, so content and reason for
 * stopping are checked together. The last two tests turn to CRasterFileSet, which reads at a given
 * offset and must refuse a job that is not wholly there.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "JobRasterReader.h"
#include "SpoolLayout.h"

namespace fs = std::filesystem;
using ReadState = CJobRasterReader::ReadState;

namespace {

class RasterReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep apart the folders of test programs that run side by side.
        m_dir = fs::temp_directory_path() / ("raster-reader-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Splits a job into the chunk files of a spool folder, as the receiver writes them.
    // Returns the first chunk's path; chunks listed in pending are left as ".dat".
    std::string WriteSpool(const std::string& strJob, std::int64_t nChunk, int nPendingFrom = 1 << 30) {
        // The stamp is fixed, so a second call in one test writes into the same folder. Tests that
        // loop therefore remove the folder after each round, or old chunks could stay beside the
        // new job's.
        const std::string strStamp = "20260101120000";
        const std::string strFolder = JobFolderPath(m_dir.string(), strStamp);
        fs::create_directories(strFolder);
        WriteBytes(FirstChunkPath(strFolder, strStamp, true), strJob.substr(0, std::size_t(nChunk)));
        int n = 1;
        // Stops after the first chunk shorter than nChunk, even an empty one; nChunk must be above
        // 0. With 1024, a job of 3048 bytes gives 1024 + 1024 + 1000 and ends at number 2, while
        // 3072 bytes fill three chunks and add an empty number 3.
        for (std::size_t nPos = std::size_t(nChunk);; nPos += std::size_t(nChunk), ++n) {
            const std::string strPart = nPos < strJob.size() ? strJob.substr(nPos, std::size_t(nChunk)) : "";
            // With nPendingFrom 2, chunk 1 gets its final name and the later ones stay pending;
            // with 1, every numbered chunk is pending. The first chunk is always finished.
            WriteBytes(NumberedChunkPath(strFolder, n, n < nPendingFrom), strPart);
            if (nPos + std::size_t(nChunk) > strJob.size())
                break;
        }
        return FirstChunkPath(strFolder, strStamp, true);
    }

    // The default block of 777 bytes divides neither the 976 raster bytes of a first chunk of 1024
    // nor a full later one, so blocks do not line up with chunk ends.
    static std::string ReadAll(CJobRasterReader& reader, ReadState& last, std::size_t nBlock = 777) {
        std::string out;
        std::vector<char> buffer(nBlock);
        for (;;) {
            auto got = reader.Read(buffer.data(), buffer.size());
            // Appended before the state is looked at, so bytes that come with the final state are
            // kept.
            out.append(buffer.data(), got.nBytes);
            last = got.state;
            if (got.state != ReadState::Data)
                return out;
        }
    }

    fs::path m_dir;
};

// 180 dpi, one plane of one byte: the chunk size is 1024 bytes, easy to cross.
const PRNHEADER kSmall = MakeHeader(180, 180, 1, 3000, 1);

} // namespace

TEST_F(RasterReaderTest, ReadsAPlainFile) {
    const std::string strJob = JobBytes(kSmall);
    WriteBytes((m_dir / "job.prn").string(), strJob);
    auto reader = CJobRasterReader::Open((m_dir / "job.prn").string());
    ASSERT_TRUE(reader) << reader.Error();
    EXPECT_FALSE((*reader)->IsSpoolJob());
    ReadState last{};
    EXPECT_EQ(ReadAll(**reader, last), strJob.substr(48));
    EXPECT_EQ(last, ReadState::End);
}

TEST_F(RasterReaderTest, RefusesBadFiles) {
    const std::string strJob = JobBytes(kSmall);
    PRNHEADER badMark = kSmall;
    badMark.dwMagic = 0x1234;
    PRNHEADER zeroLines = kSmall;
    zeroLines.nLines = 0;
    // Each case has one reason to fail: a byte missing at the end, fewer bytes than the header
    // needs, a wrong mark before a full raster, and a header that asks for no lines.
    const std::pair<const char*, std::string> cases[] = {
        {"truncated.prn", strJob.substr(0, strJob.size() - 1)},
        {"short.prn", strJob.substr(0, 20)},
        {"mark.prn", HeaderBytes(badMark) + strJob.substr(48)},
        {"zero.prn", HeaderBytes(zeroLines)},
    };
    for (const auto& [pszName, content] : cases) {
        WriteBytes((m_dir / pszName).string(), content);
        auto reader = CJobRasterReader::Open((m_dir / pszName).string());
        EXPECT_FALSE(reader) << pszName;
        EXPECT_FALSE(reader.Error().empty());
    }
    EXPECT_FALSE(CJobRasterReader::Open((m_dir / "missing.prn").string()));
}

TEST_F(RasterReaderTest, ReadsAcrossChunksInOrder) {
    // The raster ends exactly on a chunk boundary: the last numbered chunk is empty.
    PRNHEADER h = kSmall;
    h.nLines = 1024 * 3 - 48;
    for (const PRNHEADER& job : {kSmall, h}) {
        const std::string strJob = JobBytes(job);
        const std::string strFirst = WriteSpool(strJob, 1024);
        auto reader = CJobRasterReader::Open(strFirst);
        ASSERT_TRUE(reader) << reader.Error();
        EXPECT_TRUE((*reader)->IsSpoolJob());
        ReadState last{};
        EXPECT_EQ(ReadAll(**reader, last, 1000), strJob.substr(48));
        EXPECT_EQ(last, ReadState::End);
        fs::remove_all(FolderOfPath(strFirst));
    }
}

TEST_F(RasterReaderTest, WaitsForChunksThatAreStillArriving) {
    const std::string strJob = JobBytes(kSmall);
    const std::string strFirst = WriteSpool(strJob, 1024, 2); // chunks 2 and 3 still ".dat"
    const std::string strFolder = FolderOfPath(strFirst);
    // Renames pending chunks 100 ms apart until the next number has none. The job of 3048 bytes
    // ends in chunk 2, so that is the one renamed. A rename shows the chunk under its final name
    // with its bytes already inside.
    std::thread receiver([&] {
        for (int n = 2; fs::exists(NumberedChunkPath(strFolder, n, false)); ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            fs::rename(NumberedChunkPath(strFolder, n, false), NumberedChunkPath(strFolder, n, true));
        }
    });
    auto reader = CJobRasterReader::Open(strFirst);
    ASSERT_TRUE(reader);
    ReadState last{};
    // ReadAll returns at the first state other than Data, so the waiting has to happen inside
    // Read.
    const std::string strGot = ReadAll(**reader, last);
    receiver.join();
    EXPECT_EQ(strGot, strJob.substr(48));
    EXPECT_EQ(last, ReadState::End);
}

TEST_F(RasterReaderTest, GivesUpWhenStoppedOrWhenTheFolderGoes) {
    const std::string strJob = JobBytes(kSmall);
    for (const bool bRemoveFolder : {false, true}) {
        // Every numbered chunk is pending and nobody renames them, so the reader runs out after
        // the first chunk.
        const std::string strFirst = WriteSpool(strJob, 1024, 1);
        // Atomic because the canceller thread sets it while the reader may be asking for it.
        std::atomic<bool> bStop{false};
        CJobRasterReader::Options options;
        options.fnShouldStop = [&] { return bStop.load(); };
        auto reader = CJobRasterReader::Open(strFirst, options);
        ASSERT_TRUE(reader);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (bRemoveFolder)
                fs::remove_all(FolderOfPath(strFirst));
            else
                bStop = true;
        });
        ReadState last{};
        const std::string strGot = ReadAll(**reader, last);
        canceller.join();
        EXPECT_EQ(strGot, strJob.substr(48, 1024 - 48)); // the first chunk only
        EXPECT_EQ(last, bRemoveFolder ? ReadState::Gone : ReadState::Stopped);
        fs::remove_all(FolderOfPath(strFirst));
    }
}

TEST_F(RasterReaderTest, ASpoolJobThatEndsShortIsTruncated) {
    const std::string strJob = JobBytes(kSmall);
    // The chunks hold 1024, 1024 and 452 bytes. Unlike the truncated plain file, this job opens;
    // the reader hands out the 2452 raster bytes there are and only then reports Truncated.
    const std::string strFirst = WriteSpool(strJob.substr(0, 2500), 1024); // last chunk short
    auto reader = CJobRasterReader::Open(strFirst);
    ASSERT_TRUE(reader);
    ReadState last{};
    EXPECT_EQ(ReadAll(**reader, last).size(), 2500u - 48);
    EXPECT_EQ(last, ReadState::Truncated);
}

TEST_F(RasterReaderTest, ACompleteJobReadsAtAnyOffsetAcrossItsChunks) {
    PRNHEADER exact = kSmall;
    exact.nLines = 1024 * 3 - 48; // ends on a chunk boundary
    for (const PRNHEADER& job : {kSmall, exact}) {
        const std::string strJob = JobBytes(job);
        const std::string strRaster = strJob.substr(48);
        const std::string strFirst = WriteSpool(strJob, 1024);
        const std::string strPlain = (m_dir / "plain.prn").string();
        WriteBytes(strPlain, strJob);
        for (const std::string& strPath : {strFirst, strPlain}) {
            SCOPED_TRACE(strPath);
            auto reader = CJobRasterReader::Open(strPath);
            ASSERT_TRUE(reader);
            auto files = CRasterFileSet::OpenComplete(strPath, **reader);
            ASSERT_TRUE(files);
            // Each read stops at the end of its chunk; reading on from there gives the rest.
            for (const std::int64_t nStart : {0, 1, 975, 976, 977, 2000, 2999}) {
                // The start offsets sit around the chunk seams: the first chunk holds raster bytes
                // 0 to 975, chunk 1 starts at 976 and chunk 2 at 2000 (976 + 1024). 2999 is the
                // last byte of the smaller raster.
                std::string strGot;
                std::vector<char> buffer(1500);
                for (std::int64_t nAt = nStart; nAt < std::int64_t(strRaster.size());) {
                    const std::int64_t nGot = files->ReadAt(nAt, buffer.data(), buffer.size());
                    // An ASSERT, because a result of 0 would leave nAt where it is and the loop
                    // would never end.
                    ASSERT_GT(nGot, 0) << nAt;
                    strGot.append(buffer.data(), std::size_t(nGot));
                    nAt += nGot;
                }
                EXPECT_EQ(strGot, strRaster.substr(std::size_t(nStart))) << nStart;
            }
        }
        fs::remove_all(FolderOfPath(strFirst));
    }
}

TEST_F(RasterReaderTest, AJobWithAChunkMissingOrShortIsNotComplete) {
    const std::string strJob = JobBytes(kSmall); // chunks 1.prn and 2.prn
    enum class EWay { Pending, Missing, ShortMiddle, ShortLast };
    for (const EWay way : {EWay::Pending, EWay::Missing, EWay::ShortMiddle, EWay::ShortLast}) {
        const std::string strFirst = WriteSpool(strJob, 1024, way == EWay::Pending ? 2 : 1 << 30);
        const std::string strFolder = FolderOfPath(strFirst);
        if (way == EWay::Missing)
            fs::remove(NumberedChunkPath(strFolder, 2, true));
        // Chunk 1 shrinks from 1024 to 1000 bytes, so it is no longer full although chunk 2
        // follows.
        if (way == EWay::ShortMiddle)
            fs::resize_file(NumberedChunkPath(strFolder, 1, true), 1000);
        if (way == EWay::ShortLast)
            fs::resize_file(NumberedChunkPath(strFolder, 2, true), 1);
        auto reader = CJobRasterReader::Open(strFirst);
        // Open succeeds in all four cases; it is OpenComplete that has to notice the gap.
        ASSERT_TRUE(reader);
        EXPECT_FALSE(CRasterFileSet::OpenComplete(strFirst, **reader)) << int(way);
        fs::remove_all(strFolder);
    }
}
