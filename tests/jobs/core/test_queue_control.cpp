// Holds, stop after this job, holds until a time and the confirmation before the next job, on
// the queue core with the fake machine and a clock the test sets.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "JobFixtures.h"
#include "LocalTime.h"
#include "PrintQueue.h"
#include "QueueFakes.h"

namespace fs = std::filesystem;
using ECopy = CFakeMachine::ECopy;
using S = EJobState;

namespace {

// Every test job is the same bytes, so jobs are told apart by file name alone.
const PRNHEADER kJob = MakeHeader(720, 720, 10, 100, 4);

// Drives a real queue over fakes in a fixed rhythm: plan a copy that holds, start, wait until the
// machine has it, act on the queue, let the copy go, then take in the job's end with RunEnds.
// Since ends reach the queue only there, a test decides when the next job may start.
class QueueControlTest : public ::testing::Test {
public:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-control-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The table test calls SetUp repeatedly under one process id and test name, so the path is
        // the same each time and old rows must go.
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
    }
    void TearDown() override {
        m_pQueue.reset();
        fs::remove_all(m_home);
    }
    // Builds the queue at first use, so Restart and the table test get a new one just by resetting
    // the pointer.
    CPrintQueue& Queue() {
        if (!m_pQueue) {
            m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, *m_pMachine, m_prompts,
                                                     m_host, *m_pOwner);
            // The lambda reads m_nNowMs at each call, so a test moves time by changing the member,
            // without telling the queue.
            m_pQueue->SetClock([this] { return m_nNowMs; });
        }
        return *m_pQueue;
    }
    // The console ends (as a kill would leave its saved list) and starts again on the same home.
    void Restart() {
        // The queue holds references to the owner, so it has to be gone before the owner is
        // replaced. Profile, machine, prompts and host live on, and PrintedNames therefore still
        // lists copies from before the restart.
        m_pQueue->Shutdown();
        m_pQueue.reset();
        m_pOwner = std::make_unique<CTestOwner>();
        Queue().LoadRecent();
    }
    // Adds a row that is ready but not started. A second call with the same name would overwrite
    // the first job's file.
    JobId Add(const std::string& strName, int nCopies = 1) {
        const fs::path path = m_home / strName;
        WriteBytes(path.string(), JobBytes(kJob));
        return Queue().AddJob(path.string(), false, nCopies, 0);
    }
    // Unlike Add, this may start the job or open a question at once, because the queue decides on
    // an arrival by itself. Each stamp needs to be new within a test, as it names both directory
    // and file.
    JobId Arrive(const std::string& strStamp) {
        const fs::path path = m_home / "spool" / strStamp / (strStamp + ".prn");
        fs::create_directories(path.parent_path());
        WriteBytes(path.string(), JobBytes(kJob));
        return Queue().OnNetJobReady(path.string(), 4, {"192.0.2.7", 1});
    }
    // The id must belong to a row still in the list, since the result of Find is used directly.
    // After Restart, take ids from Jobs().At() again.
    S State(JobId nJob) { return Queue().Jobs().Find(nJob)->eState; }
    std::string Name(JobId nJob) { return fs::path(Queue().Jobs().Find(nJob)->strPath).filename().string(); }
    // One name for each copy in printing order, so a job of three copies appears three times.
    std::vector<std::string> PrintedNames() {
        std::vector<std::string> names;
        for (const std::string& strPath : M().PrintedPaths())
            names.push_back(fs::path(strPath).filename().string());
        return names;
    }
    // Takes in the end of one whole job, whatever its copies, and the queue starts the next one
    // within the same call. The assertion leaves only this helper, so a test goes on after a
    // failure here.
    void RunEnds() { ASSERT_TRUE(m_pOwner->PumpOne()); }

    fs::path m_home;
    std::unique_ptr<CIniFile> m_pProfile;
    std::unique_ptr<CFakeMachine> m_pMachine = std::make_unique<CFakeMachine>();
    CFakeMachine& M() { return *m_pMachine; }
    CFakePrompts m_prompts;
    CFakeHost m_host;
    std::unique_ptr<CTestOwner> m_pOwner = std::make_unique<CTestOwner>();
    // Declared after the objects it refers to: members are destroyed in reverse order, so the
    // queue goes first.
    std::unique_ptr<CPrintQueue> m_pQueue;
    std::int64_t m_nNowMs = 1'800'000'000'000;
};

TEST_F(QueueControlTest, AHeldRowIsSkippedAndPrintsInRowOrderOnceReleased) {
    const JobId a = Add("a.prn"), b = Add("b.prn"), c = Add("c.prn");
    // Only the first copy is planned to hold, so a stays on the machine while b is held, and later
    // copies pass without a release.
    M().Plan({ECopy::Hold});
    Queue().Start({a, b, c});
    ASSERT_TRUE(M().WaitHolding());
    Queue().Hold({b});
    EXPECT_EQ(State(b), S::Held);
    M().ReleaseHeldCopy();
    RunEnds(); // a ends: c, not the held b, is next
    EXPECT_EQ(State(c), S::Printing);
    EXPECT_EQ(State(b), S::Held);
    RunEnds();
    EXPECT_FALSE(Queue().IsPrinting()) << "nothing starts while only a held row waits";
    // No Start is needed: b was waiting when held, goes back to waiting, and the idle queue takes
    // it at once.
    Queue().Release({b});
    EXPECT_EQ(State(b), S::Printing);
    RunEnds();
    EXPECT_EQ(PrintedNames(), (std::vector<std::string>{"a.prn", "c.prn", "b.prn"}));
    EXPECT_EQ(Queue().Jobs().At(1).nId, b) << "rows never move";
}

// What a hold does to the commands and events around it, each against a fresh queue.
TEST_F(QueueControlTest, HoldAgainstArrivalsStopsDeletionsAndReleases) {
    // The functions take the fixture as an argument because lambdas without captures have no
    // access to its helpers. A failed ASSERT inside one ends that case only, and the loop goes on.
    struct SCase {
        const char* pszName;
        std::function<void(QueueControlTest&)> fn;
    };
    const SCase cases[] = {
        {"an arrival on an idle queue starts past a held row",
         [](QueueControlTest& t) {
             const JobId a = t.Add("a.prn");
             t.Queue().Start({a});
             t.RunEnds();
             // A row whose job has already ended can be held too, and it stays above the arrival
             // in the list.
             t.Queue().Hold({a});
             const JobId n = t.Arrive("n1");
             EXPECT_EQ(t.State(n), S::Printing);
             EXPECT_EQ(t.State(a), S::Held);
             t.RunEnds();
         }},
        {"a stop leaves a held row held, and a held row is ready for deletion and editing",
         [](QueueControlTest& t) {
             const JobId a = t.Add("a.prn");
             t.Queue().Hold({a});
             EXPECT_FALSE(t.Queue().CanStop({a}));
             t.Queue().Stop({a});
             EXPECT_EQ(t.State(a), S::Held);
             EXPECT_TRUE(t.Queue().CanEdit(a));
             EXPECT_TRUE(t.Queue().CanDelete({a}));
             // Delete only puts the question here; the row goes when Answer brings the yes to the
             // queue.
             t.Queue().Delete({a});
             EXPECT_EQ(t.m_prompts.nReadyQuestions, 1) << "asked as a ready job is";
             t.m_prompts.Answer(t.Queue());
             EXPECT_EQ(t.Queue().Jobs().Count(), 0);
         }},
        {"the job on the machine cannot be held",
         [](QueueControlTest& t) {
             const JobId a = t.Add("a.prn");
             t.M().Plan({ECopy::Hold});
             t.Queue().Start({a});
             ASSERT_TRUE(t.M().WaitHolding());
             EXPECT_FALSE(t.Queue().CanHold({a}));
             // Called although CanHold said no, to show that the command itself also leaves the
             // printing job alone.
             t.Queue().Hold({a});
             EXPECT_EQ(t.State(a), S::Printing);
             t.M().ReleaseHeldCopy();
             t.RunEnds();
         }},
        {"release returns a row to what it was; a released row behind a waiting one waits its turn",
         [](QueueControlTest& t) {
             const JobId a = t.Add("a.prn"), b = t.Add("b.prn"), c = t.Add("c.prn"), d = t.Add("d.prn");
             t.M().Plan({ECopy::Hold});
             // b is left out on purpose: it is held from ready and c from waiting, so the release
             // below must bring back two different states.
             t.Queue().Start({a, c});
             ASSERT_TRUE(t.M().WaitHolding());
             t.Queue().Hold({b, c});
             t.Queue().Release({b, c});
             EXPECT_EQ(t.State(b), S::Ready);
             EXPECT_EQ(t.State(c), S::Waiting);
             t.Queue().Start({d});
             t.Queue().Hold({c});
             t.Queue().Release({c}); // c is again the first waiting row, ahead of d
             t.M().ReleaseHeldCopy();
             t.RunEnds();
             EXPECT_EQ(t.State(c), S::Printing);
             t.RunEnds();
             // The third and last end is d's. b came back as ready, not waiting, so it never
             // prints.
             t.RunEnds();
             EXPECT_EQ(t.PrintedNames(), (std::vector<std::string>{"a.prn", "c.prn", "d.prn"}));
         }},
        {"a start by hand of a held row asks; no keeps it held, yes releases and starts it",
         [](QueueControlTest& t) {
             const JobId a = t.Add("a.prn");
             t.Queue().Hold({a});
             // The answer is set beforehand but takes effect only when Answer passes it on; until
             // then Start has done no more than ask.
             t.m_prompts.bAnswer = false;
             t.Queue().Start({a});
             EXPECT_EQ(t.m_prompts.nReleaseQuestions, 1);
             t.m_prompts.Answer(t.Queue());
             EXPECT_EQ(t.State(a), S::Held);
             t.m_prompts.bAnswer = true;
             t.Queue().Start({a});
             t.m_prompts.Answer(t.Queue());
             EXPECT_EQ(t.State(a), S::Printing);
             t.RunEnds();
         }},
        {"held arrivals go on arriving, wait held, and print once released",
         [](QueueControlTest& t) {
             // Changes a copy of the current settings, so the others keep their values.
             SQueueSettings s = t.Queue().Settings();
             s.bHoldArrivals = true;
             t.Queue().SetSettings(s);
             const JobId n = t.Arrive("n1");
             EXPECT_EQ(t.State(n), S::Held);
             // The row state and the network job state are separate: a hold changes the first and
             // must leave the second as it was.
             EXPECT_EQ(t.Queue().NetJobs().State(n), ENetJobState::Arriving);
             EXPECT_FALSE(t.Queue().IsPrinting());
             t.Queue().Release({n});
             EXPECT_EQ(t.State(n), S::Printing);
             t.RunEnds();
         }},
        {"a job held while its ink question is open stays held when the question is cancelled",
         [](QueueControlTest& t) {
             SQueueSettings s = t.Queue().Settings();
             s.bShowInkDialog = true;
             t.Queue().SetSettings(s);
             const JobId a = t.Add("a.prn");
             t.Queue().Start({a});
             t.Queue().Hold({a});
             // An empty answer stands for cancel. Cancelling must not put the row back to its
             // state before the question, or the hold made meanwhile would be lost.
             t.m_prompts.inkAnswer.reset();
             t.m_prompts.Answer(t.Queue());
             EXPECT_EQ(t.State(a), S::Held);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The framework calls SetUp once for the whole test, so each case renews the fixture by
        // hand. TearDown comes first because it drops the queue before SetUp replaces the profile
        // it refers to.
        TearDown();
        SetUp();
        m_prompts = {};
        c.fn(*this);
        // The queue is shut down and dropped before its owner and machine are replaced. The clock
        // and the host are not reset, so a case must not rely on their starting values.
        if (m_pQueue)
            m_pQueue->Shutdown();
        m_pQueue.reset();
        m_pOwner = std::make_unique<CTestOwner>();
        m_pMachine = std::make_unique<CFakeMachine>();
    }
}

TEST_F(QueueControlTest, StopAfterThisJobLetsAllCopiesPrintAndStartsNothingUntilOff) {
    const JobId a = Add("a.prn", 3), b = Add("b.prn");
    M().Plan({ECopy::Hold});
    Queue().Start({a, b});
    ASSERT_TRUE(M().WaitHolding());
    // Switched on while the first of three copies is on the machine, which shows that the stop
    // falls between jobs and not between copies.
    Queue().SetStopAfterCurrent(true);
    EXPECT_EQ(m_host.nSwitchChanges, 1);
    M().ReleaseHeldCopy();
    RunEnds();
    EXPECT_EQ(PrintedNames(), (std::vector<std::string>{"a.prn", "a.prn", "a.prn"}));
    EXPECT_EQ(State(b), S::Waiting);
    EXPECT_FALSE(Queue().IsPrinting());
    const JobId n = Arrive("n1");
    EXPECT_EQ(State(n), S::Waiting) << "arrivals are received and wait";
    // Switching off starts a job at once: b, whose row is above the arrival's.
    Queue().SetStopAfterCurrent(false);
    EXPECT_EQ(State(b), S::Printing);
    RunEnds();
    EXPECT_EQ(State(n), S::Printing);
    RunEnds();
}

TEST_F(QueueControlTest, AHoldUntilATimeEndsByItselfAndAcrossARestart) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    Queue().Start({a, b});
    // The second argument is a point in time on the queue's clock, not a length of time.
    Queue().Hold({b}, m_nNowMs + 5000);
    RunEnds();
    m_nNowMs += 4000;
    Queue().ReleaseDueHolds();
    EXPECT_EQ(State(b), S::Held);
    // 4000 + 1000 reaches the end of the hold exactly, and that already counts as due. Moving the
    // clock releases nothing until ReleaseDueHolds is called.
    m_nNowMs += 1000;
    Queue().ReleaseDueHolds();
    EXPECT_EQ(State(b), S::Printing);
    RunEnds();

    // Held until a time, then the console is gone: restarted before the time it is still held,
    // restarted after it the job starts at the start.
    const JobId c = Add("c.prn");
    M().Plan({ECopy::Hold});
    // The first row is printed again just to keep the machine busy, so that c is waiting, not
    // printing, when it is held.
    Queue().Start({Queue().Jobs().At(0).nId, c});
    ASSERT_TRUE(M().WaitHolding());
    Queue().Hold({c}, m_nNowMs + 60'000);
    Restart();
    // The rows are a, b, c, so index 2 is c. Its id is read anew from the reloaded list.
    const JobId c1 = Queue().Jobs().At(2).nId;
    EXPECT_EQ(State(c1), S::Held);
    EXPECT_EQ(Queue().Jobs().Find(c1)->nHoldUntilMs, m_nNowMs + 60'000);
    // The hold had 60,000 ms to run, so it ends 1,000 ms before this restart, and loading the list
    // both releases and starts c.
    m_nNowMs += 61'000;
    Restart();
    const JobId c2 = Queue().Jobs().At(2).nId;
    EXPECT_EQ(State(c2), S::Printing) << "it was waiting when held";
    RunEnds();
    // A job held by hand (no time) stays held across a restart whatever the clock says.
    Queue().Hold({Queue().Jobs().At(0).nId});
    m_nNowMs += 86'400'000;
    Restart();
    EXPECT_EQ(State(Queue().Jobs().At(0).nId), S::Held);
    // The state to return to is saved with the row, so a release after a restart still knows it.
    EXPECT_EQ(Queue().Jobs().At(0).eReleaseTo, S::Ready);
}

TEST_F(QueueControlTest, NoJobStartsByItselfWithoutTheOperatorsYes) {
    SQueueSettings s = Queue().Settings();
    s.bConfirmBeforeNext = true;
    Queue().SetSettings(s);
    const JobId n = Arrive("n1");
    EXPECT_EQ(m_prompts.nNextQuestions, 1);
    EXPECT_EQ(Queue().ConfirmingJob(), n);
    const JobId m = Arrive("n2");
    EXPECT_EQ(State(m), S::Waiting);
    EXPECT_EQ(m_prompts.nNextQuestions, 1) << "one question at a time, nothing starts meanwhile";
    EXPECT_TRUE(M().PrintedPaths().empty());
    m_prompts.bAnswer = true;
    m_prompts.Answer(Queue());
    EXPECT_EQ(State(n), S::Printing);
    RunEnds(); // the next one is asked about too, and no holds it and stops after this job
    EXPECT_EQ(m_prompts.nNextQuestions, 2);
    m_prompts.bAnswer = false;
    m_prompts.Answer(Queue());
    EXPECT_EQ(State(m), S::Held);
    EXPECT_TRUE(Queue().StopAfterCurrent());
    EXPECT_EQ(M().PrintedPaths().size(), 1u);
    // A start by hand is the operator's own: not asked.
    const JobId a = Add("a.prn");
    // The no above switched on stop after this job, yet a start by hand goes through, and without
    // a question.
    Queue().Start({a});
    EXPECT_EQ(State(a), S::Printing);
    EXPECT_EQ(m_prompts.nNextQuestions, 2);
    RunEnds();
}

// Sets the time zone of the whole process for one scope and puts the old one back, also when a
// failed ASSERT leaves the test early.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* pszZone) {
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        if (const char* pszOld = std::getenv("TZ"))
            m_strOld = pszOld, m_bHad = true;
        ::setenv("TZ", pszZone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_bHad)
            ::setenv("TZ", m_strOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_strOld;
    // Tells a TZ that was not set from one set to an empty string, so the destructor can remove
    // the variable again.
    bool m_bHad = false;
};

TEST(HoldTime, NextLocalOccurrenceAcrossDaylightSavingChanges) {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin"))
        GTEST_SKIP() << "no time zone data (tzdata)";
    ScopedTimeZone zone("Europe/Berlin");
    // UTC instants in ms: the answers, with Berlin at +01:00 in winter and +02:00 in summer.
    const auto utc = [](int y, int mo, int d, int h, int mi) {
        // timegm reads the fields as UTC whatever TZ says, so the expected values do not depend on
        // the zone under test. Years count from 1900 and months from 0: January 2027 is 127 and 0.
        std::tm tm{};
        tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi;
        return std::int64_t(timegm(&tm)) * 1000;
    };
    // In spring 01:00 UTC is when 02:00 becomes 03:00, so 02:30 does not exist and the answer is
    // 03:00 local. In autumn 02:30 comes at 00:30 UTC (+02:00) and again at 01:30 UTC (+01:00),
    // and the earlier one counts. A time equal to now gives tomorrow, so the result is always
    // later than now.
    const struct {
        const char* pszWhat;
        std::int64_t nNow;
        const char* pszTime;
        std::int64_t nExpected;
    } cases[] = {
        {"later today", utc(2027, 1, 3, 9, 0), "22:00", utc(2027, 1, 3, 21, 0)},
        {"passed today: tomorrow", utc(2027, 1, 3, 22, 0), "22:00", utc(2027, 1, 4, 21, 0)},
        {"the very minute now: tomorrow", utc(2027, 1, 3, 21, 0), "22:00", utc(2027, 1, 4, 21, 0)},
        {"skipped in spring: the first minute after the gap", utc(2027, 3, 27, 23, 0), "02:30",
         utc(2027, 3, 28, 1, 0)},
        {"shown twice in autumn: the first showing", utc(2027, 10, 30, 22, 0), "02:30",
         utc(2027, 10, 31, 0, 30)},
        {"midnight", utc(2027, 1, 3, 9, 0), "00:00", utc(2027, 1, 3, 23, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Minutes since local midnight: "22:00" gives 1320.
        const std::optional<int> minute = ParseClockTime(c.pszTime);
        ASSERT_TRUE(minute);
        EXPECT_EQ(NextLocalOccurrenceMs(c.nNow, *minute), c.nExpected)
            << LocalIsoTime(NextLocalOccurrenceMs(c.nNow, *minute));
    }
    EXPECT_EQ(LocalIsoTime(utc(2027, 7, 1, 10, 0)), "2027-07-01T12:00:00+02:00");
    // The hour may have one digit but the minute needs two, nothing may follow, and 24:00 is not
    // taken for midnight.
    for (const char* pszBad : {"", "24:00", "7:60", "7", "07:5", "ab:cd", "-1:00", "07:00x"})
        EXPECT_FALSE(ParseClockTime(pszBad)) << pszBad;
    EXPECT_EQ(ParseClockTime("7:05"), 7 * 60 + 5);
}

} // namespace
