// The print service end to end without a window: its receiver with real TCP senders, its queue,
// the simulated machine and its print log, real files in a temporary home.
#include <QCoreApplication>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "JobFixtures.h"
#include "JobSender.h"
#include "MountNamespace.h"
#include "PreviewPath.h"
#include "PrintService.h"
#include "PrintedHistory.h"
#include "RunLog.h"
#include "ServerAddress.h"
#include "SettingsStore.h"
#include "SpoolLayout.h"
#include "StringTable.h"
#include "TestPort.h"
#include "zentrix.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;
using testsupport::CJoinOnExit;
using testsupport::Fnv1a;
using testsupport::SendJob;

namespace {

const PRNHEADER kJob = MakeHeader(720, 720, 100, 1000, 4);

QString Res(int nId) {
    return QString::fromUtf8(LoadResString(nId));
}

bool SimPrinting() {
    ZxSimStatus s{};
    ZxSimGetStatus(&s);
    return s.bPrinting != 0;
}

class PrintServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-service-" + std::to_string(::getpid()) + "-" +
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

    // Built and started as the application does: listen, then restore.
    CPrintService& Service() {
        if (!m_pService) {
            m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile());
            m_pService->Start();
        }
        return *m_pService;
    }
    CPrintQueue& Queue() { return Service().Queue(); }
    int Count() { return Queue().Jobs().Count(); }
    const SQueueJob& Job(int nRow) { return Queue().Jobs().At(nRow); }
    void SetDeleteAfterPrint(bool bDelete) {
        SServiceNetSettings s = Service().NetSettings();
        s.bDeleteAfterPrint = bDelete;
        Service().ApplyNetSettings(s);
    }

    std::string MakeJob(const std::string& strName, const PRNHEADER& h, std::string* pBytes = nullptr) {
        const std::string bytes = JobBytes(h);
        const std::string strPath = (m_home / strName).string();
        WriteBytes(strPath, bytes);
        if (pBytes)
            *pBytes = bytes;
        return strPath;
    }
    bool WaitIdle() {
        return QTest::qWaitFor([&] { return !Queue().IsPrinting() && !Queue().IsPaused(); }, 60000);
    }
    // A cell of the run log's line of run n (0 the first), once that line is written.
    std::string RunCell(std::size_t nRun, const char* pszColumn) {
        std::vector<std::vector<std::string>> rows;
        const auto written = [&] {
            rows = ReadRunLog(RunLogPath(m_home.string()));
            return rows.size() > nRun + 1;
        };
        if (!QTest::qWaitFor(written, 20000))
            return "no line";
        const auto it = std::find(rows[0].begin(), rows[0].end(), pszColumn);
        return it == rows[0].end() ? "no column" : rows[nRun + 1][std::size_t(it - rows[0].begin())];
    }

    fs::path m_home;
    int m_nPort = 0;
    std::unique_ptr<CPrintService> m_pService;
};

} // namespace

TEST(ServerAddress, TheBoundAddressElseTheFirstOneARipCanReach) {
    const auto ip = [](const char* psz) { return *ParseIpAddress(psz); };
    const SInterfaceAddress lo{ip("127.0.0.1"), true, true};
    const SInterfaceAddress down{ip("10.0.0.5"), false, false};
    const SInterfaceAddress eth{ip("192.168.1.20"), true, false};
    const SInterfaceAddress eth2{ip("192.168.1.21"), true, false};
    const SInterfaceAddress v6{ip("fd00::7"), true, false};
    struct Case {
        std::optional<SIpAddress> bound;
        std::vector<SInterfaceAddress> interfaces;
        const char* pszShown;
    };
    const Case cases[] = {
        {ip("192.168.5.7"), {lo, eth}, "192.168.5.7"},
        {ip("127.0.0.1"), {lo, eth}, "127.0.0.1"}, // bound to loopback: that is where it takes jobs
        {ip("fd00::9"), {lo, eth}, "fd00::9"},
        {std::nullopt, {lo, down, v6, eth, eth2}, "192.168.1.20"},
        {std::nullopt, {lo, v6}, "127.0.0.1"},
        {std::nullopt, {}, "127.0.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseServerAddress(c.bound, c.interfaces), c.pszShown);
}

TEST_F(PrintServiceTest, TheHostAddressIsWhereTheReceiverTakesJobs) {
    const std::string strAny = ChooseServerAddress(std::nullopt, InterfaceAddresses());
    EXPECT_EQ(Service().HostAddress(), strAny);
    const std::vector<SInterfaceAddress> interfaces = InterfaceAddresses();
    if (std::any_of(interfaces.begin(), interfaces.end(),
                    [](const SInterfaceAddress& a) { return a.bUp && !a.bLoopback && !a.address.bV6; })) {
        EXPECT_NE(strAny.rfind("127.", 0), 0u) << strAny;
    }
    m_pService.reset();
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup NetFile", "BindAddress", "127.0.0.1"));
    EXPECT_EQ(Service().HostAddress(), "127.0.0.1");
}

TEST_F(PrintServiceTest, APortOrSpoolThatDoesNotWorkIsReportedAndTriedAgain) {
    // The port is taken by another program, the spool folder is a file.
    const int fdBusy = testsupport::HoldPort(m_nPort);
    ASSERT_GE(fdBusy, 0);
    const std::string strSpool = (m_home / "jobs").string();
    WriteBytes(strSpool, "not a folder");
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup NetFile", "BufPath", strSpool));

    SReceiverReport report = Service().ReceiverReport();
    EXPECT_FALSE(report.bListening);
    EXPECT_EQ(report.nPort, m_nPort);
    EXPECT_FALSE(report.bSpoolWritable);
    EXPECT_EQ(report.strSpool, strSpool + "/");

    // Both mended: the next try, within seconds, listens and makes the folder.
    ::close(fdBusy);
    fs::remove(strSpool);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            report = Service().ReceiverReport();
            return report.bListening && report.bSpoolWritable;
        },
        4 * CPrintService::kReceiverCheckMs));
    EXPECT_EQ(Service().ListeningPort(), m_nPort);
    EXPECT_TRUE(fs::is_directory(strSpool));
    ASSERT_TRUE(SendJob(m_nPort, JobBytes(kJob)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Count() == 1; }, 20000));

    // A spool folder removed while the console runs is made again at the next try.
    ASSERT_TRUE(WaitIdle());
    fs::remove_all(strSpool);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fs::is_directory(strSpool); }, 4 * CPrintService::kReceiverCheckMs));
    EXPECT_TRUE(Service().ReceiverReport().bSpoolWritable);
}

TEST_F(PrintServiceTest, ANetworkJobSpoolsPrintsWhileArrivingAndIsDeletedAfterPrinting) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DeleteFile", 1));
    // 720 dpi, 10000 lines of 400 bytes: chunks of 4096 lines, so three of them.
    const PRNHEADER h = MakeHeader(720, 720, 100, 10000, 4);
    const std::string bytes = JobBytes(h);
    ZxSimSetLinesPerSecond(20000);

    std::atomic<bool> bGo{false};
    std::atomic<bool> bSent{false};
    const int nPort = Service().ListeningPort();
    // Half the job, then hold until the console prints it.
    std::thread sender([&] { bSent = SendJob(nPort, bytes, 48 + 400 * 5000, [&] { return bGo.load(); }); });
    const CJoinOnExit join{sender, bGo};
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == 1; }, 20000));
    EXPECT_EQ(Job(0).eState, EJobState::Printing); // while it still arrives
    const std::string strFirst = Job(0).strPath;
    EXPECT_EQ(Job(0).nPasses, 4); // DPI720's passes
    const std::string strFolder = FolderOfPath(strFirst);
    EXPECT_TRUE(fs::exists(strFolder));
    bGo = true;
    sender.join();
    EXPECT_TRUE(bSent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == 0; }, 60000));
    EXPECT_FALSE(fs::exists(strFolder)) << "its name goes with its row";
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
    EXPECT_EQ(record.nHash, Fnv1a(bytes.substr(48)));
    // Its chunks go off the owner thread; a removal still under way as the service ends is
    // finished first.
    m_pService.reset();
    EXPECT_TRUE(fs::is_empty(m_home / "spool"));
}

TEST_F(PrintServiceTest, ChunksOfAKeptNetworkJobAreTheJobByteForByte) {
    const PRNHEADER h = MakeHeader(720, 720, 100, 9000, 4);
    const std::string bytes = JobBytes(h);
    ASSERT_TRUE(SendJob(Service().ListeningPort(), bytes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == 1 && !Queue().IsPrinting(); }, 60000));
    ASSERT_TRUE(WaitIdle());
    const std::string strFirst = Job(0).strPath;
    const std::string strFolder = FolderOfPath(strFirst);
    std::string joined = *ReadWholeFile(strFirst);
    for (int n = 1; fs::exists(strFolder + std::to_string(n) + ".prn"); ++n)
        joined += *ReadWholeFile(strFolder + std::to_string(n) + ".prn");
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(Job(0).strProgress, "100 %(Page 1)");
}

TEST_F(PrintServiceTest, StoppingANetworkJobThatStillArrivesGivesItUp) {
    const PRNHEADER h = MakeHeader(720, 720, 100, 10000, 4);
    const std::string bytes = JobBytes(h);
    ZxSimSetLinesPerSecond(2000);
    std::atomic<bool> bGo{false};
    const int nPort = Service().ListeningPort();
    std::thread sender([&] { SendJob(nPort, bytes, 48 + 400 * 5000, [&] { return bGo.load(); }); });
    const CJoinOnExit join{sender, bGo};
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == 1; }, 20000));
    const std::string strFirst = Job(0).strPath;
    Queue().Stop({Job(0).nId});
    EXPECT_EQ(Count(), 0); // gone at once
    bGo = true;
    sender.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(FolderOfPath(strFirst)); }, 20000));
    EXPECT_EQ(Queue().NetJobs().Size(), 0u);
}

TEST_F(PrintServiceTest, ANetworkJobLeavingWithItsFolderTakesItsPreviewBitmap) {
    // The preview builder's bitmap, made when a job has arrived.
    Service().SetPreviewBuilder([this](const std::string& strPath) {
        fs::create_directories(m_home / "Preview");
        WriteBytes(PreviewBitmapPath(m_home.string(), strPath), "BM");
    });
    const std::string bytes = JobBytes(kJob);
    // Stopped while it prints, or printed to its end once "DeleteFile" was switched on.
    for (const bool bStop : {true, false}) {
        ZxSimSetLinesPerSecond(500);
        ASSERT_TRUE(SendJob(Service().ListeningPort(), bytes));
        std::string strJob, strBitmap;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (Count() != 1)
                    return false;
                strJob = Job(0).strPath;
                strBitmap = PreviewBitmapPath(m_home.string(), strJob);
                return fs::exists(strBitmap);
            },
            20000));
        if (bStop) {
            Queue().Stop({Job(0).nId});
        } else {
            SetDeleteAfterPrint(true);
            ZxSimSetLinesPerSecond(200000);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == 0; }, 20000)) << "stop " << bStop;
        // A stopped job's folder goes once the machine has let go of it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(FolderOfPath(strJob)); }, 20000))
            << "stop " << bStop;
        EXPECT_FALSE(fs::exists(strBitmap)) << "stop " << bStop;
        ASSERT_TRUE(WaitIdle());
    }
}

TEST_F(PrintServiceTest, BadSendersLeaveNothingAndTheNextJobStillPrints) {
    PRNHEADER bad = MakeHeader(720, 720, 100, 10, 4);
    bad.dwMagic = 0x1234;
    PRNHEADER overflow = MakeHeader(720, 720, 0x7fffffff, 0x7fffffff, 0x7fffffff);
    const std::string inputs[] = {std::string(), std::string(20, 'x'), HeaderBytes(bad),
                                  HeaderBytes(overflow),
                                  HeaderBytes(kJob) + std::string(150, 'r')}; // breaks off mid-row
    PRNHEADER good = kJob;
    good.dwMagic = kPrnMark1111;
    const std::string bytes = JobBytes(good);
    // The owner thread must stay free to answer the receiver, so the RIP is another thread.
    const int nPort = Service().ListeningPort();
    std::atomic<bool> bDone{false}, bGoodSent{false};
    std::thread sender([&] {
        for (const std::string& input : inputs)
            SendJob(nPort, input);
        bGoodSent = SendJob(nPort, bytes);
        bDone = true;
    });
    const CJoinOnExit join{sender, bDone};
    ASSERT_TRUE(QTest::qWaitFor([&] { return bDone.load(); }, 60000));
    EXPECT_TRUE(bGoodSent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == 1; }, 20000));
    ASSERT_TRUE(WaitIdle());
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nHash, Fnv1a(bytes.substr(48)));
    // Only the good job's folder is in the spool.
    int nFolders = 0;
    for (const auto& entry : fs::directory_iterator(m_home / "spool"))
        nFolders += entry.is_directory();
    EXPECT_EQ(nFolders, 1);
}

TEST_F(PrintServiceTest, RefusedJobsAreToldWithoutHoldingTheNextJob) {
    // Nobody answers the notices: the receiver must go on regardless.
    std::vector<std::pair<QString, QString>> notices;
    QObject::connect(&Service(), &CPrintService::Notice,
                     [&](const QString& strText, const QString& strCaption) {
                         notices.emplace_back(strText, strCaption);
                     });
    PRNHEADER tooLong = kJob;
    tooLong.nWidthPixels = 100000; // 3.5 m at 720 dpi; the simulated machine prints 3.2 m
    PRNHEADER tooBig = kJob;
    tooBig.nLines = 0x7fffffff; // 1.7 TB of raster
    const std::string refused[] = {HeaderBytes(tooLong), HeaderBytes(tooBig), HeaderBytes(tooLong),
                                   HeaderBytes(tooLong)};
    const std::string good = JobBytes(kJob);
    const int nPort = Service().ListeningPort();
    std::atomic<bool> bDone{false}, bGoodSent{false};
    std::thread sender([&] {
        for (const std::string& bytes : refused)
            SendJob(nPort, bytes);
        bGoodSent = SendJob(nPort, good);
        bDone = true;
    });
    const CJoinOnExit join{sender, bDone};
    ASSERT_TRUE(QTest::qWaitFor([&] { return bDone.load() && Count() == 1; }, 60000));
    EXPECT_TRUE(bGoodSent);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 4; }));
    const QString strTooLong = QString::asprintf(LoadResString(46), 3.2);
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(notices[std::size_t(i)].first, strTooLong) << i;
        EXPECT_EQ(notices[std::size_t(i)].second, "Error") << i;
    }
    EXPECT_EQ(notices[1].first, Res(47));
}

TEST_F(PrintServiceTest, PauseResumeAndStopOnTheMachine) {
    std::string bytes;
    Queue().AddJob(MakeJob("long.prn", MakeHeader(720, 720, 10, 100000, 4), &bytes), false, 1, 0);
    const JobId nJob = Job(0).nId;
    ZxSimSetLinesPerSecond(1000);
    Queue().Start({nJob});
    ASSERT_TRUE(QTest::qWaitFor([] { return GetSendLine() > 0; }, 20000));
    Queue().Pause({nJob});
    EXPECT_EQ(Job(0).eState, EJobState::Paused);
    EXPECT_TRUE(GetCurrentFlag() & 0x20);
    Queue().Resume();
    EXPECT_EQ(Job(0).eState, EJobState::Printing);
    EXPECT_FALSE(GetCurrentFlag() & 0x20);

    ZxSimRefuseNextPause();
    Queue().Pause({nJob}); // refused by the machine: nothing changes
    EXPECT_EQ(Job(0).eState, EJobState::Printing);

    Queue().Tick(); // a status tick, however slow the machine running the test
    const std::string strShown = Job(0).strProgress;
    Queue().Stop({nJob});
    EXPECT_EQ(Job(0).eState, EJobState::Ready);
    // A stopped print keeps the progress it showed: it is no finished print.
    EXPECT_EQ(Job(0).strProgress, strShown);
    EXPECT_NE(strShown.find("(Page1)"), std::string::npos) << strShown;
    ASSERT_TRUE(QTest::qWaitFor([] { return !SimPrinting(); }, 20000));
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_CANCELLED);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Queue().PrintThreadsRunning(); }, 20000));
    EXPECT_FALSE(Queue().IsPrinting());
    EXPECT_EQ(Job(0).eState, EJobState::Ready);
    EXPECT_GT(record.nLines, 0u);
    EXPECT_EQ(RunCell(0, "lines_printed"), std::to_string(record.nLines)) << "what the machine took";
}

TEST_F(PrintServiceTest, APrintTheMachineDidNotCompleteIsNeitherShownDoneNorDeleted) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DeleteFile", 1));
    // A local job of 2 copies whose raster is cut short: the machine runs out of lines.
    std::string bytes;
    const std::string strCut = MakeJob("cut.prn", kJob, &bytes);
    WriteBytes(strCut, bytes.substr(0, 48 + 400 * 10));
    Queue().AddJob(strCut, false, 2, 0);
    Queue().Start({Job(0).nId});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Job(0).eState, EJobState::Ready);
    EXPECT_NE(Job(0).strProgress, "100 %(Page 2)");
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_EQ(status.nPrints, 1) << "the second copy is skipped";
    EXPECT_EQ(RunCell(0, "lines_printed"), "0") << "the machine refused the file";

    // A network job whose print the machine breaks off (cable pulled) stays to be printed again.
    ZxSimSetLinesPerSecond(500);
    ASSERT_TRUE(SendJob(Service().ListeningPort(), JobBytes(kJob)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == 2 && GetSendLine() > 0; }, 20000));
    const std::string strNet = Job(1).strPath;
    ZxSimSetConnected(0);
    ASSERT_TRUE(WaitIdle());
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    ZxSimSetConnected(1);
    EXPECT_EQ(RunCell(1, "lines_printed"), std::to_string(record.nLines)) << "what it took before";
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(Job(1).eState, EJobState::Ready);
    EXPECT_NE(Job(1).strProgress, "100 %(Page 1)");
    EXPECT_TRUE(fs::exists(strNet));
    EXPECT_TRUE(Queue().NetJobs().Contains(Job(1).nId));
}

// Listen, then restore: the jobs kept when the service went are its jobs when it starts again.
// A home brought back without its Preview folder (a backup may leave it out) comes back with every
// job whose file is there, with its copies and passes; only a job whose file is gone is dropped.
TEST_F(PrintServiceTest, TheJobsKeptAtShutdownAreRestoredAtStart) {
    const std::string strKept = MakeJob("kept.prn", kJob);
    const std::string strAlsoKept = MakeJob("nobitmap.prn", kJob);
    const std::string strGone = MakeJob("gone.prn", kJob);
    Queue().AddJob(strKept, false, 2, 6);
    Queue().AddJob(strAlsoKept, false, 1, 0);
    Queue().AddJob(strGone, false, 1, 0);
    m_pService.reset();
    fs::remove_all(m_home / "Preview");
    fs::remove(strGone);
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(Job(0).strPath, strKept);
    EXPECT_EQ(Job(0).nPasses, 6);
    EXPECT_EQ(Job(0).nCopies, 2);
    EXPECT_EQ(Job(1).strPath, strAlsoKept);
    EXPECT_EQ(Service().ListeningPort(), m_nPort);
}

// Without a window every question is answered no and every run still reaches the history file;
// a question whose asker goes before the answer is asked again of whoever answers now.
TEST_F(PrintServiceTest, WithoutAWindowQuestionsAreAnsweredNoAndRunsReachTheHistoryFile) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DISPLAYDLG", 1));
    const std::string strJob = MakeJob("a.prn", kJob);
    const JobId a = Queue().AddJob(strJob, false, 2, 0);
    Queue().Start({a});
    EXPECT_EQ(Queue().RunState(), ERunState::AskingInks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().RunState() == ERunState::Idle; }, 10000));
    EXPECT_EQ(Queue().Jobs().Find(a)->eState, EJobState::Ready);
    Queue().Delete({a});
    QTest::qWait(20);
    EXPECT_EQ(Count(), 1) << "a deletion nobody confirmed deletes nothing";

    // An asker that goes with its question open.
    struct CGone : IQueuePrompts {
        int nAsked = 0;
        void AskInkAndArea(JobId, const std::string&) override { ++nAsked; }
        void ConfirmDeleteReady(const std::vector<JobId>&) override {}
        void ConfirmDeleteActive(const std::vector<JobId>&) override {}
        void ConfirmNextJob(JobId, const std::string&, int) override {}
        void ConfirmReleaseAndStart(const std::vector<JobId>&) override {}
        void ShowError(const std::string&, const std::string&, bool) override {}
    } gone;
    Service().SetPrompts(&gone);
    Queue().Start({a});
    ASSERT_EQ(gone.nAsked, 1);
    QTest::qWait(20);
    EXPECT_EQ(Queue().RunState(), ERunState::AskingInks) << "the question is still open";
    Service().SetPrompts(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().RunState() == ERunState::Idle; }, 10000));

    // The ink question switched off: the job prints, and its record goes to the file itself.
    SServiceNetSettings net = Service().NetSettings();
    net.bShowInkDialog = false;
    Service().ApplyNetSettings(net);
    Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    const std::string strHistory = PreparePrintedHistory(m_home.string() + "/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoadPrintedHistory(strHistory).size() == 1; }, 10000));
    const PrintedRow row = LoadPrintedHistory(strHistory)[0];
    EXPECT_EQ(row[0], strJob);
    EXPECT_EQ(row[3], "2");
}

// Below the free space the intake keeps beyond a job, every job is refused: the report says so
// while it lasts. The spool is a small tmpfs, mounted in a mount namespace of the test's own
// (a user namespace allows that without privileges), so this case runs itself again inside
// `unshare`.
TEST_F(PrintServiceTest, TooLittleFreeSpaceIsReportedWhileItLasts) {
    VANTREL_RUN_IN_OWN_MOUNT_NAMESPACE(m_home);
    const fs::path spool = m_home / "spool";
    // The service watches the spool: it goes before the mount.
    const testsupport::CTmpfsMount mount(spool, "4m", [this] { m_pService.reset(); });
    ASSERT_TRUE(mount.Ok()) << mount.Error();
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup NetFile", "BufPath", spool.string()));

    SReceiverReport report = Service().ReceiverReport();
    EXPECT_TRUE(report.bSpoolWritable);
    EXPECT_TRUE(report.bSpaceLow);
    EXPECT_TRUE(report.bListening);

    // The disk grown beyond the margin: the next look clears it.
    ASSERT_TRUE(mount.Resize("2g")) << std::strerror(errno);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Service().ReceiverReport().bSpaceLow; },
                                4 * CPrintService::kReceiverCheckMs));
    ASSERT_TRUE(SendJob(m_nPort, JobBytes(kJob)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Count() == 1; }, 20000));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
