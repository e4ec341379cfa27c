// The job intake fed by a source other than TCP: bytes from memory in pieces of any size, a source
// that breaks off, one that is stopped or hurried to give up. What it stores, counts and announces
// must be what the receiver stores for the same bytes over TCP.
#include <cstring>
#include <sstream>

#include "InkPatternJob.h"
#include "JobIntake.h"
#include "NetFixtures.h"
#include "PrnHeader.h"

namespace {

using EEnd = SIntakeOutcome::EEnd;

// A job's bytes from memory, handed out at most nPiece at a time, so that the pieces cut the
// header and the rows anywhere. Once nAt bytes are out it can end, fail, stop, or raise a
// give-up hint the way the receiver's NotifyGiveUp does.
class CMemorySource : public IJobByteSource {
public:
    enum class EAt { Nothing, Close, Fail, Stop, GiveUpHint, Hook };

    CMemorySource(std::string bytes, std::size_t nPiece, EAt at = EAt::Nothing,
                  std::size_t nAt = std::string::npos)
        : m_bytes(std::move(bytes)), m_nPiece(nPiece), m_at(at), m_nAt(std::min(nAt, m_bytes.size())) {}

    Status ReceiveAll(void* pBuffer, std::size_t n) override {
        auto* pBytes = static_cast<unsigned char*>(pBuffer);
        for (std::size_t nDone = 0; nDone < n;) {
            const Result<std::size_t> got = ReceiveSome(pBytes + nDone, n - nDone);
            if (!got)
                return Status::Fail(got.Error());
            if (*got == 0)
                return Status::Fail("ended after " + std::to_string(nDone) + " bytes");
            nDone += *got;
        }
        return Status::Ok();
    }
    Result<std::size_t> ReceiveSome(void* pBuffer, std::size_t n) override {
        m_bCancelled = false;
        if (m_nPos == m_nAt && !m_bEventDone && m_at != EAt::Nothing) {
            m_bEventDone = true;
            if (fnOnEvent)
                fnOnEvent();
            if (m_at == EAt::Close)
                m_nAt = m_nEnd = m_nPos;
            else if (m_at == EAt::Fail)
                return Result<std::size_t>::Fail("the upload broke off");
            bStopping = m_at == EAt::Stop;
            m_bHint = m_at == EAt::GiveUpHint;
        }
        if (bStopping || m_bHint) {
            m_bCancelled = true;
            return Result<std::size_t>::Fail("cancelled");
        }
        const std::size_t nLimit = m_nPos < m_nAt && !m_bEventDone ? m_nAt : m_nEnd;
        const std::size_t nGive = std::min({n, m_nPiece, nLimit - m_nPos});
        std::memcpy(pBuffer, m_bytes.data() + m_nPos, nGive);
        m_nPos += nGive;
        return nGive;
    }
    Status Begin(const std::string& strPath) override {
        begins.push_back(strPath);
        return fnBegin ? fnBegin(strPath) : Status::Ok();
    }
    bool WasCancelled() const override { return m_bCancelled; }
    // As the receiver's NotifyGiveUp, at any moment.
    void RaiseGiveUpHint() { m_bHint = true; }
    std::size_t BytesGiven() const { return m_nPos; }
    bool Stopping() const override { return bStopping; }
    bool GiveUpHinted() const override { return m_bHint; }
    void ClearGiveUpHint() override { m_bHint = false; }
    void Sleep(int nMs) override {
        sleeps.push_back(nMs);
        if (fnOnSleep)
            fnOnSleep();
    }
    void End(const SIntakeOutcome& outcome) override {
        ends.push_back(outcome);
        bFolderAtEnd = !outcome.strPath.empty() && fs::exists(FolderOfPath(outcome.strPath));
    }

    std::function<void()> fnOnEvent, fnOnSleep;
    std::function<Status(const std::string&)> fnBegin;
    std::vector<std::string> begins; // the paths Begin was given
    std::vector<SIntakeOutcome> ends;
    std::vector<int> sleeps;
    bool bFolderAtEnd = false; // whether the job's folder was still there when End came
    bool bStopping = false;    // the owner's stop; also set from the hooks

private:
    std::string m_bytes;
    std::size_t m_nPiece;
    EAt m_at;
    std::size_t m_nAt;
    std::size_t m_nEnd = m_bytes.size();
    std::size_t m_nPos = 0;
    bool m_bEventDone = false;
    bool m_bHint = false;
    bool m_bCancelled = false;
};

// A job folder's files with the stamp taken out of the first chunk's name, so two jobs compare.
std::map<std::string, std::uintmax_t> StampFree(const std::map<std::string, std::uintmax_t>& files,
                                                const std::string& strFirstChunk) {
    const std::string strStamp = fs::path(strFirstChunk).stem().string();
    std::map<std::string, std::uintmax_t> named;
    for (const auto& [strName, nSize] : files)
        named[strName.rfind(strStamp, 0) == 0 ? "first" + strName.substr(strStamp.size()) : strName] = nSize;
    return named;
}

TestJob BadMark() {
    TestJob job = MakeJob(8, 2, 10);
    job.header.dwMagic = 0x5556;
    return job;
}
// 720 dpi, 64-byte rows: the first chunk is complete after 4096 lines.
TestJob Long720() {
    return MakeJob(16, 4, 10000, 720);
}
constexpr std::size_t BytesOfRows(std::size_t nRows) {
    return kPrnHeaderSize + nRows * 64;
}

const SJobOrigin kUpload{"upload from 10.1.2.3", 1700000000123};

class JobIntakeTest : public NetReceiverTest {
protected:
    void SetUp() override {
        NetReceiverTest::SetUp();
        m_pIntake = std::make_unique<CJobIntake>(*m_pHost);
    }
    SIntakeOutcome Take(CMemorySource& source) { return m_pIntake->Take(source, kUpload); }

    // Sends the bytes over TCP and waits until they have arrived: the receiver's record of the job.
    void SendOverTcp(const std::string& bytes) {
        const std::size_t nBefore = m_pHost->ArrivedCount();
        CSender sender(m_nPort, bytes);
        ASSERT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() == nBefore + 1; }, 60));
        EXPECT_EQ(sender.PeerEnd(), CSender::EPeerEnd::Orderly);
    }

    int LinesOnDisk(const std::string& strFolder, int nRowSize) {
        std::uintmax_t nBytes = 0;
        for (const auto& [strName, nSize] : FolderFiles(strFolder))
            nBytes += nSize;
        return nBytes < kPrnHeaderSize ? 0 : int((nBytes - kPrnHeaderSize) / std::uintmax_t(nRowSize));
    }

    std::unique_ptr<CJobIntake> m_pIntake;
};

} // namespace

// ---- jobs that arrive ----

struct StoreCase {
    const char* pszName;
    std::size_t nPiece; // bytes per receive
    std::string (*fnBytes)(const std::string& strHome);
    CMemorySource::EAt at = CMemorySource::EAt::Nothing;
    std::size_t nAt = 0;
};
void PrintTo(const StoreCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class IntakeStoreTest : public JobIntakeTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(IntakeStoreTest, StoresCountsAndAnnouncesAsOverTcp) {
    const std::string bytes = GetParam().fnBytes(m_strHome);
    ASSERT_GE(bytes.size(), kPrnHeaderSize);
    SendOverTcp(bytes);

    CMemorySource source(bytes, GetParam().nPiece, GetParam().at, GetParam().nAt);
    const SIntakeOutcome outcome = Take(source);
    EXPECT_EQ(outcome.eEnd, EEnd::Arrived) << outcome.strWhy;
    EXPECT_EQ(outcome.strWhy, "");
    ASSERT_EQ(source.ends.size(), 1u) << "the source is ended once";
    EXPECT_EQ(source.ends[0].eEnd, EEnd::Arrived);
    EXPECT_TRUE(source.sleeps.empty()) << "nothing prints: never held back";

    std::lock_guard lock(m_pHost->m_mutex);
    ASSERT_EQ(m_pHost->ready.size(), 2u);
    ASSERT_EQ(m_pHost->arrived.size(), 2u);
    const auto& tcp = m_pHost->ready[0];
    const auto& upload = m_pHost->ready[1];
    EXPECT_EQ(upload.strPath, outcome.strPath);
    EXPECT_EQ(m_pHost->arrived[1], outcome.strPath);
    EXPECT_NE(outcome.nJob, kNoJob);
    EXPECT_EQ(upload.origin.strSender, kUpload.strSender);
    EXPECT_EQ(upload.origin.nAcceptedMs, kUpload.nAcceptedMs);

    // Announced at the same point of the job, with the same passes.
    EXPECT_EQ(upload.nPasses, tcp.nPasses);
    EXPECT_EQ(StampFree(upload.files, upload.strPath), StampFree(tcp.files, tcp.strPath));
    // The same chunks, holding the bytes sent.
    EXPECT_EQ(StampFree(FolderFiles(FolderOfPath(upload.strPath)), upload.strPath),
              StampFree(FolderFiles(FolderOfPath(tcp.strPath)), tcp.strPath));
    EXPECT_EQ(ConcatenateChunks(upload.strPath), bytes);
    // What its chunks held, from the announcement to the end, as they filled.
    const std::vector<SNetJobProgress>& reports = m_pHost->progress[upload.strPath];
    ASSERT_FALSE(reports.empty());
    std::uintmax_t nAnnounced = 0;
    for (const auto& [strName, nSize] : upload.files)
        nAnnounced += nSize;
    EXPECT_EQ(reports.front().nBytes, std::int64_t(nAnnounced));
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(),
                               [](const auto& a, const auto& b) { return a.nBytes < b.nBytes; }));
    const std::int64_t nLines = DecodePrnHeader(reinterpret_cast<const unsigned char*>(bytes.data())).nLines;
    EXPECT_EQ(reports.back(), (SNetJobProgress{std::int64_t(bytes.size()), nLines,
                                               int(FolderFiles(FolderOfPath(upload.strPath)).size()) - 1,
                                               std::int64_t(bytes.size())}));
    EXPECT_EQ(reports.front().nJobBytes, std::int64_t(bytes.size())) << "known from the header on";
    EXPECT_EQ(m_pHost->progress[tcp.strPath].back(), reports.back()) << "the same over TCP";
    // The same drops counted, the same follow-ups.
    ASSERT_EQ(m_pHost->counted.size(), 2u);
    EXPECT_EQ(m_pHost->counted[1].first, upload.strPath);
    EXPECT_EQ(m_pHost->counted[1].second, m_pHost->counted[0].second);
    EXPECT_EQ(m_pHost->registry[upload.strPath], 2u) << "marked as arrived completely";
    EXPECT_EQ(m_pHost->previews, (std::vector<std::string>{tcp.strPath, upload.strPath}));
    EXPECT_TRUE(m_pHost->aborted.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, IntakeStoreTest,
    ::testing::Values(
        // 720 dpi, several chunks, announced once the first is full; pieces that are no multiple of
        // a row and cut the header. Over TCP the drops of its planes are counted right.
        StoreCase{"InksInOddPieces", 4093,
                  [](const std::string& strHome) {
                      return FileText(
                          testsupport::MakeInksJob(strHome + "inks.prn", 720, 720, 1001, 9000, 4));
                  }},
        // Fits one chunk: announced when complete, with passes 0.
        StoreCase{"OneChunkByteByByte", 1, [](const std::string&) { return MakeJob(8, 2, 10).FileBytes(); }},
        // Header and raster end on a chunk boundary; pieces of one row, out of step with it.
        StoreCase{"ExactBoundaryInRowSizedPieces", 48,
                  [](const std::string&) { return MakeJob(12, 4, 2047, 180).FileBytes(); }},
        // The queue hints at a give-up meant for another job: this one is not given up.
        StoreCase{"AHintForAnotherJob", 1000, [](const std::string&) { return Long720().FileBytes(); },
                  CMemorySource::EAt::GiveUpHint, BytesOfRows(5000)}),
    [](const auto& info) { return std::string(info.param.pszName); });

// ---- jobs that do not arrive ----

struct EndCase {
    const char* pszName;
    TestJob (*fnJob)();
    CMemorySource::EAt at;
    std::size_t nAt;    // bytes given before it happens
    EEnd eEnd;          // the outcome
    const char* pszWhy; // the start of its reason
    bool bAnnounced;    // before it ended
    bool bAborted;      // the queue is told the announced job ends
    bool bQueueGivesUp; // the queue asked to give the job up as the hint came
};
void PrintTo(const EndCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class IntakeEndTest : public JobIntakeTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(IntakeEndTest, TheSourceEndsFirstThenNothingIsLeft) {
    const EndCase& c = GetParam();
    CMemorySource source(c.fnJob().FileBytes(), 1000, c.at, c.nAt);
    if (c.bQueueGivesUp)
        source.fnOnEvent = [this] {
            std::string strPath;
            {
                std::lock_guard lock(m_pHost->m_mutex);
                strPath = m_pHost->ready.back().strPath;
            }
            m_pHost->SetGiveUp(strPath);
        };
    const SIntakeOutcome outcome = Take(source);
    EXPECT_EQ(outcome.eEnd, c.eEnd);
    EXPECT_EQ(outcome.strWhy.rfind(c.pszWhy, 0), 0u) << outcome.strWhy;
    EXPECT_EQ(outcome.bGivenUp, c.bQueueGivesUp);
    ASSERT_EQ(source.ends.size(), 1u);
    EXPECT_EQ(source.ends[0].eEnd, c.eEnd);
    EXPECT_TRUE(source.bFolderAtEnd) << "the source hears before the folder goes";
    EXPECT_TRUE(JobFolders().empty());

    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_EQ(m_pHost->ready.size(), c.bAnnounced ? 1u : 0u);
    EXPECT_EQ(m_pHost->aborted,
              c.bAborted ? std::vector<std::string>{outcome.strPath} : std::vector<std::string>{});
    EXPECT_TRUE(m_pHost->arrived.empty());
    EXPECT_TRUE(m_pHost->counted.empty());
    EXPECT_TRUE(m_pHost->previews.empty());
    EXPECT_TRUE(m_pHost->messages.empty());
    if (c.bAnnounced) {
        EXPECT_EQ(outcome.nJob, JobId(1)) << "the id the announcement got";
        EXPECT_EQ(m_pHost->registry.count(outcome.strPath), c.bQueueGivesUp ? 0u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, IntakeEndTest,
    ::testing::Values(EndCase{"BadMark", BadMark, CMemorySource::EAt::Nothing, 0, EEnd::Refused,
                              "bad file mark 0x00005556", false, false, false},
                      EndCase{"ShortHeader", Long720, CMemorySource::EAt::Close, 20, EEnd::Refused,
                              "no complete header: ended after 20 bytes", false, false, false},
                      EndCase{"StoppedInTheHeader", Long720, CMemorySource::EAt::Stop, 20, EEnd::Refused,
                              "no complete header: cancelled", false, false, false},
                      EndCase{"ClosedMidRowBeforeTheAnnouncement", Long720, CMemorySource::EAt::Close,
                              BytesOfRows(100) + 32, EEnd::Dropped,
                              "the sender closed after 100 of 10000 lines", false, false, false},
                      EndCase{"BrokenMidRowAfterTheAnnouncement", Long720, CMemorySource::EAt::Fail,
                              BytesOfRows(5000) + 32, EEnd::Dropped,
                              "transfer broke off after 5000 of 10000 lines: the upload broke off", true,
                              true, false},
                      // A stop makes no call that would wait for the owner thread.
                      EndCase{"StoppedAfterTheAnnouncement", Long720, CMemorySource::EAt::Stop,
                              BytesOfRows(5000), EEnd::Dropped, "the receiver stopped", true, false, false},
                      EndCase{"GivenUpByTheQueue", Long720, CMemorySource::EAt::GiveUpHint, BytesOfRows(5000),
                              EEnd::Dropped, "given up by the queue", true, false, true}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(JobIntakeTest, TooLongForTheMachineTellsTheSourceAndTheOperator) {
    TestJob job = MakeJob(8, 2, 10);
    job.header.nWidthPixels = 360 * 200; // 5080 mm; the simulated machine prints 3.2 m
    CMemorySource source(job.FileBytes(), 7);
    const SIntakeOutcome outcome = Take(source);
    EXPECT_EQ(outcome.eEnd, EEnd::Refused);
    EXPECT_EQ(outcome.strMessage, "此设备不能够打印图像长度超过3.2m");
    EXPECT_TRUE(JobFolders().empty());
    std::lock_guard lock(m_pHost->m_mutex);
    ASSERT_EQ(m_pHost->messages.size(), 1u);
    EXPECT_EQ(m_pHost->messages[0], std::make_pair(outcome.strMessage, std::string("Error")));
    EXPECT_TRUE(m_pHost->ready.empty());
}

// ---- written in large pieces ----

// Write calls this process has made so far.
static long WriteCalls() {
    std::istringstream io(FileText("/proc/self/io"));
    std::string strKey;
    long nValue = 0;
    while (io >> strKey >> nValue)
        if (strKey == "syscw:")
            return nValue;
    return -1;
}

TEST_F(JobIntakeTest, SmallPiecesAreWrittenInLargeOnes) {
    // 720 dpi, 4096-byte rows: the 4 MB job fits its first chunk (16 MB); it comes in 8 KB pieces.
    const std::string bytes = MakeJob(1024, 4, 1000, 720).FileBytes();
    CMemorySource source(bytes, 8192);
    const long nBefore = WriteCalls();
    ASSERT_GE(nBefore, 0) << "no write count in /proc/self/io";
    const SIntakeOutcome outcome = Take(source);
    const long nWrites = WriteCalls() - nBefore;
    ASSERT_EQ(outcome.eEnd, EEnd::Arrived) << outcome.strWhy;
    EXPECT_EQ(ConcatenateChunks(outcome.strPath), bytes);
    EXPECT_LT(nWrites, 40) << "512 pieces: the header, a write per MB and a few log lines";
}

// ---- stored whole: durable once, at the end ----

// Handles of this process open on files under strFolder.
static int HandlesUnder(const std::string& strFolder) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const std::string strTarget = fs::read_symlink(entry.path(), ec).string();
        n += !ec && strTarget.rfind(strFolder, 0) == 0 ? 1 : 0;
    }
    return n;
}

// A sync as the hook saw it: what it synced and what had happened by then.
struct SSyncSeen {
    std::string strPath;
    std::size_t nBytesGiven;
    std::size_t nEnds;
    std::size_t nArrived;
};

class IntakeSyncTest : public JobIntakeTest {
protected:
    // Records every sync; the one at nFailAt (counted from 0) fails as a disk error would.
    void WatchSyncs(CMemorySource& source, int nFailAt = -1) {
        m_pIntake->SetSyncHook([this, &source, nFailAt](const std::string& strPath) {
            m_seen.push_back({strPath, source.BytesGiven(), source.ends.size(), m_pHost->ArrivedCount()});
            return int(m_seen.size()) - 1 == nFailAt ? Status::Fail("Input/output error") : Status::Ok();
        });
    }
    std::vector<SSyncSeen> m_seen;
};

TEST_F(IntakeSyncTest, TheSourceHearsStoredOnlyOnceEveryChunkAndTheFoldersAreSynced) {
    // 720 dpi, 64-byte rows: chunks of 4096 lines, so three: <stamp>.prn, 1.prn and 2.prn.
    const std::string bytes = Long720().FileBytes();
    CMemorySource source(bytes, 1000);
    WatchSyncs(source);
    const SIntakeOutcome outcome = Take(source);
    ASSERT_EQ(outcome.eEnd, EEnd::Arrived) << outcome.strWhy;
    const std::string strFolder = FolderOfPath(outcome.strPath);
    std::vector<std::string> paths;
    for (const SSyncSeen& seen : m_seen) {
        paths.push_back(seen.strPath);
        EXPECT_EQ(seen.nBytesGiven, bytes.size()) << seen.strPath << ": synced at the end, not as written";
        EXPECT_EQ(seen.nEnds, 0u) << seen.strPath << ": synced before the source heard the end";
        EXPECT_EQ(seen.nArrived, 0u) << seen.strPath << ": synced before the job was marked arrived";
    }
    // The last chunk gets its final name only once it is on disk.
    EXPECT_EQ(paths, (std::vector<std::string>{outcome.strPath, strFolder + "1.prn", strFolder + "2.dat",
                                               strFolder, m_strSpool}));
    EXPECT_EQ(ConcatenateChunks(outcome.strPath), bytes);
    EXPECT_EQ(HandlesUnder(strFolder), 0) << "every chunk is closed once the job is stored";
}

class IntakeSyncFailTest : public IntakeSyncTest, public ::testing::WithParamInterface<int> {};

TEST_P(IntakeSyncFailTest, AFailedSyncDropsTheJobUntold) {
    const int nFailAt = GetParam();
    CMemorySource source(Long720().FileBytes(), 1000);
    WatchSyncs(source, nFailAt);
    const SIntakeOutcome outcome = Take(source);
    ASSERT_EQ(int(m_seen.size()), nFailAt + 1) << "no sync after the one that failed";
    EXPECT_EQ(outcome.eEnd, EEnd::Dropped);
    EXPECT_EQ(outcome.strWhy, "cannot sync " + m_seen.back().strPath + ": Input/output error");
    ASSERT_EQ(source.ends.size(), 1u);
    EXPECT_EQ(source.ends[0].eEnd, EEnd::Dropped) << "the sender must not hear that it is stored";
    EXPECT_TRUE(JobFolders().empty());
    EXPECT_EQ(HandlesUnder(m_strSpool), 0) << "nothing of the dropped job is held open";
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_TRUE(m_pHost->arrived.empty());
    EXPECT_EQ(m_pHost->aborted, std::vector<std::string>{outcome.strPath}) << "the queue lets go of its row";
    EXPECT_TRUE(m_pHost->counted.empty());
    EXPECT_TRUE(m_pHost->previews.empty());
}

// The first chunk, the last one, the job's folder, the spool folder.
INSTANTIATE_TEST_SUITE_P(Syncs, IntakeSyncFailTest, ::testing::Values(0, 2, 3, 4));

TEST_F(IntakeSyncTest, AFailedSyncResetsTheTcpSender) {
    m_pIntake->SetSyncHook([](const std::string&) { return Status::Fail("Input/output error"); });
    CNetReceiver receiver(*m_pIntake);
    ASSERT_TRUE(receiver.StartListening(0).IsOk());
    CSender sender(receiver.ListeningPort(), MakeJob(8, 2, 10).FileBytes());
    EXPECT_EQ(sender.PeerEnd(), CSender::EPeerEnd::Reset);
    receiver.Stop();
    EXPECT_EQ(m_pHost->ArrivedCount(), 0u);
    EXPECT_TRUE(JobFolders().empty());
}

// ---- flow control ----

// What the owner or the queue does at the held-back intake's first look at the printer.
enum class EAtLook { Nothing, OtherJobPrints, Stop, GiveUp, HintForAnotherJob };

struct HoldCase {
    const char* pszName;
    bool bOwnJobPrints;
    EAtLook eAtFirstLook;
    int nBackAtLook; // at this look the printer has taken 2000 lines (0: never)
    int nDoneAtLook; // at this look it has taken them all (0: never)
    int nLooks;
    std::vector<int> nLinesWhenHeld; // on disk at the first look of each hold
    EEnd eEnd = EEnd::Arrived;
    const char* pszWhy = "";
};
void PrintTo(const HoldCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class IntakeHoldTest : public JobIntakeTest, public ::testing::WithParamInterface<HoldCase> {
protected:
    void AtLook(CMemorySource& source, int nLook) {
        const HoldCase& c = GetParam();
        if (nLook == c.nBackAtLook)
            m_pHost->nSentLines = 2000;
        if (nLook == c.nDoneAtLook)
            m_pHost->nSentLines = 10000;
        if (nLook != 1)
            return;
        std::string strPath;
        {
            std::lock_guard lock(m_pHost->m_mutex);
            strPath = m_pHost->ready.back().strPath;
        }
        switch (c.eAtFirstLook) {
        case EAtLook::Nothing:
            break;
        case EAtLook::OtherJobPrints:
            m_pHost->SetPrinting("/elsewhere/other.prn");
            break;
        case EAtLook::Stop:
            source.bStopping = true;
            break;
        case EAtLook::GiveUp:
            m_pHost->SetGiveUp(strPath);
            source.RaiseGiveUpHint();
            break;
        case EAtLook::HintForAnotherJob:
            source.RaiseGiveUpHint();
            break;
        }
    }
};

TEST_P(IntakeHoldTest, HeldOnlyWhileItsJobPrintsFarBehind) {
    // 180 dpi, 64-byte rows: chunk = 1024 lines; held once 3072 lines ahead of the printer.
    const HoldCase& c = GetParam();
    const TestJob job = MakeJob(16, 4, 10000, 180);
    m_pHost->nSentLines = 0;
    m_pHost->SetOnReady([this, &c](const std::string& strPath) {
        m_pHost->SetPrinting(c.bOwnJobPrints ? strPath : "/elsewhere/other.prn");
    });
    CMemorySource source(job.FileBytes(), 4096);
    std::vector<int> nLinesWhenHeld;
    int nLastLinesOnDisk = -1;
    source.fnOnSleep = [&] {
        std::string strFolder;
        {
            std::lock_guard lock(m_pHost->m_mutex);
            strFolder = FolderOfPath(m_pHost->ready.back().strPath);
        }
        const int nLines = LinesOnDisk(strFolder, 64);
        if (nLines != nLastLinesOnDisk)
            nLinesWhenHeld.push_back(nLines);
        nLastLinesOnDisk = nLines;
        AtLook(source, int(source.sleeps.size()));
    };
    const SIntakeOutcome outcome = Take(source);
    EXPECT_EQ(outcome.eEnd, c.eEnd) << outcome.strWhy;
    EXPECT_EQ(outcome.strWhy, c.pszWhy);
    EXPECT_EQ(nLinesWhenHeld, c.nLinesWhenHeld) << "held once more than 3072 lines ahead, no sooner";
    EXPECT_EQ(int(source.sleeps.size()), c.nLooks) << "goes on at the first look that finds it within";
    for (const int nMs : source.sleeps)
        EXPECT_LE(nMs, 20) << "the printer is looked at every few ms";
}

INSTANTIATE_TEST_SUITE_P(
    Holds, IntakeHoldTest,
    ::testing::Values(HoldCase{"NotHeldWhileAnotherJobPrints", false, EAtLook::Nothing, 0, 0, 0,
                               std::vector<int>()},
                      // The printer moves on at the third look: held again 2000 + 3072 lines later, and let
                      // go at once when the printer has taken every line.
                      HoldCase{"GoesOnAsSoonAsThePrinterIsBackWithinTheBound", true, EAtLook::Nothing, 3, 4,
                               4, std::vector<int>{3074, 5074}},
                      HoldCase{"GoesOnWhenItsJobNoLongerPrints", true, EAtLook::OtherJobPrints, 0, 0, 1,
                               std::vector<int>{3074}},
                      // The printer stays behind: the stop or the give-up ends the hold, not the printer.
                      HoldCase{"AStopEndsTheHoldAtOnce", true, EAtLook::Stop, 0, 0, 1, std::vector<int>{3074},
                               EEnd::Dropped, "the receiver stopped"},
                      HoldCase{"AGiveUpEndsTheHoldAtOnce", true, EAtLook::GiveUp, 0, 0, 1,
                               std::vector<int>{3074}, EEnd::Dropped, "given up by the queue"},
                      // A hint meant for another job lets one more row in, no more.
                      HoldCase{"AHintForAnotherJobLetsOneMoreRowIn", true, EAtLook::HintForAnotherJob, 0, 3,
                               3, std::vector<int>{3074, 3075}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// ---- one job at a time ----

TEST_F(JobIntakeTest, AJobFromAnotherSourceWaitsForItsTurnAndAStopEndsTheWait) {
    // The first job holds in the middle of its rows while the others come.
    std::mutex mutex;
    std::condition_variable cv;
    bool bHeld = false, bRelease = false;
    CMemorySource first(Long720().FileBytes(), 1000, CMemorySource::EAt::Hook, BytesOfRows(5000));
    first.fnOnEvent = [&] {
        std::unique_lock lock(mutex);
        bHeld = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return bRelease; });
    };
    CMemorySource second(MakeJob(8, 2, 10).FileBytes(), 7);
    CMemorySource stopped(MakeJob(8, 2, 10).FileBytes(), 7);
    stopped.bStopping = true; // its owner stops it while it waits
    SIntakeOutcome firstOutcome, secondOutcome, stoppedOutcome;
    std::thread firstThread([&] { firstOutcome = Take(first); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return bHeld; }));
    }
    std::thread secondThread([&] { secondOutcome = Take(second); });
    stoppedOutcome = Take(stopped);
    EXPECT_EQ(stoppedOutcome.eEnd, EEnd::Refused);
    EXPECT_EQ(stoppedOutcome.strWhy, "stopped while another job arrived");
    EXPECT_EQ(stoppedOutcome.strPath, "");
    EXPECT_EQ(stopped.ends.size(), 1u);
    EXPECT_TRUE(stopped.begins.empty());
    // Whatever time has passed, the second has no folder while the first arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(JobFolders().size(), 1u);
    {
        std::lock_guard lock(mutex);
        bRelease = true;
        cv.notify_all();
    }
    firstThread.join();
    secondThread.join();
    EXPECT_EQ(firstOutcome.eEnd, EEnd::Arrived) << firstOutcome.strWhy;
    EXPECT_EQ(secondOutcome.eEnd, EEnd::Arrived) << secondOutcome.strWhy;
    ASSERT_EQ(second.begins.size(), 1u);
    EXPECT_EQ(second.begins[0], secondOutcome.strPath) << "told its path before its first byte";
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_EQ(m_pHost->arrived, (std::vector<std::string>{firstOutcome.strPath, secondOutcome.strPath}));
}

TEST_F(JobIntakeTest, ASourceThatCannotBeginIsRefusedBeforeItsFirstByte) {
    CMemorySource source(MakeJob(8, 2, 10).FileBytes(), 7);
    source.fnBegin = [](const std::string&) { return Status(Status::Fail("cannot keep the journal")); };
    const SIntakeOutcome outcome = Take(source);
    EXPECT_EQ(outcome.eEnd, EEnd::Refused);
    EXPECT_EQ(outcome.strWhy, "cannot keep the journal");
    EXPECT_FALSE(outcome.bGivenUp);
    ASSERT_EQ(source.ends.size(), 1u);
    EXPECT_TRUE(source.bFolderAtEnd);
    EXPECT_TRUE(JobFolders().empty());
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_TRUE(m_pHost->ready.empty());
}
