// The queue window over a print service: its rows, editors, tool-bar rules, preview and details,
// and the dialogs it asks the queue's questions with, on the core's fake machine; a few prints end
// to end through it on the simulated machine with a real TCP sender.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CommandIds.h"
#include "DelFileDlg.h"
#include "DotCounts.h"
#include "FileUtil.h"
#include "IDetailJobHandle.h"
#include "IDrawJobHandle.h"
#include "InkPatternJob.h"
#include "InkSelectDlg.h"
#include "JobDetails.h"
#include "JobFixtures.h"
#include "JobSender.h"
#include "ModalWatcher.h"
#include "PathElide.h"
#include "PreviewPath.h"
#include "PrintJobWnd.h"
#include "QueueFakes.h"
#include "RunLog.h"
#include "SettingsStore.h"
#include "StringIds.h"
#include "StringTable.h"
#include "TanksService.h"
#include "TestPort.h"
#include "UIInterface.h"
#include "WndControl.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;
using JobState = CPrintJobWnd::JobState;
using ECopy = CFakeMachine::ECopy;
using testsupport::CJoinOnExit;
using testsupport::Fnv1a;
using testsupport::SendJob;

// Declared outside the anonymous namespace, so that a declaration in another file can name this
// very class. The busy-port test opens the network settings through it instead of going through a
// menu.
class CPrintJobWndTest {
public:
    static void OpenNetSettings(CPrintJobWnd& wnd) { wnd.OpenNetSettings(); }
};

namespace {

// The tests below compute with this header: its 1000 lines make 500 sent lines read as 50 %, and
// its 4 is what the passes cell shows for a job added with 0 passes.
const PRNHEADER kJob = MakeHeader(720, 720, 100, 1000, 4);

// The window over a service whose machine is the core's fake: copies complete at once unless
// planned otherwise. Print runs still report through the service's gate, so the event loop runs.
class PrintJobWndTest : public ::testing::Test {
protected:
    // The folder carries the process id and the test's name, so that tests running side by side do
    // not share settings, spool or previews. The profile folder must be set before the port is
    // written, and both come before the first call of Service(), which builds the service over
    // them.
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-queue-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        settings::SetProfileFolder(m_home.string());
        m_nPort = testsupport::UnusedListenPort();
        ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", m_nPort));
    }
    // The window refers to the service, so it goes first; the folder is removed last, once neither
    // of them can use it any more.
    void TearDown() override {
        m_pWnd.reset();
        m_pService.reset();
        fs::remove_all(m_home);
    }
    // Null: the machine-control library's machine.
    virtual std::unique_ptr<IMachine> MakeMachine() {
        // The plain pointer is taken before ownership passes to the caller. It stays usable as
        // long as the service lives, which is how Machine() can plan copies and read what was
        // printed.
        auto pMachine = std::make_unique<CFakeMachine>();
        m_pMachine = pMachine.get();
        return pMachine;
    }

    // Built on first use, not in SetUp, so that a test can write settings or occupy the port
    // beforehand. It also means the virtual MakeMachine() is called on the complete fixture.
    CPrintService& Service() {
        if (!m_pService) {
            m_pService =
                std::make_unique<CPrintService>(m_home.string(), settings::AppProfile(), MakeMachine());
            m_pService->Start();
        }
        return *m_pService;
    }
    // Also built on first use: a test may put jobs into the core before the window exists, and
    // signals sent before this call have no window to show them.
    CPrintJobWnd& Wnd() {
        if (!m_pWnd)
            m_pWnd = std::make_unique<CPrintJobWnd>(Service());
        return *m_pWnd;
    }
    CPrintQueue& Core() { return Service().Queue(); }
    // Service() is called for its side effect, since the pointer is filled only when MakeMachine()
    // has run. In the fixture over the simulated machine the pointer stays null, so this accessor
    // is not for tests there.
    CFakeMachine& Machine() {
        Service();
        return *m_pMachine;
    }
    // The flag is set before the refresh, so that the refresh already finds the new state and the
    // test need not wait for a status tick.
    void SetConnected(bool bConnected) {
        Machine().bConnected = bConnected;
        Service().RefreshMachineState(true);
    }

    // A job file whose raster bytes are all known; returns its path.
    std::string MakeJob(const std::string& strName, const PRNHEADER& h, std::string* pBytes = nullptr) {
        // The name may contain folders, which must exist by then; Announce() creates its spool
        // folder first for that reason.
        const std::string bytes = JobBytes(h);
        const std::string strPath = (m_home / strName).string();
        WriteBytes(strPath, bytes);
        if (pBytes)
            *pBytes = bytes;
        return strPath;
    }
    // A network job as the receiver announces it, still arriving.
    JobId Announce(const std::string& strStamp) {
        // The stamp names both the folder and the file in it, so stamp X gives spool/X/X.prn. The
        // returned id lets a test find the job, or see that it has gone, after its row number has
        // changed.
        fs::create_directories(m_home / "spool" / strStamp);
        const std::string strPath = MakeJob("spool/" + strStamp + "/" + strStamp + ".prn", kJob);
        return Core().OnNetJobReady(strPath, 4, {"192.0.2.7", 1700000000123});
    }
    // A row number is the job's index in the core's list, so it is good only until a row above it
    // goes. Tests that delete or abort keep the id or ask again.
    JobId Id(int nRow) { return Core().Jobs().At(nRow).nId; }

    // Clearing first makes the selection exactly the given rows; the flags only add whole rows to
    // what is already selected. Selecting alone does not refresh the panels, for which the tests
    // call OnListClick().
    void Select(std::initializer_list<int> rows) {
        Wnd().clearSelection();
        for (int r : rows)
            Wnd().selectionModel()->select(Wnd().model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Mouse events need a laid-out, visible table. The fixed size also decides how wide the path
    // column is, on which the test of shortened paths depends.
    void Show() {
        Wnd().resize(800, 300);
        Wnd().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Wnd()));
    }
    // Item views take mouse events on their viewport, and visualRect() answers in the viewport's
    // coordinates, so the two fit together without any mapping. The row must be within the visible
    // part.
    void DoubleClick(int nRow, int nColumn) {
        QTest::mouseDClick(Wnd().viewport(), Qt::LeftButton, {},
                           Wnd().visualRect(Wnd().model()->index(nRow, nColumn)).center());
    }

    QString Text(int nRow, int nColumn) { return Wnd().model()->index(nRow, nColumn).data().toString(); }
    static QString Res(int nId) { return QString::fromUtf8(LoadResString(nId)); }

    // Waits in two steps: first until no run is active or paused, then until the print threads
    // have ended. Both turn the event loop, without which the threads' reports would not be
    // delivered. A paused run counts as busy, so a test must resume or stop it first.
    bool WaitIdle() {
        return QTest::qWaitFor([&] { return !Core().IsPrinting() && !Core().IsPaused(); }, 60000) &&
               QTest::qWaitFor([&] { return !Core().PrintThreadsRunning(); }, 60000);
    }

    fs::path m_home;
    int m_nPort = 0;
    CFakeMachine* m_pMachine = nullptr; // owned by the service
    // Declared before the window, so that members destroyed in reverse order also take the window
    // down ahead of the service it refers to.
    std::unique_ptr<CPrintService> m_pService;
    std::unique_ptr<CPrintJobWnd> m_pWnd;
};

// Answers the modal dialog that opens with fn, on the next turns of the event loop.
class CAnswer {
public:
    // The timer keeps firing inside a modal dialog's own event loop, which is how fn gets to run
    // while the opening code is blocked. It fires every 20 ms for as long as a dialog is up, so fn
    // must either close the dialog or bear being called again with the same one. The object has to
    // exist before the dialog opens.
    explicit CAnswer(std::function<void(QWidget*)> fn) : m_fn(std::move(fn)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* pModal = QApplication::activeModalWidget()) {
                ++nAnswered;
                m_fn(pModal);
            }
        });
        m_timer.start(20);
    }
    // Counts the ticks that found a modal dialog, not the dialogs. It equals 1 only where fn
    // closes the dialog on its first call.
    int nAnswered = 0;

private:
    std::function<void(QWidget*)> m_fn;
    QTimer m_timer;
};

// Keeps the last text only. Null is stored as an empty string, so a test sees cleared details as
// "" either way.
class CRecordedDetails : public IDetailJobHandle {
public:
    void ShowDetailText(const char* pszText) override { strText = pszText ? pszText : ""; }
    std::string strText;
};

// Stands in for the preview panel and keeps the last value of each call. The count and the
// progress start at -1, so a panel that was never told anything differs from one told 0.
class CRecordedPreview : public IDrawJobHandle {
public:
    void SetPrintProgress(float fFraction) override { fProgress = fFraction; }
    bool ShowPreviewBitmap(const char* pszBitmapPath) override {
        strShown = pszBitmapPath ? pszBitmapPath : "";
        // Adds 1 for a path and 0 for null, so the counter tells a fresh showing of the same
        // picture apart from no showing at all, which strShown cannot.
        nShown += pszBitmapPath != nullptr;
        return pszBitmapPath != nullptr;
    }
    bool SetSelectionCount(int nCount) override {
        nSelected = nCount;
        return true;
    }
    std::string strShown;
    int nShown = 0, nSelected = -1;
    float fProgress = -1;
};

// The registry the main window would fill, with the preview and details panels recorded.
struct CPanels {
    // The registry must exist before the panels are entered. The destructor's body runs before the
    // members are destroyed, so the registry is gone before the panels it points to.
    CPanels() {
        CUIInterface::Create();
        GetUIInterface()->SetDrawJobHandle(&preview);
        GetUIInterface()->SetDetailJobHandle(&details);
    }
    ~CPanels() { CUIInterface::Destroy(); }
    CRecordedPreview preview;
    CRecordedDetails details;
};

// Turns the details text into a lookup by row name. Of two rows with one name the last wins, and
// the order is lost. Values keep their line break, hence the "\n" in the expected strings;
// operator[] on a missing name gives an empty string, so absence is tested with count() or find().
std::map<std::string, std::string> DetailRows(const std::string& strText) {
    std::map<std::string, std::string> rows;
    for (const DetailRow& row : ParseDetailRows(strText))
        rows[row.strName] = row.strValue;
    return rows;
}

} // namespace

TEST_F(PrintJobWndTest, RowsShowTheServicesJobsAndFollowThem) {
    const std::string strHeld = MakeJob("held.prn", kJob);
    Core().AddJob(strHeld, false, 2, 0); // before the window came
    std::vector<std::string> previews;
    Service().SetPreviewBuilder([&](const std::string& strPath) { previews.push_back(strPath); });
    const std::string strA = MakeJob("a.prn", kJob);
    // The two numbers after the flags are copies and passes: 3 passes show as given, while the 0
    // of the other jobs leaves the header's 4 in the cell.
    Wnd().AddJob(strA, true, true, 1, 3, 100, 1);
    Wnd().AddJob(MakeJob("b.prn", kJob), true, false, 1, 0, 100, 1);
    // The job added straight to the core counts too: the window has to read the existing list when
    // it is made, not only follow later changes.
    ASSERT_EQ(Wnd().rowCount(), 3);
    EXPECT_EQ(Text(0, CPrintJobWnd::kColPath).toStdString(), strHeld);
    EXPECT_EQ(Wnd().model()->index(0, CPrintJobWnd::kColPath).data(Qt::ToolTipRole).toString().toStdString(),
              strHeld);
    EXPECT_EQ(Text(0, CPrintJobWnd::kColStatus), Res(38));
    EXPECT_EQ(Text(0, CPrintJobWnd::kColProgress), "");
    EXPECT_EQ(Text(0, CPrintJobWnd::kColCopies), "2");
    EXPECT_EQ(Text(0, CPrintJobWnd::kColPasses), "4");
    EXPECT_EQ(Text(0, CPrintJobWnd::kColRemaining), "00:00:00");
    EXPECT_EQ(Text(1, CPrintJobWnd::kColPasses), "3");
    EXPECT_EQ(previews, std::vector<std::string>{strA}) << "a picture only when both flags ask for one";

    // The rows follow the core's changes: copies, state, progress, a job that goes.
    Core().SetCopies(Id(0), 5);
    EXPECT_EQ(Text(0, CPrintJobWnd::kColCopies), "5");
    // The plan must stand before the start, because the copy would otherwise complete at once and
    // leave no printing row to look at.
    Machine().Plan({ECopy::Hold});
    Core().Start({Id(1)});
    EXPECT_EQ(Text(1, CPrintJobWnd::kColStatus).toStdString(), JobStateText(EJobState::Printing));
    ASSERT_TRUE(Machine().WaitHolding());
    // 500 of the job's 1000 lines give 50 %. No main window ticks here, so the update is called by
    // hand.
    Machine().nSentLines = 500;
    Wnd().UpdatePrintProgress();
    EXPECT_TRUE(Text(1, CPrintJobWnd::kColProgress).startsWith("50")) << Text(1, 2).toStdString();
    Core().Stop({Id(1)});
    Core().OnDeleteReadyAnswer({Id(0)}, true, false);
    // With the first row gone, the job from row 1 has moved up to row 0, and both its path and its
    // cells must have moved with it.
    ASSERT_EQ(Wnd().rowCount(), 2);
    EXPECT_EQ(Wnd().RowPath(0), strA);
    EXPECT_EQ(Text(0, CPrintJobWnd::kColPath).toStdString(), strA);
}

TEST_F(PrintJobWndTest, InPlaceEditorsForCopiesAndPasses) {
    Wnd().AddJob(MakeJob("edit.prn", kJob), false, false, 1, 0, 100, 1);
    Show();

    // Copies: the edit opens on the cell and writes its canonical text back on Enter.
    DoubleClick(0, CPrintJobWnd::kColCopies);
    // Looked up only after the double-click, when the editor is certain to be there. The same
    // pointer is used to the end of the test, so the window has to hide its editor and not delete
    // it.
    auto* pEdit = Wnd().findChild<QLineEdit*>("editCopies");
    ASSERT_NE(pEdit, nullptr);
    ASSERT_TRUE(pEdit->isVisible());
    // Selecting the old text first makes the typing replace it; otherwise the digits would join
    // the 1 already there.
    pEdit->selectAll();
    QTest::keyClicks(pEdit, "007");
    QTest::keyClick(pEdit, Qt::Key_Return);
    // The literal columns 3 and 4 in this test are the copies and passes cells, so they depend on
    // the window's column order. The cell and the core are both checked, as the edit must reach
    // the job and not just the display.
    EXPECT_EQ(Text(0, 3), "7");
    EXPECT_EQ(Core().Jobs().At(0).nCopies, 7);
    EXPECT_FALSE(pEdit->isVisible());

    // Passes: a 720-dpi job on a 180-dpi machine offers 4, 8, 12, 16 with the cell's value chosen.
    DoubleClick(0, CPrintJobWnd::kColPasses);
    auto* pCombo = Wnd().findChild<QComboBox*>("comboPasses");
    ASSERT_NE(pCombo, nullptr);
    ASSERT_EQ(pCombo->count(), 4);
    EXPECT_EQ(pCombo->itemText(3), "16");
    EXPECT_EQ(pCombo->currentText(), "4");
    // The list is closed first, so that the choice and the Enter key go to the combo box itself
    // and not to its pop-up.
    pCombo->hidePopup();
    // The index counts from 0, so 2 is the third choice, 12.
    pCombo->setCurrentIndex(2);
    QTest::keyClick(pCombo, Qt::Key_Return);
    EXPECT_EQ(Text(0, 4), "12");

    // Passes that no choice begins with: nothing is chosen, and leaving keeps them.
    Core().SetPasses(Id(0), 5);
    DoubleClick(0, CPrintJobWnd::kColPasses);
    // 5 is no multiple of 4 and so not among the choices. With index -1 the combo has no text to
    // offer, and Enter must then leave the cell alone and not write an empty value.
    EXPECT_EQ(pCombo->currentIndex(), -1);
    pCombo->hidePopup();
    QTest::keyClick(pCombo, Qt::Key_Return);
    EXPECT_EQ(Text(0, 4), "5");

    // Nothing opens on a printing row, nor on a disconnected machine once the status tick saw it.
    Machine().Plan({ECopy::Hold});
    Core().Start({Id(0)});
    ASSERT_TRUE(Machine().WaitHolding());
    DoubleClick(0, CPrintJobWnd::kColCopies);
    EXPECT_FALSE(pEdit->isVisible());
    // Stopped before the connection is dropped, to leave the lost connection as the reason why the
    // editor stays shut the second time.
    Core().Stop({Id(0)});
    SetConnected(false);
    DoubleClick(0, CPrintJobWnd::kColCopies);
    EXPECT_FALSE(pEdit->isVisible());
}

TEST_F(PrintJobWndTest, AnOpenCopiesEditorFollowsItsJobWhenARowAboveGoes) {
    // A network job prints while it arrives; two local jobs wait below it.
    Machine().Plan({ECopy::Hold});
    // No start is given: the announced job begins by itself on an idle queue. Its id is kept
    // because its row is about to go.
    const JobId net = Announce("20240105100001");
    ASSERT_TRUE(Machine().WaitHolding());
    const std::string strA = MakeJob("a.prn", kJob);
    Wnd().AddJob(strA, false, false, 1, 0, 100, 1);
    Wnd().AddJob(MakeJob("b.prn", kJob), false, false, 1, 0, 100, 1);
    Show();

    // The operator edits A's copies; meanwhile the network job is stopped and leaves the queue.
    DoubleClick(1, CPrintJobWnd::kColCopies);
    auto* pEdit = Wnd().findChild<QLineEdit*>("editCopies");
    ASSERT_NE(pEdit, nullptr);
    ASSERT_TRUE(pEdit->isVisible());
    // Stopping acts on the selected rows, so the selection moves to the network job while the
    // editor stays open on row 1.
    Select({0});
    Wnd().StopPrinting();
    ASSERT_EQ(Core().Jobs().Find(net), nullptr);
    // Job A has moved from row 1 to row 0, and b from row 2 to row 1. An editor that remembered
    // only its row number would now write the 5 into b.
    ASSERT_EQ(Wnd().rowCount(), 2);
    pEdit->selectAll();
    QTest::keyClicks(pEdit, "5");
    QTest::keyClick(pEdit, Qt::Key_Return);
    EXPECT_EQ(Wnd().RowPath(0), strA);
    EXPECT_EQ(Text(0, 3), "5");
    EXPECT_EQ(Text(1, 3), "1") << "the job below must keep its copies";
}

TEST_F(PrintJobWndTest, AJobBreakingOffUnderAnOpenEditorLeavesNoOtherRowSelected) {
    // A local job prints; a network job waits behind it and breaks off while its copies are typed.
    Machine().Plan({ECopy::Hold});
    Wnd().AddJob(MakeJob("a.prn", kJob), false, false, 1, 0, 100, 1);
    Core().Start({Id(0)});
    const JobId net = Announce("20240105100001");
    // The held copy of the local job keeps the machine busy, so the network job stays waiting and
    // its copies can still be edited.
    ASSERT_EQ(Wnd().RowState(1), JobState::Waiting);
    Show();
    DoubleClick(1, CPrintJobWnd::kColCopies);
    auto* pEdit = Wnd().findChild<QLineEdit*>("editCopies");
    ASSERT_NE(pEdit, nullptr);
    ASSERT_TRUE(pEdit->isVisible());
    // A widget has the focus only inside the active window, so both are set and then waited for.
    // The focus matters: when a focused editor is hidden the focus passes on, and an item view
    // that receives it may pick a current row by itself.
    QApplication::setActiveWindow(&Wnd());
    pEdit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pEdit->hasFocus(); }, 10000));
    // The double-click selected the row being edited; this makes sure that the empty selection at
    // the end is a change.
    ASSERT_EQ(Wnd().SelectedRows(), std::vector<int>{1});
    Core().OnNetJobAborted(net);
    ASSERT_EQ(Wnd().rowCount(), 1);
    EXPECT_FALSE(pEdit->isVisible());
    EXPECT_TRUE(Wnd().SelectedRows().empty()) << "a row the operator never chose came up selected";
}

// The tool-bar buttons: the core's rules for the selected jobs, and none while the machine is
// gone or switched off or the main window is busy.
TEST_F(PrintJobWndTest, ToolBarCommandsFollowTheSelectionTheMachineAndTheMainWindow) {
    bool bCleaning = false, bOff = false;
    int nMotion = 0;
    // The window asks these functions anew at each update, in the order cleaning, motion, switched
    // off. Changing the local variables is therefore enough to change the state for the cases
    // below.
    Wnd().SetMainWndFlags({[&] { return bCleaning; }, [&] { return nMotion; }, [&] { return bOff; }});
    Wnd().AddJob(MakeJob("ready.prn", kJob), false, false, 1, 0, 100, 1);
    Wnd().AddJob(MakeJob("printing.prn", kJob), false, false, 1, 0, 100, 1);
    Machine().Plan({ECopy::Hold});
    Core().Start({Id(1)});
    const std::uint32_t ids[] = {kCmdStartPrint, kCmdStopPrint, kCmdPausePrint, kCmdResumePrint,
                                 kCmdDeleteJobs};
    CWndButton buttons[5];
    // Each button is enabled before the update, so a 0 in the result is the window's doing. The
    // string reads start, stop, pause, resume, delete: "10001" for a ready job means that only
    // start and delete are offered.
    const auto enabled = [&] {
        std::string s; // start, stop, pause, resume, delete
        for (int i = 0; i < 5; ++i) {
            buttons[i].SetID(ids[i]);
            buttons[i].Enable(true);
            Wnd().OnControlUpdate(WndEvent{&buttons[i]});
            s += buttons[i].IsEnabled() ? '1' : '0';
        }
        return s;
    };
    // The cases with a disturbed machine or a busy main window select row 0, which alone gives
    // "10001". Their "00000" can therefore come only from the condition that fnSet sets.
    const struct {
        const char* pszName;
        std::vector<int> rows;
        std::function<void()> fnSet;
        const char* pszEnabled;
    } cases[] = {
        {"ready job", {0}, [] {}, "10001"},
        {"printing job", {1}, [] {}, "01100"},
        {"nothing selected", {}, [] {}, "00000"},
        {"disconnected", {0}, [&] { SetConnected(false); }, "00000"},
        {"switched off", {0}, [&] { bOff = true; }, "00000"},
        {"cleaning", {0}, [&] { bCleaning = true; }, "00000"},
        {"motor moving", {0}, [&] { nMotion = 1; }, "00000"},
    };
    for (const auto& c : cases) {
        c.fnSet();
        Wnd().clearSelection();
        for (int r : c.rows)
            Wnd().selectionModel()->select(Wnd().model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_EQ(enabled(), c.pszEnabled) << c.pszName;
        // Everything is put back after each case, so that the conditions do not add up and hide
        // one another.
        SetConnected(true);
        bOff = bCleaning = false;
        nMotion = 0;
    }
    // Other buttons are not the queue's to set; a click passes the selection on.
    CWndButton other;
    // This button starts disabled while a ready row is selected and the machine connected. A
    // window that applied its rules to every button might switch it on.
    other.SetID(kCmdNetSettings);
    other.Enable(false);
    Wnd().OnControlUpdate(WndEvent{&other});
    EXPECT_FALSE(other.IsEnabled());
    Select({0});
    buttons[0].SetID(kCmdStartPrint);
    Wnd().OnControlEvent(WndEvent{&buttons[0]});
    // The machine is still held by row 1, so the started job waits. Stopping it then brings it
    // back to ready without its having printed.
    EXPECT_EQ(Wnd().RowState(0), JobState::Waiting);
    buttons[1].SetID(kCmdStopPrint);
    Wnd().OnControlEvent(WndEvent{&buttons[1]});
    EXPECT_EQ(Wnd().RowState(0), JobState::Ready);
}

TEST_F(PrintJobWndTest, TheClickShowsTheOneSelectedJobsPreviewAndDetails) {
    CPanels panels;
    for (const char* pszName : {"a.prn", "b.prn", "c.prn"})
        Wnd().AddJob(MakeJob(pszName, kJob), false, false, 1, 0, 100, 1);
    Select({0});
    Wnd().OnListClick();
    // These jobs were added without asking for a picture, so none has been built. The window hands
    // over the path worked out from the home folder and the job's path all the same.
    EXPECT_EQ(panels.preview.strShown, PreviewBitmapPath(m_home.string(), Wnd().RowPath(0)));
    EXPECT_EQ(panels.preview.nSelected, 1);
    EXPECT_EQ(DetailRows(panels.details.strText).count(LoadResString(kStrColumnFileName)), 1u)
        << panels.details.strText;

    // More than one selected: nothing shown, the count told.
    Select({0, 1});
    Wnd().OnListClick();
    EXPECT_EQ(panels.preview.strShown, "");
    EXPECT_EQ(panels.preview.nSelected, 2);
    EXPECT_EQ(panels.details.strText, "");

    // A disconnected machine: a click changes nothing.
    SetConnected(false);
    // One row is selected now, yet the panel must still hold the 2 of the last click that counted.
    Select({2});
    Wnd().OnListClick();
    EXPECT_EQ(panels.preview.nSelected, 2);
    SetConnected(true);

    // The progress bar is the selected job's.
    Select({1});
    Machine().Plan({ECopy::Hold});
    Core().Start({Id(1)});
    ASSERT_TRUE(Machine().WaitHolding());
    Machine().nSentLines = 500;
    Wnd().UpdatePrintProgress();
    EXPECT_FLOAT_EQ(panels.preview.fProgress, 0.5f);
    Select({0});
    Wnd().UpdatePrintProgress();
    EXPECT_FLOAT_EQ(panels.preview.fProgress, 0.0f);
    Core().Stop({Id(1)});

    // Selected rows deleted: once they have gone, the one left selected is shown.
    Select({0, 1, 2});
    Wnd().OnListClick();
    // Three selected rows show no picture, so this count stands still until the deletion leaves a
    // single one. The refresh comes through the event loop, which is why the test waits for the
    // count and does not read it at once.
    const int nShownBefore = panels.preview.nShown;
    // Both ids are read before the call begins, so the rows shifting during the deletion cannot
    // make the second one name another job.
    Core().OnDeleteReadyAnswer({Id(0), Id(1)}, true, false);
    ASSERT_EQ(Wnd().rowCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels.preview.nShown > nShownBefore; }, 5000));
    EXPECT_EQ(panels.preview.strShown, PreviewBitmapPath(m_home.string(), Wnd().RowPath(0)));
    EXPECT_EQ(panels.preview.nSelected, 1);
}

// The preview's mark after a run: at the end once every copy has printed, not at the share of
// the last tick before; after a stop where the machine had got to when it stopped.
TEST_F(PrintJobWndTest, TheProgressMarkStandsAtTheEndOrWherePrintingStopped) {
    CPanels panels;
    Wnd().AddJob(MakeJob("a.prn", kJob), false, false, 1, 0, 100, 1);
    Select({0});
    Wnd().OnListClick();
    Machine().Plan({ECopy::Hold});
    Wnd().StartPrinting();
    ASSERT_TRUE(Machine().WaitHolding());
    // 940 of 1000 lines put the mark at 0.94 on the last tick. No further tick follows, so the 1.0
    // expected below has to come from the end of the run itself.
    Machine().nSentLines = 940;
    Wnd().UpdatePrintProgress();
    EXPECT_FLOAT_EQ(panels.preview.fProgress, 0.94f);
    Machine().ReleaseHeldCopy();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FLOAT_EQ(panels.preview.fProgress, 1.0f);
    EXPECT_EQ(panels.preview.strShown, PreviewBitmapPath(m_home.string(), Wnd().RowPath(0)));

    // Stopped between two ticks: the mark and the row where it stopped, and there they stay.
    Machine().Plan({ECopy::Hold});
    Wnd().StartPrinting();
    ASSERT_TRUE(Machine().WaitHolding());
    Machine().nSentLines = 300;
    Wnd().UpdatePrintProgress();
    // The last tick saw 300 lines, and no tick sees the 470. The mark can reach 0.47 only if
    // stopping asks the machine once more.
    Machine().nSentLines = 470;
    Wnd().StopPrinting();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FLOAT_EQ(panels.preview.fProgress, 0.47f);
    EXPECT_TRUE(Text(0, CPrintJobWnd::kColProgress).startsWith("47%")) << Text(0, 2).toStdString();
    // A tick after the stop finds nothing printing and must not put the mark back to 0, as it does
    // for a row that never printed.
    Wnd().UpdatePrintProgress();
    EXPECT_FLOAT_EQ(panels.preview.fProgress, 0.47f);

    // A normal end while another row is selected leaves that row's mark alone.
    Wnd().AddJob(MakeJob("b.prn", kJob), false, false, 1, 0, 100, 1);
    Machine().Plan({ECopy::Hold});
    Core().Start({Id(0)});
    ASSERT_TRUE(Machine().WaitHolding());
    // The selection leaves the printing job before it ends. Its end would otherwise rightly set
    // the mark to 1.0; for row 1 it must remain 0.
    Select({1});
    Wnd().OnListClick();
    Wnd().UpdatePrintProgress();
    Machine().ReleaseHeldCopy();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FLOAT_EQ(panels.preview.fProgress, 0.0f);
}

// Spool jobs differ only at the end of their paths: the column shows those ends, the whole
// path is the tooltip.
TEST_F(PrintJobWndTest, TwoSpoolJobsShowTheEndsOfTheirPaths) {
    Wnd().SetHold(true); // they wait, not print
    Announce("20270102234712");
    Announce("20270102234712_1");
    ASSERT_EQ(Wnd().rowCount(), 2);
    Show();
    auto* pDelegate = dynamic_cast<CPathElideDelegate*>(Wnd().itemDelegateForColumn(CPrintJobWnd::kColPath));
    ASSERT_NE(pDelegate, nullptr);
    QStringList shown;
    for (int r : {0, 1}) {
        const QModelIndex index = Wnd().model()->index(r, CPrintJobWnd::kColPath);
        QStyleOptionViewItem option;
        // The option is filled as the view would do it for painting: font and widget from the
        // table, rectangle from the cell. The shortened text depends on that rectangle's width, so
        // a default option would not show what the operator sees.
        option.initFrom(Wnd().viewport());
        option.widget = &Wnd();
        option.rect = Wnd().visualRect(index);
        const QString strShown = pDelegate->ShownText(option, index);
        const QString strPath = QString::fromStdString(Wnd().RowPath(r));
        EXPECT_TRUE(strShown.contains(QStringLiteral("…"))) << "the path is longer than the column";
        // The whole file name with its leading slash must survive, such as
        // "/20270102234712_1.prn". Only there, and in the folder of the same name, do the two jobs
        // differ.
        EXPECT_TRUE(strShown.endsWith(QStringLiteral("/") + strPath.mid(strPath.lastIndexOf('/') + 1)))
            << strShown.toStdString();
        EXPECT_LE(Wnd().fontMetrics().horizontalAdvance(strShown), Wnd().columnWidth(CPrintJobWnd::kColPath));
        EXPECT_EQ(Wnd().model()->index(r, CPrintJobWnd::kColPath).data(Qt::ToolTipRole).toString(), strPath);
        shown << strShown;
    }
    EXPECT_NE(shown[0], shown[1]);
}

// A job that came with a name (a hot folder's file) says it in its path's tooltip and its details.
TEST_F(PrintJobWndTest, AJobsNameShowsInItsTooltipAndDetails) {
    CPanels panels;
    const std::string strLocal = MakeJob("a.prn", kJob);
    Wnd().AddJob(strLocal, false, false, 1, 0, 100, 1);
    fs::create_directories(m_home / "spool" / "20261218224500");
    const std::string strSpool = MakeJob("spool/20261218224500/20261218224500.prn", kJob);
    SJobOrigin origin{"hot folder /srv/hot/", 1700000000123};
    // The name travels in the job's origin, apart from the path. Its non-ASCII characters also
    // check that it stays UTF-8 all the way to the tooltip and the details.
    origin.strName = "海报 A1.prn";
    Core().OnNetJobReady(strSpool, 4, origin);
    ASSERT_EQ(Wnd().rowCount(), 2);
    EXPECT_EQ(Wnd().model()->index(0, CPrintJobWnd::kColPath).data(Qt::ToolTipRole).toString().toStdString(),
              strLocal);
    EXPECT_EQ(Wnd().model()->index(1, CPrintJobWnd::kColPath).data(Qt::ToolTipRole).toString().toStdString(),
              "海报 A1.prn\n" + strSpool);
    EXPECT_EQ(Wnd().RowPath(1), strSpool) << "the path stays the job's identity";
    Select({1});
    Wnd().OnListClick();
    EXPECT_EQ(DetailRows(panels.details.strText)["作业名称"], "海报 A1.prn\n") << panels.details.strText;
    Select({0});
    Wnd().OnListClick();
    // Without a name the row is left out altogether; an empty row would still be counted.
    EXPECT_EQ(DetailRows(panels.details.strText).count("作业名称"), 0u) << panels.details.strText;
}

TEST_F(PrintJobWndTest, DropCountsThatArriveShowInTheSelectedJobsDetails) {
    CPanels panels;
    Wnd().AddJob(MakeJob("a.prn", kJob), false, false, 1, 0, 100, 1);
    Wnd().AddJob(MakeJob("b.prn", kJob), false, false, 1, 0, 100, 1);
    Select({0});
    Wnd().OnListClick();
    EXPECT_EQ(DetailRows(panels.details.strText).count("K墨量"), 0u);
    SDotCounts counts = SDotCounts::ForHeader(kJob);
    // 100 000 000 drops of 12 pl are 1 200 000 000 pl, and 1 ml is 1 000 000 000 pl, which gives
    // the "1.20 ml" expected below.
    counts.At(0, 0) = 100000000; // 1.2 ml of K
    // Both jobs get a counts file before either signal is sent. That the first signal adds no ink
    // row is then due to its naming the other job, not to a missing file.
    for (int nRow : {1, 0})
        ASSERT_TRUE(WriteDotCountsFile(DotCountsPath(m_home.string(), Wnd().RowPath(nRow)), counts));
    emit Service().DotCountsReady(Id(1)); // not the selected job
    EXPECT_EQ(DetailRows(panels.details.strText).count("K墨量"), 0u);
    emit Service().DotCountsReady(Id(0));
    EXPECT_EQ(DetailRows(panels.details.strText)["K墨量"], "1.20 ml\n") << panels.details.strText;
}

// The ink question: the dialog's choice is what the print takes; cancelled, nothing prints.
TEST_F(PrintJobWndTest, TheInkDialogsChoiceIsWhatThePrintTakes) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DISPLAYDLG", 1));
    Wnd().AddJob(MakeJob("ink.prn", kJob), false, false, 1, 0, 100, 1);
    Select({0});
    // Cancelling comes first, while the machine has printed nothing; after an accepted round the
    // list of prints would no longer be empty.
    for (const bool bAccept : {false, true}) {
        SInkAndArea shown;
        CAnswer answer([&](QWidget* pModal) {
            auto* pDlg = qobject_cast<CInkSelectDlg*>(pModal);
            ASSERT_NE(pDlg, nullptr);
            if (!bAccept)
                return pDlg->reject();
            pDlg->Slider(0)->setValue(3);
            pDlg->CopiesEdit()->setText("2");
            // The values are read right after OnOK(), still inside the timer's call, before the
            // code that opened the dialog can go on. They are compared with what the machine
            // received, so the test does not need to know how a slider position becomes an ink
            // value.
            pDlg->OnOK();
            const int inks[6] = {pDlg->GetInkK(), pDlg->GetInkC(),  pDlg->GetInkM(),
                                 pDlg->GetInkY(), pDlg->GetInkLC(), pDlg->GetInkLM()};
            std::copy(std::begin(inks), std::end(inks), shown.nInk);
            shown.nStartByte = pDlg->GetStartByte();
            shown.nStartLine = pDlg->GetStartLine();
            shown.nEndByte = pDlg->GetEndByte();
            shown.nEndLine = pDlg->GetEndLine();
            shown.nCopiesAcross = pDlg->GetCopiesAcross();
        });
        Wnd().StartPrinting();
        // The question opens once the command has returned; meanwhile the run is asking.
        ASSERT_EQ(Core().RunState(), ERunState::AskingInks);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Core().RunState() != ERunState::AskingInks; }, 30000));
        EXPECT_EQ(answer.nAnswered, 1);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Wnd().RowState(0), JobState::Ready);
        if (!bAccept) {
            EXPECT_TRUE(Machine().Printed().empty());
            continue;
        }
        const std::vector<SPrintParams> printed = Machine().Printed();
        ASSERT_EQ(printed.size(), 1u);
        const SPrintParams& p = printed[0];
        // The dialog's values count only when this flag is set; without the question the flag is 0
        // and the machine keeps its own settings.
        EXPECT_EQ(p.bApplySettings, 1);
        EXPECT_NE(shown.nInk[0], 100);
        EXPECT_TRUE(std::equal(std::begin(p.nInk), std::end(p.nInk), std::begin(shown.nInk)));
        EXPECT_EQ(p.nStartByte, shown.nStartByte);
        EXPECT_EQ(p.nStartLine, shown.nStartLine);
        EXPECT_EQ(p.nEndByte, shown.nEndByte);
        EXPECT_EQ(p.nEndLine, shown.nEndLine);
        EXPECT_EQ(p.nCopiesAcross, 2);
    }
}

// The two deletion questions and what their answers take away.
TEST_F(PrintJobWndTest, TheDeleteQuestionsDecideWhatGoes) {
    enum EAnswer { kYes, kNo };
    // A ready job is asked about with the file dialog, a printing one with a plain yes-or-no box.
    // The cancelled case ticks the file box on purpose: the tick must have no effect without OK.
    const struct {
        const char* pszName;
        bool bPrinting; // asked with the message box, else with the file dialog
        EAnswer eAnswer;
        bool bDeleteFile; // the file dialog's check box
        bool bGone, bFileGone;
    } cases[] = {
        {"ready, OK with the file", false, kYes, true, true, true},
        {"ready, OK", false, kYes, false, true, false},
        {"ready, cancelled", false, kNo, true, false, false},
        {"printing, yes", true, kYes, false, true, false},
        {"printing, no", true, kNo, false, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strJob = MakeJob("job" + std::to_string(++n) + ".prn", kJob);
        Wnd().AddJob(strJob, false, false, 1, 0, 100, 1);
        // Cases that keep their job leave its row behind, so the new job is the last row and not
        // row 0. The id is taken now, as the row may be gone by the time of the checks.
        const int nRow = Wnd().rowCount() - 1;
        const JobId nJob = Id(nRow);
        if (c.bPrinting) {
            Machine().Plan({ECopy::Hold});
            Core().Start({nJob});
            ASSERT_TRUE(Machine().WaitHolding());
        }
        Select({nRow});
        CAnswer answer([&](QWidget* pModal) {
            if (auto* pDlg = qobject_cast<CDelFileDlg*>(pModal)) {
                EXPECT_FALSE(c.bPrinting);
                pDlg->DeleteRipFileBox()->setChecked(c.bDeleteFile);
                c.eAnswer == kYes ? pDlg->accept() : pDlg->reject();
            } else if (auto* pBox = qobject_cast<QMessageBox*>(pModal)) {
                EXPECT_TRUE(c.bPrinting);
                EXPECT_EQ(pBox->text(), Res(kStrAskDeletePrintingJob));
                pBox->button(c.eAnswer == kYes ? QMessageBox::Yes : QMessageBox::No)->click();
            }
        });
        Wnd().DeleteSelectedJobs();
        // The question may open only after the command has returned, so the test waits for an
        // answer and for the dialog to close. The short wait after it lets the event loop carry
        // out what the answer set off.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return answer.nAnswered > 0 && !QApplication::activeModalWidget(); }));
        QTest::qWait(20);
        EXPECT_EQ(Core().Jobs().Find(nJob) == nullptr, c.bGone);
        EXPECT_EQ(!fs::exists(strJob), c.bFileGone);
        if (c.bPrinting && !c.bGone) {
            EXPECT_EQ(Wnd().RowState(nRow), JobState::Printing);
            // The refused deletion leaves the copy held on the machine. It has to be stopped here,
            // or the wait for an idle queue would run out.
            Core().Stop({nJob});
        }
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(Machine().Printed().size(), 2u) << "only the two held copies began";
}

TEST_F(PrintJobWndTest, AStartThatCannotPrintSaysWhyInABox) {
    Machine().dLongestM = 3.2;
    PRNHEADER tooLong = kJob;
    // 144 000 pixels at 720 dpi are 200 inches, or 5.08 m, which is beyond the 3.2 m this machine
    // can print.
    tooLong.nWidthPixels = 720 * 200; // 5080 mm
    const struct {
        const char* pszName;
        const char* pszCaption;
        QString strText;
    } cases[] = {{"gone.prn", "ERROR", "File Not Exist"},
                 {"long.prn", "Error", QString::asprintf(LoadResString(46), 3.2)}};
    for (const auto& c : cases) {
        const std::string strJob = MakeJob(c.pszName, std::string(c.pszName) == "long.prn" ? tooLong : kJob);
        Wnd().AddJob(strJob, false, false, 1, 0, 100, 1);
        // The file goes only after the job has been added, so the job enters the queue normally
        // and the loss is first met at the start.
        if (std::string(c.pszName) == "gone.prn")
            fs::remove(strJob);
        Select({Wnd().rowCount() - 1});
        // A new watcher for each case, made before the start, so that it misses no box and counts
        // none from the case before.
        CModalWatcher watcher;
        Wnd().StartPrinting();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher.SeenBoxes().empty(); }, 10000));
        ASSERT_EQ(watcher.SeenBoxes().size(), 1u) << c.pszName;
        EXPECT_EQ(watcher.SeenBoxes()[0].strCaption, c.pszCaption);
        EXPECT_EQ(watcher.SeenBoxes()[0].strText, c.strText);
    }
}

TEST_F(PrintJobWndTest, TheServicesNoticesShowOneBoxAtATime) {
    // The window has to exist before the notices are sent, since a signal with nobody connected is
    // lost.
    Wnd();
    const QString strTooLong = QString::asprintf(LoadResString(46), 3.2);
    // The first text comes three times with another one in between. Repeats are joined to the box
    // of the same text even when they are not neighbours, so two boxes result: the first with a
    // count of 3, then the other.
    for (const QString& strText : {strTooLong, Res(47), strTooLong, strTooLong})
        emit Service().Notice(strText, "Error");
    // Looks through the top-level widgets because the boxes are not modal. Only visible ones
    // count, as a closed box may live on for a while before it is deleted.
    const auto shown = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
                boxes.push_back(pBox);
        return boxes;
    };
    // Not modal: nothing waits for the operator.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return shown().size() == 1 && shown()[0]->text() == strTooLong + "（共3次）";
    })) << (shown().empty() ? std::string("no box") : shown()[0]->text().toStdString());
    EXPECT_EQ(shown()[0]->windowTitle(), "Error");
    shown()[0]->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1 && shown()[0]->text() == Res(47); }));
    shown()[0]->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().empty(); }));
}

TEST_F(PrintJobWndTest, ThePortTakenAtStartIsListenedOnOnceTheSettingsClose) {
    // This socket takes the port before Service() is called for the first time, so the service's
    // own attempt to listen fails and it reports -1.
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
    CAnswer answer([](QWidget* pModal) {
        if (auto* pDlg = qobject_cast<QDialog*>(pModal))
            pDlg->reject();
    });
    // The call returns only when the dialog has closed, so the answer has to be in place before
    // it. The dialog is cancelled, which shows that listening is tried again even when nothing was
    // changed.
    CPrintJobWndTest::OpenNetSettings(Wnd());
    EXPECT_EQ(Service().ListeningPort(), m_nPort);
}

namespace {

// End to end through the window: the simulated machine, its print log, a real TCP sender.
class PrintJobWndSimTest : public PrintJobWndTest {
protected:
    // The base goes first because the simulator's home is the test's folder. The variable must be
    // set before the reload that makes the simulator take it up. At 200 000 lines a second a job
    // of 1000 lines takes 5 ms.
    void SetUp() override {
        PrintJobWndTest::SetUp();
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        ZxSimSetLinesPerSecond(200000);
        // The main window's status tick.
        QObject::connect(&m_progress, &QTimer::timeout, [this] {
            // Tests the pointer and does not call Wnd(), so that a tick never creates the window
            // before the test wants it.
            if (m_pWnd)
                m_pWnd->UpdatePrintProgress();
        });
        m_progress.start(20);
    }
    void TearDown() override {
        // The tick stops before the window is destroyed, and the simulator is reset only after the
        // service that drives it has gone.
        m_progress.stop();
        PrintJobWndTest::TearDown();
        ZxSimReset();
    }
    std::unique_ptr<IMachine> MakeMachine() override { return nullptr; }

    QTimer m_progress;
};

} // namespace

TEST_F(PrintJobWndSimTest, ALocalJobPrintsEveryCopyAndEndsReady) {
    std::string bytes;
    const std::string strJob = MakeJob("copies.prn", kJob, &bytes);
    Wnd().AddJob(strJob, false, false, 3, 0, 100, 1);
    Select({0});
    Wnd().StartPrinting();
    EXPECT_EQ(Wnd().RowState(0), JobState::Printing);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Text(0, 1), Res(38));
    EXPECT_EQ(Text(0, 2), "100 %(Page 3)");
    EXPECT_EQ(Text(0, 5), "00:00:00");
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
    // The hash is compared with that of the job's bytes from offset 48 on, so the first 48 bytes
    // are not part of what the machine is expected to log.
    EXPECT_EQ(record.nHash, Fnv1a(bytes.substr(48)));
    EXPECT_EQ(record.nLines, 1000);
    EXPECT_EQ(record.bApplySettings, 0); // without the ink question: the machine's own settings
    EXPECT_EQ(record.nInk[0], 0);
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    // The last record describes only the final copy; this counter shows that all three were
    // printed.
    EXPECT_EQ(status.nPrints, 3);
}

TEST_F(PrintJobWndSimTest, ANetworkJobArrivingDuringTheInkQuestionWaitsForTheStart) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DISPLAYDLG", 1));
    const std::string bytes = JobBytes(kJob);
    // Read here on the main thread, so that the sender's thread gets a plain number and does not
    // have to touch the service.
    const int nPort = Service().ListeningPort();
    // The operator answers the ink question only once a job has come in over the network.
    for (const bool bAccept : {true, false}) {
        // Jobs of the first round stay in the queue, so the rows are 0 and 1 in the first round
        // and 2 and 3 in the second.
        const int nLocal = Wnd().rowCount();
        const int nNet = nLocal + 1;
        Wnd().AddJob(MakeJob(bAccept ? "local1.prn" : "local2.prn", kJob), false, false, 1, 0, 100, 1);
        Select({nLocal});
        std::thread sender;
        CAnswer answer([&](QWidget* pModal) {
            auto* pDlg = qobject_cast<QDialog*>(pModal);
            if (!pDlg)
                return;
            // Relies on being called at every tick. The first tick starts the sender; later ones
            // do nothing until the network job has its row, and only then is the dialog answered.
            if (!sender.joinable())
                sender = std::thread([&] { SendJob(nPort, bytes); });
            else if (Wnd().rowCount() == nNet + 1)
                bAccept ? pDlg->accept() : pDlg->reject();
        });
        Wnd().StartPrinting();
        ASSERT_EQ(Core().RunState(), ERunState::AskingInks);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Core().RunState() != ERunState::AskingInks; }, 30000));
        // Joined before the end of the round, since destroying a thread that is still joinable
        // ends the program.
        if (sender.joinable())
            sender.join();
        ASSERT_EQ(Wnd().rowCount(), nNet + 1);
        // One run only: the chosen job if the question was answered, else the network job.
        EXPECT_EQ(Wnd().RowState(nLocal), bAccept ? JobState::Printing : JobState::Ready);
        EXPECT_EQ(Wnd().RowState(nNet), bAccept ? JobState::Waiting : JobState::Printing);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Wnd().RowState(nLocal) == JobState::Ready && Wnd().RowState(nNet) == JobState::Ready;
            },
            60000));
        ASSERT_TRUE(WaitIdle());
        ZxSimPrintRecord record{};
        ASSERT_TRUE(ZxSimGetLastPrint(&record));
        EXPECT_EQ(record.nResult, ZXSIM_PRINT_COMPLETE);
        EXPECT_EQ(std::string(record.szPath), Wnd().RowPath(nNet)) << "the network job printed last";
    }
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    // The accepted round prints the local job and then the network job, the cancelled round only
    // the network job: 2 + 1 = 3.
    EXPECT_EQ(status.nPrints, 3);
}

TEST_F(PrintJobWndSimTest, ANetworkJobsDetailsGiveItsInkAndTheRunLogWhatItsCopiesUsed) {
    CPanels panels;
    ASSERT_TRUE(settings::AppProfile().WriteStrings(
        "Ink Estimate", {{"PricePerLitre", "100"}, {"Currency", "EUR"}, {"SpeedPass4", "10"}}));
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DeleteFile",
                                                1)); // no preview: the receiver's counts serve
    // K every pixel, C half of them: 3 003 000 and 1 501 500 drops of 12 pl.
    const std::string strJob =
        testsupport::MakeInksJob((m_home / "inks.prn").string(), 720, 720, 1001, 3000, 4);
    ASSERT_FALSE(strJob.empty());
    // At 300 lines a second the 3000 lines take about 10 s. That keeps the job in the queue while
    // its details are read, as it leaves once it has printed.
    ZxSimSetLinesPerSecond(300);
    Wnd();
    ASSERT_TRUE(SendJob(Service().ListeningPort(), *ReadWholeFile(strJob)));
    std::string strPath;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (Wnd().rowCount() != 1)
                return false;
            // Kept for later: the row will be gone when the test checks that the counts file went
            // too.
            strPath = Wnd().RowPath(0);
            return fs::exists(DotCountsPath(m_home.string(), strPath));
        },
        20000));
    Select({0});
    Wnd().OnListClick();
    const std::map<std::string, std::string> rows = DetailRows(panels.details.strText);
    // 3 003 000 drops of 12 pl are 0.036036 ml of K, and C takes half of that. Together they are
    // 0.054054 ml, shown as 0.0541, and at 100 EUR a litre that costs 0.0054 EUR, shown as 0.01.
    EXPECT_EQ(rows.at("K墨量"), "0.0360 ml\n") << panels.details.strText;
    EXPECT_EQ(rows.at("C墨量"), "0.0180 ml\n");
    EXPECT_EQ(rows.at("M墨量"), "0 ml\n");
    EXPECT_EQ(rows.at("总墨量"), "0.0541 ml\n");
    EXPECT_EQ(rows.at("墨水成本"), "EUR 0.01\n");
    EXPECT_EQ(rows.at("墨滴体积"), "12 pl\n");
    EXPECT_EQ(rows.at("打印速度"), "10 m²/h, 4 pass\n");
    EXPECT_TRUE(rows.count("文件名")) << "after the job's own rows";

    // The details have been read, so the rest of the job may now run through quickly.
    ZxSimSetLinesPerSecond(200000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Wnd().rowCount() == 0; }, 20000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(DotCountsPath(m_home.string(), strPath)); }, 20000))
        << "the counts go with the job";
    const auto log = ReadRunLog(RunLogPath(m_home.string()));
    // One line of column names and one line for the single run; pairing them lets the checks go by
    // name and not by position.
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

namespace {

// Finds an action by its object name, so these names are part of what the tests rely on: after
// renaming one in the window this gives null.
QAction* Action(CPrintJobWnd& wnd, const char* pszName) {
    return wnd.findChild<QAction*>(pszName);
}

// The operator keeps a job back from the window: its menu's actions and keys, the status text,
// and the confirmation before the next job answered in its box.
TEST_F(PrintJobWndTest, HoldReleaseAndTheConfirmationBeforeTheNextJobFromTheWindow) {
    Show();
    for (const char* pszName : {"a.prn", "b.prn", "c.prn"})
        Wnd().AddJob(MakeJob(pszName, kJob), false, false, 1, 0, 100, 1);
    // A single hold is planned, so only a.prn stands still; the jobs after it complete at once
    // when their turn comes.
    Machine().Plan({ECopy::Hold});
    Select({0, 1, 2});
    Wnd().StartPrinting();
    ASSERT_TRUE(Machine().WaitHolding());
    Select({1});
    ASSERT_TRUE(Action(Wnd(), "actionHold")->isEnabled());
    EXPECT_FALSE(Action(Wnd(), "actionRelease")->isEnabled());
    QTest::keyClick(&Wnd(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(Text(1, CPrintJobWnd::kColStatus), Res(kStrJobHeld));
    EXPECT_TRUE(Action(Wnd(), "actionRelease")->isEnabled());
    Machine().ReleaseHeldCopy();
    // The two are a.prn and c.prn. The run passes over the held job in the middle and goes on to
    // the next one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Machine().Printed().size() == 2; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Wnd().RowState(1), JobState::Held);

    // With the confirmation on, the released job does not start until the box says yes.
    ASSERT_TRUE(settings::AppProfile().WriteInt("Queue", "ConfirmBeforeNext", 1));
    // The running service takes the new setting up only through this call; writing it to the
    // profile is not enough for the test to rely on.
    Service().ApplyQueueControlSettings();
    QString strAsked;
    CAnswer answer([&](QWidget* pModal) {
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal)) {
            strAsked = pBox->text();
            EXPECT_EQ(Machine().Printed().size(), 2u) << "nothing started before the answer";
            pBox->button(QMessageBox::Yes)->click();
        }
    });
    Select({1});
    QTest::keyClick(&Wnd(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Machine().Printed().size() == 3; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(strAsked.contains("b.prn")) << strAsked.toStdString();
    const std::vector<std::string> printed = Machine().PrintedPaths();
    EXPECT_EQ(fs::path(printed[0]).filename(), "a.prn");
    EXPECT_EQ(fs::path(printed[1]).filename(), "c.prn");
    EXPECT_EQ(fs::path(printed[2]).filename(), "b.prn");

    // Stop after this job, from the menu: checked, and nothing then starts by itself.
    Action(Wnd(), "actionStopAfterCurrent")->trigger();
    EXPECT_TRUE(Core().StopAfterCurrent());
    EXPECT_TRUE(Action(Wnd(), "actionStopAfterCurrent")->isChecked());
}

// A job that would not finish: the window asks whether to start it anyway, says why it waits in
// its row's tip, and the details show the tanks it draws on and by how much it is short.
TEST_F(PrintJobWndTest, AJobThatWouldNotFinishIsAskedAboutAndItsDetailsShowTheTanks) {
    // A copy of this pattern takes 0.8 ml of C at 1600 pl a drop.
    ASSERT_TRUE(
        settings::AppProfile().WriteStrings("Ink Estimate", {{"Planes4", "K,C,M,Y"}, {"DropPl", "1600"}}));
    // The pattern prints C on half of its 1000 x 1000 pixels: 500 000 drops of 1600 pl are 0.8 ml.
    // With 0.5 ml in the tank, 0.3 ml are missing, the figure the expected shortfall text is made
    // from.
    ASSERT_TRUE(Service().Tanks().Refill({{"C", std::nullopt, 0.5}}, "test"));
    const std::string strJob =
        testsupport::MakeInksJob((m_home / "inks.prn").string(), 720, 720, 1000, 1000, 4);
    // The counts are written by the test before the job is added, so the need for ink is known
    // without a preview having been built.
    ASSERT_TRUE(WriteDotCountsFile(DotCountsPath(m_home.string(), strJob),
                                   testsupport::ExpectedInksCounts(*ReadPrnHeader(strJob))));
    CPanels panels;
    Show();
    Wnd().AddJob(strJob, false, false, 1, 0, 100, 1);
    Select({0});
    Wnd().OnListClick();
    const std::map<std::string, std::string> rows = DetailRows(panels.details.strText);
    const std::string strShort = ShortfallText({true, {{"C", 0.3}}, 0});
    const std::string strTankRow = LoadResString(kStrTankRowFormat); // "%s...:%s\n"
    // Cuts the label out of the row format: it skips the leading "%s" and stops before the colon.
    // With "%sABC:%s" the colon is at 5, so substr(2, 3) gives "ABC" and the row is looked up as
    // "CABC".
    const auto tank = rows.find("C" + strTankRow.substr(2, strTankRow.find(':') - 2));
    ASSERT_NE(tank, rows.end()) << panels.details.strText;
    EXPECT_EQ(tank->second, "0.5 ml\n");
    EXPECT_NE(panels.details.strText.find(strShort), std::string::npos) << panels.details.strText;

    // The answer reads this by reference, so one object can say no to the first start and yes to
    // the second.
    bool bYes = false;
    QString strAsked;
    CAnswer answer([&](QWidget* pModal) {
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal);
            pBox && pBox->objectName() == "confirmStartAnyway") {
            strAsked = pBox->text();
            pBox->button(bYes ? QMessageBox::Yes : QMessageBox::No)->click();
        }
    });
    Wnd().StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.nAnswered == 1; }));
    EXPECT_TRUE(strAsked.contains(QString::fromStdString(strShort))) << strAsked.toStdString();
    QTest::qWait(50);
    // Refusing leaves the job held, not ready, and the tip on its status cell says what is short.
    EXPECT_EQ(Wnd().RowState(0), JobState::Held);
    EXPECT_TRUE(Wnd()
                    .model()
                    ->index(0, CPrintJobWnd::kColStatus)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QString::fromStdString(strShort)));
    EXPECT_TRUE(Machine().Printed().empty());
    bYes = true;
    // Starting the held job asks the same question again; with yes it prints although the tank is
    // still short.
    Wnd().StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Machine().Printed().size() == 1; }));
    ASSERT_TRUE(WaitIdle());
}

} // namespace
