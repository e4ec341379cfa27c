/*
 * Drives the main window against the simulated machine and checks its start position field, job
 * queue, dialogs, exit and termination; a separate test checks the layout arithmetic alone. The
 * fixture gives a test its own home folder, in which the test builds a console and works it
 * through numeric control ids. Results are read back from the printing library, the simulator, the
 * queue or the message boxes a watcher has recorded. An open dialog blocks the call that opened
 * it, so its answers are set up beforehand as timers or as a script of steps.
 */
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AdjustSetDlg.h"
#include "AppPaths.h"
#include "ConsoleHome.h"
#include "JobFixtures.h"
#include "MachineState.h"
#include "MachineTestDlg.h"
#include "MachineTestMotor.h"
#include "MachineTestVert.h"
#include "MainLayout.h"
#include "ModalWatcher.h"
#include "PrintJobWnd.h"
#include "PrnHeader.h"
#include "StringTable.h"
#include "TestConsole.h"
#include "TestPort.h"
#include "VantrelDlg.h"
#include "WindowThread.h"
#include "palvo.h"
#include "palvo_sim.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

TEST(MainLayout, PlacesEveryChildForTheScreen) {
    // The expected numbers follow from T: the tab ends at 124 + 225 = 349, where the middle band
    // begins, and that band's lower edge, 381, is the top of the preview and the details.
    const MainLayout l = ComputeMainLayout(1024, 768); // T = 225
    EXPECT_EQ(l.tab, (LayoutRect{1, 125, 1022, 349}));
    EXPECT_EQ(l.midBand, (LayoutRect{0, 349, 1024, 381}));
    EXPECT_EQ(l.lowerToolBar, (LayoutRect{128, 680, 764, 742}));
    EXPECT_EQ(l.logo, (LayoutRect{764, 680, 1024, 742}));
    EXPECT_EQ(l.leftToolBar, (LayoutRect{2, 383, 126, 742}));
    EXPECT_EQ(l.preview, (LayoutRect{128, 381, 789, 680}));
    EXPECT_EQ(l.details, (LayoutRect{794, 381, 1024, 680}));
    EXPECT_EQ(l.statusBar, (LayoutRect{1, 745, 1023, 767}));
    EXPECT_EQ(l.caption, (LayoutRect{0, 0, 1024, kCaptionHeight}));
    EXPECT_EQ(l.mainToolBar, (LayoutRect{0, 28, 1024, 92}));

    const MainLayout big = ComputeMainLayout(1920, 1080); // T = 329
    // The same rules on a larger screen: the tab ends at 124 + 329 = 453, and the details keep
    // their width of 230, so they begin at 1920 - 230 = 1690.
    EXPECT_EQ(big.tab.nBottom, 124 + 329);
    EXPECT_EQ(big.details.nLeft, 1920 - 230);
}

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { m_home = MakeConsoleHome("dlg"); }
    // The consoles are local to the test bodies and so are already destroyed when their folder is
    // deleted here.
    void TearDown() override {
        fs::remove_all(m_home);
        // The name is appended without a separator: a home of /tmp/dlg would give
        // /tmp/dlgPrinted.dat, which remove_all on the folder does not reach. Left behind, its
        // records could show up in a later test's history.
        fs::remove(m_home.string() + "Printed.dat"); // the history lives beside the home folder
    }

    // Moves the focus to the speed combo, as the Tab key would. Losing the focus is what makes the
    // start position field check and pass on its text.
    static void LeaveField(CVantrelDlg& dlg) { dlg.Control(1014)->setFocus(Qt::TabFocusReason); }

    // Replaces a field's text the way an operator does. The window is made active first so that
    // the field really gets the focus, and selecting all lets the first key overwrite the old
    // value. The widget must be a QLineEdit, as the cast is unchecked.
    static void Type(QWidget* pField, const QString& strText) {
        auto* pEdit = static_cast<QLineEdit*>(pField);
        QApplication::setActiveWindow(pEdit->window());
        pEdit->setFocus(Qt::MouseFocusReason);
        pEdit->selectAll();
        QTest::keyClicks(pEdit, strText);
    }

    // A job that stays on the simulated machine for the whole test.
    std::string WriteSlowJob() {
        const std::string strJob = (m_home / "job.prn").string();
        // At the 50 lines a second set below, these 2000 lines take about 40 seconds, longer than
        // the waits in the tests that use the job.
        const PRNHEADER header = MakeHeader(360, 360, 16, 2000, 4);
        const auto geometry = CheckPrnHeader(header);
        // A function that returns a value cannot use ASSERT, so a bad header is reported here and
        // the raster falls back to size 0 instead of reading an empty result.
        EXPECT_TRUE(geometry);
        const std::vector<unsigned char> raster = MakeRaster(geometry ? geometry->nRasterSize : 0);
        WriteBytes(strJob, HeaderBytes(header) + std::string(raster.begin(), raster.end()));
        EXPECT_EQ(ZxSimSetLinesPerSecond(50), 1);
        return strJob;
    }

    // Asks the simulator and not the queue, so it turns true only when the job has reached the
    // machine. A failed status call counts as not printing.
    static bool MachineIsPrinting() {
        ZxSimStatus s{};
        return ZxSimGetStatus(&s) == 1 && s.bPrinting != 0;
    }

    fs::path m_home;
};

// Sends a whole job to the console as a RIP does.
bool SendJob(int nPort, const std::string& bytes) {
    const int fd = testsupport::ConnectToLoopback(nPort);
    if (fd < 0)
        return false;
    std::size_t nSent = 0;
    while (nSent < bytes.size()) {
        // One send may take only part of the data, so the loop goes on from nSent. MSG_NOSIGNAL
        // turns a connection closed by the console into an error return; without it the signal
        // would end the whole test program.
        const ssize_t n = ::send(fd, bytes.data() + nSent, bytes.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        nSent += std::size_t(n);
    }
    ::close(fd);
    // True means that the socket took every byte, not that the console has read them yet; the
    // tests wait for the queue's row to know that.
    return nSent == bytes.size();
}

// Steps run one after another from the event loop (the dialogs' own loops keep it turning),
// each until it returns true. Whatever is left open after the time limit is rejected, so that a
// failure ends the test instead of hanging it.
class CScript : public QObject {
public:
    explicit CScript(std::vector<std::function<bool()>> steps) : m_steps(std::move(steps)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A step returning false is tried again on the next tick, 20 ms later, so a step can
            // wait simply by reporting that its dialog is not there yet. After the last step the
            // ticks do nothing.
            if (m_nStep < m_steps.size() && m_steps[m_nStep]())
                ++m_nStep;
        });
        m_timer.start(20);
        QTimer::singleShot(30000, this, [this] {
            // The steps stop first, so that none of them acts on a window while it is being
            // closed. The loop is needed because closing the top dialog can bring up another one
            // beneath it.
            m_timer.stop();
            while (auto* pModal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                pModal->done(QDialog::Rejected);
        });
    }
    // Compared with the number of steps after the dialogs have closed; a smaller value means that
    // the script got stuck and the time limit ended it.
    std::size_t StepsDone() const { return m_nStep; }

private:
    std::vector<std::function<bool()>> m_steps;
    std::size_t m_nStep = 0;
    QTimer m_timer;
};

// Null when nothing modal is open or when the top window is of another type, which lets a script
// step test for exactly the dialog it waits for.
template <class T> T* Modal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

// The chooser answered with a test.
std::function<bool()> ChooseTest(int nIndex) {
    // The index is captured by value because the step runs long after this function has returned.
    // Accepting closes the chooser, and the step that follows looks for the test's own dialog.
    return [nIndex] {
        auto* pChooser = Modal<CMachineTestDlg>();
        if (!pChooser)
            return false;
        pChooser->TestList()->setCurrentIndex(nIndex);
        pChooser->accept();
        return true;
    };
}

} // namespace

TEST_F(MainWindowTest, PrintStartPositionRefusesNegativeAndKeepsTheRest) {
    // The fraction tells two cases apart: after a refusal the library must still hold 30.7, not
    // the 30 that the field displays.
    SetPrintDistance(30.7f);
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* pField = static_cast<QLineEdit*>(dlg.Control(1013));
    EXPECT_EQ(pField->text(), "30"); // whole millimetres

    CModalWatcher watcher;
    Type(pField, "-1");
    LeaveField(dlg);
    // Gives the message box time to come up and be answered by the watcher before its record is
    // read.
    QTest::qWait(100);
    ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
    EXPECT_EQ(watcher.SeenBoxes()[0].strText, QString::fromUtf8(LoadResString(90)));
    EXPECT_EQ(watcher.SeenBoxes()[0].strCaption, QString::fromUtf8(LoadResString(86)));
    EXPECT_FLOAT_EQ(GetPrintDistance(), 30.7f);
    // After the refusal the operator is back in the field with the wrong text selected, so typing
    // replaces it at once.
    EXPECT_EQ(dlg.focusWidget(), pField);
    EXPECT_EQ(pField->selectedText(), "-1");

    watcher.Clear();
    Type(pField, "12.5");
    LeaveField(dlg);
    QTest::qWait(50);
    EXPECT_TRUE(watcher.SeenBoxes().empty());
    EXPECT_FLOAT_EQ(GetPrintDistance(), 12.5f);

    // The speed combo passes its index on at once.
    static_cast<QComboBox*>(dlg.Control(1014))->setCurrentIndex(2);
    EXPECT_EQ(GetPrintSpeed(), 2);

    // Next start: the value comes back through the library, truncated.
    PalvoSimReload();
    // Built after the reload, so the field and the combo are filled from what the library kept:
    // 12.5 shows as 12, and the speed is still index 2.
    CTestConsole consoleAgain;
    CVantrelDlg& again = consoleAgain.Dlg();
    EXPECT_EQ(static_cast<QLineEdit*>(again.Control(1013))->text(), "12");
    EXPECT_EQ(static_cast<QComboBox*>(again.Control(1014))->currentIndex(), 2);
}

TEST_F(MainWindowTest, PrintStartPositionTakesOnlyNumbersAFloatCanHold) {
    SetPrintDistance(3e9f); // beyond an int: shown clamped, never wrapped to a negative
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    auto* pField = static_cast<QLineEdit*>(dlg.Control(1013));
    // 3e9 is more than a 32-bit int can hold, so the field shows the largest one, 2147483647.
    EXPECT_EQ(pField->text(), "2147483647");
    SetPrintDistance(30.0f);

    struct Case {
        const char* pszTyped;
        float fPassed; // < 0: refused with the message, the library keeps 30
    };
    // The words nan and inf can be read as numbers but are not finite, and 1e39 is beyond the
    // largest float, about 3.4e38. A plus sign, a leading blank and a trailing unit are accepted,
    // so " 3.5mm" passes 3.5.
    const Case cases[] = {{"nan", -1}, {"inf", -1}, {"1e39", -1}, {"+7", 7.0f}, {" 3.5mm", 3.5f}};
    for (const Case& c : cases) {
        // Put back for every case, so that a refused one is compared with 30 and not with what the
        // case before it passed on.
        SetPrintDistance(30.0f);
        CModalWatcher watcher;
        Type(pField, c.pszTyped);
        LeaveField(dlg);
        QTest::qWait(100);
        EXPECT_EQ(watcher.SeenBoxes().size(), c.fPassed < 0 ? 1u : 0u) << c.pszTyped;
        EXPECT_FLOAT_EQ(GetPrintDistance(), c.fPassed < 0 ? 30.0f : c.fPassed) << c.pszTyped;
    }
}

TEST_F(MainWindowTest, AButtonClickSendsTheTypedStartPositionBeforeItsCommand) {
    SetPrintDistance(30.0f);
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.RunIdlePass();
    // A click on a disabled button would be swallowed and the checks below would fail for the
    // wrong reason, so the state is made sure of first.
    ASSERT_TRUE(dlg.BarControl(8001)->IsEnabled());
    QWidget* pField = dlg.Control(1013);

    // The command sees the new value, whether the button takes the focus or leaves it.
    Type(pField, "45");
    QTest::mouseClick(dlg.Control(8001), Qt::LeftButton);
    // Read straight after the click, with no wait: the new value must be in the library by the
    // time the command has been handled.
    EXPECT_FLOAT_EQ(GetPrintDistance(), 45.0f);

    CModalWatcher watcher;
    Type(pField, "-3");
    QTest::mouseClick(dlg.Control(8001), Qt::LeftButton);
    ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
    EXPECT_EQ(watcher.SeenBoxes()[0].strText, QString::fromUtf8(LoadResString(90)));
    // The refused -3 leaves the 45 of the earlier click in place.
    EXPECT_FLOAT_EQ(GetPrintDistance(), 45.0f);
    EXPECT_EQ(dlg.focusWidget(), pField);
}

TEST_F(MainWindowTest, ARefusedStartPositionStopsTheClickedCommand) {
    SetPrintDistance(30.0f);
    const std::string strJob = WriteSlowJob();
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.OpenJobFile(QString::fromStdString(strJob));
    // Start needs a selected job. With one selected and the button enabled, only the refused field
    // can be what stops the command.
    dlg.Queue()->selectRow(0);
    dlg.RunIdlePass();
    ASSERT_TRUE(dlg.BarControl(8003)->IsEnabled());
    QWidget* pField = dlg.Control(1013);

    // Start (run by the queue, the second handler) and exit (by the window) both stay undone.
    for (int nId : {8003, 8009}) {
        CModalWatcher watcher;
        Type(pField, "-5");
        QTest::mouseClick(dlg.Control(nId), Qt::LeftButton);
        // Leaves time for a start or an exit that might only have been queued, so that the checks
        // below would catch a late one too.
        QTest::qWait(100);
        EXPECT_EQ(watcher.SeenBoxes().size(), 1u) << nId;
        EXPECT_FALSE(dlg.Queue()->IsPrinting()) << nId;
        EXPECT_FALSE(MachineIsPrinting()) << nId;
        EXPECT_TRUE(dlg.isVisible()) << nId;
        EXPECT_EQ(dlg.result(), 0) << nId;
        EXPECT_FLOAT_EQ(GetPrintDistance(), 30.0f);
    }

    // A field disabled while it holds a refused value (a print started meanwhile) is not checked
    // again: no box, and it shows the value the library keeps.
    CModalWatcher watcher;
    Type(pField, "-5");
    // Disabling the field takes the focus from it, the very event that otherwise triggers the
    // check and the message.
    dlg.SetTemplateControlsEnabled(false);
    QTest::qWait(100);
    EXPECT_TRUE(watcher.SeenBoxes().empty());
    EXPECT_EQ(static_cast<QLineEdit*>(pField)->text(), "30");
    EXPECT_FLOAT_EQ(GetPrintDistance(), 30.0f);
}

TEST_F(MainWindowTest, OpenQueuesOnlyFilesWithAJobMarkAndSavesTheList) {
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    CModalWatcher watcher;
    PRNHEADER h = MakeHeader(720, 720, 4, 8, 4);
    // The raster has exactly the length its header announces, row size times lines, so the good
    // files are complete jobs and the mark is all that differs between them.
    const std::string strBody(std::size_t(PrnRowSize(h) * h.nLines), '\x11');
    struct Case {
        const char* pszName;
        std::string strContent;
        bool bQueued;
    };
    h.dwMagic = kPrnMark5555;
    const std::string strMark5555 = HeaderBytes(h) + strBody;
    h.dwMagic = kPrnMark1111;
    const std::string strMark1111 = HeaderBytes(h) + strBody;
    const Case cases[] = {
        {"a.prn", strMark5555, true},
        {"b.prt", strMark1111, true},
        {"text.prn", std::string(200, 'x'), false},
        {"short.prn", strMark5555.substr(0, 47), false}, // the header cannot be read whole
        {"missing.prn", "", false},
    };
    int nRows = 0;
    for (const Case& c : cases) {
        const std::string strPath = (m_home / c.pszName).string();
        // Empty content stands for a file that is never written, which makes missing.prn a path to
        // nothing.
        if (!c.strContent.empty())
            WriteBytes(strPath, c.strContent);
        dlg.OpenJobFile(QString::fromStdString(strPath));
        nRows += c.bQueued ? 1 : 0;
        // nRows is the running total: it grows with a.prn and b.prt and must stay at 2 through the
        // three refused files.
        EXPECT_EQ(dlg.Queue()->rowCount(), nRows) << c.pszName;
    }
    QTest::qWait(50);
    EXPECT_TRUE(watcher.SeenBoxes().empty()); // refusals are silent
    // Rows keep the order of opening, so the second accepted file is row 1. The saved list counts
    // from 0 in the same order, with a.prn under File_0.
    EXPECT_EQ(dlg.Queue()->RowPath(1), (m_home / "b.prt").string());
    EXPECT_EQ(settings::ReadInt(settings::AppProfile(), settings::kFileCount), 2);
    EXPECT_EQ(settings::AppProfile().GetString(settings::kRecentFiles, "File_0", ""),
              (m_home / "a.prn").string());
}

TEST_F(MainWindowTest, EnterEscapeAndCloseLeaveItRunning) {
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    // close() returns false when the window turns the close event down; the window stays visible
    // and has no result.
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_FALSE(dlg.windowIcon().isNull()); // the task bar and the minimised window show it
}

TEST_F(MainWindowTest, ExitRefusesWhileCleaningAndOtherwiseRemovesTheAreaPicture) {
    fs::create_directories(m_home / "Preview");
    std::ofstream(m_home / "Preview" / "temp.bmp") << "BM";
    // Half a second keeps the cleaning going while the exit button is clicked and the refusal is
    // checked.
    ZxSimSetCleaningSeconds(0.5);

    CTestConsole console;

    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    CModalWatcher watcher;
    ASSERT_TRUE(dlg.StartHeadCleaning());
    EXPECT_FALSE(dlg.StartHeadCleaning()); // one cleaning at a time
    QTest::mouseClick(dlg.Control(8009), Qt::LeftButton);
    QTest::qWait(100);
    ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
    EXPECT_EQ(watcher.SeenBoxes()[0].strText, QString::fromUtf8(LoadResString(48)));
    EXPECT_TRUE(dlg.isVisible());
    // The picture is removed only by an exit that goes through, so a refused one must leave it on
    // disk.
    EXPECT_TRUE(fs::exists(m_home / "Preview" / "temp.bmp"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsCleaningBusy(); }, 20000));
    QTest::mouseClick(dlg.Control(8009), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(fs::exists(m_home / "Preview" / "temp.bmp"));
}

TEST_F(MainWindowTest, ExitRefusesWhileAMotorRunsOrAJobIsOnTheMachine) {
    fs::create_directories(m_home / "Preview");
    std::ofstream(m_home / "Preview" / "temp.bmp") << "BM";
    const std::string strJob = WriteSlowJob();

    enum class State { Moving, Printing, Paused };
    // Each state gets a new console on the same home folder, so the history can already hold
    // records from the state before; the number of rows is therefore taken first and only its
    // growth is checked.
    for (State state : {State::Moving, State::Printing, State::Paused}) {
        SCOPED_TRACE(int(state));
        CTestConsole console;
        CVantrelDlg& dlg = console.Dlg();
        dlg.show();
        CPrintJobWnd* pQueue = dlg.Queue();
        auto* pHistory = qobject_cast<QTableView*>(dlg.Control(8034));
        ASSERT_NE(pHistory, nullptr);
        const int nRecords = pHistory->model()->rowCount();
        if (state == State::Moving) {
            dlg.ToggleMove(kMotionLeft);
        } else {
            dlg.OpenJobFile(QString::fromStdString(strJob));
            ASSERT_EQ(pQueue->rowCount(), 1);
            pQueue->selectRow(0);
            pQueue->StartPrinting();
            ASSERT_TRUE(QTest::qWaitFor(MachineIsPrinting, 10000));
            if (state == State::Paused) {
                pQueue->PausePrinting();
                ASSERT_TRUE(pQueue->IsPaused());
                ASSERT_FALSE(pQueue->IsPrinting()); // a paused job is not "in progress"
            }
        }

        CModalWatcher watcher;
        QTest::mouseClick(dlg.Control(8009), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.SeenBoxes().empty(); }, 10000));
        EXPECT_EQ(watcher.SeenBoxes()[0].strText, QString::fromUtf8(LoadResString(48)));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(fs::exists(m_home / "Preview" / "temp.bmp"));

        if (state == State::Moving) {
            // The call that started the movement also ends it. The rest of the loop is about a
            // job, which this state does not have.
            dlg.ToggleMove(kMotionLeft);
            continue;
        }
        // Stopped by hand, the job is recorded; then the console may end.
        pQueue->selectRow(0);
        pQueue->StopPrinting();
        // Two waits in order: first the print threads end, then status ticks are given by hand
        // until the queue has finished with the run. Only after that is the history record there
        // and the exit allowed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pQueue->PrintThreadsRunning(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                dlg.OnStatusTick(); // the ended run's final handling
                return !pQueue->IsPrinting() && !pQueue->IsPaused();
            },
            10000));
        EXPECT_EQ(pHistory->model()->rowCount(), nRecords + 1);
        watcher.Clear();
        QTest::mouseClick(dlg.Control(8009), Qt::LeftButton);
        EXPECT_TRUE(watcher.SeenBoxes().empty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // The accepted exit has removed the picture, so it is written again for the next state.
        std::ofstream(m_home / "Preview" / "temp.bmp") << "BM";
    }
}

TEST_F(MainWindowTest, TerminateRequestAnswersAnOpenDialogAndEnds) {
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    bool bBoxReturned = false, bRescued = false;
    // A message box the operator left open, with its own loop inside the window's.
    QTimer::singleShot(0, &dlg, [&] {
        ShowMessageBox(&dlg, "open", "box");
        // Reached only when the box's own loop has ended, so the flag proves that the request
        // closed the box and did not merely mark the window as finished.
        bBoxReturned = true;
    });
    // Late enough for the box to be open, so the request arrives in the inner loop.
    QTimer::singleShot(300, &dlg, [&] { dlg.OnTerminateRequest(); });
    // Only so that a failure ends the test instead of hanging it.
    QTimer::singleShot(15000, &dlg, [&] {
        if (auto* pBox = qobject_cast<QDialog*>(QApplication::activeModalWidget()); pBox && pBox != &dlg) {
            // Without this flag a box closed by the rescue would look the same as one closed by
            // the request.
            bRescued = true;
            pBox->reject();
        }
    });
    dlg.exec();
    EXPECT_TRUE(bBoxReturned);
    EXPECT_FALSE(bRescued) << "the open box kept the console running";
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(MainWindowTest, TerminateRequestDuringAPrintKeepsItsHistoryRecord) {
    const std::string strJob = (m_home / "job.prn").string();
    const PRNHEADER header = MakeHeader(360, 360, 16, 2000, 4);
    const auto geometry = CheckPrnHeader(header);
    ASSERT_TRUE(geometry);
    WriteBytes(strJob, JobBytes(header));
    ASSERT_EQ(ZxSimSetLinesPerSecond(50), 1); // long enough to be cut off

    CTestConsole console;

    CVantrelDlg& dlg = console.Dlg();
    dlg.OpenJobFile(QString::fromStdString(strJob));
    CPrintJobWnd* pQueue = dlg.Queue();
    ASSERT_EQ(pQueue->rowCount(), 1);
    pQueue->selectRow(0);
    pQueue->StartPrinting();
    ASSERT_TRUE(pQueue->IsPrinting());
    // The print would last about 40 seconds, so after 200 ms the request meets it in full
    // progress.
    QTimer::singleShot(200, &dlg, [&] { dlg.OnTerminateRequest(); });
    QTimer::singleShot(20000, &dlg, [&] { dlg.reject(); }); // only so that a failure cannot hang
    dlg.exec();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // By the time exec returns the threads must have ended, since the console is destroyed soon
    // after.
    EXPECT_FALSE(pQueue->PrintThreadsRunning());
    auto* pHistory = qobject_cast<QTableView*>(dlg.Control(8034));
    ASSERT_NE(pHistory, nullptr);
    // The home folder is new, so the record of this print is the only row.
    ASSERT_EQ(pHistory->model()->rowCount(), 1) << "the cut-off print is recorded as a stop by hand is";
    EXPECT_EQ(pHistory->model()->index(0, 0).data().toString().toStdString(), strJob);
}

TEST_F(MainWindowTest, TerminateRequestWhileAJobIsPausedEnds) {
    const std::string strJob = WriteSlowJob();
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.OpenJobFile(QString::fromStdString(strJob));
    CPrintJobWnd* pQueue = dlg.Queue();
    pQueue->selectRow(0);
    pQueue->StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor(MachineIsPrinting, 10000));
    pQueue->PausePrinting();
    // A paused job does not count as printing, so the request has to deal with this state on its
    // own.
    ASSERT_TRUE(pQueue->IsPaused());

    auto* pHistory = qobject_cast<QTableView*>(dlg.Control(8034));
    const int nRecords = pHistory->model()->rowCount();
    CModalWatcher watcher; // a refusal would show the busy box
    QTimer::singleShot(100, &dlg, [&] { dlg.OnTerminateRequest(); });
    QTimer::singleShot(20000, &dlg,
                       [&] { dlg.done(QDialog::Rejected); }); // only so that a failure cannot hang
    dlg.exec();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(watcher.SeenBoxes().empty());
    EXPECT_EQ(pHistory->model()->rowCount(), nRecords + 1) << "the paused job is recorded";
}

TEST_F(MainWindowTest, LowerBarButtonsOpenTheirDialogs) {
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.RunIdlePass(); // enabled states for an idle, connected machine
    for (int nId : {8035, 8020, 8021, 8022, 8023}) {
        QString strSeen;
        // The click below returns only when its dialog has closed, so a timer has to close it from
        // within. The class name is noted first, and a button that opened nothing leaves the
        // string empty.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* pModal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                strSeen = pModal->metaObject()->className();
                pModal->reject();
            }
        });
        answer.start(20);
        QTest::mouseClick(dlg.Control(nId), Qt::LeftButton);
        answer.stop();
        EXPECT_FALSE(strSeen.isEmpty()) << nId << " opened no dialog";
    }
}

TEST_F(MainWindowTest, JobsArrivingDuringAMachineTestWaitUntilItsDialogCloses) {
    {
        // The block closes the stream, which puts the new settings on disk before the simulator
        // reads them again. They make the motor test and the homing quick.
        std::ofstream ini(m_home / "zentrix-sim.ini", std::ios::app);
        ini << "[Motion]\nMotorTestRunSeconds=0.02\nHomeSpeedMmPerS=100000\n";
    }
    ZxSimReload();
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    dlg.RunIdlePass();
    CPrintJobWnd* pQueue = dlg.Queue();
    const std::string strJob = JobBytes(MakeHeader(360, 360, 16, 2000, 4));
    ASSERT_EQ(ZxSimSetLinesPerSecond(50), 1);
    std::thread sender;
    CTestMotor* pTest = nullptr;
    bool bPrintedDuringTest = false;
    QString strResult;
    CScript script({
        ChooseTest(CMachineTestDlg::TEST_TOOTH_SKIP),
        [&] {
            if (!(pTest = Modal<CTestMotor>()))
                return false;
            pTest->StartButton()->click();
            // Sent from a second thread, because a blocking send here would hold up the event loop
            // that the dialogs and the window need. The thread object lives outside the script so
            // that the test can join it.
            sender = std::thread([&] { SendJob(pQueue->Service().ListeningPort(), strJob); });
            return true;
        },
        [&] { return pQueue->rowCount() == 1 && pQueue->RowState(0) == EJobState::Waiting; },
        [&] {
            // Looked at on every tick while the motor test runs, and kept once true, so that a
            // print which starts and ends in between is not lost at the final check.
            bPrintedDuringTest = bPrintedDuringTest || MachineIsPrinting() || pQueue->IsPrinting();
            return !pTest->IsRunning();
        },
        [&] {
            // Read before the dialog is rejected, as it may not exist afterwards.
            strResult = pTest->ResultField()->text();
            bPrintedDuringTest = bPrintedDuringTest || MachineIsPrinting();
            pTest->reject();
            return true;
        },
    });
    // Returns when the chooser and the motor test have both closed, so the lines after it see the
    // console with no dialog open.
    QTest::mouseClick(dlg.Control(8023), Qt::LeftButton);
    sender.join();
    ASSERT_EQ(script.StepsDone(), 5u);
    EXPECT_FALSE(bPrintedDuringTest);
    EXPECT_EQ(strResult, QString("1. ") + QString::fromUtf8(LoadResString(78)) + "\n");
    // Closed, the test hands the carriage back: the waiting job starts.
    EXPECT_TRUE(pQueue->IsPrinting());
    EXPECT_TRUE(QTest::qWaitFor(MachineIsPrinting, 10000));
}

TEST_F(MainWindowTest, TheGearRatioEndEndsTheConsoleEvenWithAJobWaiting) {
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    dlg.RunIdlePass();
    CPrintJobWnd* pQueue = dlg.Queue();
    const std::string strJob = JobBytes(MakeHeader(360, 360, 16, 200, 4));
    std::thread sender;
    CModalWatcher watcher; // presses OK on the message boxes
    CScript script({
        ChooseTest(CMachineTestDlg::TEST_GEAR_RATIO),
        [&] {
            if (!Modal<VertMotorTestDlg>())
                return false;
            sender = std::thread([&] { SendJob(pQueue->Service().ListeningPort(), strJob); });
            return true;
        },
        [&] { return pQueue->rowCount() == 1 && pQueue->RowState(0) == EJobState::Waiting; },
        [&] {
            auto* pGear = Modal<VertMotorTestDlg>();
            if (!pGear)
                return false;
            // The dialog's fields carry their control number as object name, which is how they are
            // found here.
            pGear->findChild<QLineEdit*>("1048")->setText("98");
            pGear->findChild<QPushButton*>("1023")->click();
            return true;
        },
    });
    // Queued so that the click happens inside exec. The dialogs then run within the console's own
    // loop, and ending the console has to unwind them all.
    QTimer::singleShot(0, &dlg, [&] { QTest::mouseClick(dlg.Control(8023), Qt::LeftButton); });
    dlg.exec();
    sender.join();
    EXPECT_EQ(script.StepsDone(), 4u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(watcher.SeenBoxes().size(), 1u); // the gear message, no busy refusal
    EXPECT_EQ(watcher.SeenBoxes()[0].strText,
              QString::fromUtf8("步进齿轮比参数已经计算完毕，请关闭软件后重新打开"));
    // Closing a machine test normally starts a waiting job, as the test before this one shows;
    // here the end of the console must win over that.
    EXPECT_FALSE(pQueue->IsPrinting());
    EXPECT_FALSE(MachineIsPrinting());
}

TEST_F(MainWindowTest, APausedPrintKeepsTheCarriageCommandsAndPatternsAway) {
    const std::string strJob = WriteSlowJob();
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    dlg.OpenJobFile(QString::fromStdString(strJob));
    CPrintJobWnd* pQueue = dlg.Queue();
    pQueue->selectRow(0);
    pQueue->StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor(MachineIsPrinting, 10000));
    pQueue->PausePrinting();
    ASSERT_TRUE(pQueue->IsPaused());
    dlg.RunIdlePass();
    EXPECT_FALSE(dlg.BarControl(8001)->IsEnabled());
    EXPECT_FALSE(dlg.BarControl(8023)->IsEnabled());
    ASSERT_TRUE(dlg.BarControl(8020)->IsEnabled()); // its parameter pages stay usable

    // Both flags start at the opposite of what is expected, so a script that never reached the
    // dialog cannot pass.
    bool bPrintEnabled = true, bPagesEnabled = false;
    CScript script({[&] {
        auto* pCalib = Modal<CAdjustSetDlg>();
        if (!pCalib)
            return false;
        bPrintEnabled = pCalib->PrintButton()->isEnabled();
        bPagesEnabled = pCalib->TabCtrl()->isEnabled() && pCalib->PatternList()->isEnabled();
        // Called directly, past the disabled button, to show that the handler refuses by itself as
        // well.
        pCalib->OnPrint(); // refused as its button is
        pCalib->reject();
        return true;
    }});
    // Counted before the dialog opens; the same figure afterwards proves that no pattern reached
    // the machine.
    const long long nPatterns = [] {
        ZxSimStatus s{};
        ZxSimGetStatus(&s);
        return s.nPatterns;
    }();
    QTest::mouseClick(dlg.Control(8020), Qt::LeftButton);
    EXPECT_EQ(script.StepsDone(), 1u);
    EXPECT_FALSE(bPrintEnabled);
    EXPECT_TRUE(bPagesEnabled);
    ZxSimStatus s{};
    ZxSimGetStatus(&s);
    EXPECT_EQ(s.nPatterns, nPatterns);
    EXPECT_TRUE(pQueue->IsPaused());
}

TEST_F(MainWindowTest, AnOpenedJobShowsAtOnceAndTheCommandsHaveNamesAndKeys) {
    const std::string strJob = WriteSlowJob();
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.OpenJobFile(QString::fromStdString(strJob));
    CPrintJobWnd* pQueue = dlg.Queue();
    // Nothing has been clicked yet: opening the file selects its row by itself, and the details
    // below fill from that selection.
    EXPECT_EQ(pQueue->SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(
        pQueue->model()->index(0, CPrintJobWnd::kColPath).data(Qt::ToolTipRole).toString().toStdString(),
        strJob);
    auto* pDetails = dlg.Control(30002)->findChild<QTableWidget*>();
    ASSERT_NE(pDetails, nullptr);
    EXPECT_GT(pDetails->rowCount(), 0) << "the details show without a click";

    for (int nId : {8000, 8001, 8003, 8004, 8005, 8006, 8007, 8008, 8036, 8009, 8010, 8011,
                    8012, 8013, 8014, 8015, 8016, 8017, 8035, 8020, 8021, 8022, 8023}) {
        EXPECT_FALSE(dlg.Control(nId)->toolTip().isEmpty()) << nId;
        EXPECT_FALSE(dlg.Control(nId)->accessibleName().isEmpty()) << nId;
    }
    EXPECT_TRUE(dlg.Control(8003)->toolTip().contains("F5"));

    // Space on the focused start button, a letter, Return or Escape start nothing and end nothing.
    dlg.RunIdlePass();
    ASSERT_TRUE(dlg.BarControl(8003)->IsEnabled());
    // The focus is put on the start button on purpose, since Space would press an ordinary focused
    // button. The keys go to whatever has the focus at that moment, as real ones do.
    dlg.Control(8003)->setFocus();
    for (int nKey : {int(Qt::Key_Space), int(Qt::Key_S), int(Qt::Key_Return), int(Qt::Key_Escape)})
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(nKey));
    QTest::qWait(50);
    EXPECT_FALSE(pQueue->IsPrinting());
    EXPECT_TRUE(dlg.isVisible());

    // Ctrl+O asks for a file, Del asks about the selected job, F5 starts it.
    std::vector<QString> asked;
    // Two equal steps, one for each dialog. The class name is kept in order of appearance, so
    // asked[0] belongs to Ctrl+O and the second entry to Del.
    CScript script({
        [&] {
            auto* pModal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!pModal)
                return false;
            asked.push_back(pModal->metaObject()->className());
            pModal->reject();
            return true;
        },
        [&] {
            auto* pModal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!pModal)
                return false;
            asked.push_back(pModal->metaObject()->className());
            pModal->reject();
            return true;
        },
    });
    // The shortcut opens the file dialog, which the first step rejects, so the queue still holds
    // only the one job when Del is pressed.
    QTest::keyClick(&dlg, Qt::Key_O, Qt::ControlModifier);
    QApplication::setActiveWindow(&dlg); // the offscreen platform gives it back to nobody
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ASSERT_TRUE(dlg.BarControl(8008)->IsEnabled());
    QTest::keyClick(&dlg, Qt::Key_Delete);
    // The deletion's question opens once the command has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2u; }, 10000));
    EXPECT_EQ(asked[0], "QFileDialog");
    EXPECT_EQ(pQueue->rowCount(), 1) << "a refused deletion keeps the job";
    QApplication::setActiveWindow(&dlg); // the offscreen platform gives it back to nobody
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // The commands get their enabled state anew after the dialogs, because F5 can start the job
    // only while the start command is enabled.
    dlg.RunIdlePass();
    ASSERT_TRUE(dlg.BarControl(8003)->IsEnabled());
    QTest::keyClick(&dlg, Qt::Key_F5);
    EXPECT_TRUE(pQueue->IsPrinting());
}
