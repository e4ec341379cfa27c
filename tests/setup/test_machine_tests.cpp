// The machine-test dialogs on the simulated machine: the chooser, the tooth-skip test with its
// worker, and the gear-ratio test with its stored step length.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "MachineTestDlg.h"
#include "MachineTestEnv.h"
#include "MachineTestMotor.h"
#include "MachineTestVert.h"
#include "ModalWatcher.h"
#include "StringTable.h"
#include "palvo.h"
#include "zentrix.h"

namespace {

// The string table gives UTF-8 bytes, while the widgets hold QString.
QString Res(int nId) {
    return QString::fromUtf8(LoadResString(nId));
}

// The line break is part of the expected text, so lines can be joined and compared with the whole
// result field.
QString Line(int nNumber, int nId) {
    return QString("%1. %2\n").arg(nNumber).arg(Res(nId));
}

class MachineTests : public CMachineTestEnv {};

// Waits with the event loop running, so what the worker posts to the dialog can be delivered.
// Gives false if the test still runs after 30 seconds.
bool WaitForEnd(CTestMotor& dlg) {
    return QTest::qWaitFor([&] { return !dlg.IsRunning(); }, 30000);
}

TEST_F(MachineTests, ChooserOffersTheThreeTestsAndReturnsTheChoice) {
    {
        CMachineTestDlg dlg;
        ASSERT_EQ(dlg.TestList()->count(), 3);
        EXPECT_EQ(dlg.TestList()->itemText(0), Res(76));
        EXPECT_EQ(dlg.TestList()->itemText(1), Res(77));
        EXPECT_EQ(dlg.TestList()->itemText(2), Res(89));
        EXPECT_EQ(dlg.TestList()->currentIndex(), 0);
        dlg.TestList()->setCurrentIndex(2);
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.GetTestIndex(), 2);
    }
    // Row 1 is selected before the reject, so the -1 comes from cancelling and not from an empty
    // selection.
    CMachineTestDlg dlg;
    dlg.TestList()->setCurrentIndex(1);
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.GetTestIndex(), -1); // nothing for RunMachineTest to run
}

TEST_F(MachineTests, ToothSkipPassesAfterTwentyRuns) {
    CTestMotor dlg;
    EXPECT_EQ(dlg.StartButton()->text(), Res(83));
    dlg.StartButton()->click();
    // The click returns while the worker is still busy; the same button now carries the other text
    // and would stop the test.
    EXPECT_TRUE(dlg.IsRunning());
    EXPECT_EQ(dlg.StartButton()->text(), Res(84));
    ASSERT_TRUE(WaitForEnd(dlg));
    EXPECT_EQ(dlg.ResultField()->text(), Line(1, 78));
    EXPECT_EQ(dlg.StartButton()->text(), Res(83));

    // The twenty runs passed: the hook's failure after 20 passing runs is never reached.
    ZxSimFailHorzMotorTest(20, 4);
    dlg.StartButton()->click();
    ASSERT_TRUE(WaitForEnd(dlg));
    EXPECT_EQ(dlg.ResultField()->text(), Line(1, 78));
}

TEST_F(MachineTests, ToothSkipFailureListsTheCauses) {
    // Fault bits 1, 2, 4 and 8 stand for texts 79 to 82: 6 is 2 + 4 and lists 80 and 81, 9 is 1 +
    // 8 and lists 79 and 82. Numbers count the lines, not the bits. With 19 passing runs the
    // failure falls on the twentieth and last.
    const struct {
        int nPassingRuns, nFaultBits;
        QString strExpected;
    } kCases[] = {
        {2, 6, Line(1, 80) + Line(2, 81)},
        {0, 1, Line(1, 79)},
        {19, 9, Line(1, 79) + Line(2, 82)},
    };
    // One dialog serves all cases, so each start must replace the report of the case before.
    CTestMotor dlg;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nFaultBits);
        ZxSimFailHorzMotorTest(c.nPassingRuns, c.nFaultBits);
        ASSERT_TRUE(dlg.StartTest().IsOk());
        ASSERT_TRUE(WaitForEnd(dlg));
        EXPECT_EQ(dlg.ResultField()->text(), c.strExpected);
        EXPECT_EQ(dlg.StartButton()->text(), Res(83));
    }
}

TEST_F(MachineTests, StoppingWaitsForTheRunAndShowsThePassText) {
    // Slows the runs so that the 50 ms wait below ends while the test is still going.
    SetMotorRunSeconds(0.2);
    CTestMotor dlg;
    // A marker that shows when the new report has arrived.
    dlg.ResultField()->setText("old");
    ASSERT_TRUE(dlg.StartTest().IsOk());
    QTest::qWait(50);
    const Status second = dlg.StartTest();
    EXPECT_FALSE(second.IsOk()); // one test at a time
    dlg.StartButton()->click();  // stop: returns once the worker has ended
    EXPECT_FALSE(dlg.IsRunning());
    // The click has already joined the worker, but the report may still be waiting in the event
    // queue, so the loop has to run before the text is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.ResultField()->text() != "old"; }, 30000));
    EXPECT_EQ(dlg.ResultField()->text(), Line(1, 78));
    EXPECT_EQ(dlg.StartButton()->text(), Res(83));
}

TEST_F(MachineTests, ClosingIsIgnoredWhileATestRunsAndDestroyingWaits) {
    SetMotorRunSeconds(0.05);
    // Held by pointer so that the dialog can be destroyed in the middle of a run.
    auto pDlg = std::make_unique<CTestMotor>();
    pDlg->show();
    ASSERT_TRUE(pDlg->StartTest().IsOk());
    // The window's close, the Close button and reject are separate ways out, and each must leave
    // the running dialog open.
    pDlg->close();
    pDlg->CloseButton()->click();
    pDlg->reject();
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_TRUE(pDlg->IsRunning());

    // Gone while the worker runs (its owner went): the worker is joined, its result dropped.
    pDlg.reset();
    // A result still queued for the destroyed dialog would be delivered here.
    QCoreApplication::processEvents();
    EXPECT_EQ(SimStatus().bMoving, 0);

    // Once a test has ended, the same Close button must work again.
    CTestMotor dlg;
    dlg.show();
    ASSERT_TRUE(dlg.StartTest().IsOk());
    ASSERT_TRUE(WaitForEnd(dlg));
    dlg.CloseButton()->click();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(MachineTests, GearRatioFeedsAndStoresTheCorrectedStep) {
    // Must exist before the calculation: the message box blocks until the watcher's timer presses
    // OK.
    CModalWatcher watcher;
    SetVertOneStepLength(10.0f);
    VertMotorTestDlg dlg;
    dlg.show();
    dlg.OnStartVertTest();
    EXPECT_EQ(SimStatus().nLastFeed, 708);

    dlg.DistanceEdit()->setText("98.0");
    dlg.OnCalcGearRatio();
    // The new step is 10 * 100 / 98 = 10.204, nominal over measured distance.
    EXPECT_NEAR(GetVertOneStepLength(), 10.204f, 0.001f);
    EXPECT_TRUE(dlg.StepLengthStored());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
    EXPECT_EQ(watcher.SeenBoxes()[0].strCaption, QString::fromUtf8("提示"));
    EXPECT_EQ(watcher.SeenBoxes()[0].strText,
              QString::fromUtf8("步进齿轮比参数已经计算完毕，请关闭软件后重新打开"));
}

TEST_F(MachineTests, GearRatioRefusesBadMeasurements) {
    CModalWatcher watcher;
    SetVertOneStepLength(10.0f);
    VertMotorTestDlg dlg;
    dlg.show();
    for (const char* pszText : {"0", "-98", "abc", "", "inf"}) {
        SCOPED_TRACE(pszText);
        // Forgets the boxes of earlier inputs, so the count of one below belongs to this input.
        watcher.Clear();
        dlg.DistanceEdit()->setText(pszText);
        dlg.OnCalcGearRatio();
        ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
        EXPECT_NE(watcher.SeenBoxes()[0].strText,
                  QString::fromUtf8("步进齿轮比参数已经计算完毕，请关闭软件后重新打开"));
        EXPECT_FLOAT_EQ(GetVertOneStepLength(), 10.0f);
        EXPECT_FALSE(dlg.StepLengthStored());
        // A refused value leaves the dialog open for another try, with the old step length kept.
        EXPECT_TRUE(dlg.isVisible());
    }
}

// Answers the test dialog that RunMachineTest opens, as the operator would.
template <class Fn> void WhenModalShows(Fn fn) {
    // The timer has no parent and outlives this call; it deletes itself once fn returns true. If
    // fn captures locals by reference, they must live until then.
    auto* pTimer = new QTimer;
    pTimer->setInterval(20);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, fn] {
        // While fn returns false the polling goes on, so a caller can wait for a particular
        // dialog.
        if (QWidget* pModal = QApplication::activeModalWidget(); pModal && fn(pModal)) {
            pTimer->stop();
            pTimer->deleteLater();
        }
    });
    pTimer->start();
}

TEST_F(MachineTests, RunMachineTestOpensTheChosenTest) {
    bool bEnded = false;
    auto fnEnd = [&] { bEnded = true; };

    QString strSeen;
    // Set up before RunMachineTest, which does not return until its dialog is closed.
    WhenModalShows([&](QWidget* pModal) {
        strSeen = pModal->metaObject()->className();
        static_cast<QDialog*>(pModal)->reject();
        return true;
    });
    RunMachineTest(nullptr, CMachineTestDlg::TEST_TOOTH_SKIP, fnEnd);
    EXPECT_EQ(strSeen, "CTestMotor");
    // Cancelling the tooth-skip dialog must not call the end callback.
    EXPECT_FALSE(bEnded);

    CModalWatcher watcher;
    SetVertOneStepLength(10.0f);
    WhenModalShows([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<VertMotorTestDlg*>(pModal);
        if (!pDlg)
            return false;
        pDlg->DistanceEdit()->setText("102");
        // Deferred so that this callback returns and the polling timer stops before the
        // calculation opens its message box.
        QTimer::singleShot(0, pDlg, &VertMotorTestDlg::OnCalcGearRatio);
        return true;
    });
    RunMachineTest(nullptr, CMachineTestDlg::TEST_GEAR_RATIO, fnEnd);
    EXPECT_TRUE(bEnded);
    // 10 * 100 / 102 = 9.804.
    EXPECT_NEAR(GetVertOneStepLength(), 9.804f, 0.001f);

    // Cleared because the gear-ratio run above left it true.
    bEnded = false;
    RunMachineTest(nullptr, 7, fnEnd); // no such test: nothing runs
    EXPECT_FALSE(bEnded);
}

} // namespace
