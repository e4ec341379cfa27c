// The queue window end to end: real job files, the simulated machine, a real TCP sender.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "IDetailJobHandle.h"
#include "InkPatternJob.h"
#include "JobDetails.h"
#include "JobFixtures.h"
#include "ModalWatcher.h"
#include "PreviewPath.h"
#include "PrintJobWnd.h"
#include "RunLog.h"
#include "ServerAddress.h"
#include "SettingsStore.h"
#include "SpoolLayout.h"
#include "StringTable.h"
#include "TestPort.h"
#include "UIInterface.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;
using JobState = CPrintJobWnd::JobState;

// What the print thread asks of the window when its run ends, called at a chosen moment.
class CPrintJobWndTest {
public:
    static void RunEndsNormally(CPrintJobWnd& wnd) { wnd.Queue().StartNextWaitingJob(); }
    static void OpenNetSettings(CPrintJobWnd& wnd) { wnd.OpenNetSettings(); }
    static std::mutex& PrintLock(CPrintJobWnd& wnd) { return wnd.Queue().m_run.m_csPrint; }
    // As the network settings dialog sets it.
    static void SetDeleteAfterPrint(CPrintJobWnd& wnd, bool bDelete) {
        SServiceNetSettings s = wnd.Service().NetSettings();
        s.bDeleteAfterPrint = bDelete;
        wnd.Service().ApplyNetSettings(s);
    }
    static void SetPasses(CPrintJobWnd& wnd, int nRow, int nPasses) {
        wnd.Queue().SetPasses(wnd.Queue().Jobs().At(nRow).nId, nPasses);
    }
    static bool IsNetJob(CPrintJobWnd& wnd, const std::string& strPath) {
        // A job that has left the rows is a network job only while the registry still holds one.
        const int nRow = wnd.Core().Jobs().IndexOfPath(strPath);
        return nRow >= 0 ? wnd.Core().NetJobs().Contains(wnd.Core().Jobs().At(nRow).nId)
                         : wnd.Core().NetJobs().Size() > 0;
    }
};

namespace {

std::uint64_t Fnv1a(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Sends bytes as a RIP does; after nPauseAfter bytes it waits until fnGo says so.
bool SendJob(int nPort, const std::string& bytes, std::size_t nPauseAfter = std::string::npos,
             const std::function<bool()>& fnGo = {}) {
    const int fd = testsupport::ConnectToLoopback(nPort);
    if (fd < 0)
        return false;
    std::size_t nSent = 0;
    bool bOk = true;
    while (nSent < bytes.size() && bOk) {
        if (nSent == nPauseAfter && fnGo)
            while (!fnGo())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::size_t nChunk = std::min<std::size_t>(
            bytes.size() - nSent, nSent < nPauseAfter ? nPauseAfter - nSent : std::size_t(65536));
        const ssize_t n = ::send(fd, bytes.data() + nSent, nChunk, MSG_NOSIGNAL);
        bOk = n > 0;
        if (bOk)
            nSent += std::size_t(n);
    }
    ::close(fd);
    return bOk;
}

// Lets a held sender go and joins it however the test ends.
struct CJoinOnExit {
    std::thread& thread;
    std::atomic<bool>& bGo;
    ~CJoinOnExit() {
        bGo = true;
        if (thread.joinable())
            thread.join();
    }
};

class PrintJobWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-queue-" + std::to_string(::getpid()) + "-" +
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
        m_pQueue.reset();
        m_pService.reset();
        ZxSimReset();
        fs::remove_all(m_home);
    }

    CPrintJobWnd& Queue() {
        if (!m_pQueue) {
            m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile());
            m_pQueue = std::make_unique<CPrintJobWnd>(*m_pService);
            m_pService->Start();
            m_progress = std::make_unique<QTimer>();
            QObject::connect(m_progress.get(), &QTimer::timeout, [this] { m_pQueue->UpdatePrintProgress(); });
            m_progress->start(20);
        }
        return *m_pQueue;
    }
    CPrintService& Service() {
        Queue();
        return *m_pService;
    }
    void Reopen() {
        m_progress.reset();
        m_pQueue.reset();
        m_pService.reset();
    }

    // A job file whose raster bytes are all known; returns its path.
    std::string MakeJob(const std::string& strName, const PRNHEADER& h, std::string* pBytes = nullptr) {
        const std::string bytes = JobBytes(h);
        const std::string strPath = (m_home / strName).string();
        WriteBytes(strPath, bytes);
        if (pBytes)
            *pBytes = bytes;
        return strPath;
    }

    void Select(std::initializer_list<int> rows) {
        Queue().clearSelection();
        for (int r : rows)
            Queue().selectionModel()->select(Queue().model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QString Text(int nRow, int nColumn) { return Queue().item(nRow, nColumn)->text(); }
    static QString Res(int nId) { return QString::fromUtf8(LoadResString(nId)); }

    bool WaitIdle() {
        return QTest::qWaitFor([&] { return !Queue().IsPrinting() && !Queue().IsPaused(); }, 60000);
    }

    fs::path m_home;
    int m_nPort = 0;
    std::unique_ptr<CPrintService> m_pService;
    std::unique_ptr<CPrintJobWnd> m_pQueue;
    std::unique_ptr<QTimer> m_progress;
};

const PRNHEADER kJob = MakeHeader(720, 720, 100, 1000, 4);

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

TEST_F(PrintJobWndTest, TheStatusBarsServerAddressIsWhereTheReceiverTakesJobs) {
    const std::string strAny = ChooseServerAddress(std::nullopt, InterfaceAddresses());
    EXPECT_EQ(Service().HostAddress(), strAny);
    const std::vector<SInterfaceAddress> interfaces = InterfaceAddresses();
    if (std::any_of(interfaces.begin(), interfaces.end(),
                    [](const SInterfaceAddress& a) { return a.bUp && !a.bLoopback && !a.address.bV6; })) {
        EXPECT_NE(strAny.rfind("127.", 0), 0u) << strAny;
    }
    Reopen();
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup NetFile", "BindAddress", "127.0.0.1"));
    EXPECT_EQ(Service().HostAddress(), "127.0.0.1");
}

TEST_F(PrintJobWndTest, AddJobRefusesDuplicatesAndDerivesPasses) {
    const std::string strA = MakeJob("a.prn", kJob);                              // 720 dpi, base 180: 4
    const std::string strLow = MakeJob("low.prn", MakeHeader(90, 90, 10, 10, 4)); // below the base: 1
    Queue().AddJob(strA, false, false, 2, 0, 100, 1);
    Queue().AddJob(QString::fromStdString(strA).toUpper().toStdString(), false, false, 1, 0, 100, 1);
    Queue().AddJob(strLow, false, false, 1, 0, 100, 1);
    Queue().AddJob((m_home / "missing.prn").string(), false, false, 1, 0, 100, 1);
    Queue().AddJob(MakeJob("given.prn", kJob), false, false, 1, 3, 100, 1);
    ASSERT_EQ(Queue().rowCount(), 4);
    EXPECT_EQ(Text(0, 1), Res(38));
    EXPECT_EQ(Text(0, 3), "2");
    EXPECT_EQ(Text(0, 4), "4");
    EXPECT_EQ(Text(0, 5), "00:00:00");
    EXPECT_EQ(Text(1, 4), "1");
    EXPECT_EQ(Text(2, 4), "1");
    EXPECT_EQ(Text(3, 4), "3");
}

TEST_F(PrintJobWndTest, ALocalJobPrintsEveryCopyAndEndsReady) {
    std::string bytes;
    const std::string strJob = MakeJob("copies.prn", kJob, &bytes);
    Queue().AddJob(strJob, false, false, 3, 0, 100, 1);
    Select({0});
    Queue().StartPrinting();
    EXPECT_EQ(Queue().RowState(0), JobState::Printing);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Text(0, 1), Res(38));
    EXPECT_EQ(Text(0, 2), "100 %(Page 3)");
    EXPECT_EQ(Text(0, 5), "00:00:00");
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
    EXPECT_EQ(record.nHash, Fnv1a(bytes.substr(48)));
    EXPECT_EQ(record.nLines, 1000);
    EXPECT_EQ(record.bApplySettings, 0); // without the ink question: the machine's own settings
    EXPECT_EQ(record.nInk[0], 0);
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_EQ(status.nPrints, 3);
}

TEST_F(PrintJobWndTest, ThreeSelectedRowsPrintOneAfterAnother) {
    for (const char* pszName : {"1.prn", "2.prn", "3.prn"})
        Queue().AddJob(MakeJob(pszName, kJob), false, false, 1, 0, 100, 1);
    ZxSimSetLinesPerSecond(5000);
    Select({0, 1, 2});
    Queue().StartPrinting();
    EXPECT_EQ(Queue().RowState(0), JobState::Printing);
    EXPECT_EQ(Queue().RowState(1), JobState::Waiting);
    EXPECT_EQ(Queue().RowState(2), JobState::Waiting);
    // Starting again while one prints only makes the selected ready rows wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().RowState(2) == JobState::Printing; }, 60000));
    EXPECT_EQ(Text(0, 2), "100 %(Page 1)");
    EXPECT_EQ(Queue().RowState(1), JobState::Ready);
    ASSERT_TRUE(WaitIdle());
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_EQ(status.nPrints, 3);
}

TEST_F(PrintJobWndTest, ALateNextJobMessageDoesNotStartASecondRun) {
    // One run ended; before its "next job" call arrived the operator started another job.
    Queue().AddJob(MakeJob("started.prn", MakeHeader(720, 720, 10, 100000, 4)), false, false, 1, 0, 100, 1);
    Queue().AddJob(MakeJob("waiting.prn", kJob), false, false, 1, 0, 100, 1);
    ZxSimSetLinesPerSecond(1000);
    Select({0});
    Queue().StartPrinting();
    Select({1});
    Queue().StartPrinting();
    ASSERT_EQ(Queue().RowState(1), JobState::Waiting);
    for (const bool bPaused : {false, true}) {
        if (bPaused) {
            ASSERT_TRUE(QTest::qWaitFor([] { return GetSendLine() > 0; }, 20000));
            Select({0});
            Queue().PausePrinting();
            ASSERT_EQ(Queue().RowState(0), JobState::Paused);
        }
        CPrintJobWndTest::RunEndsNormally(Queue());
        EXPECT_EQ(Queue().RowState(1), JobState::Waiting) << "paused " << bPaused;
    }
    Select({0});
    Queue().StopPrinting();
    EXPECT_TRUE(WaitIdle());
}

TEST_F(PrintJobWndTest, AJobStoppedBeforeItsRunBeganPrintsNothing) {
    const std::string strFirst = MakeJob("first.prn", MakeHeader(720, 720, 10, 100000, 4));
    Queue().AddJob(strFirst, false, false, 1, 0, 100, 1);
    Queue().AddJob(MakeJob("second.prn", kJob), false, false, 1, 0, 100, 1);
    ZxSimSetLinesPerSecond(1000);
    Select({0});
    Queue().StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor([] { return GetSendLine() > 0; }, 20000));
    Queue().StopPrinting();
    // Without serving the window: the first run, its copy cancelled, now waits to reach the
    // window and still holds the print lock.
    for (int i = 0; i < 2000; ++i) {
        ZxSimStatus s{};
        ZxSimGetStatus(&s);
        if (!s.bPrinting)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The operator starts the second job and stops it at once; its run has not begun.
    Select({1});
    Queue().StartPrinting();
    ASSERT_EQ(Queue().RowState(1), JobState::Printing);
    Queue().StopPrinting();
    EXPECT_EQ(Queue().RowState(1), JobState::Ready);
    ZxSimSetLinesPerSecond(200000); // a copy of the second job would be over at once
    QTest::qWait(500);              // both runs reach their end
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            ZxSimStatus s{};
            ZxSimGetStatus(&s);
            return !s.bPrinting;
        },
        20000));
    EXPECT_TRUE(WaitIdle());
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(std::string(record.szPath), strFirst) << "the stopped job must not print";
    EXPECT_EQ(Queue().RowState(1), JobState::Ready);
}

TEST_F(PrintJobWndTest, AJobDeletedBeforeItsRunBeganPrintsNothing) {
    Queue().AddJob(MakeJob("deleted.prn", kJob), false, false, 1, 0, 100, 1);
    // The run before still holds the print lock (a machine slow to cancel): the new run waits.
    std::unique_lock previousRun(CPrintJobWndTest::PrintLock(Queue()));
    Select({0});
    Queue().StartPrinting();
    ASSERT_EQ(Queue().RowState(0), JobState::Printing);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            pBox->button(QMessageBox::Yes)->click();
    });
    answer.start(20);
    Queue().DeleteSelectedJobs();
    // The question comes once the command has returned; the job goes with its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 0; }, 10000));
    answer.stop();
    previousRun.unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Queue().PrintThreadsRunning(); }, 20000));
    EXPECT_TRUE(WaitIdle());
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_EQ(status.nPrints, 0) << "the deleted job must not print";
}

TEST_F(PrintJobWndTest, AFailedStartKeepsTheEndingRunsFiguresOutOfItsRow) {
    Queue().AddJob(MakeJob("first.prn", MakeHeader(720, 720, 10, 100000, 4)), false, false, 1, 0, 100, 1);
    const std::string strGone = MakeJob("gone.prn", kJob);
    Queue().AddJob(strGone, false, false, 1, 0, 100, 1);
    fs::remove(strGone);
    ZxSimSetLinesPerSecond(1000);
    Select({0});
    Queue().StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor([] { return GetSendLine() > 0; }, 20000));
    Queue().StopPrinting();
    for (int i = 0; i < 2000; ++i) { // the stopped run ends; the window has not seen it yet
        ZxSimStatus s{};
        ZxSimGetStatus(&s);
        if (!s.bPrinting)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Select({1});
    CModalWatcher watcher; // "File Not Exist"
    Queue().StartPrinting();
    ASSERT_TRUE(WaitIdle());
    QTest::qWait(100);
    EXPECT_EQ(watcher.SeenBoxes().size(), 1u);
    EXPECT_EQ(Text(1, 2), "");
    EXPECT_EQ(Text(1, 5), "00:00:00");
    EXPECT_EQ(Queue().RowState(1), JobState::Waiting);
}

TEST_F(PrintJobWndTest, PauseResumeAndStop) {
    Queue().AddJob(MakeJob("long.prn", MakeHeader(720, 720, 10, 100000, 4)), false, false, 1, 0, 100, 1);
    ZxSimSetLinesPerSecond(1000);
    Select({0});
    Queue().StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor([] { return GetSendLine() > 0; }, 20000));
    Queue().PausePrinting();
    EXPECT_EQ(Queue().RowState(0), JobState::Paused);
    EXPECT_TRUE(Queue().IsPaused());
    EXPECT_TRUE(GetCurrentFlag() & 0x20);
    Queue().ResumePrinting();
    EXPECT_EQ(Queue().RowState(0), JobState::Printing);
    EXPECT_FALSE(GetCurrentFlag() & 0x20);

    ZxSimRefuseNextPause();
    Queue().PausePrinting(); // refused by the machine: nothing changes
    EXPECT_EQ(Queue().RowState(0), JobState::Printing);

    Queue().UpdatePrintProgress(); // a status tick, however slow the machine running the test
    const QString strShown = Text(0, 2);
    Queue().StopPrinting();
    EXPECT_EQ(Queue().RowState(0), JobState::Ready);
    // A stopped print keeps the progress it showed: it is no finished print.
    EXPECT_EQ(Text(0, 2), strShown);
    EXPECT_TRUE(strShown.contains("(Page1)")) << strShown.toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            ZxSimStatus s{};
            ZxSimGetStatus(&s);
            return !s.bPrinting;
        },
        20000));
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_CANCELLED);
    QTest::qWait(100); // the final handling of the cancelled run
    EXPECT_FALSE(Queue().IsPrinting());
    EXPECT_EQ(Queue().RowState(0), JobState::Ready);
}

TEST_F(PrintJobWndTest, AStartThatCannotPrintSaysWhyAndLeavesTheRowsWaiting) {
    PRNHEADER tooLong = kJob;
    tooLong.nWidthPixels = 720 * 200; // 5080 mm; the simulated machine prints 3.2 m
    const struct {
        const char* pszName;
        const char* pszCaption;
        QString strText;
        std::string strWhy; // in the line on stderr
    } cases[] = {{"gone.prn", "ERROR", "File Not Exist", "cannot open"},
                 {"long.prn", "Error", QString::asprintf(LoadResString(46), 3.2), "mm long"}};
    for (const auto& c : cases) {
        const std::string strJob = MakeJob(c.pszName, c.strWhy == "mm long" ? tooLong : kJob);
        Queue().AddJob(strJob, false, false, 1, 0, 100, 1);
        Queue().AddJob(MakeJob(std::string("other-") + c.pszName, kJob), false, false, 1, 0, 100, 1);
        if (c.strWhy == "cannot open")
            fs::remove(strJob);
        const int nRow = Queue().rowCount() - 2;
        Select({nRow, nRow + 1});
        CModalWatcher watcher;
        ::testing::internal::CaptureStderr();
        Queue().StartPrinting();
        const std::string strErr = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher.SeenBoxes().empty(); }, 10000));
        ASSERT_EQ(watcher.SeenBoxes().size(), 1u) << c.pszName;
        EXPECT_EQ(watcher.SeenBoxes()[0].strCaption, c.pszCaption);
        EXPECT_EQ(watcher.SeenBoxes()[0].strText, c.strText);
        EXPECT_NE(strErr.find(strJob), std::string::npos) << strErr;
        EXPECT_NE(strErr.find(c.strWhy), std::string::npos) << strErr;
        EXPECT_FALSE(Queue().IsPrinting());
        EXPECT_EQ(Queue().RowState(nRow), JobState::Waiting);
        EXPECT_EQ(Queue().RowState(nRow + 1), JobState::Waiting);
    }
}

TEST_F(PrintJobWndTest, APrintTheMachineDidNotCompleteIsNeitherShownDoneNorDeleted) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DeleteFile", 1));
    // A local job of 2 copies whose raster is cut short: the machine runs out of lines.
    std::string bytes;
    const std::string strCut = MakeJob("cut.prn", kJob, &bytes);
    WriteBytes(strCut, bytes.substr(0, 48 + 400 * 10));
    Queue().AddJob(strCut, false, false, 2, 0, 100, 1);
    Select({0});
    Queue().StartPrinting();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Queue().RowState(0), JobState::Ready);
    EXPECT_NE(Text(0, 2).toStdString(), "100 %(Page 2)");
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_EQ(status.nPrints, 1) << "the second copy is skipped";

    // A network job whose print the machine breaks off (cable pulled) stays to be printed again.
    const PRNHEADER h = MakeHeader(720, 720, 100, 1000, 4);
    const auto raster = MakeRaster(PrnRowSize(h) * h.nLines);
    ZxSimSetLinesPerSecond(500);
    ASSERT_TRUE(
        SendJob(Service().ListeningPort(), HeaderBytes(h) + std::string(raster.begin(), raster.end())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 2 && GetSendLine() > 0; }, 20000));
    const std::string strNet = Queue().RowPath(1);
    ZxSimSetConnected(0);
    ASSERT_TRUE(WaitIdle());
    ZxSimSetConnected(1);
    ASSERT_EQ(Queue().rowCount(), 2);
    EXPECT_EQ(Queue().RowState(1), JobState::Ready);
    EXPECT_NE(Text(1, 2).toStdString(), "100 %(Page 1)");
    EXPECT_TRUE(fs::exists(strNet));
    EXPECT_TRUE(CPrintJobWndTest::IsNetJob(Queue(), strNet));
}

TEST_F(PrintJobWndTest, RecentJobsAreRestoredOnlyWithTheirBitmapAndWritableFile) {
    const std::string strKept = MakeJob("kept.prn", kJob);
    const std::string strNoBitmap = MakeJob("nobitmap.prn", kJob);
    const std::string strReadOnly = MakeJob("readonly.prn", kJob);
    const bool bRoot = ::geteuid() == 0; // root writes read-only files, so that case shows only for users
    const std::string strBadMark = (m_home / "text.prn").string();
    WriteBytes(strBadMark, std::string(100, 'x'));
    for (const std::string& s : {strKept, strNoBitmap, strReadOnly, strBadMark})
        Queue().AddJob(s, false, false, 1, s == strKept ? 6 : 0, 100, 1);
    Reopen(); // saved as the window goes
    fs::create_directories(m_home / "Preview");
    for (const std::string& s : {strKept, strReadOnly, strBadMark})
        WriteBytes(PreviewBitmapPath(m_home.string(), s), "BM");
    fs::permissions(strReadOnly, fs::perms::owner_read);
    ASSERT_EQ(Queue().rowCount(), bRoot ? 2 : 1);
    EXPECT_EQ(Queue().RowPath(0), strKept);
    EXPECT_EQ(Text(0, 4), "6");
    if (bRoot) {
        EXPECT_EQ(Queue().RowPath(1), strReadOnly);
    }
}

TEST_F(PrintJobWndTest, ShorterListLeavesOldKeysAndTheCountDecides) {
    const std::string strJob = MakeJob("a.prn", kJob);
    fs::create_directories(m_home / "Preview");
    WriteBytes(PreviewBitmapPath(m_home.string(), strJob), "BM");
    CIniFile& profile = settings::AppProfile();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(profile.WriteString("Recent Files", settings::RecentFileKey(i), strJob));
    ASSERT_TRUE(profile.WriteInt("Recent Files", "File Count", 5));
    ASSERT_EQ(Queue().rowCount(), 1); // the same path five times is one job
    Reopen();
    EXPECT_EQ(profile.GetInt("Recent Files", "File Count", -1), 1);
    EXPECT_EQ(profile.GetString("Recent Files", "File_4", ""), strJob); // left over, not read
}

TEST_F(PrintJobWndTest, NetworkJobSpoolsPrintsWhileArrivingAndIsDeletedAfterPrinting) {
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 1; }, 20000));
    EXPECT_EQ(Queue().RowState(0), JobState::Printing); // while it still arrives
    const std::string strFirst = Queue().RowPath(0);
    EXPECT_EQ(Text(0, 4), "4"); // DPI720's passes
    const std::string strFolder = strFirst.substr(0, strFirst.rfind('/') + 1);
    EXPECT_TRUE(fs::exists(strFolder));
    bGo = true;
    sender.join();
    EXPECT_TRUE(bSent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 0; }, 60000));
    EXPECT_FALSE(fs::exists(strFolder));
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
    EXPECT_EQ(record.nHash, Fnv1a(bytes.substr(48)));
}

TEST_F(PrintJobWndTest, ChunksOfAKeptNetworkJobAreTheJobByteForByte) {
    const PRNHEADER h = MakeHeader(720, 720, 100, 9000, 4);
    const std::string bytes = JobBytes(h);
    ASSERT_TRUE(SendJob(Service().ListeningPort(), bytes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 1 && !Queue().IsPrinting(); }, 60000));
    ASSERT_TRUE(WaitIdle());
    const std::string strFirst = Queue().RowPath(0);
    const std::string strFolder = strFirst.substr(0, strFirst.rfind('/') + 1);
    std::string joined = *ReadWholeFile(strFirst);
    for (int n = 1; fs::exists(strFolder + std::to_string(n) + ".prn"); ++n)
        joined += *ReadWholeFile(strFolder + std::to_string(n) + ".prn");
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(Text(0, 2), "100 %(Page 1)");
}

TEST_F(PrintJobWndTest, StoppingANetworkJobThatStillArrivesGivesItUp) {
    const PRNHEADER h = MakeHeader(720, 720, 100, 10000, 4);
    const std::string bytes = JobBytes(h);
    ZxSimSetLinesPerSecond(2000);
    std::atomic<bool> bGo{false};
    const int nPort = Service().ListeningPort();
    std::thread sender([&] { SendJob(nPort, bytes, 48 + 400 * 5000, [&] { return bGo.load(); }); });
    const CJoinOnExit join{sender, bGo};
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 1; }, 20000));
    const std::string strFirst = Queue().RowPath(0);
    Select({0});
    Queue().StopPrinting();
    EXPECT_EQ(Queue().rowCount(), 0); // gone at once
    bGo = true;
    sender.join();
    const std::string strFolder = strFirst.substr(0, strFirst.rfind('/') + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(strFolder); }, 20000));
    EXPECT_FALSE(CPrintJobWndTest::IsNetJob(Queue(), strFirst));
}

TEST_F(PrintJobWndTest, ANetworkJobLeavingWithItsFolderTakesItsPreviewBitmap) {
    // The preview builder's bitmap, made when a job has arrived.
    Service().SetPreviewBuilder([this](const std::string& strPath) {
        fs::create_directories(m_home / "Preview");
        WriteBytes(PreviewBitmapPath(m_home.string(), strPath), "BM");
    });
    const PRNHEADER h = MakeHeader(720, 720, 100, 1000, 4);
    const std::string bytes = JobBytes(h);
    // Stopped while it prints, or printed to its end once "DeleteFile" was switched on.
    for (const bool bStop : {true, false}) {
        ZxSimSetLinesPerSecond(500);
        ASSERT_TRUE(SendJob(Service().ListeningPort(), bytes));
        std::string strJob, strBitmap;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (Queue().rowCount() != 1)
                    return false;
                strJob = Queue().RowPath(0);
                strBitmap = PreviewBitmapPath(m_home.string(), strJob);
                return fs::exists(strBitmap);
            },
            20000));
        if (bStop) {
            Select({0});
            Queue().StopPrinting();
        } else {
            CPrintJobWndTest::SetDeleteAfterPrint(Queue(), true);
            ZxSimSetLinesPerSecond(200000);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 0; }, 20000)) << "stop " << bStop;
        // A stopped job's folder goes once the machine has let go of it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(FolderOfPath(strJob)); }, 20000))
            << "stop " << bStop;
        EXPECT_FALSE(fs::exists(strBitmap)) << "stop " << bStop;
        ASSERT_TRUE(WaitIdle());
    }
}

TEST_F(PrintJobWndTest, BadSendersLeaveNothingAndTheNextJobStillPrints) {
    PRNHEADER bad = MakeHeader(720, 720, 100, 10, 4);
    bad.dwMagic = 0x1234;
    PRNHEADER overflow = MakeHeader(720, 720, 0x7fffffff, 0x7fffffff, 0x7fffffff);
    const std::string inputs[] = {std::string(), std::string(20, 'x'), HeaderBytes(bad),
                                  HeaderBytes(overflow),
                                  HeaderBytes(kJob) + std::string(150, 'r')}; // breaks off mid-row
    PRNHEADER good = kJob;
    good.dwMagic = kPrnMark1111;
    const std::string bytes = JobBytes(good);
    // The window thread must stay free to answer the receiver, so the RIP is another thread.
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 1; }, 20000));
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

TEST_F(PrintJobWndTest, RefusedJobsAreToldWithoutHoldingTheNextJob) {
    // A modal box would hold the receiver until someone answered it: the watcher answers it and
    // remembers it.
    CModalWatcher watcher;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return bDone.load() && Queue().rowCount() == 1; }, 60000));
    EXPECT_TRUE(bGoodSent);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(watcher.SeenBoxes().empty())
        << "a box held the receiver: " << watcher.SeenBoxes().front().strText.toStdString();

    // One box, the repeated text counted; the other one waits until it is closed.
    const auto shown = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
                boxes.push_back(pBox);
        return boxes;
    };
    const QString strTooLong = QString::asprintf(LoadResString(46), 3.2) + "（共3次）";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1 && shown()[0]->text() == strTooLong; }))
        << (shown().empty() ? std::string("no box") : shown()[0]->text().toStdString());
    EXPECT_EQ(shown()[0]->windowTitle(), "Error");
    shown()[0]->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1 && shown()[0]->text() == Res(47); }));
    shown()[0]->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().empty(); }));
}

TEST_F(PrintJobWndTest, APortOrSpoolThatDoesNotWorkIsReportedAndTriedAgain) {
    // The port is taken by another program, the spool folder is a file.
    const int fdBusy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(m_nPort));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fdBusy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fdBusy, 1), 0);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 1; }, 20000));

    // A spool folder removed while the console runs is made again at the next try.
    ASSERT_TRUE(WaitIdle());
    fs::remove_all(strSpool);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fs::is_directory(strSpool); }, 4 * CPrintService::kReceiverCheckMs));
    EXPECT_TRUE(Service().ReceiverReport().bSpoolWritable);
}

TEST_F(PrintJobWndTest, InPlaceEditorsForCopiesAndPasses) {
    Queue().AddJob(MakeJob("edit.prn", kJob), false, false, 1, 0, 100, 1);
    Queue().resize(800, 300);
    Queue().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Queue()));
    const auto cellCentre = [&](int nColumn) {
        return Queue().visualRect(Queue().model()->index(0, nColumn)).center();
    };

    // Copies: the edit opens on the cell and writes its canonical text back on Enter.
    QTest::mouseDClick(Queue().viewport(), Qt::LeftButton, {}, cellCentre(CPrintJobWnd::kColCopies));
    auto* pEdit = Queue().findChild<QLineEdit*>("editCopies");
    ASSERT_NE(pEdit, nullptr);
    ASSERT_TRUE(pEdit->isVisible());
    pEdit->selectAll();
    QTest::keyClicks(pEdit, "007");
    QTest::keyClick(pEdit, Qt::Key_Return);
    EXPECT_EQ(Text(0, 3), "7");
    EXPECT_FALSE(pEdit->isVisible());

    // Passes: a 720-dpi job on a 180-dpi machine offers 4, 8, 12, 16 with the cell's value chosen.
    QTest::mouseDClick(Queue().viewport(), Qt::LeftButton, {}, cellCentre(CPrintJobWnd::kColPasses));
    auto* pCombo = Queue().findChild<QComboBox*>("comboPasses");
    ASSERT_NE(pCombo, nullptr);
    ASSERT_EQ(pCombo->count(), 4);
    EXPECT_EQ(pCombo->itemText(3), "16");
    EXPECT_EQ(pCombo->currentText(), "4");
    pCombo->hidePopup();
    pCombo->setCurrentIndex(2);
    QTest::keyClick(pCombo, Qt::Key_Return);
    EXPECT_EQ(Text(0, 4), "12");

    // Passes that no choice begins with: nothing is chosen, and leaving keeps them.
    CPrintJobWndTest::SetPasses(Queue(), 0, 5);
    QTest::mouseDClick(Queue().viewport(), Qt::LeftButton, {}, cellCentre(CPrintJobWnd::kColPasses));
    EXPECT_EQ(pCombo->currentIndex(), -1);
    pCombo->hidePopup();
    QTest::keyClick(pCombo, Qt::Key_Return);
    EXPECT_EQ(Text(0, 4), "5");

    // Nothing opens on a disconnected machine, once the status tick has seen it gone.
    ZxSimSetConnected(0);
    Service().RefreshMachineState(true);
    QTest::mouseDClick(Queue().viewport(), Qt::LeftButton, {}, cellCentre(CPrintJobWnd::kColCopies));
    EXPECT_FALSE(pEdit->isVisible());
    ZxSimSetConnected(1);
    Service().RefreshMachineState(true);
}

TEST_F(PrintJobWndTest, AnOpenCopiesEditorFollowsItsJobWhenARowAboveGoes) {
    // A network job prints while it arrives; two local jobs wait below it.
    const PRNHEADER h = MakeHeader(720, 720, 100, 10000, 4);
    const std::string bytes = JobBytes(h);
    ZxSimSetLinesPerSecond(2000);
    std::atomic<bool> bGo{false};
    const int nPort = Service().ListeningPort();
    std::thread sender([&] { SendJob(nPort, bytes, 48 + 400 * 5000, [&] { return bGo.load(); }); });
    const CJoinOnExit join{sender, bGo};
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 1; }, 20000));
    const std::string strA = MakeJob("a.prn", kJob);
    const std::string strB = MakeJob("b.prn", kJob);
    Queue().AddJob(strA, false, false, 1, 0, 100, 1);
    Queue().AddJob(strB, false, false, 1, 0, 100, 1);
    Queue().resize(800, 300);
    Queue().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Queue()));

    // The operator edits A's copies; meanwhile the network job is stopped and leaves the queue.
    QTest::mouseDClick(Queue().viewport(), Qt::LeftButton, {},
                       Queue().visualRect(Queue().model()->index(1, CPrintJobWnd::kColCopies)).center());
    auto* pEdit = Queue().findChild<QLineEdit*>("editCopies");
    ASSERT_NE(pEdit, nullptr);
    ASSERT_TRUE(pEdit->isVisible());
    Select({0});
    Queue().StopPrinting();
    ASSERT_EQ(Queue().rowCount(), 2);
    pEdit->selectAll();
    QTest::keyClicks(pEdit, "5");
    QTest::keyClick(pEdit, Qt::Key_Return);
    EXPECT_EQ(Queue().RowPath(0), strA);
    EXPECT_EQ(Text(0, 3), "5");
    EXPECT_EQ(Text(1, 3), "1") << "the job below must keep its copies";
}

TEST_F(PrintJobWndTest, AJobBreakingOffUnderAnOpenEditorLeavesNoOtherRowSelected) {
    ZxSimSetLinesPerSecond(200); // the local job still prints when the network job breaks off
    Queue().AddJob(MakeJob("a.prn", kJob), false, false, 1, 0, 100, 1);
    Queue().resize(800, 300);
    Queue().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Queue()));
    Select({0});
    Queue().StartPrinting();
    ASSERT_EQ(Queue().RowState(0), CPrintJobWnd::JobState::Printing);

    // A network job waits behind it; its sender goes away after 5000 of 10000 lines.
    const PRNHEADER h = MakeHeader(720, 720, 100, 10000, 4);
    const std::string bytes = JobBytes(h);
    const std::size_t nHeld = 48 + 400 * 5000;
    std::atomic<bool> bGo{false};
    const int nPort = Service().ListeningPort();
    std::thread sender(
        [&] { SendJob(nPort, bytes.substr(0, nHeld + 400), nHeld, [&] { return bGo.load(); }); });
    const CJoinOnExit join{sender, bGo};
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 2; }, 20000));

    // The operator is typing the copies of the waiting job when it breaks off.
    QTest::mouseDClick(Queue().viewport(), Qt::LeftButton, {},
                       Queue().visualRect(Queue().model()->index(1, CPrintJobWnd::kColCopies)).center());
    auto* pEdit = Queue().findChild<QLineEdit*>("editCopies");
    ASSERT_NE(pEdit, nullptr);
    ASSERT_TRUE(pEdit->isVisible());
    QApplication::setActiveWindow(&Queue());
    pEdit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pEdit->hasFocus(); }, 10000));
    ASSERT_EQ(Queue().SelectedRows(), std::vector<int>{1});
    bGo = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 1; }, 20000));
    EXPECT_FALSE(pEdit->isVisible());
    EXPECT_TRUE(Queue().SelectedRows().empty()) << "a row the operator never chose came up selected";
}

TEST_F(PrintJobWndTest, ANetworkJobArrivingDuringTheInkQuestionWaitsForTheStart) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DISPLAYDLG", 1));
    const PRNHEADER h = MakeHeader(720, 720, 100, 1000, 4);
    const std::string bytes = JobBytes(h);
    const int nPort = Service().ListeningPort();
    // The operator answers the ink question only once a job has come in over the network.
    for (const bool bAccept : {true, false}) {
        const int nLocal = Queue().rowCount();
        const int nNet = nLocal + 1;
        Queue().AddJob(MakeJob(bAccept ? "local1.prn" : "local2.prn", kJob), false, false, 1, 0, 100, 1);
        Select({nLocal});
        std::thread sender;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* pDlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!pDlg)
                return;
            if (!sender.joinable())
                sender = std::thread([&] { SendJob(nPort, bytes); });
            else if (Queue().rowCount() == nNet + 1)
                bAccept ? pDlg->accept() : pDlg->reject();
        });
        answer.start(20);
        Queue().StartPrinting();
        // The question opens once the command has returned; meanwhile the run is asking.
        ASSERT_EQ(Queue().Core().RunState(), ERunState::AskingInks);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Queue().Core().RunState() != ERunState::AskingInks; }, 30000));
        answer.stop();
        if (sender.joinable())
            sender.join();
        ASSERT_EQ(Queue().rowCount(), nNet + 1);
        // One run only: the chosen job if the question was answered, else the network job.
        EXPECT_EQ(Queue().RowState(nLocal), bAccept ? JobState::Printing : JobState::Ready);
        EXPECT_EQ(Queue().RowState(nNet), bAccept ? JobState::Waiting : JobState::Printing);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Queue().RowState(nLocal) == JobState::Ready &&
                       Queue().RowState(nNet) == JobState::Ready;
            },
            60000));
        ASSERT_TRUE(WaitIdle());
        ZxSimPrintRecord record{};
        ASSERT_TRUE(ZxSimGetLastPrint(&record));
        EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
        EXPECT_EQ(std::string(record.szPath), Queue().RowPath(nNet)) << "the network job printed last";
    }
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_EQ(status.nPrints, 3);
}

TEST_F(PrintJobWndTest, ThePortTakenAtStartIsListenedOnOnceTheSettingsClose) {
    const int fdBusy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(m_nPort));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fdBusy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fdBusy, 1), 0);
    EXPECT_EQ(Service().ListeningPort(), -1);
    ::close(fdBusy);
    // The operator opens the settings and closes them unchanged.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* pDlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            pDlg->reject();
    });
    answer.start(20);
    CPrintJobWndTest::OpenNetSettings(Queue());
    EXPECT_EQ(Service().ListeningPort(), m_nPort);
}

TEST_F(PrintJobWndTest, TheInkQuestionDecidesWhatThePrintTakes) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DISPLAYDLG", 1));
    Queue().AddJob(MakeJob("ink.prn", kJob), false, false, 1, 0, 100, 1);
    Select({0});
    // The operator closes the dialog: first with cancel, then with OK.
    for (const bool bAccept : {false, true}) {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* pDlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                bAccept ? pDlg->accept() : pDlg->reject();
        });
        answer.start(20);
        Queue().StartPrinting();
        // The question opens once the command has returned; meanwhile the run is asking.
        ASSERT_EQ(Queue().Core().RunState(), ERunState::AskingInks);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Queue().Core().RunState() != ERunState::AskingInks; }, 30000));
        answer.stop();
        if (!bAccept) {
            EXPECT_EQ(Queue().RowState(0), JobState::Ready);
            EXPECT_FALSE(Queue().IsPrinting());
            continue;
        }
        ASSERT_TRUE(WaitIdle());
    }
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
    EXPECT_EQ(record.bApplySettings, 1);
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_EQ(status.nPrints, 1);
}

namespace {

class CRecordedDetails : public IDetailJobHandle {
public:
    void ShowDetailText(const char* pszText) override { strText = pszText ? pszText : ""; }
    std::string strText;
};

} // namespace

TEST_F(PrintJobWndTest, ANetworkJobsDetailsGiveItsInkAndTheRunLogWhatItsCopiesUsed) {
    CUIInterface::Create();
    CRecordedDetails details;
    GetUIInterface()->SetDetailJobHandle(&details);
    struct CDropRegistry {
        ~CDropRegistry() { CUIInterface::Destroy(); }
    } dropRegistry;
    ASSERT_TRUE(settings::AppProfile().WriteStrings(
        "Ink Estimate", {{"PricePerLitre", "100"}, {"Currency", "EUR"}, {"SpeedPass4", "10"}}));
    CPrintJobWndTest::SetDeleteAfterPrint(Queue(), true); // no preview: the receiver's counts serve
    // K every pixel, C half of them: 3 003 000 and 1 501 500 drops of 12 pl.
    const std::string strJob =
        testsupport::MakeInksJob((m_home / "inks.prn").string(), 720, 720, 1001, 3000, 4);
    ASSERT_FALSE(strJob.empty());
    ZxSimSetLinesPerSecond(300);
    ASSERT_TRUE(SendJob(Service().ListeningPort(), *ReadWholeFile(strJob)));
    std::string strPath;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (Queue().rowCount() != 1)
                return false;
            strPath = Queue().RowPath(0);
            return fs::exists(DotCountsPath(m_home.string(), strPath));
        },
        20000));
    Select({0});
    Queue().OnListClick();
    const std::map<std::string, std::string> rows = [&] {
        std::map<std::string, std::string> m;
        for (const DetailRow& row : ParseDetailRows(details.strText))
            m[row.strName] = row.strValue;
        return m;
    }();
    EXPECT_EQ(rows.at("K墨量"), "0.04 ml\n") << details.strText;
    EXPECT_EQ(rows.at("C墨量"), "0.02 ml\n");
    EXPECT_EQ(rows.at("M墨量"), "0.00 ml\n");
    EXPECT_EQ(rows.at("总墨量"), "0.05 ml\n");
    EXPECT_EQ(rows.at("墨水成本"), "EUR 0.01\n");
    EXPECT_EQ(rows.at("墨滴体积"), "12 pl\n");
    EXPECT_EQ(rows.at("打印速度"), "10 m²/h, 4 pass\n");
    EXPECT_TRUE(rows.count("文件名")) << "after the job's own rows";

    ZxSimSetLinesPerSecond(200000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queue().rowCount() == 0; }, 20000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(DotCountsPath(m_home.string(), strPath)); }, 20000))
        << "the counts go with the job";
    const auto log = ReadRunLog(RunLogPath(m_home.string()));
    ASSERT_EQ(log.size(), 2u);
    std::map<std::string, std::string> run;
    for (std::size_t i = 0; i < log[0].size() && i < log[1].size(); ++i)
        run[log[0][i]] = log[1][i];
    EXPECT_EQ(run["result"], "printed");
    EXPECT_EQ(run["ink_ml"], "0.054");
    EXPECT_EQ(run["ink_ml_by_ink"], "K=0.036 C=0.018 M=0.000 Y=0.000");
    EXPECT_EQ(run["ink_cost"], "0.01");
    EXPECT_EQ(run["currency"], "EUR");
    EXPECT_EQ(run["estimate_basis"], "12 pl, 4 pass 10 m²/h");
}
