// Lifetime counters: the run log's sums, the counters file beside them, and what a kill, a
// restart or a run log moved away does to them.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Counters.h"
#include "FileUtil.h"
#include "JobFixtures.h"
#include "PrintQueue.h"
#include "QueueFakes.h"
#include "RunLog.h"

namespace fs = std::filesystem;

namespace {

class CountersTest : public ::testing::Test {
public:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-counters-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
    }
    void TearDown() override { fs::remove_all(m_home); }

    std::string Home() const { return m_home.string(); }
    std::string Log() const { return RunLogPath(Home()); }
    // A run of nHours from 08:00 on 2026-03-0n.
    static SRunLogEntry Run(int nDay, double dHours, int nCopies, double dAreaM2, std::int64_t nLines,
                            std::optional<SUVLampsOn> lamps) {
        SRunLogEntry e;
        char sz[32];
        std::snprintf(sz, sizeof sz, "2026-03-%02d 08:00:00", nDay);
        e.strStart = sz;
        const int nMinutes = int(dHours * 60);
        std::snprintf(sz, sizeof sz, "2026-03-%02d %02d:%02d:00", nDay, 8 + nMinutes / 60, nMinutes % 60);
        e.strEnd = sz;
        e.strPath = "/jobs/a.prn";
        e.nCopiesAsked = e.nCopiesDone = nCopies;
        e.dAreaM2 = e.dAreaPrintedM2 = dAreaM2;
        e.nLinesPrinted = nLines;
        e.uvLamps = lamps;
        return e;
    }
    SLifetimeCounters Loaded() {
        CLifetimeCounters counters(Home());
        EXPECT_TRUE(counters.Load(1'770'000'000));
        return counters.Counters();
    }

    fs::path m_home;
};

constexpr SUVLampsOn kAllLamps{{true, true, true, true}};
constexpr SUVLampsOn kLeftOneWay{{true, false, true, true}};

TEST_F(CountersTest, PrintedFiguresAreTheRunLogsSumsAndLampsBurnPerDirection) {
    ASSERT_TRUE(AppendRunLog(Log(), Run(1, 2.0, 3, 1.5, 3000, kAllLamps)));
    ASSERT_TRUE(AppendRunLog(Log(), Run(2, 1.0, 1, 0.25, 500, kLeftOneWay)));
    ASSERT_TRUE(AppendRunLog(Log(), Run(3, 0.5, 0, 0.125, 120, std::nullopt))); // lamps not known
    SRunLogEntry stopped = Run(4, 0.25, 0, 0.0, 0, kAllLamps);
    stopped.eResult = ERunResult::Stopped;
    stopped.dAreaPrintedM2 = 0.0625; // a copy cut off: what the machine printed counts
    stopped.nLinesPrinted = 60;
    ASSERT_TRUE(AppendRunLog(Log(), stopped));

    const SLifetimeCounters c = Loaded();
    EXPECT_EQ(c.nRuns, 4);
    EXPECT_EQ(c.nCopies, 4);
    EXPECT_EQ(c.nLines, 3680);
    EXPECT_NEAR(c.dAreaM2, 1.9375, 1e-9);
    EXPECT_NEAR(c.PrintHours(), 3.75, 1e-9);
    EXPECT_NEAR(c.LampHours(EUVLamp::Left), 2.0 + 0.5 + 0.25, 1e-9) << "on one way of two: half the time";
    EXPECT_NEAR(c.LampHours(EUVLamp::Right), 2.0 + 1.0 + 0.25, 1e-9);
    EXPECT_EQ(c.nSinceS, 1'770'000'000);
}

TEST_F(CountersTest, EventsAndSumsSurviveARestartAndNothingIsCountedTwice) {
    ASSERT_TRUE(AppendRunLog(Log(), Run(1, 1.0, 2, 1.0, 100, kAllLamps)));
    SLifetimeCounters before;
    {
        CLifetimeCounters counters(Home());
        ASSERT_TRUE(counters.Load(1'770'000'000));
        ASSERT_TRUE(counters.AddCleaning(ECleaningKind::Button));
        ASSERT_TRUE(counters.AddCleaning(ECleaningKind::Button));
        ASSERT_TRUE(counters.AddCleaning(ECleaningKind::BeforeJob));
        ASSERT_TRUE(counters.AddConnect());
        ASSERT_TRUE(counters.AddDisconnect());
        ASSERT_TRUE(AppendRunLog(Log(), Run(2, 1.0, 1, 0.5, 50, kAllLamps)));
        ASSERT_TRUE(AppendRunLog(Log(), Run(3, 0.35, 1, 0.1234, 50, kLeftOneWay)));
        ASSERT_TRUE(counters.CatchUp());
        ASSERT_TRUE(counters.CatchUp()) << "a second look adds nothing";
        EXPECT_EQ(counters.Counters().nCopies, 4);
        before = counters.Counters();
    }
    const SLifetimeCounters c = Loaded();
    EXPECT_EQ(c.nCopies, 4);
    EXPECT_NEAR(c.dAreaM2, 1.6234, 1e-9);
    // Read back to the last bit: restart after restart, a sum is never rounded down.
    EXPECT_EQ(c.dAreaM2, before.dAreaM2);
    EXPECT_EQ(c.dPrintSeconds, before.dPrintSeconds);
    EXPECT_EQ(c.lampSeconds, before.lampSeconds);
    EXPECT_EQ(c.Cleanings(ECleaningKind::Button), 2);
    EXPECT_EQ(c.Cleanings(ECleaningKind::BeforeJob), 1);
    EXPECT_EQ(c.Cleanings(), 3);
    EXPECT_EQ(c.nConnects, 1);
    EXPECT_EQ(c.nDisconnects, 1);
    EXPECT_EQ(c.nSinceS, 1'770'000'000) << "when counting began stays";
}

// Whatever happens to the run log, the sums go on from where they were.
TEST_F(CountersTest, ARunLogRewrittenMovedAwayOrCutShortNeverTakesTheSumsBack) {
    struct SCase {
        const char* pszName;
        std::function<void(CountersTest&)> fnChange; // after the first two runs were counted
    };
    const std::vector<SCase> cases = {
        {"rewritten with a longer header (an upgrade)",
         [](CountersTest& t) {
             // The same lines under a header of more columns: every offset moves.
             const std::string strText = *ReadWholeFile(t.Log());
             const std::size_t nBreak = strText.find('\n');
             ASSERT_TRUE(WriteFileAtomically(t.Log(), strText.substr(0, nBreak) + "\tlater_column" +
                                                          strText.substr(nBreak)));
         }},
        {"moved away", [](CountersTest& t) { fs::rename(t.Log(), t.m_home / "old-runs.tsv"); }},
        {"cut to its header",
         [](CountersTest& t) {
             const std::string strText = *ReadWholeFile(t.Log());
             ASSERT_TRUE(WriteFileAtomically(t.Log(), strText.substr(0, strText.find('\n') + 1)));
         }},
        {"its last line removed by hand",
         [](CountersTest& t) {
             std::string strText = *ReadWholeFile(t.Log());
             strText.pop_back();
             ASSERT_TRUE(WriteFileAtomically(t.Log(), strText.substr(0, strText.rfind('\n') + 1)));
         }},
        {"its first line removed by hand",
         [](CountersTest& t) {
             const std::string strText = *ReadWholeFile(t.Log());
             const std::size_t nHeaderEnd = strText.find('\n') + 1;
             ASSERT_TRUE(
                 WriteFileAtomically(t.Log(), strText.substr(0, nHeaderEnd) +
                                                  strText.substr(strText.find('\n', nHeaderEnd) + 1)));
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        ASSERT_TRUE(AppendRunLog(Log(), Run(1, 1.0, 1, 1.0, 10, kAllLamps)));
        ASSERT_TRUE(AppendRunLog(Log(), Run(2, 1.0, 2, 1.0, 10, kAllLamps)));
        EXPECT_EQ(Loaded().nCopies, 3);
        c.fnChange(*this);
        EXPECT_EQ(Loaded().nCopies, 3) << "neither fewer nor any line twice";
        ASSERT_TRUE(AppendRunLog(Log(), Run(3, 1.0, 4, 1.0, 10, kAllLamps)));
        EXPECT_EQ(Loaded().nCopies, 3 + 4);
        EXPECT_EQ(Loaded().nCopies, 3 + 4) << "and again after one more restart";
    }
}

TEST_F(CountersTest, ALineStillBeingWrittenIsCountedOnceItIsWhole) {
    ASSERT_TRUE(AppendRunLog(Log(), Run(1, 1.0, 1, 1.0, 10, kAllLamps)));
    std::string strText = *ReadWholeFile(Log());
    const std::string strLine = FormatRunLogLine(Run(2, 1.0, 5, 1.0, 10, kAllLamps));
    CLifetimeCounters counters(Home());
    ASSERT_TRUE(WriteFileAtomically(Log(), strText + strLine.substr(0, 20)));
    ASSERT_TRUE(counters.Load(1));
    EXPECT_EQ(counters.Counters().nCopies, 1);
    ASSERT_TRUE(WriteFileAtomically(Log(), strText + strLine));
    ASSERT_TRUE(counters.CatchUp());
    EXPECT_EQ(counters.Counters().nCopies, 6);
}

// --- the console's queue printing, killed ------------------------------------------------------

const PRNHEADER kJob = MakeHeader(72, 72, 100, 72, 4); // 282.2 x 25.4 mm

// A console's queue and counters on a home, as the service drives them: a run ends, its line
// goes into the run log, the counters take it; each run is followed by a cleaning.
class CCountingConsole {
public:
    explicit CCountingConsole(const std::string& strHome)
        : m_profile(strHome + "/vantrel.ini"),
          m_queue(strHome, m_profile, m_machine, m_prompts, m_host, m_owner), m_counters(strHome) {
        m_queue.LoadRecent(); // closes a run a kill cut off
        if (!m_counters.Load(1))
            std::_Exit(3);
        m_nJob = m_queue.AddJob(strHome + "/job.prn", false, 2, 4);
    }
    CFakeMachine& Machine() { return m_machine; }
    // One run of the job's two copies to its end.
    void Print() {
        m_queue.Start({m_nJob});
        if (!m_owner.PumpOne() || !m_counters.CatchUp())
            std::_Exit(4);
    }
    void Clean() {
        if (!m_counters.AddCleaning(ECleaningKind::Button))
            std::_Exit(5);
    }
    CPrintQueue& Queue() { return m_queue; }
    JobId Job() const { return m_nJob; }
    const SLifetimeCounters& Counters() const { return m_counters.Counters(); }

private:
    CIniFile m_profile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    CPrintQueue m_queue;
    CLifetimeCounters m_counters;
    JobId m_nJob = kNoJob;
};

// The sums of the run log's cells, as the test reads them.
struct SLogSums {
    std::int64_t nRuns = 0, nCopies = 0, nLines = 0;
    double dArea = 0;
};
SLogSums SumOfLog(const std::string& strLog) {
    SLogSums sums;
    const auto rows = ReadRunLog(strLog);
    if (rows.empty())
        return sums;
    const auto column = [&](const char* pszName) {
        return std::size_t(std::find(rows[0].begin(), rows[0].end(), pszName) - rows[0].begin());
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ++sums.nRuns;
        sums.nCopies += std::stoll(rows[i][column("copies_done")]);
        sums.nLines += std::stoll(rows[i][column("lines_printed")]);
        sums.dArea += std::stod(rows[i][column("area_printed_m2")]);
    }
    return sums;
}

TEST_F(CountersTest, CountersAfterTenPrintsAKillAndARestartAreTheSumsOfThosePrints) {
    WriteBytes(Home() + "/job.prn", JobBytes(kJob));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        CCountingConsole console(Home());
        for (int i = 0; i < 10; ++i) {
            console.Print();
            console.Clean();
        }
        // The eleventh prints its first copy and is killed in its second.
        console.Machine().Plan({CFakeMachine::ECopy::Complete, CFakeMachine::ECopy::Hold});
        console.Queue().Start({console.Job()});
        console.Machine().WaitHolding();
        const char c = 'k';
        (void)!::write(fds[1], &c, 1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the child printed its ten jobs";
    ::close(fds[0]);
    // The copy in progress has been kept in the journal once the first one was done.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGKILL);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    ASSERT_TRUE(WIFSIGNALED(nStatus));

    const CCountingConsole restarted(Home());
    const SLifetimeCounters& counted = restarted.Counters();
    EXPECT_EQ(counted.nRuns, 11) << "the ten, and the eleventh closed as interrupted";
    EXPECT_EQ(counted.nCopies, 10 * 2 + 1);
    EXPECT_EQ(counted.nLines, (10 * 2 + 1) * 72);
    // Copies of 282.2 x 25.4 mm: 0.0143 m² a run of two as the run log rounds it, 0.0072 for one.
    EXPECT_NEAR(counted.dAreaM2, 10 * 0.0143 + 0.0072, 1e-9);
    const SLogSums sums = SumOfLog(Log());
    EXPECT_EQ(counted.nCopies, sums.nCopies);
    EXPECT_NEAR(counted.dAreaM2, sums.dArea, 1e-9);
    EXPECT_EQ(counted.Cleanings(ECleaningKind::Button), 10);
}

// A kill at any moment: after the restart the printed figures are the run log's sums, none lost
// and none twice, and no counter is below what the console had counted before it was killed.
TEST_F(CountersTest, AKillAtAnyMomentLosesNoPrintAndNoCounterGoesBack) {
    std::mt19937 random(7);
    for (int nRound = 0; nRound < 20; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound));
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        WriteBytes(Home() + "/job.prn", JobBytes(kJob));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            CCountingConsole console(Home());
            for (;;) {
                console.Print();
                console.Clean();
                // What it has counted: the parent keeps the last whole report.
                const std::int64_t report[2] = {console.Counters().nCopies, console.Counters().Cleanings()};
                (void)!::write(fds[1], report, sizeof report);
            }
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 40000));
        ::kill(pid, SIGKILL);
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        std::int64_t last[2] = {0, 0}, report[2];
        while (::read(fds[0], report, sizeof report) == ssize_t(sizeof report))
            std::copy(std::begin(report), std::end(report), last);
        ::close(fds[0]);

        const CCountingConsole restarted(Home());
        const SLifetimeCounters& counted = restarted.Counters();
        const SLogSums sums = SumOfLog(Log());
        EXPECT_EQ(counted.nRuns, sums.nRuns);
        EXPECT_EQ(counted.nCopies, sums.nCopies);
        EXPECT_EQ(counted.nLines, sums.nLines);
        EXPECT_NEAR(counted.dAreaM2, sums.dArea, 1e-6);
        EXPECT_GE(counted.nCopies, last[0]);
        EXPECT_GE(counted.Cleanings(), last[1]);
        EXPECT_LE(counted.Cleanings(), last[1] + 1) << "at most the one being counted";
    }
}

} // namespace
