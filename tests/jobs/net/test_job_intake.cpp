// The job intake fed by a source other than TCP: bytes from memory in pieces of any size, a source
// that breaks off, one that is stopped or hurried to give up. What it stores, counts and announces
// must be what the receiver stores for the same bytes over TCP.
#include <cstring>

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
    enum class EAt { Nothing, Close, Fail, Stop, GiveUpHint };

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
    bool WasCancelled() const override { return m_bCancelled; }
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
                                               int(FolderFiles(FolderOfPath(upload.strPath)).size()) - 1}));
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

// ---- flow control ----

TEST_F(JobIntakeTest, HeldBackWhileItsJobPrintsFarBehind) {
    // 180 dpi, 64-byte rows: chunk = 1024 lines; held once 3072 lines ahead of the printer.
    const TestJob job = MakeJob(16, 4, 10000, 180);
    for (const bool bOurs : {true, false}) {
        SCOPED_TRACE(bOurs ? "its job prints" : "another job prints");
        m_pHost->SetOnReady([this, bOurs](const std::string& strPath) {
            m_pHost->SetPrinting(bOurs ? strPath : "/elsewhere/other.prn");
        });
        CMemorySource source(job.FileBytes(), 4096);
        int nLinesWhenHeld = -1;
        std::string strFolder;
        source.fnOnSleep = [&] {
            {
                std::lock_guard lock(m_pHost->m_mutex);
                strFolder = FolderOfPath(m_pHost->ready.back().strPath);
            }
            nLinesWhenHeld = LinesOnDisk(strFolder, 64);
            source.bStopping = true; // the printer stays behind: stop instead of waiting
        };
        const SIntakeOutcome outcome = Take(source);
        if (bOurs) {
            EXPECT_EQ(source.sleeps, std::vector<int>{1000});
            EXPECT_EQ(nLinesWhenHeld, 3074) << "on disk when held back: the printer has none of them";
            EXPECT_EQ(outcome.eEnd, EEnd::Dropped);
            EXPECT_EQ(outcome.strWhy, "the receiver stopped");
        } else {
            EXPECT_TRUE(source.sleeps.empty());
            EXPECT_EQ(outcome.eEnd, EEnd::Arrived) << outcome.strWhy;
        }
    }
}
