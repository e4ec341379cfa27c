// The print service's lifetime counters and maintenance with the simulated machine: what a print
// adds, connects and disconnects, a restart, and the question before a job once a task wanting
// a nozzle check is due, with a clock the test sets.
#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CountersService.h"
#include "JobFixtures.h"
#include "MaintenanceService.h"
#include "PrintService.h"
#include "RunLog.h"
#include "ServiceEvents.h"
#include "SettingsStore.h"
#include "TestPort.h"
#include "zentrix.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// Runs the print service against the simulated machine and checks its lifetime counters and its
// maintenance questions. Each test has a home folder of its own, and the service is built there on
// first use, so profile entries have to be written before the first call of Service(). Restart
// builds a second service on the same folder, which shows what was kept on disk. Time stands still
// until a test moves m_nNowMs, and waiting for a job runs the Qt event loop.
const PRNHEADER kJob = MakeHeader(360, 360, 100, 720, 4); // 56.4 x 50.8 mm
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

class CountersServiceTest : public ::testing::Test {
public:
    // The process id and the test name keep homes apart when test programs run side by side, and
    // remove_all clears one left by an earlier run. The simulator's home is put in the environment
    // before ZxSimReload, so that the reload can find it. An unused port keeps the service from
    // colliding with another listener.
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-upkeep-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        settings::SetProfileFolder(m_home.string());
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        ZxSimSetLinesPerSecond(200000);
        ASSERT_TRUE(
            settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", testsupport::UnusedListenPort()));
    }
    // The service goes first, while the simulator and the home folder it works with are still
    // there.
    void TearDown() override {
        m_pService.reset();
        ZxSimReset();
        fs::remove_all(m_home);
    }

    // Built and started as the application does, on the test's clock.
    CPrintService& Service() {
        // The clocks are set before Start, so that what Start does already runs on the test's
        // time. The lambdas read m_nNowMs at each call, so moving it needs no further SetClock.
        if (!m_pService) {
            m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile());
            m_pService->Queue().SetClock([this] { return m_nNowMs; });
            m_pService->Maintenance().SetClock([this] { return m_nNowMs; });
            m_pService->Start();
        }
        return *m_pService;
    }
    // The old service is destroyed before the new one opens the same folder. An asker or a
    // reference taken from the old one does not carry over, but m_nNowMs and m_asked belong to the
    // fixture and do.
    void Restart() {
        m_pService.reset();
        Service();
    }
    const SLifetimeCounters& Counters() { return Service().Counters().Counters(); }
    JobId Add(const std::string& strName, int nCopies = 1) {
        const std::string strPath = (m_home / strName).string();
        WriteBytes(strPath, JobBytes(kJob));
        return Service().Queue().AddJob(strPath, false, nCopies, 0);
    }
    // A job held for a maintenance question is not printing, so IsPrinting alone would call the
    // queue idle too early. Gives false after 20 seconds.
    bool WaitIdle() {
        return QTest::qWaitFor(
            [&] { return !Service().Queue().IsPrinting() && Service().Queue().MaintenanceJob() == kNoJob; },
            20000);
    }
    // The first row holds the column names, and the position found there picks the cell of the
    // newest row. A missing row or column comes back as text, so a failed comparison shows which
    // it was.
    std::string LastRunCell(const char* pszColumn) {
        const auto rows = ReadRunLog(RunLogPath(m_home.string()));
        if (rows.size() < 2)
            return "no line";
        const auto it = std::find(rows[0].begin(), rows[0].end(), pszColumn);
        return it == rows[0].end() ? "no column" : rows.back()[std::size_t(it - rows[0].begin())];
    }

    fs::path m_home;
    std::unique_ptr<CPrintService> m_pService;
    std::int64_t m_nNowMs = 1'800'000'000'000;
};

TEST_F(CountersServiceTest, APrintConnectsAndDisconnectsAreCountedAndKeptAcrossARestart) {
    // Set before the first call of Service(), so the lamps are already in this state when the
    // service starts.
    ASSERT_EQ(SetUVLampOpenOrClose(1, 0, 0, 1), 1);
    const JobId nJob = Add("a.prn", 3);
    Service().Queue().Start({nJob});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(LastRunCell("uv_lamps"), "1,0,0,1") << "the lamp settings the run printed with";
    EXPECT_EQ(Counters().nCopies, 3);
    // Lines add up over the copies: 3 copies of 720 lines make 2160.
    EXPECT_EQ(Counters().nLines, 3 * 720);
    EXPECT_EQ(Counters().nConnects, 1) << "the machine was there at start";

    ZxSimSetConnected(0);
    Service().RefreshMachineState(true);
    // The second refresh finds the machine still gone; only the change from present to absent
    // counts.
    Service().RefreshMachineState(true);
    EXPECT_EQ(Counters().nDisconnects, 1) << "once for as long as it is gone";
    ZxSimSetConnected(1);
    Service().RefreshMachineState(true);
    EXPECT_EQ(Counters().nConnects, 2);
    Service().Counters().CountCleaning(ECleaningKind::PanelKey);

    Restart();
    EXPECT_EQ(Counters().nCopies, 3);
    EXPECT_EQ(Counters().nDisconnects, 1);
    // The two connects kept from before and one more for the machine found at this start.
    EXPECT_EQ(Counters().nConnects, 3) << "found there again at the start";
    EXPECT_EQ(Counters().Cleanings(ECleaningKind::PanelKey), 1);
}

// Adds two tasks to the profile: one every 7 days that wants a nozzle check before the next job,
// and one every day that wants nothing. They are written before the service is first built, so it
// starts with them.
class MaintenanceServiceTest : public CountersServiceTest {
public:
    void SetUp() override {
        CountersServiceTest::SetUp();
        ASSERT_TRUE(
            settings::AppProfile().WriteStrings(kMaintenanceSection, {{"Task_1", "Clean the capping station"},
                                                                      {"Every_1", "7 d"},
                                                                      {"Before_1", "check-pattern"},
                                                                      {"Task_2", "Check the ink filters"},
                                                                      {"Every_2", "1 d"}}));
    }
    // The window, as the test answers for the operator.
    void SetAsker() {
        // Only notes the question and returns. The job stays held until the test answers with
        // OnBeforeJobDone, and a service built by Restart needs its asker set again.
        Service().Maintenance().SetAsker(
            [this](const CServiceMaintenance::SBeforeJob& q) { m_asked.push_back(q); });
    }
    std::vector<std::string> DueNames() {
        std::vector<std::string> names;
        for (const SMaintenanceStatus& s : Service().Maintenance().Due())
            names.push_back(s.task.strName);
        return names;
    }

    std::vector<CServiceMaintenance::SBeforeJob> m_asked;
};

TEST_F(MaintenanceServiceTest, OnceDueTheNextJobWaitsForTheOperatorEvenWithoutConfirmBeforeNext) {
    SetAsker();
    std::vector<QJsonObject> dueEvents;
    QObject::connect(&Service().Events(), &CServiceEvents::Emitted, [&](const SServiceEvent& e) {
        if (e.eType == EServiceEvent::MaintenanceDue)
            dueEvents.push_back(e.json);
    });
    const JobId a = Add("a.prn"), b = Add("b.prn");
    Service().Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(m_asked.empty()) << "nothing is due yet";

    // Seven days bring the daily task due as well, so both names are expected although only the
    // first can hold a job.
    m_nNowMs += 7 * kDayMs;
    Service().Maintenance().Reevaluate();
    EXPECT_EQ(DueNames(), (std::vector<std::string>{"Clean the capping station", "Check the ink filters"}));
    ASSERT_EQ(dueEvents.size(), 1u) << "one event as the tasks come due, which the feeds carry";
    EXPECT_EQ(dueEvents[0]["due"].toArray(),
              (QJsonArray{"Clean the capping station", "Check the ink filters"}));
    EXPECT_EQ(dueEvents[0]["type"].toString(), "maintenance-due");
    Service().Queue().Start({b});
    // The question arrives through the event loop, so the test waits for it before looking at the
    // held job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_asked.empty(); }, 5000));
    EXPECT_EQ(Service().Queue().MaintenanceJob(), b);
    EXPECT_FALSE(Service().Queue().IsPrinting());
    const CServiceMaintenance::SBeforeJob q = m_asked.front();
    EXPECT_EQ(q.nJob, b);
    EXPECT_EQ(q.names, std::vector<std::string>{"Clean the capping station"})
        << "only the task that wants work first";
    EXPECT_TRUE(q.bCheckPattern);
    EXPECT_FALSE(q.bCleaning);

    // The window printed the nozzle check; the job goes on.
    Service().Maintenance().OnBeforeJobDone(b, false, true);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Counters().nRuns, 2) << "b printed";
    // The clock has not moved. The cleaning task is still due, but the check already made for it
    // covers this job too.
    Service().Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_asked.size(), 1u) << "the check is done once for each time the task comes due";
    EXPECT_EQ(Counters().nRuns, 3);

    // Done, and due again a week later: asked again.
    ASSERT_TRUE(Service().Maintenance().Acknowledge(1, "Li Wei", "wiper changed"));
    // The nozzle check had not completed the task; acknowledging it takes it off the list and
    // leaves the other one.
    EXPECT_EQ(DueNames(), std::vector<std::string>{"Check the ink filters"});
    ASSERT_EQ(dueEvents.size(), 2u);
    EXPECT_EQ(dueEvents[1]["due"].toArray(), QJsonArray{"Check the ink filters"});
    EXPECT_TRUE(dueEvents[1]["newly_due"].toArray().isEmpty()) << "one done is no task come due";
    // The week now counts from the acknowledgement, and the restart shows that this time was kept
    // on disk.
    m_nNowMs += 7 * kDayMs;
    Restart();
    SetAsker();
    Service().Queue().Start({a});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_asked.size() == 2; }, 5000));
    Service().Maintenance().OnBeforeJobDone(a, false, false); // not now: the job goes on
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Counters().nRuns, 4);
    // Still the same moment, but declining does not count as a check, so the next job is held as
    // well.
    Service().Queue().Start({b});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_asked.size() == 3; }, 5000))
        << "declined: asked again next time";
    Service().Maintenance().OnBeforeJobDone(b, false, false);
    ASSERT_TRUE(WaitIdle());

    std::vector<EMaintenanceAction> actions;
    for (const SMaintenanceRecord& r : Service().Maintenance().Log())
        if (r.strTask == "Clean the capping station")
            actions.push_back(r.eAction);
    // The two declined questions leave no record, and the restart adds no second CountingFrom.
    EXPECT_EQ(actions,
              (std::vector<EMaintenanceAction>{EMaintenanceAction::CountingFrom,
                                               EMaintenanceAction::CheckPattern, EMaintenanceAction::Done}));
}

// No asker is set here. The task is due, yet the job must not wait for an answer that cannot come,
// and no check or completion may be logged in its place.
TEST_F(MaintenanceServiceTest, WithoutAWindowToAskTheJobGoesOnAndNothingIsDone) {
    m_nNowMs += 7 * kDayMs;
    Service().Maintenance().Reevaluate();
    const JobId a = Add("a.prn");
    Service().Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Counters().nRuns, 1);
    for (const SMaintenanceRecord& r : Service().Maintenance().Log())
        EXPECT_EQ(r.eAction, EMaintenanceAction::CountingFrom);
}

} // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the tests run, because the service's events and
    // qWaitFor depend on its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
