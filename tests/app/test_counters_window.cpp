// The counters and maintenance at the window, with the simulated machine: cleanings counted by
// who started them, the maintenance due in the status bar, the question before a job (work done
// only on the operator's yes), and a task acknowledged in the Counters dialog.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "CommandIds.h"
#include "ConsoleHome.h"
#include "CountersDlg.h"
#include "CountersService.h"
#include "JobFixtures.h"
#include "MaintenanceService.h"
#include "PrintJobWnd.h"
#include "StringIds.h"
#include "StringTable.h"
#include "TestConsole.h"
#include "VantrelDlg.h"
#include "WndControl.h"
#include "ZentrixState.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// Reads the simulator's status into a zeroed struct. A refused call marks the test as failed but
// still returns, so the caller then sees zeros and never leftover memory.
ZxSimStatus SimStatus() {
    ZxSimStatus s{};
    EXPECT_EQ(ZxSimGetStatus(&s), 1);
    return s;
}

// Does what fn says with the first modal window of type T that comes up, once.
template <class T> bool WhenModal(const std::function<void(T*)>& fn, int nTimeoutMs = 20000) {
    bool bDone = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The cast gives null both when no modal window is up and when the one on top is of
        // another type, so such ticks do nothing and the poll goes on.
        if (auto* p = qobject_cast<T*>(QApplication::activeModalWidget()); p && !bDone) {
            // Set before fn runs, because a click in fn can turn the event loop again; a tick
            // arriving then finds the flag set and does not answer a second time.
            bDone = true;
            fn(p);
        }
    });
    poll.start(20);
    // Waiting turns the event loop, which lets both the window and the poll timer run. False means
    // that no window of type T came up in the time allowed.
    return QTest::qWaitFor([&] { return bDone; }, nTimeoutMs);
}

class CountersWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = MakeConsoleHome("upkeep");
        ZxSimSetLinesPerSecond(200000);
        ZxSimSetCleaningSeconds(0.2);
        // Due after the first print; the nozzle check and a cleaning are wanted first.
        ASSERT_TRUE(
            settings::AppProfile().WriteStrings(kMaintenanceSection, {{"Task_1", "Clean the capping station"},
                                                                      {"Every_1", "0.0001 m2"},
                                                                      {"Before_1", "check-pattern"},
                                                                      {"Task_2", "Wipe the wiper"},
                                                                      {"Every_2", "0.0001 m2"},
                                                                      {"Before_2", "cleaning"}}));
        // Built only after the maintenance tasks are in the profile, so that the console finds
        // both from its start.
        m_pConsole = std::make_unique<CTestConsole>();
        Dlg().show();
        // An idle pass gives the buttons their enabled state, so the tests can click straight
        // away.
        Dlg().RunIdlePass();
    }
    void TearDown() override {
        // The console goes first: it must not be running any more when the simulator is reset and
        // its home folder is deleted.
        m_pConsole.reset();
        ZxSimReset();
        fs::remove_all(m_home);
    }
    CVantrelDlg& Dlg() const { return m_pConsole->Dlg(); }
    CPrintService& Service() const { return m_pConsole->Service(); }
    const SLifetimeCounters& Counters() const { return Service().Counters().Counters(); }
    // Reads the machine state field as the operator sees it. A missing control or one of another
    // type gives an empty string, which fails the checks for a task's name.
    QString StateField() const {
        auto* pBox = dynamic_cast<CWndTextBox*>(Dlg().BarControl(kFieldMachineState));
        return pBox ? QString::fromStdString(pBox->GetText()) : QString();
    }
    // Writes a small job under the test's home folder and queues it by its path. The name matters,
    // since the question before a job is expected to show it.
    JobId Add(const std::string& strName) {
        const std::string strPath = (m_home / strName).string();
        WriteBytes(strPath, JobBytes(MakeHeader(360, 360, 100, 360, 4)));
        return Service().Queue().AddJob(strPath, false, 1, 0);
    }
    bool WaitIdle() {
        return QTest::qWaitFor(
            [&] {
                // All three must hold in the same check: no job printing, no job held for its
                // maintenance, and the machine's own flag clear. Looking at the queue alone would
                // miss a machine that is still printing.
                return !Service().Queue().IsPrinting() && Service().Queue().MaintenanceJob() == kNoJob &&
                       !(SimStatus().nFlags & zentrix::kFlagPrinting);
            },
            20000);
    }
    // The question before the job, answered with the button of that name.
    bool AnswerBeforeJob(const char* pszButton, QString* pText = nullptr) {
        return WhenModal<QMessageBox>([&](QMessageBox* pBox) {
            EXPECT_EQ(pBox->objectName(), "maintenanceBeforeJob");
            // The text is copied before the click, because the answer closes the box and it may be
            // gone afterwards.
            if (pText)
                *pText = pBox->text();
            if (auto* pButton = pBox->findChild<QPushButton*>(pszButton))
                pButton->click();
        });
    }

    fs::path m_home;
    std::unique_ptr<CTestConsole> m_pConsole;
};

} // namespace

TEST_F(CountersWindowTest, CleaningsAreCountedByWhoStartedThem) {
    QTest::mouseClick(Dlg().Control(kCmdCleanHeads), Qt::LeftButton);
    // The first cleaning has to end before the key is pressed, otherwise the second request would
    // meet a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().IsCleaningBusy(); }, 20000));
    ZxSimPressKey(zentrix::kKeyClean);
    // Calls the status handling directly, so that the key press is picked up now and not at some
    // later timer tick.
    Dlg().OnStatusTick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().IsCleaningBusy(); }, 20000));
    EXPECT_EQ(Counters().Cleanings(ECleaningKind::Button), 1);
    EXPECT_EQ(Counters().Cleanings(ECleaningKind::PanelKey), 1);
    // The total equals the two kinds above, 1 + 1, which shows that neither cleaning was also
    // counted under another kind.
    EXPECT_EQ(Counters().Cleanings(), 2);
}

TEST_F(CountersWindowTest, TheWorkDueBeforeAJobIsDoneOnlyWhenTheOperatorSaysSo) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    // This first print uses up the tiny 0.0001 m2 interval of both tasks, so they are due from
    // here on.
    Service().Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    Dlg().RunIdlePass();
    EXPECT_TRUE(StateField().contains("Clean the capping station, Wipe the wiper"))
        << StateField().toStdString();
    // Taken after the first print, so the differences below count only what the answers to the
    // question cause.
    const ZxSimStatus before = SimStatus();

    // Not now: nothing is done and the job prints.
    Service().Queue().Start({b});
    QString strAsked;
    ASSERT_TRUE(AnswerBeforeJob("notNow", &strAsked));
    EXPECT_TRUE(strAsked.contains("b.prn")) << strAsked.toStdString();
    ASSERT_TRUE(WaitIdle());
    // The run of a and the run of b: declining the work does not hold the job back.
    EXPECT_EQ(Counters().nRuns, 2);
    EXPECT_EQ(SimStatus().nCleanings, before.nCleanings);
    EXPECT_EQ(SimStatus().nPatterns, before.nPatterns);

    // Asked again before the next job; this time the heads are cleaned and the check printed first.
    Service().Queue().Start({a});
    ASSERT_TRUE(AnswerBeforeJob("doIt"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(SimStatus().nCleanings, before.nCleanings + 1);
    EXPECT_EQ(SimStatus().nPatterns, before.nPatterns + 1);
    EXPECT_STREQ(SimStatus().szLastPattern, "ParamStateAdjustPicture");
    // Cleaning done on the operator's yes has a kind of its own, apart from the button and the
    // panel key.
    EXPECT_EQ(Counters().Cleanings(ECleaningKind::BeforeJob), 1);
    EXPECT_EQ(Counters().nRuns, 3) << "the job printed after the work";

    // Done once for this time the tasks are due: the next job is not asked about.
    bool bAsked = false;
    QTimer watch;
    // Here no window is expected, so a timer looks for one all through the print. The flag stays
    // set once raised, and even a box seen on a single tick fails the test.
    QObject::connect(&watch, &QTimer::timeout, [&] { bAsked = bAsked || QApplication::activeModalWidget(); });
    watch.start(10);
    Service().Queue().Start({b});
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(bAsked);
    EXPECT_EQ(Counters().nRuns, 4);
}

TEST_F(CountersWindowTest, ATaskIsAcknowledgedInTheCountersDialogWithWhoAndANote) {
    const JobId a = Add("a.prn");
    Service().Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    bool bShown = false;
    // Queued before the click further down, because that click does not return while the dialog is
    // open; the lambda runs inside the dialog's own loop.
    QTimer::singleShot(0, &Dlg(), [&] {
        auto* pDlg = qobject_cast<CCountersDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        // An ASSERT in the lambda leaves only the lambda, so this flag tells the test body that
        // the dialog was really reached.
        bShown = true;
        // The figures: runs, and what the button and the machine were.
        const QTableWidget* pCounters = pDlg->CountersTable();
        QString strRuns;
        for (int i = 0; i < pCounters->rowCount(); ++i)
            if (pCounters->item(i, 0)->text() == QString::fromUtf8(LoadResString(kStrCounterRuns)))
                strRuns = pCounters->item(i, 1)->text();
        EXPECT_EQ(strRuns, "1");
        ASSERT_EQ(pDlg->TasksTable()->rowCount(), 2);
        pDlg->TasksTable()->selectRow(0);
        // The same arrangement one level deeper: the answer is queued first, then OnDone opens its
        // dialog and returns after accept, so the log can be checked right behind it.
        QTimer::singleShot(0, pDlg, [] {
            auto* pDone = qobject_cast<CMaintenanceDoneDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(pDone, nullptr);
            pDone->findChild<QLineEdit*>("who")->setText("Li Wei");
            pDone->findChild<QLineEdit*>("note")->setText("new wiper blade");
            pDone->accept();
        });
        pDlg->OnDone();
        EXPECT_EQ(pDlg->LogTable()->item(0, 3)->text(), "Li Wei") << "the newest first";
        EXPECT_EQ(pDlg->LogTable()->item(0, 4)->text(), "new wiper blade");
        // Closes the dialog, which lets the mouse click that opened it return.
        pDlg->reject();
    });
    QTest::mouseClick(Dlg().Control(kCmdCounters), Qt::LeftButton);
    ASSERT_TRUE(bShown);
    // Both tasks became due with the one print; acknowledging the first leaves the second due.
    EXPECT_EQ(Service().Maintenance().DueNames(), std::vector<std::string>{"Wipe the wiper"});
    // The status bar text is brought up to date by an idle pass, so one is run before it is read.
    Dlg().RunIdlePass();
    EXPECT_FALSE(StateField().contains("Clean the capping station")) << StateField().toStdString();
    EXPECT_TRUE(StateField().contains("Wipe the wiper"));
}
