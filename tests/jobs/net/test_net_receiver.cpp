// The receiver end to end: real TCP senders on 127.0.0.1, real spool files, the simulated machine.
#include "InkPatternJob.h"
#include "Log.h"
#include "NetFixtures.h"

namespace {

using EPeerEnd = CSender::EPeerEnd;

// An empty raster makes the bytes end after the header, for the cases whose refusal must not
// depend on rows.
std::string HeaderOnly(const PRNHEADER& h) {
    return TestJob{h, {}}.FileBytes();
}

// Threads of this process named as the receive thread names itself.
int ReceiveThreadCount() {
    // Counts by name: the kernel lists a folder per thread under /proc/self/task, and its comm
    // file holds the thread's name followed by a newline, so the newline is part of the
    // comparison. A match adds 1, anything else 0.
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
        n += FileText(entry.path().string() + "/comm") == "vantrel-recv\n";
    return n;
}

} // namespace

// ---- jobs that arrive ----

TEST_F(NetReceiverTest, EveryJobThatArrivesGetsTheDropsOfItsPlanes) {
    // 720 dpi: the job spans several chunks, cut inside lines.
    const std::string strJob = testsupport::MakeInksJob(m_strHome + "inks.prn", 720, 720, 1001, 9000, 4);
    ASSERT_FALSE(strJob.empty());
    // Worked out from the header alone, once; the same job goes out in both rounds and must give
    // the same counts in each.
    const SDotCounts expected = testsupport::ExpectedInksCounts(*ReadPrnHeader(strJob));
    for (const bool bDeleteAfterPrint : {false, true}) {
        m_pHost->bDeleteAfterPrint = bDeleteAfterPrint; // no preview is made, the counts still are
        // 0 in the first round, 1 in the second, because the host keeps its lists across both.
        const std::size_t nBefore = m_pHost->ArrivedCount();
        CSender sender(m_nPort, FileText(strJob));
        ASSERT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() == nBefore + 1; }, 60));
        EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Orderly);
        // The host's lists are filled while the receiver works, so they are read under its mutex;
        // the lock ends with the round.
        std::lock_guard lock(m_pHost->m_mutex);
        ASSERT_EQ(m_pHost->counted.size(), nBefore + 1);
        EXPECT_EQ(m_pHost->counted.back().first, m_pHost->arrived.back());
        EXPECT_EQ(m_pHost->counted.back().second, expected);
    }

    // A job that breaks off is not counted; the one after it is.
    const std::string strBytes = FileText(strJob);
    { CSender broken(m_nPort, strBytes, strBytes.size() / 2); }
    // The broken sender lived in a block of its own and is gone by now. Three arrivals are then
    // two from the loop and this one.
    CSender next(m_nPort, strBytes);
    ASSERT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() == 3; }, 60));
    std::lock_guard lock(m_pHost->m_mutex);
    // A count for the broken job would make this four.
    ASSERT_EQ(m_pHost->counted.size(), 3u);
    EXPECT_EQ(m_pHost->counted.back().first, m_pHost->arrived.back());
}

// One job to send and what the spool must look like afterwards. The rows have nBytesPerLine x
// nColors bytes, so 16 and 4 give 64.
struct SpoolCase {
    const char* pszName;
    int nBytesPerLine, nColors, nLines, nYDpi;
    std::int32_t nMark;
    int nExpectedPasses;     // announced with
    std::size_t nChunkFiles; // including the first
    bool bAnnouncedAtEnd;    // fits one chunk: announced when complete
    bool bDeleteAfterPrint;
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure; without it, it
// would dump the struct's raw bytes.
void PrintTo(const SpoolCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

// The fixture already brings the test base class, so the parameter is added with
// WithParamInterface alone; TestWithParam would bring a second base.
class SpoolTest : public NetReceiverTest, public ::testing::WithParamInterface<SpoolCase> {};

// Sends a whole job and checks three views of it: what the host was told, the chunk files on disk,
// and the files that existed at the moment of the announcement.
TEST_P(SpoolTest, ChunksHoldTheJobByteForByte) {
    const SpoolCase& c = GetParam();
    m_pHost->bDeleteAfterPrint = c.bDeleteAfterPrint;
    TestJob job = MakeJob(c.nBytesPerLine, c.nColors, c.nLines, c.nYDpi);
    // The header is changed before FileBytes is taken, so the mark and the reserved field are part
    // of the bytes compared at the end.
    job.header.dwMagic = c.nMark;
    job.header.nReserved32[3] = 0x7abcdef0; // passed on untouched
    const std::string strSent = job.FileBytes();

    // Wall clock, not a steady one: the accept time is given as milliseconds since the epoch, and
    // the two readings around the arrival must enclose it.
    auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t nBeforeMs = nowMs();
    CSender sender(m_nPort, strSent);
    ASSERT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() == 1; }, 60));
    const std::int64_t nAfterMs = nowMs();
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Orderly) << "a complete job ends with an orderly close";

    const std::vector<std::string> folders = JobFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string strStamp = folders[0];
    const std::string strFolder = m_strSpool + strStamp + "/";
    // The first chunk bears its folder's name, and its full path is the name under which the host
    // knows the job in every list checked below.
    const std::string strFirst = strFolder + strStamp + ".prn";

    std::lock_guard lock(m_pHost->m_mutex);
    ASSERT_EQ(m_pHost->ready.size(), 1u);
    EXPECT_EQ(m_pHost->ready[0].strPath, strFirst);
    EXPECT_EQ(m_pHost->ready[0].nPasses, c.nExpectedPasses);
    // The queue is told who sent the job and when its connection was taken.
    EXPECT_EQ(m_pHost->ready[0].origin.strSender, "127.0.0.1");
    EXPECT_GE(m_pHost->ready[0].origin.nAcceptedMs, nBeforeMs);
    EXPECT_LE(m_pHost->ready[0].origin.nAcceptedMs, nAfterMs);
    EXPECT_EQ(m_pHost->arrived, std::vector<std::string>{strFirst});
    EXPECT_EQ(m_pHost->registry[strFirst], 2u) << "marked as arrived completely";
    // A job to be deleted after printing gets no preview.
    EXPECT_EQ(m_pHost->previews.size(), c.bDeleteAfterPrint ? 0u : 1u);
    EXPECT_TRUE(m_pHost->aborted.empty());
    EXPECT_TRUE(m_pHost->messages.empty());

    // A chunk holds 1024 rows for each resolution step. 64-byte rows at 720 dpi, step 4: 64 x 1024
    // x 4 = 262144 bytes. The cast comes first so that the product is formed in 64 bits.
    const std::int64_t nChunk = std::int64_t(job.RowSize()) * 1024 * SpoolResolutionStep(c.nYDpi);
    const auto files = FolderFiles(strFolder);
    ASSERT_EQ(files.size(), c.nChunkFiles);
    // Walks the chunks in order, taking off what each should hold. Dpi720MultiChunk sends 48 +
    // 10000 x 64 = 640048 bytes: two chunks of 262144 and a last one of 115760.
    std::int64_t nLeft = std::int64_t(strSent.size());
    for (std::size_t n = 0; n < c.nChunkFiles; ++n) {
        const std::string strName = n == 0 ? strStamp + ".prn" : std::to_string(n) + ".prn";
        ASSERT_TRUE(files.count(strName)) << strName;
        // The header counts towards the first chunk. ExactBoundary sends 48 + 2047 x 48 = 98304
        // bytes, exactly two chunks of 49152, so nothing is left for the third file and it must be
        // there with 0 bytes.
        EXPECT_EQ(std::int64_t(files.at(strName)), std::min(nLeft, nChunk)) << strName;
        nLeft -= std::min(nLeft, nChunk);
    }
    EXPECT_EQ(ConcatenateChunks(strFirst), strSent);

    if (c.bAnnouncedAtEnd) {
        // The host noted the folder's files when the job was announced; equal to the final ones
        // means that no chunk was still open or growing.
        EXPECT_EQ(m_pHost->ready[0].files, files) << "announced only once everything was there";
    } else {
        // Announced the moment the first chunk was full: the line that crossed the boundary
        // has its rest in the next chunk, nothing more.
        const auto& then = m_pHost->ready[0].files;
        EXPECT_EQ(then.at(strStamp + ".prn"), std::uintmax_t(nChunk));
        // The chunk being written is called 1.dat; by the end of the job the same chunk is found
        // as 1.prn, so a .prn name stands for a finished one.
        ASSERT_TRUE(then.count("1.dat"));
        // The 48-byte header shifts the rows against the chunk boundary. With 64-byte rows (262144
        // - 48) % 64 = 16 bytes of the crossing row fit the first chunk and 48 spill over. Where
        // the row size divides the 48, as with rows of 48, 16 or 8 bytes, nothing spills and the
        // file is empty.
        EXPECT_EQ(std::int64_t(then.at("1.dat")),
                  (nChunk - 48) % job.RowSize() == 0 ? 0 : job.RowSize() - (nChunk - 48) % job.RowSize());
    }
}

// The lambda at the end turns pszName into the test's name, so the names must be unique and hold
// just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Jobs, SpoolTest,
    ::testing::Values(
        // 720 dpi, 64-byte rows: chunk = 4096 lines, announced at line 4095 with DPI720's passes.
        SpoolCase{"Dpi720MultiChunk", 16, 4, 10000, 720, kPrnMark5555, 4, 3, false, false},
        // 1000 lines at 360 dpi fit the first chunk (2048 lines): announced at the end, passes 0.
        SpoolCase{"Dpi360OneChunk", 16, 4, 1000, 360, kPrnMark5555, 0, 1, true, false},
        SpoolCase{"Mark11111111", 16, 4, 1000, 360, kPrnMark1111, 0, 1, true, true},
        // Header + raster end exactly on the second boundary: an empty last chunk follows.
        SpoolCase{"ExactBoundary", 12, 4, 2047, 180, kPrnMark5555, 0, 3, false, false},
        // Below 180 dpi the chunk is 1024 lines; step 9 has no pass table entry.
        SpoolCase{"Dpi90", 4, 4, 3000, 90, kPrnMark5555, 0, 3, false, false},
        SpoolCase{"Dpi1620", 2, 4, 9300, 1620, kPrnMark5555, 0, 2, false, true}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(NetReceiverTest, ConnectionsInTheSameSecondGetTheirOwnFolders) {
    // The stamp's suffix: "" for the first job of a second, "_1", "_2", ... for the later ones.
    auto suffix = [](const std::string& strStamp) {
        // The time part has 14 characters, the underscore is at index 14 and the number starts at
        // 15. A stamp without a suffix counts as 0.
        return strStamp.size() > 14 ? std::stoi(strStamp.substr(15)) : 0;
    };
    // Retried when the two happen to straddle a second.
    for (int nTry = 0; nTry < 10; ++nTry) {
        const std::string strFirst = SendGoodJobAndWait();
        const std::string strSecond = SendGoodJobAndWait();
        const std::string strStamp1 = fs::path(strFirst).stem().string();
        const std::string strStamp2 = fs::path(strSecond).stem().string();
        const std::string strSecondOf = strStamp1.substr(0, 14);
        // Different seconds say nothing about suffixes, so the pair is dropped and another one
        // sent.
        if (strStamp2.substr(0, 14) != strSecondOf)
            continue;
        // Counted on from the first job's own suffix, since an earlier try may have used the same
        // second. If the last try's second job opened this second, the first one here is "_1" and
        // the second must be "_2".
        const std::string strExpected = strSecondOf + "_" + std::to_string(suffix(strStamp1) + 1);
        EXPECT_EQ(strStamp2, strExpected);
        EXPECT_EQ(strSecond, m_strSpool + strExpected + "/" + strExpected + ".prn");
        EXPECT_NE(ConcatenateChunks(strFirst), "");
        EXPECT_EQ(ConcatenateChunks(strFirst), ConcatenateChunks(strSecond)) << "both kept whole";
        return;
    }
    FAIL() << "never two jobs within one second";
}

// ---- jobs that are refused ----

struct RefusedCase {
    const char* pszName;
    // A plain function pointer, which a lambda without captures converts to; the bytes are made
    // when the test runs, not when the cases are registered.
    std::string (*fnBytes)();
    const char* pszWhy = nullptr; // in the log, when given
};
void PrintTo(const RefusedCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class RefusedTest : public NetReceiverTest, public ::testing::WithParamInterface<RefusedCase> {};

// The sender stalls instead of closing, so a reset it sees can only have come from the receiver.
// The good job sent after it shows that the receive thread is free again.
TEST_P(RefusedTest, LeavesNoFolderAndTheNextJobArrives) {
    const std::string strLog = m_strHome + "receiver.log";
    ASSERT_TRUE(SetLogFile(strLog).IsOk());
    // A failing ASSERT returns from the test at once; the destructor makes sure that the log
    // setting does not carry over into the next test even then.
    struct LogOff {
        ~LogOff() { (void)SetLogFile(""); }
    } logOff;
    const std::string strBytes = GetParam().fnBytes();
    CSender sender(m_nPort, strBytes, strBytes.size(), CSender::EEnd::Stall);
    std::string strGood;
    // Fewer than 48 bytes are no refusal yet: the receiver goes on waiting for the rest and would
    // keep the good job waiting as well. The sender therefore has to let go first.
    if (strBytes.size() < kPrnHeaderSize)
        sender.Release(); // a header cut short ends when the sender closes
    strGood = SendGoodJobAndWait();
    // The short cases ended from the sender's side, so no end by the receiver is seen; a full
    // header that is refused is answered with a reset.
    EXPECT_EQ(sender.PeerEnd(), strBytes.size() < kPrnHeaderSize ? EPeerEnd::None : EPeerEnd::Reset);
    // The one folder left must be the good job's, which also shows that the refused connection's
    // folder is gone.
    EXPECT_EQ(JobFolders(), std::vector<std::string>{fs::path(strGood).stem().string()});
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_EQ(m_pHost->ready.size(), 1u) << "only the good job";
    EXPECT_TRUE(m_pHost->messages.empty());
    EXPECT_TRUE(m_pHost->aborted.empty());
    // Cases without a reason are judged by the reset and the missing folder alone.
    if (GetParam().pszWhy) {
        const std::string strLines = FileText(strLog);
        EXPECT_NE(strLines.find(GetParam().pszWhy), std::string::npos) << strLines;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedTest,
    ::testing::Values(RefusedCase{"ConnectAndClose", [] { return std::string(); }},
                      RefusedCase{"ShortHeader", [] { return MakeJob(8, 2, 10).FileBytes().substr(0, 20); }},
                      RefusedCase{"BadMark",
                                  [] {
                                      TestJob job = MakeJob(8, 2, 10);
                                      job.header.dwMagic = 0x5556;
                                      return job.FileBytes();
                                  }},
                      RefusedCase{"ZeroLines", [] { return HeaderOnly(MakeJob(8, 2, 0).header); }},
                      RefusedCase{"NegativeBytesPerLine",
                                  [] {
                                      // Starts from a header that would pass and spoils one field,
                                      // so that the refusal can be put down to this field.
                                      PRNHEADER h = MakeJob(8, 2, 1).header;
                                      h.nBytesPerLine = -8;
                                      return HeaderOnly(h);
                                  }},
                      RefusedCase{"ZeroColours",
                                  [] {
                                      PRNHEADER h = MakeJob(8, 2, 1).header;
                                      h.nColors = 0;
                                      return HeaderOnly(h);
                                  }},
                      RefusedCase{"ZeroResolution",
                                  [] {
                                      PRNHEADER h = MakeJob(8, 2, 1).header;
                                      // A resolution is a divisor when pixels are turned into a
                                      // length, so zero has to be caught before any such step.
                                      h.nXDpi = 0;
                                      return HeaderOnly(h);
                                  }},
                      // Whole jobs: a resolution no printer has is refused before a row is taken.
                      RefusedCase{"VerticalResolutionOfTwoToThe31",
                                  [] {
                                      TestJob job = MakeJob(8, 2, 10);
                                      // The largest 32-bit signed value, 2147483647, which the
                                      // expected log text spells out.
                                      job.header.nYDpi = 0x7fffffff;
                                      return job.FileBytes();
                                  },
                                  "vertical resolution is 2147483647 dpi, not 50 to 2880"},
                      RefusedCase{"HorizontalResolutionBelow50",
                                  [] {
                                      TestJob job = MakeJob(8, 2, 10);
                                      // One below the lowest resolution accepted, to pin the limit
                                      // itself.
                                      job.header.nXDpi = 49;
                                      return job.FileBytes();
                                  },
                                  "horizontal resolution is 49 dpi"},
                      RefusedCase{"RasterOverflows",
                                  [] {
                                      // Bytes per line times colours is just under 2^62 and still
                                      // fits; 16 lines make it nearly 2^66, beyond 64 bits. The 8
                                      // pixels of width keep the job short, so that the machine's
                                      // length limit cannot be what refuses it.
                                      PRNHEADER h = MakeJob(8, 2, 1).header;
                                      h.nBytesPerLine = 0x7fffffff;
                                      h.nColors = 0x7fffffff;
                                      h.nLines = 16;
                                      h.nWidthPixels = 8;
                                      return HeaderOnly(h);
                                  }},
                      RefusedCase{"ChunkSizeOverflows",
                                  [] {
                                      // The raster fits in 64 bits, row x 1024 x 8 does not.
                                      PRNHEADER h = MakeJob(8, 2, 1).header;
                                      // With the single line of this header the raster stays just
                                      // under 2^62. The chunk size multiplies that by 1024 and, at
                                      // 1440 dpi, by 8, which is 2^13 together and gives almost
                                      // 2^75.
                                      h.nBytesPerLine = 0x7fffffff;
                                      h.nColors = 0x7fffffff;
                                      h.nYDpi = 1440;
                                      h.nWidthPixels = 8;
                                      return HeaderOnly(h);
                                  }}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Unlike a plain bad header, a job the machine cannot print is also shown to the operator, once,
// while the log gives both lengths.
TEST_F(NetReceiverTest, TooLongForTheMachineShowsTheLimit) {
    const std::string strLog = m_strHome + "receiver.log";
    ASSERT_TRUE(SetLogFile(strLog).IsOk());
    struct LogOff {
        ~LogOff() { (void)SetLogFile(""); }
    } logOff;
    TestJob job = MakeJob(8, 2, 10);
    // The job's length runs along its width in pixels: 72000 pixels at 360 dpi are 200 inches.
    job.header.nWidthPixels = 360 * 200; // 5080 mm; the simulated machine prints 3.2 m
    CSender sender(m_nPort, job.FileBytes());
    SendGoodJobAndWait();
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Reset);
    const std::string strLines = FileText(strLog);
    EXPECT_NE(strLines.find("the job is 5.08 m long, the machine prints at most 3.20 m"), std::string::npos)
        << strLines;
    std::lock_guard lock(m_pHost->m_mutex);
    ASSERT_EQ(m_pHost->messages.size(), 1u);
    EXPECT_EQ(m_pHost->messages[0].first, "此设备不能够打印图像长度超过3.2m");
    EXPECT_EQ(m_pHost->messages[0].second, "Error");
    EXPECT_EQ(m_pHost->ready.size(), 1u);
    EXPECT_EQ(JobFolders().size(), 1u);
}

TEST_F(NetReceiverTest, TooLittleDiskSpaceShowsTheMessage) {
    // Built with one line and enlarged afterwards: MakeJob then has a single row of 8 million
    // bytes to make, not the raster that the header claims.
    PRNHEADER h = MakeJob(1000000, 8, 1).header;
    // 1000000 x 8 x 1000000000 = 8 x 10^15 bytes, far below 2^63, so it is the space check and not
    // the overflow check that refuses the job.
    h.nLines = 1000000000; // 8 PB of raster
    h.nWidthPixels = 8;
    CSender sender(m_nPort, HeaderOnly(h));
    SendGoodJobAndWait();
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Reset);
    std::lock_guard lock(m_pHost->m_mutex);
    ASSERT_EQ(m_pHost->messages.size(), 1u);
    EXPECT_EQ(m_pHost->messages[0].first, "您所选定的磁盘剩余空间太小,请选择其它磁盘");
    EXPECT_EQ(m_pHost->messages[0].second, "Error");
    EXPECT_EQ(JobFolders().size(), 1u);
}

// A row beyond kMaxRowBytes ends its connection without a message to the operator, and the
// receiver goes on to serve the next sender.
TEST_F(NetReceiverTest, RowTooLargeToHoldDropsOnlyThatConnection) {
    PRNHEADER h = MakeJob(8, 2, 1).header;
    // One byte over the limit; with a single colour the bytes per line are the whole row.
    h.nBytesPerLine = int(CNetReceiver::kMaxRowBytes) + 1;
    h.nColors = 1;
    h.nWidthPixels = 8;
    const Result<std::uint64_t> free = GetSpoolFreeBytes(m_strSpool);
    ASSERT_TRUE(free.IsOk());
    // The space check comes before the row limit. On a disk too full for this row, the header and
    // 1000000000 bytes more, the job would be refused for space, with a message, and the row limit
    // would not be reached.
    if (*free < std::uint64_t(h.nBytesPerLine) + 1000000048ULL)
        GTEST_SKIP() << "too little disk space to get past the space check";
    CSender sender(m_nPort, HeaderOnly(h));
    SendGoodJobAndWait();
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Reset);
    EXPECT_EQ(JobFolders().size(), 1u);
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_TRUE(m_pHost->messages.empty());
}

// ---- jobs that end early ----

struct BreakCase {
    const char* pszName;
    int nLinesSent; // of a 720-dpi job whose first chunk is complete after 4096 lines
    // Whether the host must be told: it hears of an abort just when it had been told of the job
    // before.
    bool bAbortExpected;
};
void PrintTo(const BreakCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class BreakTest : public NetReceiverTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, SenderClosingEarlyDeletesTheFolder) {
    // Cut in the middle of a row. 100 lines give 48 + 6400 + 32 = 6480 bytes, well inside the
    // first chunk of 262144; 5000 lines give 320080, past it, so the job has been announced by
    // then.
    const TestJob job = MakeJob(16, 4, 10000, 720);
    // Mid-row: half a row more than the whole lines.
    CSender sender(m_nPort, job.FileBytes(), 48 + std::size_t(GetParam().nLinesSent) * 64 + 32);
    // Connections are served one after the other, so once this job has arrived the broken one has
    // been cleaned up and its folder can be checked without a wait.
    SendGoodJobAndWait();
    EXPECT_EQ(JobFolders().size(), 1u);
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_EQ(m_pHost->aborted.size(), GetParam().bAbortExpected ? 1u : 0u);
    // The good job is announced in both cases; the broken one adds a second entry, and as the
    // earlier of the two it is ready[0].
    EXPECT_EQ(m_pHost->ready.size(), GetParam().bAbortExpected ? 2u : 1u);
    if (GetParam().bAbortExpected) {
        EXPECT_EQ(m_pHost->aborted[0], m_pHost->ready[0].strPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Breaks, BreakTest,
                         ::testing::Values(BreakCase{"BeforeTheAnnouncement", 100, false},
                                           BreakCase{"AfterTheAnnouncement", 5000, true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// When the queue itself lets go of a job it gets no abort for it: the receiver deletes the folder,
// removes the registry entry and resets the sender.
TEST_F(NetReceiverTest, GiveUpWhileArrivingLeavesNothing) {
    const TestJob job = MakeJob(16, 4, 10000, 720);
    // The queue asks to give up the moment the job is announced; the sender keeps sending.
    m_pHost->SetOnReady([this](const std::string& strPath) { m_pHost->SetGiveUp(strPath); });
    CSender sender(m_nPort, job.FileBytes());
    ASSERT_TRUE(WaitUntil([&] { return m_pHost->ReadyCount() == 1; }));
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Reset);
    // Taken out before the good job is sent, or that one would be given up on its announcement
    // too.
    m_pHost->SetOnReady(nullptr);
    SendGoodJobAndWait();
    EXPECT_EQ(JobFolders().size(), 1u);
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_TRUE(m_pHost->aborted.empty());
    EXPECT_EQ(m_pHost->registry.count(m_pHost->ready[0].strPath), 0u) << "the entry was taken out";
}

TEST_F(NetReceiverTest, GiveUpAsTheLastBytesArriveLeavesNothing) {
    // The queue lets go of the job the moment it is announced, when that is with its last line.
    struct Case {
        const char* pszName;
        TestJob job;
    } cases[] = {
        // 180 dpi, 64-byte rows: the 1024th and last line fills the first chunk.
        {"AnnouncedOnItsLastLine", MakeJob(16, 4, 1024, 180)},
        // Fits the first chunk: announced once complete, given up before it is marked arrived.
        {"AnnouncedWhenComplete", MakeJob(16, 4, 1000, 360)},
    };
    // Both cases are announced with all their lines in. The first sends 48 + 1024 x 64 = 65584
    // bytes, and its last line crosses the 65536-byte boundary; the second sends 64048 bytes into
    // a chunk of 131072.
    m_pHost->SetOnReady([this](const std::string& strPath) { m_pHost->SetGiveUp(strPath); });
    for (const Case& c : cases) {
        CSender sender(m_nPort, c.job.FileBytes());
        // The request comes after the last byte was sent, so an orderly close would be easy to
        // give here; the reset must still win.
        EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Reset)
            << c.pszName << ": the sender must not take it for printed";
    }
    m_pHost->SetOnReady(nullptr);
    const std::string strGood = SendGoodJobAndWait();
    EXPECT_EQ(JobFolders(), std::vector<std::string>{fs::path(strGood).stem().string()});
    std::lock_guard lock(m_pHost->m_mutex);
    // Two given up and the good one, in the order sent, so 0 and 1 are the jobs whose registry
    // entries must be gone.
    ASSERT_EQ(m_pHost->ready.size(), 3u);
    EXPECT_TRUE(m_pHost->aborted.empty());
    EXPECT_EQ(m_pHost->registry.count(m_pHost->ready[0].strPath), 0u);
    EXPECT_EQ(m_pHost->registry.count(m_pHost->ready[1].strPath), 0u);
    EXPECT_EQ(m_pHost->previews.size(), 1u) << "only the good job's";
}

TEST_F(NetReceiverTest, GiveUpWakesAReceiveThatWaitsForAStalledSender) {
    const TestJob job = MakeJob(16, 4, 10000, 720);
    // 48 + 5000 x 64 = 320048 bytes fill the first chunk, so the job is announced, and then the
    // receive waits for bytes that do not come.
    CSender sender(m_nPort, job.FileBytes(), 48 + 5000 * 64, CSender::EEnd::Stall);
    ASSERT_TRUE(WaitUntil([&] { return m_pHost->ReadyCount() == 1; }));
    std::string strPath;
    {
        std::lock_guard lock(m_pHost->m_mutex);
        // Copied under the lock so that the path can be used after the lock is released.
        strPath = m_pHost->ready[0].strPath;
    }
    // The request has to be in place before the wake-up: a receive woken first would find nothing
    // to give up and go back to waiting.
    m_pHost->SetGiveUp(strPath);
    m_pReceiver->NotifyGiveUp();
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(FolderOfPath(strPath)); }));
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Reset);
    SendGoodJobAndWait();
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_TRUE(m_pHost->aborted.empty());
}

// ---- stop, port change, flow control ----

struct StopCase {
    const char* pszName;
    // Chosen to stall the receive in three different states: half a header, a first chunk that is
    // still filling, and a job already announced.
    std::size_t nBytesSent; // then the sender stalls
};
void PrintTo(const StopCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class StopTest : public NetReceiverTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopEndsAStalledConnection) {
    const TestJob job = MakeJob(16, 4, 10000, 720);
    CSender sender(m_nPort, job.FileBytes(), GetParam().nBytesSent, CSender::EEnd::Stall);
    // The folder exists even with 20 bytes sent, as it is made before the header is complete, so
    // its appearance shows that the connection is being served.
    ASSERT_TRUE(WaitUntil([&] { return sender.Connected() && !JobFolders().empty(); }));
    // Above 262192 bytes the first chunk must be full. Just the case with 320048 bytes gets there,
    // and it has to be stopped after its announcement, not before.
    if (GetParam().nBytesSent > 48 + 4096 * 64) {
        ASSERT_TRUE(WaitUntil([&] { return m_pHost->ReadyCount() == 1; }));
    }
    m_pReceiver->Stop(); // returns although the sender sends nothing more
    // Checked without a wait: Stop must not return until the connection's folder has been deleted.
    EXPECT_TRUE(JobFolders().empty());
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Reset);
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_TRUE(m_pHost->aborted.empty()) << "no window call while the window waits for the stop";
}

INSTANTIATE_TEST_SUITE_P(Stalls, StopTest,
                         ::testing::Values(StopCase{"InTheHeader", 20},
                                           StopCase{"BeforeTheAnnouncement", 48 + 640},
                                           StopCase{"AfterTheAnnouncement", 48 + 5000 * 64}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// StartListening on a running receiver replaces the listening port and keeps the one receive
// thread; a call that fails must leave port and thread as they were.
TEST_F(NetReceiverTest, PortChangeMovesTheListenerWithoutASecondThread) {
    SendGoodJobAndWait();
    EXPECT_EQ(ReceiveThreadCount(), 1);
    const int nOldPort = m_nPort;
    // Port 0 lets the system choose a free port, so the real number has to be asked for
    // afterwards.
    ASSERT_TRUE(m_pReceiver->StartListening(0).IsOk());
    m_nPort = m_pReceiver->ListeningPort();
    ASSERT_NE(m_nPort, nOldPort);
    SendGoodJobAndWait();
    EXPECT_EQ(ReceiveThreadCount(), 1);

    CSender old(nOldPort, MakeJob(8, 2, 10).FileBytes());
    // The attempt to connect must be over before Connected is asked, or a false could just mean
    // not yet.
    old.Join();
    EXPECT_FALSE(old.Connected()) << "nothing listens on the old port";

    // A port that is taken leaves the listener where it is.
    const int fdBusy = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname below reads it back. The socket
    // is kept open during the attempt, which is what makes the port taken.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fdBusy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fdBusy, 1), 0);
    // In and out: getsockname reads the buffer's size here and writes back the length used.
    socklen_t nLen = sizeof addr;
    ::getsockname(fdBusy, reinterpret_cast<sockaddr*>(&addr), &nLen);
    EXPECT_FALSE(m_pReceiver->StartListening(ntohs(addr.sin_port)).IsOk());
    EXPECT_EQ(m_pReceiver->ListeningPort(), m_nPort);
    SendGoodJobAndWait();
    ::close(fdBusy);
    // Above 65535. Cut to 16 bits it would become 4464, a valid port, so the range has to be
    // checked before the conversion.
    EXPECT_FALSE(m_pReceiver->StartListening(70000).IsOk());
    EXPECT_EQ(ReceiveThreadCount(), 1);
}

TEST_F(NetReceiverTest, APortLeftDuringAnArrivalCanBeTakenBackAtOnce) {
    const int nFirstPort = m_nPort;
    const TestJob job = MakeJob(16, 4, 10000, 720);
    // 100 of 10000 lines, then nothing: the connection stays open on the first port for as long as
    // the port is moved away and back.
    CSender slow(nFirstPort, job.FileBytes(), 48 + 100 * 64, CSender::EEnd::Stall);
    ASSERT_TRUE(WaitUntil([&] { return slow.Connected() && !JobFolders().empty(); }));
    // The operator moves the port away and, the job still arriving, back again.
    ASSERT_TRUE(m_pReceiver->StartListening(0).IsOk());
    ASSERT_NE(m_pReceiver->ListeningPort(), nFirstPort);
    // An accepted connection keeps its local port in use, and a plain bind to that port would fail
    // with "address in use" until it is gone; the operator must not have to wait for that.
    const Status back = m_pReceiver->StartListening(nFirstPort);
    EXPECT_TRUE(back.IsOk()) << back.Error();
    EXPECT_EQ(m_pReceiver->ListeningPort(), nFirstPort);
    slow.Join(); // the sender gives up; the next job on the first port arrives
    SendGoodJobAndWait();
}

class FlowControlTest : public NetReceiverTest {
protected:
    // 180 dpi, 64-byte rows: chunk = 1024 lines; held 3072 lines ahead of the printer.
    static constexpr int kLines = 10000;
    // Three chunks of 1024 lines.
    static constexpr int kAhead = 3072;
    // Whole lines received so far, over finished and open chunks alike. The 48 bytes of the header
    // are taken off, and a row that is partly there is dropped by the division.
    int LinesOnDisk(const std::string& strFolder) {
        std::uintmax_t nBytes = 0;
        for (const auto& [strName, nSize] : FolderFiles(strFolder))
            nBytes += nSize;
        return nBytes < 48 ? 0 : int((nBytes - 48) / 64);
    }
};

TEST_F(FlowControlTest, HeldAheadOfThePrinterWhileItsJobPrints) {
    // So slow that the sender outruns the printer at once and the receiver has to hold back.
    ASSERT_EQ(ZxSimSetLinesPerSecond(20), 1);
    const TestJob job = MakeJob(16, 4, kLines, 180);
    std::thread print;
    // Written by the print thread and read here; -1 means that the print has not returned yet.
    std::atomic<int> nPrintResult{-1};
    m_pHost->SetOnReady([&](const std::string& strPath) {
        m_pHost->SetPrinting(strPath);
        // Printing gets its own thread because it lasts as long as the job: run inside the
        // callback, it would keep the receive from going on. The path is captured by value, as the
        // callback's reference ends before the thread does.
        print = std::thread([&, strPath] { nPrintResult = PrintPlain(strPath); });
    });
    CSender sender(m_nPort, job.FileBytes());
    ASSERT_TRUE(WaitUntil([&] { return m_pHost->ReadyCount() == 1; }));
    const std::string strFolder = FolderOfPath(m_pHost->ready[0].strPath);

    // Waits until the lead comes within 64 lines of the limit, so that the upper bound below is
    // tested against a receiver that is really held and not one still catching up.
    ASSERT_TRUE(WaitUntil([&] { return LinesOnDisk(strFolder) - GetSendLine() >= kAhead - 64; }, 60));
    const int nOnDisk = LinesOnDisk(strFolder);
    const int nSent = GetSendLine(); // read second: it only grows
    EXPECT_LE(nOnDisk, nSent + kAhead + 3) << "no further ahead than three chunks and a line or two";
    // All 10000 lines would be on disk if nothing held the receive back.
    EXPECT_LT(nOnDisk, kLines);
    EXPECT_EQ(m_pHost->ArrivedCount(), 0u);

    ASSERT_EQ(ZxSimSetLinesPerSecond(1e6), 1); // the printer catches up, the receiver follows
    ASSERT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() == 1; }, 120));
    print.join();
    EXPECT_EQ(nPrintResult, 1);
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Orderly);
    const auto log = ReadPrintLog(m_strHome);
    ASSERT_EQ(log.size(), 1u);
    // The hash is over the raster without the header, so one line lost, doubled or swapped at a
    // chunk boundary would change it.
    EXPECT_EQ(log[0].at("fnv1a64"), HashText(Fnv1a64(job.raster)))
        << "the machine took exactly the raster sent";
}

TEST_F(FlowControlTest, NotHeldWhileAnotherJobPrints) {
    m_pHost->SetPrinting("/elsewhere/other.prn"); // GetSendLine counts that job's lines, not ours
    const TestJob job = MakeJob(16, 4, kLines, 180);
    CSender sender(m_nPort, job.FileBytes());
    // The send line stays 0 and the job has 10000 lines: if the lead of 3072 were applied to it,
    // the arrival would not come.
    ASSERT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() == 1; }, 60));
    EXPECT_EQ(GetSendLine(), 0);
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Orderly);
}

TEST_F(NetReceiverTest, SendersWaitInTheBacklogWhileOneIsServed) {
    const TestJob job = MakeJob(8, 2, 10);
    // The first sender holds the receive thread with half a header.
    CSender busy(m_nPort, job.FileBytes(), 20, CSender::EEnd::Stall);
    ASSERT_TRUE(busy.Connected());
    // Time for the receive thread to accept the first sender, so that it does not take up a place
    // in the queue itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A full queue drops a sender's SYN: its connect would not complete for a second or more.
    constexpr int kWaiting = 12;
    std::vector<int> fds;
    for (int i = 0; i < kWaiting; ++i) {
        // Non-blocking, so connect returns before the handshake is done and all twelve are on
        // their way together.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(m_nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fds.push_back(fd);
    }
    int nConnected = 0;
    for (int fd : fds) {
        // POLLOUT reports that the attempt is over, not that it succeeded; SO_ERROR tells which.
        // The 500 ms are shorter than the second after which a dropped SYN is sent again, so a
        // late success does not count.
        pollfd p{fd, POLLOUT, 0};
        int nError = -1;
        socklen_t nLen = sizeof nError;
        if (::poll(&p, 1, 500) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &nLen) == 0 &&
            nError == 0)
            ++nConnected;
    }
    EXPECT_EQ(nConnected, kWaiting) << "senders beyond the backlog are turned away";
    for (int fd : fds)
        ::close(fd);
    // Frees the receive thread, which then has to get through the twelve empty connections before
    // it reaches the good job.
    busy.Join();
    EXPECT_FALSE(SendGoodJobAndWait().empty());
}

TEST_F(NetReceiverTest, BytesAfterACompleteJobAreReadSoItEndsInOrder) {
    const TestJob job = MakeJob(8, 2, 10);
    // One byte, as many as a header has, and two larger amounts. Closing a TCP socket with unread
    // bytes sends a reset, so the receiver has to read them off first.
    for (const std::size_t nExtra :
         {std::size_t(1), std::size_t(48), std::size_t(4096), std::size_t(100000)}) {
        SCOPED_TRACE(nExtra);
        const std::size_t nBefore = m_pHost->ArrivedCount();
        CSender sender(m_nPort, job.FileBytes() + std::string(nExtra, '\x5A'));
        EXPECT_EQ(sender.PeerEnd(), CSender::EPeerEnd::Orderly) << "a reset would make the RIP send it again";
        // No wait is needed, since the orderly end is given after the arrival. Exactly one more
        // also shows that the extra bytes were not taken for another job.
        EXPECT_EQ(m_pHost->ArrivedCount(), nBefore + 1);
    }
}

// ---- senders that go quiet ----

TEST_F(NetReceiverTest, ASilentConnectionIsDroppedAndASlowOneIsNot) {
    const std::string strLog = m_strHome + "receiver.log";
    ASSERT_TRUE(SetLogFile(strLog).IsOk());
    struct LogOff {
        ~LogOff() { (void)SetLogFile(""); }
    } logOff;
    SListenPolicy policy;
    policy.nIdleSeconds = 2;
    m_pReceiver->SetListenPolicy(policy);
    ASSERT_TRUE(m_pReceiver->StartListening(0).IsOk());
    m_nPort = m_pReceiver->ListeningPort();

    // Quiet in the header, or after the header and some rows: dropped without a close of its own.
    const TestJob job = MakeJob(8, 2, 10);
    // Nothing at all, part of a header, and 48 + 64 bytes, which is the header and four of the ten
    // 16-byte rows.
    for (const std::size_t nSent : {std::size_t(0), std::size_t(20), std::size_t(kPrnHeaderSize + 16 * 4)}) {
        SCOPED_TRACE(nSent);
        CSender quiet(m_nPort, job.FileBytes(), nSent, CSender::EEnd::Stall);
        EXPECT_EQ(quiet.PeerEnd(), EPeerEnd::Reset);
    }
    // The sender can see the reset before the folder is deleted, so this is waited for.
    EXPECT_TRUE(WaitUntil([&] { return JobFolders().empty(); }));
    EXPECT_EQ(m_pHost->ReadyCount(), 0u);
    const std::string strLines = FileText(strLog);
    EXPECT_NE(strLines.find("no byte for 2 s"), std::string::npos) << strLines;

    // A byte every 50 ms for longer than the limit in all: live, so it arrives whole.
    const TestJob slow = MakeJob(8, 2, 100);
    const std::string bytes = slow.FileBytes();
    const int fd = testsupport::ConnectToLoopback(m_nPort);
    ASSERT_GE(fd, 0);
    const auto tStart = std::chrono::steady_clock::now();
    // 48 + 100 x 16 = 1648 bytes in pieces of 24 make 69 sends, 50 ms apart: about 3.4 s in all,
    // above the limit of 2 s, while no single gap comes near it.
    for (std::size_t i = 0; i < bytes.size(); i += 24) {
        const std::size_t n = std::min<std::size_t>(24, bytes.size() - i);
        // MSG_NOSIGNAL turns a write to a closed connection into an error the test can report;
        // SIGPIPE would end the whole program.
        ASSERT_EQ(::send(fd, bytes.data() + i, n, MSG_NOSIGNAL), ssize_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(3));
    EXPECT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() == 1; }));
    ::close(fd);
    std::lock_guard lock(m_pHost->m_mutex);
    ASSERT_EQ(m_pHost->arrived.size(), 1u);
    EXPECT_EQ(ConcatenateChunks(m_pHost->arrived[0]), bytes);
}

namespace {

// Sends the header a byte every nGapMs (0: at once), waits nPauseMs, sends the rows, then waits
// for the receiver to end the connection; a send that fails met its reset. Empty bytes: silent.
EPeerEnd SendPaced(int nPort, const std::string& bytes, int nGapMs, int nPauseMs) {
    const int fd = testsupport::ConnectToLoopback(nPort);
    if (fd < 0)
        return EPeerEnd::None;
    for (std::size_t i = 0; i < bytes.size();) {
        // A piece does not run over the end of the header: one byte or the rest of the header
        // before it, all the rows after it. That puts the pause exactly between header and rows.
        const std::size_t n = i >= kPrnHeaderSize ? bytes.size() - i : nGapMs > 0 ? 1 : kPrnHeaderSize - i;
        const ssize_t nSent = ::send(fd, bytes.data() + i, n, MSG_NOSIGNAL);
        if (nSent <= 0) {
            ::close(fd);
            return EPeerEnd::Reset;
        }
        // True for the one send that completes the header, and so the pause is made once.
        const bool bHeaderDone = i < kPrnHeaderSize && i + std::size_t(nSent) >= kPrnHeaderSize;
        i += std::size_t(nSent);
        std::this_thread::sleep_for(std::chrono::milliseconds(i < kPrnHeaderSize ? nGapMs
                                                              : bHeaderDone      ? nPauseMs
                                                                                 : 0));
    }
    EPeerEnd end = EPeerEnd::None;
    pollfd p{fd, POLLIN, 0};
    char c;
    // Readable with 0 bytes is an orderly close, an error is a reset. If nothing happens within 30
    // s the answer stays None, which none of the cases expects.
    if (::poll(&p, 1, 30000) == 1)
        end = ::recv(fd, &c, 1, 0) == 0 ? EPeerEnd::Orderly : EPeerEnd::Reset;
    ::close(fd);
    return end;
}

} // namespace

TEST_F(NetReceiverTest, AHeaderMustBeWholeWithinHeaderSecondsOfTheAcceptThenOnlyIdleCounts) {
    const std::string strLog = m_strHome + "receiver.log";
    ASSERT_TRUE(SetLogFile(strLog).IsOk());
    struct LogOff {
        ~LogOff() { (void)SetLogFile(""); }
    } logOff;
    const std::string bytes = MakeJob(8, 2, 10).FileBytes();
    struct Case {
        const char* pszName;
        int nHeaderSeconds;
        bool bSilent;
        int nGapMs, nPauseMs;
        EPeerEnd end;
    };
    // 48 header bytes at 50 ms take 2.4 s, over the limit of 1 s. The pause of 2.5 s is also
    // longer than that limit, but the header is whole by then and only the idle limit of 300 s
    // applies. A limit of 0 switches the check off.
    const Case cases[] = {
        {"silent from the start", 1, true, 0, 0, EPeerEnd::Reset},
        {"a header byte every 50 ms: live, but not whole in time", 1, false, 50, 0, EPeerEnd::Reset},
        {"the header at once, then silent for longer", 1, false, 0, 2500, EPeerEnd::Orderly},
        {"no limit: a header byte every 50 ms", 0, false, 50, 0, EPeerEnd::Orderly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SListenPolicy policy;
        policy.nIdleSeconds = 300; // never the reason here
        policy.nHeaderSeconds = c.nHeaderSeconds;
        m_pReceiver->SetListenPolicy(policy);
        ASSERT_TRUE(m_pReceiver->StartListening(0).IsOk());
        m_nPort = m_pReceiver->ListeningPort();
        const std::size_t nBefore = m_pHost->ArrivedCount();
        EXPECT_EQ(SendPaced(m_nPort, c.bSilent ? std::string() : bytes, c.nGapMs, c.nPauseMs), c.end);
        const bool bArrived = c.end == EPeerEnd::Orderly;
        // Jobs that arrived keep their folders, so the two numbers agree once the dropped
        // connection's folder is gone.
        EXPECT_TRUE(WaitUntil([&] { return JobFolders().size() == m_pHost->ArrivedCount(); }));
        EXPECT_EQ(m_pHost->ArrivedCount(), nBefore + (bArrived ? 1 : 0));
    }
    EXPECT_EQ(m_pHost->ReadyCount(), 2u);
    const std::string strLines = FileText(strLog);
    EXPECT_NE(strLines.find("no complete header: not within 1 s of the accept"), std::string::npos)
        << strLines;
}

// A sender that gave up while it waited in the backlog: all its bytes are in, then its reset.
TEST_F(NetReceiverTest, AJobWhoseSenderResetBeforeItWasReadIsDropped) {
    const TestJob job = MakeJob(8, 2, 10);
    CSender busy(m_nPort, job.FileBytes(), 20, CSender::EEnd::Stall); // holds the slot
    // The folder shows that the first sender has been accepted; the next connection is then sure
    // to stay in the backlog.
    ASSERT_TRUE(WaitUntil([&] { return JobFolders().size() == 1; }));
    // The system completes the connection and takes in the bytes without the receiver having
    // accepted it.
    const int fd = testsupport::ConnectToLoopback(m_nPort);
    ASSERT_GE(fd, 0);
    const std::string bytes = job.FileBytes();
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // on the console's side
    // Lingering for zero seconds makes close send a reset in place of an orderly end.
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(fd);
    busy.Join();
    const std::string strGood = SendGoodJobAndWait();
    EXPECT_EQ(JobFolders(), std::vector<std::string>{fs::path(strGood).stem().string()});
    std::lock_guard lock(m_pHost->m_mutex);
    // The dropped job's 48 + 160 bytes had all been sent, but its sender took it for failed and
    // may send it again; keeping it could print it twice.
    EXPECT_EQ(m_pHost->arrived, std::vector<std::string>{strGood});
    EXPECT_EQ(m_pHost->ready.size(), 1u);
}

TEST_F(NetReceiverTest, ASpoolFolderRemovedWhileRunningIsMadeAgain) {
    fs::remove_all(m_strSpool);
    EXPECT_FALSE(SendGoodJobAndWait().empty());
    EXPECT_EQ(JobFolders().size(), 1u);

    // Two levels down, with the folders above it gone: made at once, and again after removal.
    const std::string strDeep = m_strHome + "A/B/spool/";
    ASSERT_TRUE(PrepareSpoolFolder(strDeep).IsOk());
    EXPECT_TRUE(fs::is_directory(strDeep));
    // A second receiver with its own host and port, beside the fixture's. The host is declared
    // first so that it outlives the receiver that refers to it.
    CFakeHost host(strDeep);
    CNetReceiver receiver(host);
    ASSERT_TRUE(receiver.StartListening(0).IsOk());
    // Takes away the spool folder and both folders above it, so making the last level alone would
    // not be enough.
    fs::remove_all(m_strHome + "A");
    CSender sender(receiver.ListeningPort(), MakeJob(8, 2, 10).FileBytes());
    EXPECT_EQ(sender.PeerEnd(), EPeerEnd::Orderly);
    EXPECT_EQ(host.ArrivedCount(), 1u);
    EXPECT_EQ(FolderFiles(strDeep).size(), 1u);
}
