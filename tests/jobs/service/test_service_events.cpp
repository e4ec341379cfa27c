// The print service's event stream: a real service on the simulated machine, real TCP senders
// and files in a temporary home; what the feeds would hear, in the order they hear it.
#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "JobFixtures.h"
#include "JobSender.h"
#include "MountNamespace.h"
#include "PrintService.h"
#include "ServiceEvents.h"
#include "SettingsStore.h"
#include "TestPort.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;
using testsupport::SendJob;

namespace {

const PRNHEADER kJob = MakeHeader(720, 720, 100, 1000, 4);

class ServiceEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-events-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        settings::SetProfileFolder(m_home.string());
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        ZxSimSetLinesPerSecond(200000);
        m_nPort = testsupport::UnusedListenPort();
        ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", m_nPort));
    }
    void TearDown() override {
        m_pService.reset();
        ZxSimReset();
        fs::remove_all(m_home);
    }

    // Heard from before its start, as a feed made with the service would hear it.
    CPrintService& Service() {
        if (!m_pService) {
            m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile());
            QObject::connect(&m_pService->Events(), &CServiceEvents::Emitted,
                             [this](const SServiceEvent& e) { m_events.push_back(e); });
            m_pService->Start();
        }
        return *m_pService;
    }
    std::vector<SServiceEvent> OfType(EServiceEvent eType) const {
        std::vector<SServiceEvent> found;
        for (const SServiceEvent& e : m_events)
            if (e.eType == eType)
                found.push_back(e);
        return found;
    }
    bool WaitFor(EServiceEvent eType, int nMs = 20000) {
        return QTest::qWaitFor([&] { return !OfType(eType).empty(); }, nMs);
    }
    // Where the first event of that type (and state, for a job change) is in the stream, or -1.
    int IndexOf(EServiceEvent eType, const char* pszState = nullptr) const {
        for (std::size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i].eType == eType &&
                (!pszState || m_events[i].json["job"].toObject()["state"].toString() == pszState))
                return int(i);
        return -1;
    }

    fs::path m_home;
    int m_nPort = 0;
    std::unique_ptr<CPrintService> m_pService;
    std::vector<SServiceEvent> m_events;
};

} // namespace

TEST_F(ServiceEventsTest, APrintedNetworkJobTellsItsLifeInOrderWithItsRunLogLine) {
    const PRNHEADER h = MakeHeader(720, 720, 100, 10000, 4);
    ZxSimSetLinesPerSecond(20000);
    ASSERT_TRUE(SendJob(Service().ListeningPort(), JobBytes(h)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !OfType(EServiceEvent::RunEnded).empty() &&
                   IndexOf(EServiceEvent::JobChanged, "ready") > 0;
        },
        60000));

    const int nAdded = IndexOf(EServiceEvent::JobAdded);
    const int nStarted = IndexOf(EServiceEvent::RunStarted);
    const int nPrinting = IndexOf(EServiceEvent::JobChanged, "printing");
    const int nArrived = IndexOf(EServiceEvent::JobArrived);
    const int nEnded = IndexOf(EServiceEvent::RunEnded);
    const int nReady = IndexOf(EServiceEvent::JobChanged, "ready");
    ASSERT_GE(nAdded, 0);
    EXPECT_LT(nAdded, nStarted);
    EXPECT_LT(nStarted, nPrinting);
    EXPECT_LT(nAdded, nArrived);
    EXPECT_LT(nPrinting, nEnded);
    EXPECT_LT(nArrived, nEnded); // it printed while it arrived, but cannot end before its last line
    EXPECT_LT(nEnded, nReady);

    // One job, one id, in every event about it; numbered without gaps, each with its time and offset.
    const JobId nJob = m_events[std::size_t(nAdded)].nJob;
    EXPECT_EQ(Service().Queue().Jobs().At(0).nId, nJob);
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const SServiceEvent& e = m_events[i];
        EXPECT_EQ(e.nSeq, i + 1);
        EXPECT_EQ(e.json["seq"].toInteger(), qint64(i + 1));
        EXPECT_EQ(e.json["type"].toString(), ServiceEventName(e.eType));
        const QString strTime = e.json["time"].toString();
        EXPECT_TRUE(QDateTime::fromString(strTime, Qt::ISODateWithMs).isValid()) << strTime.toStdString();
        EXPECT_TRUE(strTime.contains(QRegularExpression("T.*([+-]\\d\\d:\\d\\d|Z)$")))
            << strTime.toStdString();
        if (e.json.contains("job")) {
            EXPECT_EQ(e.nJob, nJob) << ServiceEventName(e.eType);
            EXPECT_EQ(e.json["job"].toObject()["id"].toInteger(), qint64(nJob));
        }
    }
    EXPECT_EQ(m_events[std::size_t(nAdded)].json["job"].toObject()["sender"].toString(), "127.0.0.1");

    const QJsonObject ended = m_events[std::size_t(nEnded)].json;
    EXPECT_EQ(ended["result"].toString(), "printed");
    const QJsonObject run = ended["run"].toObject();
    EXPECT_EQ(run["result"].toString(), "printed");
    EXPECT_EQ(run["copies_done"].toInt(), 1);
    EXPECT_EQ(run["copies_asked"].toInt(), 1);
    EXPECT_EQ(run["passes"].toInt(), 4);
    EXPECT_EQ(run["job"].toString(), ended["job"].toObject()["name"].toString());
    EXPECT_NEAR(run["height_mm"].toDouble(), 10000 * 25.4 / 720, 0.1);
    EXPECT_GT(run["area_m2"].toDouble(), 0);
    // Every network job has its drop counts, so its ink is known.
    EXPECT_TRUE(run["ink_ml_by_ink"].isObject());
    EXPECT_TRUE(QDateTime::fromString(run["end"].toString(), Qt::ISODate).isValid())
        << run["end"].toString().toStdString();
    // The same line as the run log's, column by column.
    const auto rows = ReadRunLog(RunLogPath(m_home.string()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][2], run["job"].toString().toStdString());
    EXPECT_EQ(rows[1][3], run["path"].toString().toStdString());
}

TEST_F(ServiceEventsTest, ProgressIsPacedAndItsLatestFiguresAreNeverHeldBackForGood) {
    const std::string strPath = (m_home / "a.prn").string();
    WriteBytes(strPath, JobBytes(kJob));
    const JobId nJob = Service().Queue().AddJob(strPath, false, 1, 0);
    ASSERT_NE(nJob, kNoJob);
    m_events.clear();
    // Forty reports in a burst: the first goes at once, the last once the pace allows.
    for (int i = 0; i < 40; ++i)
        emit Service().PrintProgress(nJob, i / 40.0);
    EXPECT_EQ(OfType(EServiceEvent::Progress).size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return OfType(EServiceEvent::Progress).size() == 2; }, 5000));
    QTest::qWait(600);
    EXPECT_EQ(OfType(EServiceEvent::Progress).size(), 2u);

    // Steady reports every 10 ms for a second: never more than the pace.
    m_events.clear();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) {
        emit Service().PrintProgress(nJob, 0.5);
        QTest::qWait(10);
    }
    const std::size_t nSent = OfType(EServiceEvent::Progress).size();
    EXPECT_GE(nSent, 1u);
    EXPECT_LE(nSent, std::size_t(CServiceEvents::kProgressPerSecond + 1));
    EXPECT_EQ(OfType(EServiceEvent::Progress).back().json["job"].toObject()["name"].toString(), "a.prn");
}

TEST_F(ServiceEventsTest, TheMachineTheReceiverAndTheIntakeAreEvents) {
    // The job port is taken by another program at the start, then let go.
    int fdBusy = testsupport::HoldPort(m_nPort);
    ASSERT_GE(fdBusy, 0);
    Service();
    ASSERT_TRUE(WaitFor(EServiceEvent::ReceiverProblem));
    EXPECT_FALSE(OfType(EServiceEvent::ReceiverProblem)[0].json["listening"].toBool());
    EXPECT_FALSE(OfType(EServiceEvent::ReceiverProblem)[0].json["ok"].toBool());
    ::close(fdBusy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OfType(EServiceEvent::ReceiverProblem).size() == 2; },
                                4 * CPrintService::kReceiverCheckMs));
    EXPECT_TRUE(OfType(EServiceEvent::ReceiverProblem)[1].json["ok"].toBool());
    EXPECT_TRUE(OfType(EServiceEvent::SpoolFull).empty());

    // A file that is not a job is refused, and says why.
    std::string bytes = JobBytes(kJob);
    bytes[0] ^= 0x55;
    ASSERT_TRUE(SendJob(m_nPort, bytes));
    ASSERT_TRUE(WaitFor(EServiceEvent::Refused));
    const QJsonObject refused = OfType(EServiceEvent::Refused)[0].json;
    EXPECT_EQ(refused["sender"].toString(), "127.0.0.1");
    EXPECT_TRUE(refused["why"].toString().contains("bad file mark"))
        << refused["why"].toString().toStdString();
    EXPECT_TRUE(OfType(EServiceEvent::JobAdded).empty());

    // The machine goes and comes back; its ink runs out and is filled again.
    const struct {
        std::function<void()> fnDo;
        EServiceEvent eType;
        const char* pszField;
        bool bValue;
    } steps[] = {
        {[] { ZxSimSetConnected(0); }, EServiceEvent::Disconnected, "connected", false},
        {[] { ZxSimSetConnected(1); }, EServiceEvent::Reconnected, "connected", true},
        {[this] { Service().SetInkAlarm(true); }, EServiceEvent::InkAlarm, "ink_alarm", true},
        {[this] { Service().SetInkAlarm(false); }, EServiceEvent::InkAlarm, "ink_alarm", false},
    };
    for (const auto& step : steps) {
        m_events.clear();
        step.fnDo();
        Service().RefreshMachineState(true);
        ASSERT_EQ(OfType(step.eType).size(), 1u) << ServiceEventName(step.eType);
        const std::vector<SServiceEvent> states = OfType(EServiceEvent::MachineState);
        ASSERT_EQ(states.size(), 1u) << ServiceEventName(step.eType);
        EXPECT_EQ(states[0].json["machine"].toObject()[step.pszField].toBool(), step.bValue);
        // Told once: the same reading again is no news.
        m_events.clear();
        Service().RefreshMachineState(true);
        EXPECT_TRUE(m_events.empty()) << ServiceEventName(step.eType);
    }

    // A queue switch, from whoever flips it.
    Service().Events().OnQueueSwitchChanged("hold-arrivals", true);
    ASSERT_EQ(OfType(EServiceEvent::QueueSwitch).size(), 1u);
    EXPECT_EQ(OfType(EServiceEvent::QueueSwitch)[0].json["switch"].toString(), "hold-arrivals");
    EXPECT_TRUE(OfType(EServiceEvent::QueueSwitch)[0].json["on"].toBool());
}

// The spool's disk below the intake's margin, in a mount namespace of the test's own with a
// small tmpfs as the spool (as the print service's own test of it does).
TEST_F(ServiceEventsTest, ASpoolTooFullToTakeJobsIsTold) {
    VANTREL_RUN_IN_OWN_MOUNT_NAMESPACE(m_home);
    const fs::path spool = m_home / "spool";
    const testsupport::CTmpfsMount mount(spool, "4m", [this] { m_pService.reset(); });
    ASSERT_TRUE(mount.Ok()) << mount.Error();
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup NetFile", "BufPath", spool.string()));

    Service();
    ASSERT_EQ(OfType(EServiceEvent::SpoolFull).size(), 1u);
    const QJsonObject full = OfType(EServiceEvent::SpoolFull)[0].json;
    EXPECT_TRUE(full["full"].toBool());
    EXPECT_LT(full["free_bytes"].toInteger(), full["kept_free_bytes"].toInteger());
    EXPECT_TRUE(OfType(EServiceEvent::ReceiverProblem)[0].json["space_low"].toBool());
    ASSERT_TRUE(SendJob(m_nPort, JobBytes(kJob)));
    ASSERT_TRUE(WaitFor(EServiceEvent::Refused));
    EXPECT_TRUE(OfType(EServiceEvent::Refused)[0].json["why"].toString().contains("free space"));

    ASSERT_TRUE(mount.Resize("2g")) << std::strerror(errno);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OfType(EServiceEvent::SpoolFull).size() == 2; },
                                4 * CPrintService::kReceiverCheckMs));
    EXPECT_FALSE(OfType(EServiceEvent::SpoolFull)[1].json["full"].toBool());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
