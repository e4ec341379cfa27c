// The queue and its print run on a fake machine: no window, no sleeps.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DotCounts.h"
#include "FileUtil.h"
#include "JobFixtures.h"
#include "Log.h"
#include "PreviewPath.h"
#include "PrintQueue.h"
#include "QueueFakes.h"
#include "RunChain.h"
#include "RunLog.h"
#include "SettingsStore.h"
#include "StringIds.h"
#include "StringTable.h"

namespace fs = std::filesystem;
using ECopy = CFakeMachine::ECopy;

// Hands out the queue's own mutex by reference, so a test that locks it keeps a started run from
// reaching the machine. Not the fixture, whose name lacks the leading C.
class CPrintQueueTest {
public:
    static std::mutex& PrintLock(CPrintQueue& queue) { return queue.m_run.m_csPrint; }
};

namespace {

// MakeHeader derives a width of 10 * 8 = 80 pixels. The 100 lines make sent lines read directly as
// per cent of one copy.
const PRNHEADER kJob = MakeHeader(720, 720, 10, 100, 4);

class PrintQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's files.
        m_home =
            fs::temp_directory_path() / ("vantrel-core-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        // The name of a parameterised test contains a slash, which adds a folder level;
        // create_directories makes the levels in between as well.
        fs::create_directories(m_home / "Preview");
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
    }
    void TearDown() override {
        // The queue goes before its folder, so it is not left working on files that are being
        // removed.
        m_pQueue.reset();
        fs::remove_all(m_home);
    }

    CPrintQueue& Queue() {
        if (!m_pQueue)
            m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, m_machine, m_prompts,
                                                     m_host, m_owner);
        return *m_pQueue;
    }
    std::string MakeJob(const std::string& strName) {
        const fs::path path = m_home / strName;
        fs::create_directories(path.parent_path());
        WriteBytes(path.string(), JobBytes(kJob));
        return path.string();
    }
    JobId Add(const std::string& strName, int nCopies = 1) {
        return Queue().AddJob(MakeJob(strName), false, nCopies, 0);
    }
    // A network job announced by the receiver, still arriving.
    std::string Announce(const std::string& strStamp) {
        const std::string strPath = MakeJob("spool/" + strStamp + "/" + strStamp + ".prn");
        Queue().OnNetJobReady(strPath, 4, {"192.0.2.7", 1700000000123});
        return strPath;
    }
    EJobState State(JobId nJob) { return Queue().Jobs().Find(nJob)->eState; }
    JobId NetId(const std::string& strPath) {
        return Queue().Jobs().At(Queue().Jobs().IndexOfPath(strPath)).nId;
    }
    std::vector<EJobState> States() {
        std::vector<EJobState> states;
        for (const SQueueJob& job : Queue().Jobs().Jobs())
            states.push_back(job.eState);
        return states;
    }
    // The end of the run on the machine reaches the queue.
    void RunEnds() { ASSERT_TRUE(m_owner.PumpOne()); }

    fs::path m_home;
    std::unique_ptr<CIniFile> m_pProfile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    // Declared last and so destroyed first: the queue is built on the profile and the fakes above
    // and must not outlive them.
    std::unique_ptr<CPrintQueue> m_pQueue;
};

using S = EJobState;

TEST_F(PrintQueueTest, APathIsListedOnceWhateverItsCaseAndCanComeBackOnceGone) {
    const JobId a = Add("Job.prn");
    const std::string strPath = Queue().Jobs().Find(a)->strPath;
    std::string strUpper = strPath;
    for (char& c : strUpper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Queue().AddJob(strUpper, false, 1, 0), kNoJob);
    m_prompts.bAnswer = true;
    Queue().Delete({a});
    m_prompts.Answer(Queue());
    ASSERT_EQ(Queue().Jobs().Count(), 0);
    MakeJob("Job.prn");
    EXPECT_NE(Queue().AddJob(strPath, false, 1, 0), kNoJob);
}

// Passes 0 come from the header's resolution and the machine's base resolution, at least 1.
TEST_F(PrintQueueTest, PassesComeFromTheHeaderAndTheMachineUnlessGiven) {
    const struct {
        int nYDpi;
        int nPrinterType;
        int nGiven;
        int nPasses;
    } cases[] = {
        {720, 21, 0, 4},                // base 180
        {720, 7, 0, 2},                 // base 360
        {90, 21, 0, 1},                 // below the base
        {720, 21, 3, 3}, {0, 21, 0, 1}, // no file to read
    };
    int n = 0;
    for (const auto& c : cases) {
        m_machine.nPrinterType = c.nPrinterType;
        const std::string strPath = (m_home / ("j" + std::to_string(n++) + ".prn")).string();
        if (c.nYDpi)
            WriteBytes(strPath, JobBytes(MakeHeader(c.nYDpi, c.nYDpi, 10, 10, 4)));
        const JobId nJob = Queue().AddJob(strPath, false, 1, c.nGiven);
        ASSERT_NE(nJob, kNoJob);
        EXPECT_EQ(Queue().Jobs().Find(nJob)->nPasses, c.nPasses)
            << c.nYDpi << " dpi, type " << c.nPrinterType;
    }
}

// Paths are one job whatever their case, in ASCII and beyond it.
TEST(SameJobPath, CaseIsIgnoredInAsciiAndBeyond) {
    // The pairs @ and `, [ and { differ by 0x20 just as A and a do, so a fold that merely sets
    // that bit would wrongly match them. ß against SS shows that folding goes character by
    // character. The Kelvin sign takes three bytes in UTF-8 and k one, so equal paths may differ
    // in byte length.
    const struct {
        const char *a, *b;
        bool bSame;
    } cases[] = {
        {"/spool/A/Job.prn", "/spool/a/JOB.PRN", true},
        {"/spool/a/job.prn", "/spool/a/job.prt", false},
        {"/spool/a/job.prn", "/spool/a/job.prn2", false},
        {"/spool/a/job@.prn", "/spool/a/job`.prn", false}, // neighbours of A-Z in ASCII
        {"/spool/a/[x].prn", "/spool/a/{x}.prn", false},
        {"/spool/Ä/Straße.prn", "/spool/ä/STRASSE.prn", false},
        {"/spool/Ä/straße.prn", "/spool/ä/STRAßE.prn", true},
        {"/spool/\u212a.prn", "/spool/k.prn", true}, // the Kelvin sign folds to k
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameJobPath(c.a, c.b), c.bSame) << c.a << " / " << c.b;
        // Checked both ways round, because a fold applied to one side only could pass in one
        // direction.
        EXPECT_EQ(SameJobPath(c.b, c.a), c.bSame) << c.b << " / " << c.a;
    }
}

TEST_F(PrintQueueTest, SelectedJobsPrintOneAfterAnotherInRowOrder) {
    const JobId a = Add("a.prn"), b = Add("b.prn"), c = Add("c.prn");
    m_machine.Plan({ECopy::Hold});
    // Selected as c, a, b on purpose: the rows decide the order, not the selection.
    Queue().Start({c, a, b});
    EXPECT_EQ(States(), (std::vector{S::Printing, S::Waiting, S::Waiting}));
    ASSERT_TRUE(m_machine.WaitHolding());
    m_machine.ReleaseHeldCopy();
    RunEnds();
    // The pump that ends a also starts b. However fast b's copy finishes, its row stays Printing
    // until the next pump, so this check does not depend on timing.
    EXPECT_EQ(States(), (std::vector{S::Ready, S::Printing, S::Waiting}));
    EXPECT_EQ(Queue().Jobs().Find(a)->strProgress, "100 %(Page 1)");
    RunEnds();
    RunEnds();
    EXPECT_EQ(States(), (std::vector{S::Ready, S::Ready, S::Ready}));
    const std::vector<std::string> printed = m_machine.PrintedPaths();
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0], Queue().Jobs().Find(a)->strPath);
    EXPECT_EQ(printed[2], Queue().Jobs().Find(c)->strPath);
}

TEST_F(PrintQueueTest, AWaitingJobWhoseFileIsGoneIsMarkedAndTheNextOneStarts) {
    const JobId a = Add("a.prn"), b = Add("b.prn"), c = Add("c.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a, b, c});
    ASSERT_TRUE(m_machine.WaitHolding());
    // Removed only after Start accepted it, so the loss is found when b's turn comes. The same
    // pump then marks b and goes on to c.
    fs::remove(Queue().Jobs().Find(b)->strPath);
    m_machine.ReleaseHeldCopy();
    RunEnds();
    EXPECT_EQ(State(b), S::Missing);
    EXPECT_EQ(State(c), S::Printing);
    RunEnds();
    EXPECT_EQ(m_machine.PrintedPaths().size(), 2u);
    EXPECT_TRUE(m_prompts.errors.empty()) << "no box for a start the operator did not make";
    // A job marked missing counts as ready: it can be deleted without the active-job question.
    EXPECT_TRUE(Queue().CanDelete({b}));
}

// A start by hand that cannot print says why, in a box and in the log, and leaves the chosen rows waiting.
TEST_F(PrintQueueTest, AStartByHandThatCannotPrintSaysWhyAndTheRowsWait) {
    PRNHEADER tooLong = kJob;
    tooLong.nWidthPixels = 720 * 200; // 5080 mm
    m_machine.dLongestM = 3.2;
    char szTooLong[256];
    std::snprintf(szTooLong, sizeof szTooLong, LoadResString(kStrTooLongFormat), 3.2);
    const struct {
        const char* pszName;
        std::string strError; // caption: text
        const char* pszWhy;   // in the log line
    } cases[] = {{"gone.prn", "ERROR: File Not Exist", "cannot open"},
                 {"long.prn", std::string("Error: ") + szTooLong,
                  "the job is 5.08 m long, the machine prints at most 3.20 m"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_prompts.errors.clear();
        const std::string strJob = (m_home / c.pszName).string();
        WriteBytes(strJob, JobBytes(std::string(c.pszName) == "long.prn" ? tooLong : kJob));
        const JobId a = Queue().AddJob(strJob, false, 1, 0);
        const JobId b = Add(std::string("other-") + c.pszName);
        if (std::string(c.pszWhy) == "cannot open")
            fs::remove(strJob);
        ::testing::internal::CaptureStderr();
        Queue().Start({a, b});
        const std::string strErr = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(m_prompts.errors.size(), 1u);
        EXPECT_EQ(m_prompts.errors[0], c.strError);
        EXPECT_NE(strErr.find(strJob), std::string::npos) << strErr;
        EXPECT_NE(strErr.find(c.pszWhy), std::string::npos) << strErr;
        EXPECT_EQ(State(a), S::Waiting);
        EXPECT_EQ(State(b), S::Waiting);
        EXPECT_FALSE(Queue().IsPrinting());
        EXPECT_TRUE(m_machine.PrintedPaths().empty());
        Queue().Stop({a, b});
    }
}

// A start that failed while a stopped run was still ending: that run's end leaves the row alone.
TEST_F(PrintQueueTest, AFailedStartKeepsTheEndingRunsFiguresOutOfItsRow) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a});
    ASSERT_TRUE(m_machine.WaitHolding());
    m_machine.nSentLines = 37;
    Queue().Tick();
    Queue().Stop({a});
    fs::remove(Queue().Jobs().Find(b)->strPath);
    Queue().Start({b});
    ASSERT_EQ(m_prompts.errors.size(), 1u);
    RunEnds();
    const SQueueJob& job = *Queue().Jobs().Find(b);
    EXPECT_EQ(job.eState, S::Waiting);
    EXPECT_EQ(job.strProgress, "");
    EXPECT_EQ(job.strRemaining, "00:00:00");
    EXPECT_NE(Queue().Jobs().Find(a)->strProgress, "") << "the stopped job keeps what it showed";
}

TEST_F(PrintQueueTest, PauseResumeAndAPauseTheMachineRefuses) {
    const JobId a = Add("a.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a});
    ASSERT_TRUE(m_machine.WaitHolding());
    Queue().Pause({a}, EPausedBy::PanelKey);
    EXPECT_EQ(State(a), S::Paused);
    EXPECT_TRUE(Queue().IsPaused());
    EXPECT_EQ(Queue().PausedBy(), EPausedBy::PanelKey);
    EXPECT_TRUE(m_machine.bPausedOnMachine);
    Queue().Resume();
    EXPECT_EQ(State(a), S::Printing);
    EXPECT_TRUE(Queue().IsPrinting());
    EXPECT_EQ(Queue().PausedBy(), EPausedBy::None);
    EXPECT_FALSE(m_machine.bPausedOnMachine);

    m_machine.bAcceptPause = false;
    Queue().Pause({a});
    EXPECT_EQ(State(a), S::Printing);
    EXPECT_TRUE(Queue().IsPrinting());
    EXPECT_EQ(Queue().PausedBy(), EPausedBy::None);
    Queue().Stop({a});
    EXPECT_EQ(State(a), S::Ready);
    RunEnds();
}

// A "next job" call that comes late, after another job was started, starts nothing more.
TEST_F(PrintQueueTest, ALateCallForTheNextJobStartsNoSecondRun) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a});
    Queue().Start({b});
    ASSERT_TRUE(m_machine.WaitHolding());
    for (const bool bPaused : {false, true}) {
        if (bPaused)
            Queue().Pause({a});
        Queue().StartNextWaitingJob();
        EXPECT_EQ(State(b), S::Waiting) << "paused " << bPaused;
        EXPECT_EQ(m_machine.PrintedPaths().size(), 1u);
    }
    Queue().Stop({a});
    RunEnds();
}

// How a run of two copies ends, what the row shows and what history and run log record.
struct SEnding {
    const char* pszName;
    std::vector<ECopy> plan;
    enum EAction { kNothing, kStop, kArrivalBreaksOff } eAction;
    int nCopiesDone;
    ERunResult eResult;
    int nCopiesSent; // copies handed to the machine
};

class RunEndingTest : public PrintQueueTest, public ::testing::WithParamInterface<SEnding> {};

TEST_P(RunEndingTest, TheRowAndTheRecordsTellWhatWasPrinted) {
    const SEnding& e = GetParam();
    m_machine.nSentLines = 37;
    for (ECopy c : e.plan)
        m_machine.Plan({c});
    JobId nJob = kNoJob;
    std::string strNetJob;
    if (e.eAction == SEnding::kArrivalBreaksOff) {
        Queue().SetSettings({2, false, false});
        strNetJob = Announce("20240105100001");
        nJob = Queue().Jobs().At(0).nId;
    } else {
        nJob = Add("job.prn", 2);
        Queue().Start({nJob});
    }
    // Every copy fires 1.2 ml of K and 0.6 ml of C.
    SDotCounts counts = SDotCounts::ForHeader(kJob);
    counts.At(0, 0) = 100000000;
    counts.At(0, 1) = 50000000;
    ASSERT_TRUE(
        WriteDotCountsFile(DotCountsPath(m_home.string(), Queue().Jobs().Find(nJob)->strPath), counts));
    if (e.eAction != SEnding::kNothing) {
        ASSERT_TRUE(m_machine.WaitHolding());
        Queue().Tick();
        if (e.eAction == SEnding::kStop)
            Queue().Stop({nJob});
        else
            Queue().OnNetJobAborted(nJob);
    }
    RunEnds();

    ASSERT_EQ(m_host.history.size(), 1u);
    EXPECT_EQ(m_host.history[0].nCount, e.nCopiesDone);
    const auto rows = ReadRunLog(RunLogPath(m_home.string()));
    ASSERT_EQ(rows.size(), 2u); // the header and this run
    const std::vector<std::string>& header = rows[0];
    const auto cell = [&](const char* pszColumn) {
        const auto it = std::find(header.begin(), header.end(), pszColumn);
        return it == header.end() ? std::string("?") : rows[1][std::size_t(it - header.begin())];
    };
    EXPECT_EQ(cell("result"), RunResultName(e.eResult));
    EXPECT_EQ(cell("copies_asked"), "2");
    EXPECT_EQ(cell("copies_done"), std::to_string(e.nCopiesDone));
    EXPECT_EQ(cell("job"), e.eAction == SEnding::kArrivalBreaksOff ? "20240105100001.prn" : "job.prn");
    // The ink of the copies done, not of the copies asked.
    char szInk[32];
    std::snprintf(szInk, sizeof szInk, "%.3f", 1.8 * e.nCopiesDone);
    EXPECT_EQ(cell("ink_ml"), szInk);
    EXPECT_EQ(m_machine.PrintedPaths().size(), std::size_t(e.nCopiesSent));

    if (e.eAction == SEnding::kArrivalBreaksOff) {
        EXPECT_EQ(Queue().Jobs().Count(), 0);
        EXPECT_EQ(m_host.removedFolders,
                  std::vector<std::string>{(m_home / "spool/20240105100001/").string()});
        return;
    }
    const SQueueJob& job = *Queue().Jobs().Find(nJob);
    EXPECT_EQ(job.eState, S::Ready);
    if (e.eResult == ERunResult::Printed) {
        EXPECT_EQ(job.strProgress, "100 %(Page 2)");
    } else {
        EXPECT_EQ(job.strProgress.find("100 %"), std::string::npos) << job.strProgress;
    }
    if (e.eAction == SEnding::kStop) {
        EXPECT_EQ(job.strProgress.substr(0, 2), e.nCopiesDone == 1 ? "68" : "18") << job.strProgress;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEndingTest,
    ::testing::Values(
        SEnding{"Printed", {}, SEnding::kNothing, 2, ERunResult::Printed, 2},
        SEnding{"StoppedInTheSecondCopy",
                {ECopy::Complete, ECopy::Hold},
                SEnding::kStop,
                1,
                ERunResult::Stopped,
                2},
        SEnding{"StoppedInTheFirstCopy", {ECopy::Hold}, SEnding::kStop, 0, ERunResult::Stopped, 1},
        // The copy after one the machine did not complete is not tried.
        SEnding{"MachineBrokeOff", {ECopy::BreakOff}, SEnding::kNothing, 0, ERunResult::MachineBrokeOff, 1},
        SEnding{"ArrivalBrokeOff",
                {ECopy::Hold},
                SEnding::kArrivalBreaksOff,
                0,
                ERunResult::ArrivalBrokenOff,
                1}),
    [](const auto& info) { return std::string(info.param.pszName); });

// What a run printed, from the machine's line count: whole copies, and of a copy it did not
// complete the lines it took. A job of 3000 lines (47 bands of 64) where K fires a million drops
// a line everywhere and C only from line 2560 on, so that taking the wrong lines shows.
struct SPrinted {
    const char* pszName;
    int nCopies;
    std::vector<ECopy> plan;
    std::optional<SInkAndArea> area; // the ink dialog's answer
    int nCountBefore;                // the machine's line count as the print before left it
    int nStopAt;                     // lines taken when the operator stops it; -1: no stop
    int nCopiesDone;
    int nLinesPrinted;
    double dCopiesOfArea;     // area printed, in the job's whole picture (side by side counted)
    int nLinesOfK, nLinesOfC; // printed lines of the picture that carry each ink
};

const PRNHEADER kLongJob = MakeHeader(720, 360, 250, 3000, 4);
constexpr double kMlPerLine = 1e6 * 12e-9; // a million drops of 12 pl
constexpr int kFirstLineOfC = 2560;

class PrintedTest : public PrintQueueTest, public ::testing::WithParamInterface<SPrinted> {};

TEST_P(PrintedTest, TheRunLogCountsWhatTheMachinePrinted) {
    const SPrinted& c = GetParam();
    const fs::path path = m_home / "long.prn";
    WriteBytes(path.string(), JobBytes(kLongJob));
    const JobId nJob = Queue().AddJob(path.string(), false, c.nCopies, 0);
    SDotCounts counts = SDotCounts::ForHeader(kLongJob);
    for (std::int64_t nBand = 0; nBand < counts.Bands(); ++nBand) {
        const std::int64_t nFirst = nBand * kDotBandLines;
        const std::int64_t nEnd = std::min<std::int64_t>(nFirst + kDotBandLines, kLongJob.nLines);
        counts.At(nBand, 0) = std::uint64_t(nEnd - nFirst) * 1000000;
        counts.At(nBand, 1) =
            std::uint64_t(std::max<std::int64_t>(0, nEnd - std::max<std::int64_t>(nFirst, kFirstLineOfC))) *
            1000000;
    }
    ASSERT_TRUE(WriteDotCountsFile(DotCountsPath(m_home.string(), path.string()), counts));
    m_machine.nSentLines = c.nCountBefore;
    for (ECopy e : c.plan)
        m_machine.Plan({e});
    Queue().SetSettings({1, false, c.area.has_value()});
    m_prompts.inkAnswer = c.area;
    Queue().Start({nJob});
    m_prompts.Answer(Queue());
    if (c.nStopAt >= 0) {
        ASSERT_TRUE(m_machine.WaitHolding());
        m_machine.nSentLines = c.nStopAt;
        Queue().Stop({nJob});
    }
    RunEnds();

    const auto rows = ReadRunLog(RunLogPath(m_home.string()));
    ASSERT_EQ(rows.size(), 2u);
    const auto cell = [&](const char* pszColumn) {
        const auto it = std::find(rows[0].begin(), rows[0].end(), pszColumn);
        return it == rows[0].end() ? std::string("?") : rows[1][std::size_t(it - rows[0].begin())];
    };
    const int nAcross = c.area ? std::max(1, c.area->nCopiesAcross) : 1;
    const double dCopyM2 = (2000 * 25.4 / 720) * (3000 * 25.4 / 360) / 1e6;
    const double dBandM2 = dCopyM2 * kDotBandLines / 3000 * nAcross; // what one band more or less is
    EXPECT_EQ(cell("copies_done"), std::to_string(c.nCopiesDone));
    EXPECT_EQ(cell("lines_printed"), std::to_string(c.nLinesPrinted));
    EXPECT_NEAR(std::stod(cell("area_printed_m2")), c.dCopiesOfArea * dCopyM2, dBandM2 + 1e-4);
    // The whole copies' area counts the copies side by side, as their ink does.
    const double dAreaShare =
        c.area && c.area->nEndLine ? (c.area->nEndLine - c.area->nStartLine) / 3000.0 : 1;
    EXPECT_NEAR(std::stod(cell("area_m2")), c.nCopiesDone * nAcross * dAreaShare * dCopyM2, 1e-4);
    // Within one band of the lines printed.
    std::map<std::string, double> byInk;
    std::istringstream in(cell("ink_printed_ml_by_ink"));
    for (std::string strPair; in >> strPair;)
        byInk[strPair.substr(0, strPair.find('='))] = std::stod(strPair.substr(strPair.find('=') + 1));
    const double dBandMl = kDotBandLines * nAcross * kMlPerLine + 1e-3;
    EXPECT_NEAR(byInk["K"], c.nLinesOfK * kMlPerLine, dBandMl) << cell("ink_printed_ml_by_ink");
    EXPECT_NEAR(byInk["C"], c.nLinesOfC * kMlPerLine, dBandMl) << cell("ink_printed_ml_by_ink");
    EXPECT_NEAR(std::stod(cell("ink_printed_ml")), byInk["K"] + byInk["C"], 2e-3);
    if (c.nStopAt < 0 && c.nCopiesDone == c.nCopies) {
        EXPECT_EQ(cell("ink_printed_ml"), cell("ink_ml")) << "whole copies: the estimate was right";
        EXPECT_EQ(cell("area_printed_m2"), cell("area_m2"));
    }
    // The history keeps counting whole copies.
    ASSERT_EQ(m_host.history.size(), 1u);
    EXPECT_EQ(m_host.history[0].nCount, c.nCopiesDone);
}

SInkAndArea SideBySide() {
    SInkAndArea a;
    a.nCopiesAcross = 2;
    return a;
}

SInkAndArea LinesFrom2500() {
    SInkAndArea a;
    a.nStartLine = 2500;
    a.nEndLine = 3000;
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PrintedTest,
    ::testing::Values(
        SPrinted{"Printed", 2, {}, std::nullopt, 0, -1, 2, 6000, 2, 6000, 880},
        SPrinted{"StoppedAt80PercentOfItsOnlyCopy",
                 1,
                 {ECopy::Hold},
                 std::nullopt,
                 0,
                 2413,
                 0,
                 2413,
                 2413 / 3000.0,
                 2413,
                 0},
        SPrinted{"OneAndAHalfOfThree",
                 3,
                 {ECopy::Complete, ECopy::Hold},
                 std::nullopt,
                 0,
                 1500,
                 1,
                 4500,
                 1.5,
                 4500,
                 440},
        SPrinted{"TwoSideBySide", 2, {}, SideBySide(), 0, -1, 2, 6000, 4, 12000, 1760},
        SPrinted{"SideBySideStoppedHalfway", 1, {ECopy::Hold}, SideBySide(), 0, 1500, 0, 1500, 1, 3000, 0},
        // The lines taken are those of the area, from its first line on.
        SPrinted{"StoppedInTheDialogsArea",
                 1,
                 {ECopy::Hold},
                 LinesFrom2500(),
                 0,
                 200,
                 0,
                 200,
                 200 / 3000.0,
                 200,
                 140},
        // Refused at once: the count is still the one the print before left.
        SPrinted{"ACopyTheMachineRefused", 1, {ECopy::BreakOff}, std::nullopt, 1234, -1, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A console that starts on a run log changed since says so, leaves the file as it is and chains
// its next runs on after it: the check still names the changed line, and only that one.
TEST_F(PrintQueueTest, AStartOnABrokenChainKeepsTheLogAndChainsOnAfterIt) {
    const std::string strLog = RunLogPath(m_home.string());
    for (const char* pszJob : {"/j/a.prn", "/j/b.prn"}) {
        SRunLogEntry entry;
        entry.strPath = pszJob;
        ASSERT_TRUE(AppendRunLog(strLog, entry));
    }
    std::string strChanged = *ReadWholeFile(strLog);
    strChanged[strChanged.find("/j/a.prn")] = 'X';
    ASSERT_TRUE(WriteFileAtomically(strLog, strChanged));
    const std::string strConsoleLog = (m_home / "console.log").string();
    ASSERT_TRUE(SetLogFile(strConsoleLog));
    Queue().LoadRecent();
    ASSERT_TRUE(SetLogFile(""));
    EXPECT_NE(ReadWholeFile(strConsoleLog)->find("breaks at line 2"), std::string::npos);
    EXPECT_EQ(*ReadWholeFile(strLog), strChanged);

    Queue().Start({Add("c.prn")});
    RunEnds();
    const SRunChainCheck check = *CheckRunLogFile(strLog);
    EXPECT_EQ(check.brokenLines, std::vector<int>{2});
    EXPECT_EQ(check.nHashed, 3);
    EXPECT_EQ(ReadWholeFile(strLog)->substr(0, strChanged.size()), strChanged);
}

TEST_F(PrintQueueTest, DeletionTakesTheJobsSelectedWhenAskedWhateverLeavesMeanwhile) {
    // [arriving network job, X, Y], X selected; the sender breaks off while the question is open.
    m_machine.Plan({ECopy::Hold});
    const std::string strNet = Announce("20240105100001");
    ASSERT_TRUE(m_machine.WaitHolding());
    const JobId x = Add("x.prn"), y = Add("y.prn");
    const std::string strX = Queue().Jobs().Find(x)->strPath, strY = Queue().Jobs().Find(y)->strPath;
    m_prompts.bDeleteRip = true;
    const JobId net = NetId(strNet);
    m_prompts.fnDuringQuestion = [&] { Queue().OnNetJobAborted(net); };
    Queue().Delete({x});
    EXPECT_TRUE(fs::exists(strX)) << "nothing is deleted before the answer";
    m_prompts.Answer(Queue());
    EXPECT_FALSE(fs::exists(strX));
    EXPECT_TRUE(fs::exists(strY));
    ASSERT_EQ(Queue().Jobs().Count(), 1);
    EXPECT_EQ(Queue().Jobs().At(0).nId, y);
    RunEnds();

    // The selected job itself goes during the question: nothing else is deleted.
    m_prompts.fnDuringQuestion = [&] { m_prompts.fnDuringQuestion = nullptr, Queue().Delete({y}); };
    const JobId z = Add("z.prn");
    Queue().Delete({y});
    m_prompts.Answer(Queue());
    ASSERT_EQ(Queue().Jobs().Count(), 1);
    EXPECT_EQ(Queue().Jobs().At(0).nId, z);
}

TEST_F(PrintQueueTest, AnArrivingJobNeverStartsAheadOfJobsThatWait) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a, b});
    ASSERT_TRUE(m_machine.WaitHolding());
    // The queue is busy, so the arrival joins behind b, although b has not started yet.
    const std::string strNet = Announce("20240105100001");
    EXPECT_EQ(States(), (std::vector{S::Printing, S::Waiting, S::Waiting}));
    m_machine.ReleaseHeldCopy();
    RunEnds();
    RunEnds();
    RunEnds();
    const std::vector<std::string> printed = m_machine.PrintedPaths();
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[1], Queue().Jobs().Find(b)->strPath);
    EXPECT_EQ(printed[2], strNet);

    // Jobs left waiting on an idle queue (a stop) go first when a job arrives.
    const JobId c = Add("c.prn"), d = Add("d.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({c, d});
    ASSERT_TRUE(m_machine.WaitHolding());
    // Stopping the printing job also ends the chain: d stays Waiting after the pump instead of
    // starting next.
    Queue().Stop({c});
    RunEnds();
    ASSERT_EQ(State(d), S::Waiting);
    const std::string strLate = Announce("20240105100002");
    // The arrival sets the idle queue going again, but the first waiting row gets the machine, not
    // the newcomer.
    EXPECT_EQ(State(d), S::Printing);
    EXPECT_EQ(Queue().Jobs().At(Queue().Jobs().IndexOfPath(strLate)).eState, S::Waiting);
    RunEnds();
    RunEnds();
    EXPECT_EQ(m_machine.PrintedPaths().back(), strLate);
}

TEST_F(PrintQueueTest, ArrivalsDuringTheInkQuestionWaitForTheAnswer) {
    Queue().SetSettings({1, false, true});
    const JobId a = Add("a.prn");
    std::string strNet;
    m_prompts.fnDuringQuestion = [&] { strNet = Announce("20240105100001"); };
    SInkAndArea choice;
    choice.nInk[0] = 40;
    m_prompts.inkAnswer = choice;
    Queue().Start({a});
    EXPECT_EQ(Queue().RunState(), ERunState::AskingInks);
    EXPECT_EQ(Queue().AskedJob(), a);
    m_prompts.Answer(Queue());
    EXPECT_EQ(State(a), S::Printing);
    RunEnds();
    RunEnds();
    const std::vector<SPrintParams> printed = m_machine.Printed();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].nInk[0], 40);
    EXPECT_EQ(printed[0].bApplySettings, 1);
    EXPECT_EQ(printed[1].strPath, strNet);

    // Cancelled: the job is ready again and what arrived meanwhile starts.
    m_prompts.inkAnswer.reset();
    m_prompts.fnDuringQuestion = [&] { strNet = Announce("20240105100002"); };
    Queue().Start({a});
    m_prompts.Answer(Queue());
    EXPECT_EQ(State(a), S::Ready);
    EXPECT_EQ(Queue().Jobs().At(Queue().Jobs().IndexOfPath(strNet)).eState, S::Printing);
    RunEnds();
}

// Without the question the machine's own settings print; with it, the operator's choice or nothing.
TEST_F(PrintQueueTest, TheInkQuestionDecidesWhatThePrintTakes) {
    SInkAndArea choice;
    choice.nInk[1] = 55;
    choice.nStartLine = 10;
    choice.nEndLine = 60;
    choice.bFlipHorizontal = 1;
    choice.nCopiesAcross = 2;
    const struct {
        const char* pszName;
        bool bAsk;
        std::optional<SInkAndArea> answer;
        bool bStopMeanwhile = false; // the operator stops the job while the question is open
    } cases[] = {{"no question", false, std::nullopt},
                 {"cancelled", true, std::nullopt},
                 {"OK", true, choice},
                 {"OK for a job stopped meanwhile", true, choice, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Queue().SetSettings({1, false, c.bAsk});
        const std::size_t nBefore = m_machine.Printed().size();
        const JobId a = Add(std::string(c.pszName) + ".prn");
        Queue().Start({a});
        EXPECT_EQ(m_prompts.HasOpenQuestion(), c.bAsk);
        if (c.bAsk) {
            EXPECT_EQ(Queue().RunState(), ERunState::AskingInks);
            EXPECT_FALSE(Queue().IsPrinting());
            Queue().OnInkAnswer(a + 1000, choice); // about another job: changes nothing
            EXPECT_EQ(Queue().RunState(), ERunState::AskingInks);
            if (c.bStopMeanwhile)
                Queue().Stop({a});
            m_prompts.inkAnswer = c.answer;
            m_prompts.Answer(Queue());
        }
        if (c.bAsk && (!c.answer || c.bStopMeanwhile)) {
            EXPECT_EQ(State(a), S::Ready);
            EXPECT_EQ(Queue().RunState(), ERunState::Idle);
            EXPECT_EQ(m_machine.Printed().size(), nBefore);
            continue;
        }
        RunEnds();
        const std::vector<SPrintParams> printed = m_machine.Printed();
        ASSERT_EQ(printed.size(), nBefore + 1);
        const SPrintParams& p = printed.back();
        const SInkAndArea expected = c.answer ? *c.answer : SInkAndArea{{0, 0, 0, 0, 0, 0}};
        EXPECT_EQ(p.bApplySettings, c.answer ? 1 : 0);
        EXPECT_TRUE(std::equal(std::begin(p.nInk), std::end(p.nInk), std::begin(expected.nInk)));
        EXPECT_EQ(p.nStartLine, expected.nStartLine);
        EXPECT_EQ(p.nEndLine, expected.nEndLine);
        EXPECT_EQ(p.bFlipHorizontal, expected.bFlipHorizontal);
        EXPECT_EQ(p.nCopiesAcross, expected.nCopiesAcross);
    }
}

TEST_F(PrintQueueTest, WhileHeldJobsWaitAndTheFirstStartsWhenTheHoldIsLifted) {
    const JobId a = Add("a.prn");
    Queue().SetHold(true);
    // Neither an arrival nor a start by hand gets past the hold; both only leave a waiting row.
    const std::string strNet1 = Announce("20260101120000");
    Queue().Start({a}); // by hand as well
    const std::string strNet2 = Announce("20260101120100");
    EXPECT_EQ(States(), (std::vector{S::Waiting, S::Waiting, S::Waiting}));
    EXPECT_TRUE(m_machine.PrintedPaths().empty());
    EXPECT_FALSE(Queue().IsPrinting());

    // Lifting it starts the first waiting row; the rest follow one after another.
    m_machine.Plan({ECopy::Hold});
    Queue().SetHold(false);
    EXPECT_EQ(States(), (std::vector{S::Printing, S::Waiting, S::Waiting}));
    ASSERT_TRUE(m_machine.WaitHolding());

    // A hold set while a job prints leaves that job alone but keeps the next one waiting.
    Queue().SetHold(true);
    m_machine.ReleaseHeldCopy();
    RunEnds();
    EXPECT_EQ(States(), (std::vector{S::Ready, S::Waiting, S::Waiting}));
    // Lifting the hold is enough to start the next row, with no new Start. The two pumps then end
    // the two network jobs.
    Queue().SetHold(false);
    RunEnds();
    RunEnds();
    EXPECT_EQ(States(), (std::vector{S::Ready, S::Ready, S::Ready}));
    EXPECT_EQ(m_machine.PrintedPaths(), (std::vector{Queue().Jobs().Find(a)->strPath, strNet1, strNet2}));
}

// What becomes of an arrived network job, its spool folder and its picture, by how its print
// ended and the DeleteFile setting.
TEST_F(PrintQueueTest, ANetworkJobLeavesWithItsFolderOnlyWhenPrintedWithDeleteFileOrStopped) {
    const struct {
        const char* pszName;
        ECopy eCopy;
        bool bDeleteFile, bStop;
        bool bLeaves;
    } cases[] = {
        {"printed with DeleteFile", ECopy::Complete, true, false, true},
        {"printed without DeleteFile", ECopy::Complete, false, false, false},
        {"broken off by the machine with DeleteFile", ECopy::BreakOff, true, false, false},
        {"stopped", ECopy::Hold, false, true, true},
    };
    int nStamp = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Queue().SetSettings({1, c.bDeleteFile, false});
        m_machine.Plan({c.eCopy});
        const std::string strStamp = "2024010510000" + std::to_string(++nStamp);
        const std::string strNet = Announce(strStamp);
        const fs::path folder = m_home / "spool" / strStamp;
        const std::string strBitmap = PreviewBitmapPath(m_home.string() + "/", strNet);
        const std::string strCounts = DotCountsPath(m_home.string() + "/", strNet);
        WriteBytes(strBitmap, "BM");
        WriteBytes(strCounts, "vantrel-dots 1\n");
        const JobId net = NetId(strNet);
        EXPECT_EQ(State(net), S::Printing) << "while it still arrives";
        Queue().NetJobs().MarkArrived(net);
        if (c.bStop) {
            ASSERT_TRUE(m_machine.WaitHolding());
            Queue().Stop({net});
            EXPECT_EQ(Queue().Jobs().Find(net), nullptr) << "gone at once";
            EXPECT_TRUE(fs::exists(folder)) << "the machine has not let go of it yet";
        }
        EXPECT_TRUE(m_host.removedFolders.empty());
        RunEnds();
        EXPECT_EQ(Queue().Jobs().Find(net) == nullptr, c.bLeaves);
        // The folder is handed on to be removed off the owner thread, never removed here.
        EXPECT_TRUE(fs::exists(folder));
        EXPECT_EQ(m_host.removedFolders,
                  c.bLeaves ? std::vector<std::string>{folder.string() + "/"} : std::vector<std::string>{});
        m_host.removedFolders.clear();
        EXPECT_EQ(fs::exists(strBitmap), !c.bLeaves);
        EXPECT_EQ(fs::exists(strCounts), !c.bLeaves) << "the counts go with the picture";
        EXPECT_EQ(Queue().NetJobs().Contains(net), !c.bLeaves);
        if (!c.bLeaves) {
            EXPECT_EQ(State(net), S::Ready);
            EXPECT_EQ(Queue().Jobs().Find(net)->strProgress == "100 %(Page 1)", c.eCopy == ECopy::Complete);
        }
    }
}

// The receiver still writes its folder: the job is given up, and the folder is the receiver's.
TEST_F(PrintQueueTest, StoppingANetworkJobThatStillArrivesGivesItUp) {
    m_machine.Plan({ECopy::Hold});
    const std::string strNet = Announce("20240105100001");
    const JobId net = NetId(strNet);
    ASSERT_TRUE(m_machine.WaitHolding());
    Queue().Stop({net});
    EXPECT_EQ(Queue().Jobs().Count(), 0);
    EXPECT_EQ(m_host.nGiveUps, 1);
    EXPECT_TRUE(Queue().NetJobs().TakeGiveUpRequest(net));
    RunEnds();
    EXPECT_TRUE(fs::exists(strNet));
}

// The run before still holds the machine (slow to cancel) when the job is stopped or deleted.
TEST_F(PrintQueueTest, AJobStoppedOrDeletedWhileItsRunWaitsForTheMachinePrintsNothing) {
    for (const bool bDelete : {false, true}) {
        SCOPED_TRACE(bDelete ? "deleted" : "stopped");
        m_host.history.clear();
        const JobId a = Add(bDelete ? "deleted.prn" : "stopped.prn");
        {
            std::lock_guard previousRun(CPrintQueueTest::PrintLock(Queue()));
            Queue().Start({a});
            if (bDelete) {
                Queue().Delete({a});
                EXPECT_EQ(m_prompts.nActiveQuestions, 1);
                m_prompts.Answer(Queue());
            } else {
                Queue().Stop({a});
            }
        }
        if (bDelete)
            EXPECT_EQ(Queue().Jobs().Find(a), nullptr);
        else
            EXPECT_EQ(State(a), S::Ready);
        EXPECT_FALSE(Queue().IsPrinting());
        RunEnds();
        EXPECT_TRUE(m_machine.PrintedPaths().empty());
        ASSERT_EQ(m_host.history.size(), 1u);
        EXPECT_EQ(m_host.history[0].nCount, 0);
    }
}

TEST_F(PrintQueueTest, TheRestoreReadsTheListOnceAndWritesOnlyWhenAJobWasDropped) {
    std::vector<std::pair<std::string, std::string>> values{{"File Count", "3"}};
    for (int i = 0; i < 3; ++i) {
        const std::string strPath = MakeJob("r" + std::to_string(i) + ".prn");
        if (i != 1)
            WriteBytes(PreviewBitmapPath(m_home.string() + "/", strPath), "BM");
        values.emplace_back(settings::RecentFileKey(i), strPath);
        values.emplace_back(settings::RecentPassnumKey(i), std::to_string(i + 2));
    }
    ASSERT_TRUE(m_pProfile->WriteStrings(settings::kRecentFiles, values));
    const std::string strBefore = *ReadWholeFile(m_pProfile->Path());
    struct stat before {};
    ::stat(m_pProfile->Path().c_str(), &before);

    // All of them there: nothing is written.
    WriteBytes(PreviewBitmapPath(m_home.string() + "/", (m_home / "r1.prn").string()), "BM");
    EXPECT_EQ(Queue().LoadRecent(), 3);
    struct stat after {};
    ::stat(m_pProfile->Path().c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the profile was replaced";
    EXPECT_EQ(*ReadWholeFile(m_pProfile->Path()), strBefore);
    EXPECT_EQ(Queue().Jobs().At(2).nPasses, 4);
    EXPECT_TRUE(m_host.previews.empty());

    // One without its bitmap (a home restored without its previews) is kept, its picture made
    // again, and the list stays as it was.
    m_pQueue.reset();
    m_host.previews.clear();
    const std::string strR1 = (m_home / "r1.prn").string();
    fs::remove(PreviewBitmapPath(m_home.string() + "/", strR1));
    EXPECT_EQ(Queue().LoadRecent(), 3);
    EXPECT_EQ(*ReadWholeFile(m_pProfile->Path()), strBefore);
    EXPECT_EQ(m_host.previews, std::vector<std::string>{strR1});

    // One whose file is gone is dropped (and said why), and the list is saved once without it.
    m_pQueue.reset();
    fs::remove(strR1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Queue().LoadRecent(), 2);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not restored: " + strR1 + ": the file is gone"),
              std::string::npos);
    EXPECT_EQ(m_pProfile->GetInt(settings::kRecentFiles, "File Count", 0), 2);
    EXPECT_EQ(m_pProfile->GetString(settings::kRecentFiles, "File_1", ""), (m_home / "r2.prn").string());
    EXPECT_EQ(m_pProfile->GetInt(settings::kRecentFiles, "Passnum_1", 0), 4);
}

// Copies are kept with the list (a key older versions do not read): a restart keeps them, and a
// list an older version wrote, without the key, gives one copy as before.
TEST_F(PrintQueueTest, CopiesSurviveARestart) {
    const JobId a = Add("a.prn", 2);
    Add("b.prn");
    Queue().SetCopies(a, 3);
    EXPECT_EQ(m_pProfile->GetInt(settings::kRecentFiles, "Copies_0", 0), 3);
    for (const char* pszName : {"a.prn", "b.prn"})
        WriteBytes(PreviewBitmapPath(m_home.string() + "/", (m_home / pszName).string()), "BM");
    m_pQueue.reset();
    ASSERT_EQ(Queue().LoadRecent(), 2);
    EXPECT_EQ(Queue().Jobs().At(0).nCopies, 3);
    EXPECT_EQ(Queue().Jobs().At(1).nCopies, 1);
    m_pQueue.reset();
    ASSERT_TRUE(m_pProfile->WriteStrings(settings::kRecentFiles, {{"Copies_0", ""}}));
    ASSERT_EQ(Queue().LoadRecent(), 2);
    EXPECT_EQ(Queue().Jobs().At(0).nCopies, 1);
}

// A job's name where it came from (a hot folder's file) is kept with its row: a restart keeps
// it, a row that moves up does not take the name of the row that was there, and a name with a
// line break cannot break the list.
TEST_F(PrintQueueTest, JobNamesSurviveARestartWithTheirRows) {
    const auto named = [](const char* pszName) {
        SJobOrigin origin;
        origin.strName = pszName;
        return origin;
    };
    const JobId a = Queue().AddJob(MakeJob("a.prn"), false, 1, 0, named("poster one.prn"));
    Queue().AddJob(MakeJob("b.prn"), false, 1, 0);
    Queue().AddJob(MakeJob("c.prn"), false, 1, 0, named("two\nlines.prn"));
    m_prompts.bAnswer = true;
    Queue().Delete({a});
    m_prompts.Answer(Queue());
    ASSERT_EQ(Queue().Jobs().Count(), 2);
    m_pQueue.reset();
    ASSERT_EQ(Queue().LoadRecent(), 2);
    EXPECT_EQ(Queue().Jobs().At(0).origin.strName, "");
    EXPECT_EQ(Queue().Jobs().At(1).origin.strName, "two lines.prn");
}

TEST_F(PrintQueueTest, TheRestoreKeepsCompleteSpoolJobsAndSkipsWhatCannotBeRead) {
    const std::string strSpool = MakeJob("spool/20240105100001/20240105100001.prn"); // whole, no picture
    const std::string strCut = MakeJob("spool/20240105100002/20240105100002.prn");
    fs::resize_file(strCut, fs::file_size(strCut) - 1);         // its last chunk never came
    const std::string strLocal = MakeJob("local.prn");          // from disk, no picture: made again
    const std::string strPipe = (m_home / "pipe.prn").string(); // would block a read for ever
    ASSERT_EQ(::mkfifo(strPipe.c_str(), 0600), 0);
    const std::string strPipeBitmap = MakeJob("pipebitmap.prn");
    ASSERT_EQ(::mkfifo(PreviewBitmapPath(m_home.string() + "/", strPipeBitmap).c_str(), 0600), 0);
    const std::string strKept = MakeJob("kept.prn");
    WriteBytes(PreviewBitmapPath(m_home.string() + "/", strKept), "BM");
    // With their pictures: a file without the job mark, and one that cannot be written.
    const std::string strNoMark = (m_home / "text.prn").string();
    WriteBytes(strNoMark, std::string(100, 'x'));
    WriteBytes(PreviewBitmapPath(m_home.string() + "/", strNoMark), "BM");
    const std::string strReadOnly = MakeJob("readonly.prn");
    WriteBytes(PreviewBitmapPath(m_home.string() + "/", strReadOnly), "BM");
    fs::permissions(strReadOnly, fs::perms::owner_read);
    const bool bRoot = ::geteuid() == 0; // root writes read-only files, so that case shows only for users
    std::vector<std::pair<std::string, std::string>> values{{"File Count", "2147483647"}};
    int i = 0;
    for (const std::string& strPath :
         {strSpool, strCut, strLocal, strPipe, strPipeBitmap, strKept, strNoMark, strReadOnly})
        values.emplace_back(settings::RecentFileKey(2 * i++), strPath); // gaps between the entries
    ASSERT_TRUE(m_pProfile->WriteStrings(settings::kRecentFiles, values));

    const int nKept = bRoot ? 5 : 4;
    EXPECT_EQ(Queue().LoadRecent(), nKept);
    ASSERT_EQ(Queue().Jobs().Count(), nKept);
    EXPECT_EQ(Queue().Jobs().At(0).strPath, strSpool);
    EXPECT_EQ(Queue().Jobs().At(1).strPath, strLocal);
    EXPECT_EQ(Queue().Jobs().At(2).strPath, strPipeBitmap);
    EXPECT_EQ(Queue().Jobs().At(3).strPath, strKept);
    if (bRoot) {
        EXPECT_EQ(Queue().Jobs().At(4).strPath, strReadOnly);
    }
    EXPECT_EQ(m_host.previews, (std::vector<std::string>{strSpool, strLocal, strPipeBitmap}))
        << "a job whose picture is missing gets it made again";
    EXPECT_EQ(Queue().NetJobs().State(NetId(strSpool)), ENetJobState::Arrived);
    EXPECT_EQ(m_pProfile->GetInt(settings::kRecentFiles, "File Count", 0), nKept);
}

TEST_F(PrintQueueTest, APathListedTwiceIsOneJobAndOnlyTheCountIsRewritten) {
    const std::string strJob = MakeJob("a.prn");
    WriteBytes(PreviewBitmapPath(m_home.string() + "/", strJob), "BM");
    std::vector<std::pair<std::string, std::string>> values{{"File Count", "5"}};
    for (int i = 0; i < 5; ++i)
        values.emplace_back(settings::RecentFileKey(i), strJob);
    ASSERT_TRUE(m_pProfile->WriteStrings(settings::kRecentFiles, values));
    EXPECT_EQ(Queue().LoadRecent(), 1);
    EXPECT_EQ(Queue().Jobs().Count(), 1);
    EXPECT_EQ(m_pProfile->GetInt(settings::kRecentFiles, "File Count", -1), 1);
    EXPECT_EQ(m_pProfile->GetString(settings::kRecentFiles, "File_4", ""), strJob); // left over, not read
}

// The list's keys as a hand or an older version may have left them: in any order, some twice
// (the first line of a key wins, as for every setting), in other cases, with leading zeros.
TEST_F(PrintQueueTest, TheRestoreReadsTheListsKeysAsEverySettingIsRead) {
    const std::string a = MakeJob("a.prn"), b = MakeJob("b.prn"), c = MakeJob("c.prn");
    for (const std::string& strPath : {a, b, c})
        WriteBytes(PreviewBitmapPath(m_home.string() + "/", strPath), "BM");
    WriteBytes(m_pProfile->Path(), "[Recent Files]\r\n"
                                   "Passnum_2=6\r\nfile_2=" +
                                       c +
                                       "\r\nCOPIES_2=3\r\n"
                                       "File_02=" +
                                       a + "\r\nFile_1=" + b + "\r\nFILE_1=" + a +
                                       "\r\n"
                                       "Passnum_1=x\r\nPassnum_1=5\r\nCopies_1=0\r\n"
                                       "File_0=" +
                                       a + "\r\nFile_3=" + b +
                                       "\r\n"
                                       "File Count=3\r\nFile Count=9\r\n[Other]\r\nFile_0=" +
                                       c +
                                       "\r\n"
                                       "[recent files]\r\nFile_3=" +
                                       c + "\r\n");
    ASSERT_EQ(Queue().LoadRecent(), 3);
    const CJobList& jobs = Queue().Jobs();
    EXPECT_EQ(jobs.At(0).strPath, a);
    EXPECT_EQ(jobs.At(1).strPath, b);
    EXPECT_EQ(jobs.At(2).strPath, c);
    EXPECT_EQ(jobs.At(1).nPasses, 4) << "an unreadable first value reads as none: the header's passes";
    EXPECT_EQ(jobs.At(1).nCopies, 1);
    EXPECT_EQ(jobs.At(2).nPasses, 6);
    EXPECT_EQ(jobs.At(2).nCopies, 3);
}

// Paths that are equal ignoring case are one job, also where only Unicode's folding makes them
// equal (the Kelvin sign folds to "k"); lookups by id and of many ids keep the row order.
TEST_F(PrintQueueTest, TheJobListFindsPathsIgnoringCaseAndIdsInRowOrder) {
    const struct {
        const char* pszFirst;
        const char* pszSecond;
        bool bSame;
    } cases[] = {
        {"/jobs/Poster.prn", "/JOBS/poster.PRN", true}, {"/jobs/k.prn", "/jobs/\u212A.prn", true},
        {"/jobs/\u00C4.prn", "/jobs/\u00E4.prn", true}, {"/jobs/a.prn", "/jobs/a.prn ", false},
        {"/jobs/\u00C4.prn", "/jobs/A.prn", false},
    };
    for (const auto& c : cases) {
        CJobList list;
        ASSERT_NE(list.Append(c.pszFirst, 1, 1), kNoJob);
        EXPECT_EQ(list.ContainsPath(c.pszSecond), c.bSame) << c.pszFirst << " / " << c.pszSecond;
        EXPECT_EQ(list.Append(c.pszSecond, 1, 1) == kNoJob, c.bSame) << c.pszFirst << " / " << c.pszSecond;
    }

    CJobList list;
    std::vector<JobId> ids;
    for (int i = 0; i < 64; ++i)
        ids.push_back(list.Append("/jobs/" + std::to_string(i) + ".prn", 1, 1));
    for (int i : {60, 31, 0, 7})
        list.Remove(ids[std::size_t(i)]);
    EXPECT_EQ(list.IndexOf(ids[1]), 0);
    EXPECT_EQ(list.IndexOf(ids[63]), 59);
    EXPECT_EQ(list.IndexOf(ids[31]), -1);
    EXPECT_EQ(list.IndexOfPath("/JOBS/63.PRN"), 59);
    EXPECT_EQ(list.IndexOfPath("/jobs/31.prn"), -1);
    EXPECT_EQ(list.StillQueued({}), std::vector<JobId>{});
    EXPECT_EQ(list.StillQueued({ids[63], ids[31], 999, ids[1], ids[63]}),
              (std::vector<JobId>{ids[1], ids[63]}));
    std::vector<JobId> all(ids.rbegin(), ids.rend());
    all.push_back(999);
    std::vector<JobId> queued;
    for (const SQueueJob& job : list.Jobs())
        queued.push_back(job.nId);
    EXPECT_EQ(list.StillQueued(all), queued);
    EXPECT_NE(list.Append("/jobs/31.prn", 1, 1), kNoJob) << "a path that left can come back";
    EXPECT_EQ(list.IndexOfPath("/jobs/31.prn"), 60);
}

// Which commands the selection allows, by the states of the selected jobs.
// Every view hears every change: the rows in order, the run's states, the end of a run once;
// an observer that goes in the middle of a change is not called again.
TEST_F(PrintQueueTest, EveryObserverHearsTheRowsAndTheRun) {
    struct CRecorder : IJobListObserver, CPrintQueue::IRunObserver {
        std::vector<std::string> heard;
        std::function<void()> fnOnInsert;
        void OnJobInserted(int nIndex) override {
            heard.push_back("+" + std::to_string(nIndex));
            if (fnOnInsert)
                fnOnInsert();
        }
        void OnJobRemoved(int nIndex, JobId) override { heard.push_back("-" + std::to_string(nIndex)); }
        void OnJobChanged(int nIndex) override { heard.push_back("~" + std::to_string(nIndex)); }
        void OnRunStateChanged(ERunState e) override { heard.push_back("run " + std::to_string(int(e))); }
        void OnRunEnded(const SRunContext& run) override {
            heard.push_back("ended " + std::to_string(run.nCopiesDone));
        }
    } first, second;
    Queue().AddObserver(&first);
    Queue().AddObserver(&second);
    Queue().AddRunObserver(&first);
    Queue().AddRunObserver(&second);
    first.fnOnInsert = [&] { Queue().RemoveObserver(&second); }; // the second goes at once
    const JobId a = Add("a.prn");
    EXPECT_EQ(second.heard, std::vector<std::string>{}) << "removed before its turn";
    Queue().AddObserver(&second);
    first.fnOnInsert = nullptr;

    const std::string strIdle = std::to_string(int(ERunState::Idle)),
                      strPrinting = std::to_string(int(ERunState::Printing)),
                      strPaused = std::to_string(int(ERunState::Paused));
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a});
    ASSERT_TRUE(m_machine.WaitHolding());
    Queue().Pause({a});
    Queue().Resume();
    m_machine.ReleaseHeldCopy();
    RunEnds();
    const std::vector<std::string> expected = {"+0",
                                               "~0" /* waiting */,
                                               "run " + strPrinting,
                                               "~0" /* printing */,
                                               "~0" /*paused*/,
                                               "run " + strPaused,
                                               "~0" /* printing */,
                                               "run " + strPrinting,
                                               "ended 1",
                                               "run " + strIdle,
                                               "~0" /* remaining */,
                                               "~0" /* ready */};
    EXPECT_EQ(first.heard, expected);
    EXPECT_EQ(second.heard, std::vector<std::string>(expected.begin() + 1, expected.end()));
    const std::uint64_t nRevision = Queue().Jobs().Revision();
    Queue().SetCopies(a, 3);
    EXPECT_GT(Queue().Jobs().Revision(), nRevision);
    Queue().RemoveObserver(&first);
    Queue().RemoveObserver(&second);
    Queue().RemoveRunObserver(&first);
    Queue().RemoveRunObserver(&second);
}

// Which commands the selection allows, by the states of the selected jobs.
TEST_F(PrintQueueTest, CommandsFollowTheStatesOfTheSelectedJobs) {
    const JobId a = Add("a.prn"), b = Add("b.prn"), c = Add("c.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a, b});
    ASSERT_TRUE(m_machine.WaitHolding());
    // a prints, b waits, c is ready. Start, stop and pause need just one fitting job: {a, c}
    // allows start through c and stop and pause through a. Delete is refused as soon as one
    // selected job is active.
    struct SCase {
        std::vector<JobId> selected;
        bool bStart, bStop, bPause, bResume, bDelete;
    } cases[] = {
        {{}, false, false, false, false, false},  {{a}, false, true, true, false, false},
        {{b}, false, true, false, false, false},  {{c}, true, false, false, false, true},
        {{a, c}, true, true, true, false, false},
    };
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.selected.size());
        EXPECT_EQ(Queue().CanStart(k.selected), k.bStart);
        EXPECT_EQ(Queue().CanStop(k.selected), k.bStop);
        EXPECT_EQ(Queue().CanPause(k.selected), k.bPause);
        EXPECT_EQ(Queue().CanResume(k.selected), k.bResume);
        EXPECT_EQ(Queue().CanDelete(k.selected), k.bDelete);
    }
    Queue().Pause({a});
    EXPECT_TRUE(Queue().CanResume({a}));
    // Resume is stricter than pause: adding the ready job c to the selection takes it away.
    EXPECT_FALSE(Queue().CanResume({a, c}));
    EXPECT_TRUE(Queue().CanEdit(c));
    // Ends the held copy, and the pump then lets its worker return before the fixture is taken
    // down.
    Queue().Stop({a, b});
    RunEnds();
}

} // namespace

#if !defined(__SANITIZE_THREAD__) // a death test forks; ThreadSanitizer stops such a child
// The queue's rows and run change on their owner thread only: a change from another thread is
// stopped where it happens, before it can race the window.
TEST(OwnerThreadDeathTest, AChangeOffTheOwnerThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CJobList jobs;
    EXPECT_DEATH(
        {
            std::thread other([&] { jobs.Append("/jobs/a.prn", 1, 1); });
            other.join();
        },
        "Append called off the queue's owner thread");
    EXPECT_NE(jobs.Append("/jobs/a.prn", 1, 1), kNoJob) << "the owner itself may";
}
#endif

#if !defined(__SANITIZE_THREAD__) // the crash is a forked child, which ThreadSanitizer stops
// A run a crash cuts off is closed at the next start: the copies the machine completed go to the
// run log (as interrupted) and to the history, none that was not printed, and the run log also
// gets the lines of the next copy as the last status tick saw them; a run that ended as usual is
// never counted twice.
TEST_F(PrintQueueTest, ARunACrashCutsOffIsAccountedAtTheNextStart) {
    const std::string strJob = MakeJob("two.prn");
    WriteBytes(PreviewBitmapPath(m_home.string() + "/", strJob), "BM");
    // 100 lines: K fires a million drops a line.
    SDotCounts counts = SDotCounts::ForHeader(kJob);
    counts.At(0, 0) = 64000000;
    counts.At(1, 0) = 36000000;
    ASSERT_TRUE(WriteDotCountsFile(DotCountsPath(m_home.string(), strJob), counts));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The console: the first of three copies prints whole, 80 lines of the second, then the
        // power goes.
        CFakeMachine machine;
        CFakePrompts prompts;
        CFakeHost host;
        CTestOwner owner;
        CPrintQueue queue(m_home.string(), *m_pProfile, machine, prompts, host, owner);
        const JobId nJob = queue.AddJob(strJob, false, 3, 0);
        machine.Plan({ECopy::Complete, ECopy::Hold});
        queue.Start({nJob});
        machine.WaitHolding();
        machine.nSentLines = 80;
        queue.Tick();
        ::_exit(0);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));

    ASSERT_EQ(Queue().LoadRecent(), 1);
    EXPECT_EQ(Queue().Jobs().At(0).nCopies, 3);
    ASSERT_EQ(m_host.history.size(), 1u);
    EXPECT_EQ(m_host.history[0].strFile, strJob);
    EXPECT_EQ(m_host.history[0].nCount, 1);
    const auto rows = ReadRunLog(RunLogPath(m_home.string()));
    ASSERT_EQ(rows.size(), 2u);
    const auto cell = [&](const char* pszColumn) {
        const auto it = std::find(rows[0].begin(), rows[0].end(), pszColumn);
        return it == rows[0].end() ? std::string("?") : rows[1][std::size_t(it - rows[0].begin())];
    };
    EXPECT_EQ(cell("result"), "interrupted");
    EXPECT_EQ(cell("copies_asked"), "3");
    EXPECT_EQ(cell("copies_done"), "1");
    EXPECT_EQ(cell("lines_printed"), "180");
    EXPECT_EQ(cell("ink_ml"), "1.200");
    EXPECT_EQ(cell("ink_printed_ml"), "2.160");
    EXPECT_TRUE(CheckRunLogFile(RunLogPath(m_home.string()))->Intact()) << "the interrupted line is chained";

    // Now it prints to its end; the next start adds nothing.
    Queue().Start({Queue().Jobs().At(0).nId});
    RunEnds();
    m_pQueue.reset();
    m_host.history.clear();
    ASSERT_EQ(Queue().LoadRecent(), 1);
    EXPECT_TRUE(m_host.history.empty());
    EXPECT_EQ(ReadRunLog(RunLogPath(m_home.string())).size(), 3u);
}
#endif
