// Maintenance tasks: their intervals, when each comes due by area, printing hours or days with a
// clock the test sets, the log of acknowledgements across a restart, and the queue's wait for
// the work due before a job.
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "JobFixtures.h"
#include "Maintenance.h"
#include "PrintQueue.h"
#include "QueueFakes.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;
// kHourMs is already 64 bits wide, so products such as 14 * kDayMs, about 1.2e9, and larger ones
// are computed in 64 bits.
constexpr std::int64_t kDayMs = 24 * kHourMs;

TEST(MaintenanceInterval, ReadsAreaHoursAndDaysAndRefusesTheRest) {
    using U = EMaintenanceUnit;
    // A number alone is refused because nothing says what it counts, and zero or less because such
    // a task would have no interval to wait for.
    const struct {
        const char* pszText;
        std::optional<SMaintenanceInterval> want;
    } cases[] = {
        {"50 m²", SMaintenanceInterval{50, U::SquareMetres}},
        {"50m2", SMaintenanceInterval{50, U::SquareMetres}},
        {" 12.5 M2 ", SMaintenanceInterval{12.5, U::SquareMetres}},
        {"200 h", SMaintenanceInterval{200, U::PrintHours}},
        {"200 hours", SMaintenanceInterval{200, U::PrintHours}},
        {"14 d", SMaintenanceInterval{14, U::Days}},
        {"1 day", SMaintenanceInterval{1, U::Days}},
        {"0 d", std::nullopt},
        {"-3 h", std::nullopt},
        {"50", std::nullopt},
        {"fortnightly", std::nullopt},
        {"14 weeks", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseMaintenanceInterval(c.pszText), c.want) << c.pszText;
    // The text uses the short unit and no needless decimals, so "50m2" and "50 m²" both come back
    // as "50 m²".
    EXPECT_EQ(MaintenanceIntervalText({50, U::SquareMetres}), "50 m²");
    EXPECT_EQ(MaintenanceIntervalText({1.5, U::Days}), "1.5 d");
}

// The tests move time and wear by changing m_nNowMs and m_counters, which Start and Task hand to
// the maintenance object; no system clock is read here. Start must come before Task or Due, as it
// creates that object.
class MaintenanceTest : public ::testing::Test {
public:
    void SetUp() override {
        // Process id and test name keep tests that run side by side out of each other's folders; a
        // folder left by an earlier process with the same id is cleared first.
        m_home =
            fs::temp_directory_path() / ("vantrel-maintenance-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
    }
    void TearDown() override { fs::remove_all(m_home); }

    // The ASSERT leaves only this helper, so a failed write is reported but the calling test goes
    // on.
    void Tasks(const std::vector<std::pair<std::string, std::string>>& values) {
        ASSERT_TRUE(m_pProfile->WriteStrings(kMaintenanceSection, values));
    }
    // The console starts (again) on the home: the tasks and the log are read.
    CMaintenance& Start() {
        // A new object on the same home knows only what the files hold, which is what makes this a
        // restart. References taken from the object before, such as its log, are dead afterwards.
        m_pMaintenance = std::make_unique<CMaintenance>(m_home.string());
        EXPECT_TRUE(m_pMaintenance->Load(*m_pProfile, m_counters, m_nNowMs));
        return *m_pMaintenance;
    }
    // Asks afresh on each call, so the answer reflects the counters and the clock as the test has
    // just set them. An unknown number fails the test and yields a default status.
    SMaintenanceStatus Task(int nTask) {
        for (const SMaintenanceStatus& s : m_pMaintenance->TasksNow(m_counters, m_nNowMs))
            if (s.task.nNumber == nTask)
                return s;
        ADD_FAILURE() << "no task " << nTask;
        return {};
    }
    bool Due(int nTask) { return Task(nTask).bDue; }

    fs::path m_home;
    std::unique_ptr<CIniFile> m_pProfile;
    std::unique_ptr<CMaintenance> m_pMaintenance;
    SLifetimeCounters m_counters;
    std::int64_t m_nNowMs = 1'800'000'000'000;
};

TEST_F(MaintenanceTest, TheProfilesTasksWithTheirIntervalsAndWorkBeforeAJob) {
    // Task 10 is written before task 3 so that the expected order 1, 3, 10 can come neither from
    // the file's order nor from sorting the numbers as text.
    Tasks({{"Task_1", "Clean the capping station"},
           {"Every_1", "50 m²"},
           {"Before_1", "check-pattern"},
           {"Task_2", "Change the UV filter"},
           {"Every_2", "fortnightly"},
           {"Task_10", "Grease the rails"},
           {"Every_10", "14 d"},
           {"Before_10", "sing"},
           {"Task_3", "Wipe the heads"},
           {"Every_3", "200 h"},
           {"Before_3", "Cleaning"}});
    const SMaintenanceSettings s = LoadMaintenanceSettings(*m_pProfile);
    ASSERT_EQ(s.tasks.size(), 3u) << "a task without an interval is left out";
    EXPECT_EQ(s.tasks[0].strName, "Clean the capping station");
    EXPECT_EQ(s.tasks[0].eBefore, EMaintenanceBefore::CheckPattern);
    EXPECT_EQ(s.tasks[1].nNumber, 3) << "by number";
    EXPECT_EQ(s.tasks[1].eBefore, EMaintenanceBefore::Cleaning);
    EXPECT_EQ(s.tasks[2].nNumber, 10);
    EXPECT_EQ(s.tasks[2].eBefore, EMaintenanceBefore::None);
    // The two mistakes weigh differently: an unreadable interval drops task 2, while an unknown
    // Before value leaves task 10 in place with no work before a job. Both are reported.
    ASSERT_EQ(s.problems.size(), 2u);
    EXPECT_NE(s.problems[0].find("Every_2=fortnightly"), std::string::npos) << s.problems[0];
    EXPECT_NE(s.problems[1].find("Before_10=sing"), std::string::npos) << s.problems[1];
}

// Each kind of interval counts from when the task was first seen, then from when it was done.
TEST_F(MaintenanceTest, ATaskComesDueByAreaByPrintingHoursAndByDays) {
    Tasks({{"Task_1", "Clean the capping station"},
           {"Every_1", "50 m²"},
           {"Task_2", "Wipe the heads"},
           {"Every_2", "200 h"},
           {"Task_3", "Grease the rails"},
           {"Every_3", "14 d"}});
    // With 120 m² and 1000 h at the start, the tasks come due at 170 m² and 1200 h; counting from
    // zero would make both due at once.
    m_counters.dAreaM2 = 120; // the machine has printed before the tasks were set
    m_counters.dPrintSeconds = 1000 * 3600.0;
    Start();
    EXPECT_FALSE(Due(1) || Due(2) || Due(3)) << "counting begins when a task is first seen";

    m_counters.dAreaM2 = 169.99;
    m_counters.dPrintSeconds = 1199.9 * 3600;
    // One second short of 14 days; the second added further down reaches the limit exactly.
    m_nNowMs += 14 * kDayMs - 1000;
    EXPECT_FALSE(Due(1) || Due(2) || Due(3));
    EXPECT_NEAR(Task(1).dUsed, 49.99, 1e-9);
    EXPECT_NEAR(Task(1).Left(), 0.01, 1e-9);
    // 170 - 120 is exactly the 50 m² of the interval, so reaching it is enough to be due.
    m_counters.dAreaM2 = 170;
    EXPECT_TRUE(Due(1));
    m_counters.dPrintSeconds = 1200 * 3600.0;
    EXPECT_TRUE(Due(2));
    m_nNowMs += 1000;
    EXPECT_TRUE(Due(3));

    // The starting values must come from the log; if loading began the count again at the present
    // counters, none of the three would be due here.
    Start(); // a restart changes nothing
    EXPECT_TRUE(Due(1) && Due(2) && Due(3));
    m_nNowMs += kHourMs;
    // Counting starts again at 170 m², so 219 leaves 1 m² to go and 220 makes the task due. Task 2
    // gets no acknowledgement and stays due.
    ASSERT_TRUE(m_pMaintenance->Acknowledge(1, "Li Wei", "new wiper blade", m_counters, m_nNowMs));
    ASSERT_TRUE(m_pMaintenance->Acknowledge(3, "Li Wei", "", m_counters, m_nNowMs));
    EXPECT_FALSE(Due(1) || Due(3));
    EXPECT_TRUE(Due(2));
    m_counters.dAreaM2 = 219;
    m_nNowMs += 14 * kDayMs - 1000;
    EXPECT_FALSE(Due(1) || Due(3)) << "counting again from when it was done";
    m_counters.dAreaM2 = 220;
    m_nNowMs += 1000;
    EXPECT_TRUE(Due(1) && Due(3));
}

TEST_F(MaintenanceTest, AcknowledgementsAreLoggedWithWhoWhenAndANoteAndReadBackAfterARestart) {
    Tasks({{"Task_1", "Clean the capping station"}, {"Every_1", "50 m2"}});
    m_counters.dAreaM2 = 60;
    Start();
    // More decimals than the log keeps: it is read back as 111.2346, and the tight tolerance below
    // tells that from the value set here.
    m_counters.dAreaM2 = 111.23456;
    m_nNowMs += kDayMs;
    EXPECT_FALSE(m_pMaintenance->Acknowledge(1, "  ", "", m_counters, m_nNowMs)) << "who did it must be said";
    EXPECT_FALSE(m_pMaintenance->Acknowledge(2, "Li Wei", "", m_counters, m_nNowMs)) << "no such task";
    // The log is one line a record with tabs between its columns, so a tab or line break inside a
    // note would split the record; each becomes a space.
    ASSERT_TRUE(m_pMaintenance->Acknowledge(1, "Li Wei", "wiper\tblade\nchanged", m_counters, m_nNowMs));

    Start();
    const std::vector<SMaintenanceRecord>& log = m_pMaintenance->Log();
    // The first start and the one accepted acknowledgement; the two refused ones left no record,
    // and the second start added none.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].eAction, EMaintenanceAction::CountingFrom);
    EXPECT_EQ(log[0].nTimeMs, m_nNowMs - kDayMs);
    const SMaintenanceRecord& done = log[1];
    EXPECT_EQ(done.eAction, EMaintenanceAction::Done);
    EXPECT_EQ(done.strTask, "Clean the capping station");
    EXPECT_EQ(done.strWho, "Li Wei");
    EXPECT_EQ(done.strNote, "wiper blade changed") << "one line each";
    EXPECT_EQ(done.nTimeMs, m_nNowMs);
    EXPECT_NEAR(done.dAreaM2, 111.2346, 1e-9);
    ASSERT_TRUE(Task(1).lastDone);
    EXPECT_EQ(Task(1).lastDone->strWho, "Li Wei");
    EXPECT_EQ(Task(1).nSinceMs, m_nNowMs);
    const std::string strFile = *ReadWholeFile(MaintenanceLogPath(m_home.string()));
    EXPECT_EQ(strFile.substr(0, strFile.find('\n')), "time\ttask\taction\twho\tnote\tarea_m2\tprint_hours");
}

TEST_F(MaintenanceTest, TheWorkBeforeAJobIsDoneOnceEachTimeTheTaskComesDue) {
    Tasks({{"Task_1", "Clean the capping station"}, {"Every_1", "10 m²"}, {"Before_1", "check-pattern"}});
    Start();
    m_counters.dAreaM2 = 10;
    ASSERT_TRUE(Due(1));
    EXPECT_FALSE(Task(1).bBeforeJobDone);
    // The call succeeds and the cleaning is recorded, yet it does not settle the task, whose
    // Before value asks for the check pattern.
    ASSERT_TRUE(m_pMaintenance->RecordBeforeJob({1}, EMaintenanceAction::Cleaning, m_counters, m_nNowMs));
    EXPECT_FALSE(Task(1).bBeforeJobDone) << "a cleaning is not the check this task wants";
    ASSERT_TRUE(m_pMaintenance->RecordBeforeJob({1}, EMaintenanceAction::CheckPattern, m_counters, m_nNowMs));
    EXPECT_TRUE(Task(1).bBeforeJobDone);
    Start();
    EXPECT_TRUE(Task(1).bBeforeJobDone) << "kept in the log";
    // Done at 10 m², so the task is due again at 20; the check recorded before this
    // acknowledgement no longer counts then.
    ASSERT_TRUE(m_pMaintenance->Acknowledge(1, "Li Wei", "", m_counters, m_nNowMs));
    m_counters.dAreaM2 = 20;
    EXPECT_TRUE(Due(1));
    EXPECT_FALSE(Task(1).bBeforeJobDone) << "due again, the check is wanted again";
}

// --- the queue waits for the work due before a job ---------------------------------------------

class CFakeGate : public IMaintenanceGate {
public:
    // Notes each job it is asked about, in order, so the tests can tell a run that was never put
    // to the gate from one that was held.
    bool HoldsRun(JobId nJob, const std::string&) override {
        asked.push_back(nJob);
        return bHolds;
    }
    bool bHolds = true;
    std::vector<JobId> asked;
};

class MaintenanceGateTest : public MaintenanceTest {
public:
    // Built on first use, with the gate set before any caller gets the queue, so no run can start
    // without being asked about.
    CPrintQueue& Queue() {
        if (!m_pQueue) {
            m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, m_machine, m_prompts,
                                                     m_host, m_owner);
            m_pQueue->SetMaintenanceGate(&m_gate);
        }
        return *m_pQueue;
    }
    JobId Add(const std::string& strName) {
        WriteBytes((m_home / strName).string(), JobBytes(MakeHeader(720, 720, 10, 100, 4)));
        return Queue().AddJob((m_home / strName).string(), false, 1, 0);
    }
    // The job must still be in the list, as the result of Find is used without a check.
    EJobState State(JobId nJob) { return Queue().Jobs().Find(nJob)->eState; }
    std::size_t Printed() { return m_machine.PrintedPaths().size(); }

    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    CFakeGate m_gate;
    // Declared last and so destroyed first, while the machine, prompts, host, owner and gate it
    // was given still exist.
    std::unique_ptr<CPrintQueue> m_pQueue;
};

TEST_F(MaintenanceGateTest, ARunByHandOrByItselfWaitsForTheAnswerAndNothingElseStartsMeanwhile) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    Queue().Start({a});
    EXPECT_EQ(m_gate.asked, std::vector<JobId>{a}) << "a start by hand is asked about";
    EXPECT_EQ(Queue().MaintenanceJob(), a);
    EXPECT_EQ(State(a), EJobState::Waiting);
    Queue().Start({b});
    Queue().StartNextWaitingJob();
    EXPECT_EQ(Printed(), 0u) << "nothing starts while the operator is asked";
    EXPECT_EQ(State(b), EJobState::Waiting);

    // Lifted before the answer so that b, which is asked about once a has ended, is not held in
    // its turn.
    m_gate.bHolds = false;
    Queue().OnMaintenanceDone(b); // not the job asked about
    EXPECT_EQ(Printed(), 0u);
    Queue().OnMaintenanceDone(a);
    EXPECT_EQ(State(a), EJobState::Printing) << "the run held back launches, not asked again";
    // Still one question: neither the start of b nor the call for the next job reached the gate
    // while a was open.
    EXPECT_EQ(m_gate.asked.size(), 1u);
    // Delivers the end of a's run to the queue, which then starts b.
    ASSERT_TRUE(m_owner.PumpOne());
    EXPECT_EQ(State(b), EJobState::Printing) << "the next waiting job starts by itself, asked too";
    EXPECT_EQ(m_gate.asked, (std::vector<JobId>{a, b}));
    ASSERT_TRUE(m_owner.PumpOne());
}

TEST_F(MaintenanceGateTest, AJobStoppedWhileAskedGivesWayToTheNextWaitingOne) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    Queue().Start({a, b});
    ASSERT_EQ(Queue().MaintenanceJob(), a);
    Queue().Stop({a});
    EXPECT_EQ(State(a), EJobState::Ready);
    // The answer for a passes the turn to b, and with the gate still holding b would wait as well.
    m_gate.bHolds = false;
    Queue().OnMaintenanceDone(a);
    EXPECT_EQ(State(a), EJobState::Ready);
    EXPECT_EQ(State(b), EJobState::Printing);
    ASSERT_TRUE(m_owner.PumpOne());
    EXPECT_EQ(m_machine.PrintedPaths(), std::vector<std::string>{(m_home / "b.prn").string()});
}

} // namespace
