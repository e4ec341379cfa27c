// TestPrint and its companions through the C interface: what the machine takes of a job,
// pause / resume / cancel from other threads, spool folders whose chunks are still arriving.
#include <atomic>
#include <filesystem>
#include <thread>

#include "SimFixture.h"

namespace fs = std::filesystem;

namespace {
ZxSimPrintRecord LastPrint() {
    ZxSimPrintRecord record{};
    EXPECT_EQ(ZxSimGetLastPrint(&record), 1);
    return record;
}

// Runs TestPrint on its own thread, as the console's print thread does.
class CPrintThread {
public:
    explicit CPrintThread(std::function<int()> fnPrint)
        : m_thread([this, fnPrint] {
              m_nResult = fnPrint();
              m_bDone = true;
          }) {}
    // A test that fails early must not hang on a print that waits for a chunk.
    ~CPrintThread() {
        if (!m_bDone)
            CancelPrint();
        Join();
    }
    int Join() {
        if (m_thread.joinable())
            m_thread.join();
        return m_nResult;
    }
    bool Done() const { return m_bDone; }

private:
    std::atomic<int> m_nResult{-1};
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};
} // namespace

using PrintTest = SimTest;

TEST_F(PrintTest, PlainJobIsTakenWholeAndLogged) {
    const TestJob job = MakeJob(100, 4, 300);
    const std::string strPath = WriteJob(job);

    EXPECT_EQ(PrintPlain(strPath), 1);
    EXPECT_EQ(GetSendLine(), 300);
    EXPECT_EQ(GetCurrentFlag(), 0);

    const auto log = ReadPrintLog(m_strHome);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("path"), strPath);
    EXPECT_EQ(log[0].at("lines"), "300");
    EXPECT_EQ(log[0].at("bytes"), std::to_string(job.raster.size()));
    EXPECT_EQ(log[0].at("fnv1a64"), HashText(Fnv1a64(job.raster)));
    EXPECT_EQ(log[0].at("result"), "complete");

    const ZxSimPrintRecord record = LastPrint();
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
    EXPECT_EQ(record.nHash, Fnv1a64(job.raster));

    // A second copy appends a second line.
    EXPECT_EQ(PrintPlain(strPath), 1);
    EXPECT_EQ(ReadPrintLog(m_strHome).size(), 2u);
}

TEST_F(PrintTest, PrintAreaDecidesTheLinesTaken) {
    const TestJob job = MakeJob(10, 2, 100);
    const std::string strPath = WriteJob(job);
    struct Case {
        int bApply, nStart, nEnd;
        int nFirst, nLast; // expected rows taken
    } cases[] = {
        {1, 10, 50, 10, 50},   // the area
        {0, 10, 50, 0, 100},   // settings flag 0: the whole job
        {1, 10, 0, 0, 100},    // no end line: the whole job
        {1, 90, 500, 90, 100}, // an end past the job stops at its last line
        {1, -5, 20, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bApply << " " << c.nStart << ".." << c.nEnd);
        EXPECT_EQ(PrintArea(strPath, c.bApply, c.nStart, c.nEnd), 1);
        const ZxSimPrintRecord record = LastPrint();
        EXPECT_EQ(record.nLines, c.nLast - c.nFirst);
        EXPECT_EQ(record.nHash, Fnv1a64(job.Rows(c.nFirst, c.nLast)));
        EXPECT_EQ(GetSendLine(), c.nLast - c.nFirst);
    }
}

TEST_F(PrintTest, JobsThatCannotPrintReturnZero) {
    const TestJob job = MakeJob(10, 2, 100);
    const std::string strGood = WriteJob(job);
    std::string strBadMark = job.FileBytes();
    strBadMark[0] = 0x12;
    WriteFile(m_strHome + "badmark.prn", strBadMark);
    WriteFile(m_strHome + "short.prn", job.FileBytes().substr(0, 48 + 500));
    WriteFile(m_strHome + "empty.prn", "");

    struct Case {
        std::string strPath;
        int bApply, nStart, nEnd;
        const char* pszResult;
    } cases[] = {
        {m_strHome + "missing.prn", 0, 0, 0, "invalid"},
        {m_strHome + "badmark.prn", 0, 0, 0, "invalid"},
        {m_strHome + "short.prn", 0, 0, 0, "invalid"},
        {m_strHome + "empty.prn", 0, 0, 0, "invalid"},
        {strGood, 1, 60, 40, "invalid"},   // start after end: nothing to print
        {strGood, 1, 200, 300, "invalid"}, // area outside the job
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strPath + " " + std::to_string(c.nStart));
        EXPECT_EQ(PrintArea(c.strPath, c.bApply, c.nStart, c.nEnd), 0);
        const auto entry = ReadPrintLog(m_strHome).back();
        EXPECT_EQ(entry.at("result"), c.pszResult);
        EXPECT_EQ(entry.at("bytes"), "0");
        EXPECT_EQ(entry.at("fnv1a64"), HashText(Fnv1a64(""))) << "the hash of the nothing taken";
        EXPECT_EQ(GetCurrentFlag() & 0x1, 0);
    }
    EXPECT_EQ(TestPrint(nullptr, 1, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0), 0);
}

TEST_F(PrintTest, PauseResumeAndCancelFromAnotherThread) {
    ASSERT_EQ(ZxSimSetLinesPerSecond(400), 1);
    const TestJob job = MakeJob(16, 4, 100000);
    const std::string strPath = WriteJob(job);

    EXPECT_EQ(PausePrint(), 0) << "nothing prints yet";
    EXPECT_EQ(CancelPrint(), 0);

    CPrintThread print([&] { return PrintPlain(strPath); });
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() > 5; }));
    EXPECT_EQ(GetCurrentFlag(), 0x1);

    ZxSimRefuseNextPause();
    EXPECT_EQ(PausePrint(), 0) << "the refusal holds once";
    ASSERT_EQ(PausePrint(), 1);
    EXPECT_EQ(GetCurrentFlag(), 0x21);
    // Lines already due may still land; after that the count stands still.
    int nPausedAt = -1;
    ASSERT_TRUE(WaitUntil([&] {
        const int nBefore = GetSendLine();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        nPausedAt = GetSendLine();
        return nPausedAt == nBefore;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(GetSendLine(), nPausedAt);
    EXPECT_FALSE(print.Done());

    ASSERT_EQ(ResumePrint(), 1);
    EXPECT_EQ(ResumePrint(), 0) << "no longer paused";
    EXPECT_EQ(GetCurrentFlag(), 0x1);
    ASSERT_TRUE(WaitUntil([&] { return GetSendLine() > nPausedAt + 5; }));

    ASSERT_EQ(CancelPrint(), 1);
    EXPECT_EQ(print.Join(), 0);
    EXPECT_EQ(GetCurrentFlag(), 0);

    const ZxSimPrintRecord record = LastPrint();
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_CANCELLED);
    EXPECT_GT(record.nLines, nPausedAt);
    EXPECT_LT(record.nLines, 100000);
    // Exactly the bytes it took, whole lines or not.
    EXPECT_EQ(record.nHash, Fnv1a64(job.raster.substr(0, std::size_t(record.nBytes))));
    EXPECT_EQ(ReadPrintLog(m_strHome).back().at("result"), "cancelled");
}

TEST_F(PrintTest, CancelEndsAPausedPrint) {
    ASSERT_EQ(ZxSimSetLinesPerSecond(100), 1);
    const std::string strPath = WriteJob(MakeJob(16, 1, 10000));
    CPrintThread print([&] { return PrintPlain(strPath); });
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() > 0; }));
    ASSERT_EQ(PausePrint(), 1);
    ASSERT_EQ(CancelPrint(), 1);
    EXPECT_EQ(print.Join(), 0);
    EXPECT_EQ(LastPrint().nResult, ZXSIM_PRINT_CANCELLED);
    EXPECT_EQ(GetCurrentFlag(), 0);
}

TEST_F(PrintTest, PacesBySpeedAndTakesSpeedChangesMidPrint) {
    ASSERT_EQ(ZxSimSetLinesPerSecond(50), 1);
    const std::string strPath = WriteJob(MakeJob(8, 1, 2000));
    CPrintThread print([&] { return PrintPlain(strPath); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(GetSendLine(), 2000) << "50 lines a second cannot have finished";
    EXPECT_FALSE(print.Done());
    ASSERT_EQ(ZxSimSetLinesPerSecond(1e6), 1);
    EXPECT_EQ(print.Join(), 1);
    EXPECT_EQ(ZxSimSetLinesPerSecond(0), 0);
    EXPECT_EQ(ZxSimSetLinesPerSecond(-3), 0);
}

TEST_F(PrintTest, SecondPrintWhileOneRunsIsRefused) {
    ASSERT_EQ(ZxSimSetLinesPerSecond(100), 1);
    const std::string strPath = WriteJob(MakeJob(8, 1, 100000));
    CPrintThread print([&] { return PrintPlain(strPath); });
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() > 0; }));
    EXPECT_EQ(PrintPlain(strPath), 0);
    EXPECT_EQ(ReadPrintLog(m_strHome).back().at("result"), "busy");
    EXPECT_EQ(GetCurrentFlag() & 0x1, 0x1) << "the running print goes on";
    CancelPrint();
    EXPECT_EQ(print.Join(), 0);
}

TEST_F(PrintTest, DisconnectEndsAPrintAndRefusesTheNext) {
    ASSERT_EQ(ZxSimSetLinesPerSecond(100), 1);
    const std::string strPath = WriteJob(MakeJob(8, 1, 100000));
    CPrintThread print([&] { return PrintPlain(strPath); });
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() > 0; }));
    ZxSimSetConnected(0);
    EXPECT_EQ(print.Join(), 0);
    EXPECT_EQ(LastPrint().nResult, ZXSIM_PRINT_DISCONNECTED);
    EXPECT_EQ(PrintPlain(strPath), 0);
    ZxSimSetConnected(1);
    ASSERT_EQ(ZxSimSetLinesPerSecond(1e6), 1);
    EXPECT_EQ(PrintPlain(strPath), 1);
}

TEST_F(PrintTest, InterruptedCopyIsOfferedForContinuation) {
    ASSERT_EQ(ZxSimSetLinesPerSecond(200), 1);
    const TestJob job = MakeJob(8, 2, 100000);
    const std::string strPath = WriteJob(job);
    int values[14];
    auto askContinue = [&] {
        std::fill(std::begin(values), std::end(values), -1);
        return AdjustFileIsContinue(strPath.c_str(), 4, &values[0], &values[1], &values[2], &values[3],
                                    &values[4], &values[5], &values[6], &values[7], &values[8], &values[9],
                                    &values[10], &values[11], &values[12], &values[13]);
    };
    {
        CPrintThread print([&] {
            return TestPrint(strPath.c_str(), 4, 100, 1, 0, 1, 0, 0, 0, 0, 50, 60, 70, 80, 90, 95, 0, 2, 7);
        });
        ASSERT_TRUE(WaitUntil([] { return GetSendLine() > 10; }));
        CancelPrint();
        EXPECT_EQ(print.Join(), 0);
    }
    EXPECT_EQ(askContinue(), 0) << "not offered unless configured";
    ZxSimSetOfferContinue(1);
    ASSERT_EQ(askContinue(), 1);
    const long long nDone = LastPrint().nLines;
    EXPECT_EQ(values[2], nDone);  // start line: where it stopped
    EXPECT_EQ(values[3], 100000); // end line
    EXPECT_EQ(values[5], 1);      // horizontal flip as given
    EXPECT_EQ(values[6], 50);     // ink K
    EXPECT_EQ(values[11], 95);    // ink LM
    EXPECT_EQ(values[12], 2);     // copies across
    EXPECT_EQ(values[13], 7);     // gap

    ASSERT_EQ(ZxSimSetLinesPerSecond(1e6), 1);
    EXPECT_EQ(TestPrint(strPath.c_str(), 4, 100, 1, values[4], values[5], values[0], values[2], values[1],
                        values[3], 50, 60, 70, 80, 90, 95, 1, 2, 7),
              1);
    EXPECT_EQ(LastPrint().nHash, Fnv1a64(job.Rows(nDone, 100000)));
    EXPECT_EQ(askContinue(), 0) << "a completed job is no longer offered";
}

// ---- spool folders ----

class SpoolPrintTest : public SimTest {
protected:
    // 180 dpi, 8-byte rows: chunk size 8 x 1024. 3066 lines make header + raster exactly three
    // chunks, so the receiver also leaves an empty fourth one.
    void SetUp() override {
        SimTest::SetUp();
        m_job = MakeJob(4, 2, 3066, 180);
        m_strFolder = m_strHome + "spool/20260101120000/";
        fs::create_directories(m_strFolder);
        m_strFirst = m_strFolder + "20260101120000.prn";
        m_strFile = m_job.FileBytes();
        ASSERT_EQ(m_strFile.size(), 3u * kChunk);
        WriteFile(m_strFirst, m_strFile.substr(0, kChunk));
    }
    // Writes chunk n as ".dat" first and renames it, as the receiver does.
    void ArriveChunk(int n, bool bEmpty = false) {
        const std::string strDat = m_strFolder + std::to_string(n) + ".dat";
        WriteFile(strDat, bEmpty ? std::string() : m_strFile.substr(std::size_t(n) * kChunk, kChunk));
        fs::rename(strDat, m_strFolder + std::to_string(n) + ".prn");
    }
    static constexpr std::size_t kChunk = 8 * 1024;
    static constexpr int kLinesInFirst = int((kChunk - 48) / 8);

    TestJob m_job;
    std::string m_strFolder, m_strFirst, m_strFile;
};

TEST_F(SpoolPrintTest, WaitsForChunksThatArriveWhilePrinting) {
    // Chunk 1 is still being written.
    WriteFile(m_strFolder + "1.dat", m_strFile.substr(kChunk, 100));
    CPrintThread print([&] { return PrintPlain(m_strFirst); });
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() == kLinesInFirst; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(print.Done()) << "a .dat chunk is not read";
    EXPECT_EQ(GetSendLine(), kLinesInFirst);
    EXPECT_EQ(GetCurrentFlag(), 0x1);

    ArriveChunk(1);
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() == kLinesInFirst + 1024; }));
    ArriveChunk(2);
    ArriveChunk(3, true);
    EXPECT_EQ(print.Join(), 1);

    const ZxSimPrintRecord record = LastPrint();
    EXPECT_EQ(record.nLines, 3066);
    EXPECT_EQ(record.nHash, Fnv1a64(m_job.raster));
    EXPECT_EQ(ReadPrintLog(m_strHome).back().at("path"), m_strFirst);
}

TEST_F(SpoolPrintTest, CancelWhileWaitingForAChunk) {
    CPrintThread print([&] { return PrintPlain(m_strFirst); });
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() == kLinesInFirst; }));
    ASSERT_EQ(CancelPrint(), 1);
    EXPECT_EQ(print.Join(), 0);
    const ZxSimPrintRecord record = LastPrint();
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_CANCELLED);
    EXPECT_EQ(record.nBytes, std::int64_t(kChunk - 48));
    EXPECT_EQ(record.nHash, Fnv1a64(m_job.raster.substr(0, kChunk - 48)));
}

TEST_F(SpoolPrintTest, FolderRemovedWhileWaiting) {
    CPrintThread print([&] { return PrintPlain(m_strFirst); });
    ASSERT_TRUE(WaitUntil([] { return GetSendLine() == kLinesInFirst; }));
    fs::remove_all(m_strFolder);
    EXPECT_EQ(print.Join(), 0);
    EXPECT_EQ(LastPrint().nResult, ZXSIM_PRINT_GONE);
    EXPECT_EQ(ReadPrintLog(m_strHome).back().at("result"), "gone");
}

TEST_F(SpoolPrintTest, ShortChunkBeforeTheEndIsATruncatedJob) {
    WriteFile(m_strFolder + "1.prn", m_strFile.substr(kChunk, 1000));
    EXPECT_EQ(PrintPlain(m_strFirst), 0);
    const ZxSimPrintRecord record = LastPrint();
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_TRUNCATED);
    EXPECT_EQ(record.nBytes, std::int64_t(kChunk - 48 + 1000));
}

TEST_F(SpoolPrintTest, PrintAreaSkipsAcrossChunks) {
    ArriveChunk(1);
    ArriveChunk(2);
    ArriveChunk(3, true);
    EXPECT_EQ(PrintArea(m_strFirst, 1, 2000, 3000), 1);
    EXPECT_EQ(LastPrint().nHash, Fnv1a64(m_job.Rows(2000, 3000)));
}

// ---- threads ----

TEST_F(PrintTest, StateCanBeReadFromManyThreadsWhilePrinting) {
    ASSERT_EQ(ZxSimSetLinesPerSecond(20000), 1);
    const TestJob job = MakeJob(32, 4, 8000);
    const std::string strPath = WriteJob(job);
    std::atomic<bool> bStop{false};
    std::atomic<int> nBackwards{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            int nLast = 0;
            while (!bStop) {
                const int nLine = GetSendLine();
                if (nLine < nLast)
                    ++nBackwards;
                nLast = nLine;
                (void)GetCurrentFlag();
                (void)AdjustHorzOrVertMove();
                (void)GetStepsCount();
                int nInk = 0;
                (void)GetInkState(&nInk);
                (void)GetKeyDown();
                ZxSimStatus status;
                (void)ZxSimGetStatus(&status);
            }
        });
    }
    std::thread presser([&] {
        while (!bStop) {
            if (PausePrint())
                ResumePrint();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(PrintPlain(strPath), 1);
    bStop = true;
    for (auto& t : readers)
        t.join();
    presser.join();
    EXPECT_EQ(nBackwards, 0);
    EXPECT_EQ(LastPrint().nHash, Fnv1a64(job.raster));
}

class UnhashedPrintTest : public SimTest {
protected:
    std::string IniText() const override { return "[Print]\nLinesPerSecond=1000000\nHashRaster=0\n"; }
};

TEST_F(UnhashedPrintTest, LogSaysTheHashIsOffButCountsStay) {
    const TestJob job = MakeJob(10, 2, 50);
    EXPECT_EQ(PrintPlain(WriteJob(job)), 1);
    const auto log = ReadPrintLog(m_strHome);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("fnv1a64"), "off");
    EXPECT_EQ(log[0].at("bytes"), std::to_string(job.raster.size()));
    EXPECT_EQ(log[0].at("result"), "complete");
}

class HugeSpeedPrintTest : public SimTest {
protected:
    std::string IniText() const override { return "[Print]\nLinesPerSecond=1e308\n"; }
};

TEST_F(HugeSpeedPrintTest, AbsurdSpeedsStillFinishThePrint) {
    ZxSimStatus status{};
    ASSERT_EQ(ZxSimGetStatus(&status), 1);
    EXPECT_LE(status.dLinesPerSecond, 1e7);
    const TestJob job = MakeJob(10, 2, 500);
    const std::string strPath = WriteJob(job);
    auto finishes = [&] {
        CPrintThread print([&] { return PrintPlain(strPath); });
        for (int i = 0; i < 2000 && !print.Done(); ++i) // a hang, not a speed measure
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return print.Done() && print.Join() == 1;
    };
    EXPECT_TRUE(finishes()) << "from the settings file";
    ASSERT_EQ(ZxSimSetLinesPerSecond(1e308), 1);
    EXPECT_TRUE(finishes()) << "set while running";
    EXPECT_EQ(LastPrint().nLines, 500);
}
