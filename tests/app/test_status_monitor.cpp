// The status monitor, panel keys, manual motion and head cleaning, through the real main window
// and the simulated machine. Ticks and idle passes are driven by hand where timing matters.
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <atomic>
#include <climits>
#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <ostream>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "../web/HttpClient.h"
#include "AppPaths.h"
#include "ConsoleHome.h"
#include "ConsoleWeb.h"
#include "JobFixtures.h"
#include "MachineState.h"
#include "ModalWatcher.h"
#include "PrintJobWnd.h"
#include "StringIds.h"
#include "StringTable.h"
#include "TestConsole.h"
#include "TestPort.h"
#include "VantrelDlg.h"
#include "WndControl.h"
#include "palvo_sim.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

// Readable failures for the field texts.
void PrintTo(const QString& str, std::ostream* pOut) {
    *pOut << '"' << str.toStdString() << '"';
}

// Counts the stop commands the console gives, then passes them on to the machine: the
// machine's own state cannot tell "new direction" from "stop, then new direction".
namespace {
// Shared by the wrapper below and the tests. SetUp zeroes it after the window's first idle pass,
// so a test counts only the stops it causes itself.
std::atomic<int> g_nMotorStops{0};
}

// Defined here under the library's own C name, so calls by that name bind to this function first.
// RTLD_NEXT then finds the next definition in the loader's search order, which is the one that
// does the work.
extern "C" int MotorMoveStop(void) {
    using Fn = int (*)();
    // Looked up once, on the first call. If no further definition is found, the stop is still
    // counted and 0 is returned.
    static const Fn fnNext = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "MotorMoveStop"));
    ++g_nMotorStops;
    return fnNext ? fnNext() : 0;
}

namespace {

// The string table holds UTF-8. Converting it here lets the tests compare it directly with what
// Field returns.
QString Res(int nId) {
    return QString::fromUtf8(LoadResString(nId));
}

// Returns a snapshot, so call it again after each action. A failed read marks the test as failed
// but does not end it; the caller then sees a zeroed status.
ZxSimStatus SimStatus() {
    ZxSimStatus s{};
    EXPECT_EQ(ZxSimGetStatus(&s), 1);
    return s;
}

// Gives each test its own home folder, console and visible main window. The simulator is global to
// the process, so whatever a test sets on it must be undone in TearDown or it would reach the next
// test.
class StatusMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = MakeConsoleHome("mon");
        m_pConsole = std::make_unique<CTestConsole>();
        Dlg().show();
        Dlg().RunIdlePass(); // the enabled states of an idle, connected machine
        g_nMotorStops = 0;
    }
    void TearDown() override {
        // The console goes first: its window must not tick against a machine being reset, or use a
        // home folder that is being deleted.
        m_pConsole.reset();
        ZxSimReset();
        fs::remove_all(m_home);
    }

    // The reference is good only as long as m_pConsole holds the same console. A test that
    // rebuilds the console must call this again.
    CVantrelDlg& Dlg() const { return m_pConsole->Dlg(); }
    // The cast gives null both for a missing control and for one that is not a text box. Either
    // way the marker text comes back, so a comparison fails with a readable message instead of a
    // crash.
    QString Field(int nId) const {
        auto* pBox = dynamic_cast<CWndTextBox*>(Dlg().BarControl(nId));
        return pBox ? QString::fromStdString(pBox->GetText()) : QString("<no field>");
    }
    // A missing control counts as disabled, so expecting false does not prove that the control
    // exists.
    bool Enabled(int nId) const {
        CWndControl* pControl = Dlg().BarControl(nId);
        return pControl && pControl->IsEnabled();
    }
    // A click on a disabled button would do nothing, so the state is asserted first. The assertion
    // leaves only this helper; the calling test carries on after a failure.
    void Click(int nId) {
        ASSERT_TRUE(Enabled(nId)) << nId;
        QTest::mouseClick(Dlg().Control(nId), Qt::LeftButton);
    }
    // The tick is what picks up the key, so the press has been acted on when this returns. A
    // cleaning started by the key is still running then and has to be waited for.
    void Key(int nKey) {
        ZxSimPressKey(nKey);
        Dlg().OnStatusTick();
    }

    fs::path m_home;
    std::unique_ptr<CTestConsole> m_pConsole;
};

// The buttons checked one by one while the cable is out, when only 8009 and 8036 may stay on.
constexpr int kMainAndLeftButtons[] = {8000, 8001, 8003, 8004, 8005, 8006, 8007, 8008, 8036,
                                       8009, 8010, 8011, 8012, 8013, 8014, 8015, 8016, 8017};

} // namespace

// Negating INT_MIN overflows an int, so the limits have to be compared on both signs. A skip needs
// steps within 19 of zero and pulses more than 168 from zero: -19 with INT_MIN is one, while 20
// steps are enough to rule it out and -168 pulses are still too few.
TEST(MachineState, ExtremeCountsNeedNoAbsoluteValue) {
    EXPECT_EQ(FlashTextId(INT_MIN), 25);
    EXPECT_EQ(FlashTextId(INT_MAX), 25);
    EXPECT_FALSE(IsToothSkip(INT_MIN, 200));
    EXPECT_TRUE(IsToothSkip(-19, INT_MIN));
    EXPECT_FALSE(IsToothSkip(20, 200));
    EXPECT_FALSE(IsToothSkip(5, -168));
}

// Several bits can be set at once and one text has to win. 0x21 holds both 0x20 and 0x1, and the
// paused text 64 is shown, not the printing text 65.
TEST_F(StatusMonitorTest, StateWordGivesTheTextByPrecedence) {
    const struct {
        int nFlags;
        int nTextId;
    } cases[] = {
        {0, 29},            // ready
        {0x21, 64},         // paused before printing
        {0x40 | 0x80, 54},  // K cleaning before cleaning in general
        {0x80000, 75},      // no known bit
        {0x1 | 0x4000, 65}, // printing before not ready
        {0x40000 | 0x40, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nFlags);
        ZxSimSetExtraFlags(c.nFlags);
        Dlg().RunIdlePass();
        EXPECT_EQ(Field(8027), Res(c.nTextId));
        // The tick writes "ready" and the state text is back before anything is painted.
        Dlg().OnStatusTick();
        // The test runs no idle pass between the tick and this read, so a "ready" left over from
        // the tick would show up here.
        EXPECT_EQ(Field(8027), Res(c.nTextId));
    }
}

// The status bar, the API and the page (which shows the API's state text) read one machine
// state: with the cable out they all say so after the next status tick, and agree again once it
// is back.
TEST_F(StatusMonitorTest, TheStatusBarAndTheStatusPageAgreeWhetherTheMachineIsThere) {
    const int nWebPort = testsupport::UnusedListenPort();
    // The port and address are stored before CConsoleWeb is built, because it starts to listen on
    // them as it is constructed. The assertion on Port below confirms that it did.
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup Web", "Port", std::to_string(nWebPort)));
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup Web", "BindAddress", "127.0.0.1"));
    // Built on the same service as the window, so the page and the status bar have one source for
    // the machine's state.
    CConsoleWeb web(m_pConsole->Service());
    ASSERT_EQ(web.Port(), nWebPort);
    // Sends a new request on every call. Each case calls it once and checks all three values
    // against that single reply, so they belong to the same moment.
    const auto machine = [&] { return HttpGet(nWebPort, "/api/v1/status").Json()["machine"].toObject(); };
    const struct {
        const char* pszCase;
        bool bConnected;
        int nExtraFlags;
        int nTextId;
    } cases[] = {{"cable out", false, 0, kStrMachineNotConnected},
                 {"back and paused", true, 0x20, kStrMachinePaused},
                 {"out while paused", false, 0x20, kStrMachineNotConnected},
                 {"back and ready", true, 0, kStrMachineReady}};
    // A lost connection outranks the state bits: "out while paused" still has 0x20 set, yet the
    // text must be "not connected" and paused_by must be empty. The same bit with the cable in
    // gives "machine".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        ZxSimSetExtraFlags(c.nExtraFlags);
        ZxSimSetConnected(c.bConnected ? 1 : 0);
        Dlg().OnStatusTick();
        Dlg().RunIdlePass();
        EXPECT_EQ(Field(8027), Res(c.nTextId));
        const QJsonObject state = machine();
        EXPECT_EQ(state["connected"].toBool(), c.bConnected);
        EXPECT_EQ(state["state_text"].toString(), Field(8027));
        // Paused on the machine without the console's command: its panel or its own fault.
        EXPECT_EQ(state["paused_by"].toString(), c.bConnected && c.nExtraFlags ? "machine" : "");
    }
}

// A page port taken at the start shows where the job port's address would, and the page
// listens once it is free, tried again as the job port is; the address is back then.
TEST_F(StatusMonitorTest, APagePortThatCannotBeListenedOnIsShownAndTriedAgain) {
    const int nWebPort = testsupport::UnusedListenPort();
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup Web", "Port", std::to_string(nWebPort)));
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup Web", "BindAddress", "127.0.0.1"));
    // Occupies the port before the web part starts, so its first attempt to listen must fail.
    // Port() then reports 0.
    auto pHolder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(pHolder->listen(QHostAddress::LocalHost, quint16(nWebPort)));
    CConsoleWeb web(m_pConsole->Service());
    EXPECT_EQ(web.Port(), 0);
    // The web part is given the service, not the window, so the field shows the failure only once
    // a tick has read it.
    Dlg().OnStatusTick();
    EXPECT_EQ(Field(8029), QString::asprintf(LoadResString(kStrWebCannotListenFormat), nWebPort));
    pHolder.reset();
    // Waiting here runs the event loop, without which the next attempt to listen could not take
    // place. The half minute is an upper limit; the wait ends as soon as the port is open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return web.Port() == nWebPort; }, 30000));
    EXPECT_EQ(HttpGet(nWebPort, "/api/v1/status").nStatus, 200);
    Dlg().OnStatusTick();
    EXPECT_EQ(Field(8029), QString::asprintf(LoadResString(kStrServerAddressFormat),
                                             m_pConsole->Service().HostAddress().c_str()));
}

// The tick writes "ready" and an idle pass puts the state text back. With another modal window
// open that second step does not happen, so text 29 stays although the machine is paused.
TEST_F(StatusMonitorTest, AnotherModalWindowLeavesTheTicksReadyText) {
    ZxSimSetExtraFlags(0x21);
    Dlg().RunIdlePass();
    ASSERT_EQ(Field(8027), Res(64));
    QDialog other;
    other.setModal(true);
    // Shown without exec, which would block; the test has to go on while the dialog is open.
    other.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
    Dlg().OnStatusTick();
    QTest::qWait(200); // several idle paces
    EXPECT_EQ(Field(8027), Res(29));
    other.close();
    // No pass is run by hand here: once the dialog is closed, the window's own idle passes must
    // bring the paused text back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Field(8027) == Res(64); }, 10000));
}

// The same key can be taken or ignored depending on the state. While printing, key 7 moves nothing
// but key 3 still cleans; when not ready, key 3 is ignored as well.
TEST_F(StatusMonitorTest, PanelKeysFollowTheStateWord) {
    const struct {
        const char* pszCase;
        int nFlags;
        int nKey;
        int nMotion;
        bool bCleans;
    } cases[] = {
        {"left while printing", 0x1, 7, kMotionNone, false},
        {"left when ready", 0, 7, kMotionLeft, false},
        {"down when ready", 0, 5, kMotionDown, false},
        {"clean while printing", 0x1, 3, kMotionNone, true},
        {"clean when ready", 0, 3, kMotionNone, true},
        {"clean when not ready", 0x4000, 3, kMotionNone, false},
        {"unknown key", 0, 99, kMotionNone, false},
    };
    ZxSimSetCleaningSeconds(0.2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        ZxSimSetExtraFlags(c.nFlags);
        // The simulator's count runs on through the cases, so each case compares with the value
        // just before its key.
        const long long nCleanings = SimStatus().nCleanings;
        Key(c.nKey);
        EXPECT_EQ(Dlg().ManualMotion(), c.nMotion);
        EXPECT_EQ(SimStatus().bMoving != 0, c.nMotion != kMotionNone);
        // A cleaning goes on after the key was handled, so the count is read only when it is over.
        // In the cases that clean nothing this returns at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().IsCleaningBusy(); }, 20000));
        EXPECT_EQ(SimStatus().nCleanings, nCleanings + (c.bCleans ? 1 : 0));
        // Toggling the direction that is already running stops it, so the next case starts with
        // the machine at rest.
        if (Dlg().ManualMotion() != kMotionNone)
            Dlg().ToggleMove(Dlg().ManualMotion());
    }
}

TEST_F(StatusMonitorTest, StopKeyEndsTheMoveTheMachineReports) {
    Key(9);
    ASSERT_EQ(Dlg().ManualMotion(), kMotionRight);
    Key(252);
    EXPECT_EQ(Dlg().ManualMotion(), kMotionNone);
    // The mask 0x1E covers the move bits 0x2, 0x4, 0x8 and 0x10. Zero means that the machine
    // reports no move at all.
    EXPECT_EQ(SimStatus().nFlags & 0x1E, 0);
    EXPECT_EQ(g_nMotorStops, 1);
}

// The motor is started past the console, so the window has no motion of its own on record.
// Treating the stop key as a toggle of the reported direction would look like a new command and
// start the motor; a plain stop must be sent instead.
TEST_F(StatusMonitorTest, StopKeyNeverStartsAMotor) {
    HorzMotorLeft(); // a move the console did not start
    ASSERT_EQ(SimStatus().nFlags & 0x1E, 0x2);
    Key(252);
    EXPECT_EQ(Dlg().ManualMotion(), kMotionNone);
    EXPECT_FALSE(SimStatus().bMoving);
    EXPECT_EQ(g_nMotorStops, 1);
}

// A move bit counts as a manual move only when no higher state is set. 0x4 alone is a move that
// has ended: one stop, one message box and the carriage sent to 0. With 0x1 added it belongs to
// the print, and none of this may happen.
TEST_F(StatusMonitorTest, MoveBitsUnderAHigherStateAreNotWatched) {
    const struct {
        int nFlags;
        int nTextId;
        bool bEndHandled;
    } cases[] = {
        {0x1 | 0x4, 65, false},        // the carriage runs for the print
        {0x20 | 0x1 | 0x2, 64, false}, // paused
        {0x40 | 0x2, 61, false},       // cleaning
        {0x40000 | 0x8, 60, false},    // ink pump
        {0x4, 67, true},               // a move on its own that has ended
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nFlags);
        ZxSimReset();
        g_nMotorStops = 0;
        // 5 steps with 200 pulses meets the skip condition, so a case that wrongly checked the end
        // of a move would show a box.
        ZxSimSetMotorCounts(5, 200); // what a tooth skip would look like
        ZxSimSetExtraFlags(c.nFlags);
        const double dCarriage = SimStatus().dCarriageMm;
        // The watcher has to be in place before the pass, because the box is opened and dealt with
        // inside that call.
        CModalWatcher watcher;
        Dlg().RunIdlePass();
        EXPECT_EQ(Field(8027), Res(c.nTextId));
        EXPECT_EQ(g_nMotorStops, c.bEndHandled ? 1 : 0);
        EXPECT_EQ(watcher.SeenBoxes().size(), c.bEndHandled ? 1u : 0u);
        EXPECT_EQ(SimStatus().dCarriageMm, c.bEndHandled ? 0.0 : dCarriage);
    }
}

// Few steps with many pulses, in either direction, mean skipped teeth: a box is shown and the
// carriage goes home. 30 steps or 168 pulses fall outside the limits, and button 8012 is a feed
// move, for which the counts are not looked at.
TEST_F(StatusMonitorTest, EndOfAHorizontalMoveChecksForSkippedTeeth) {
    const struct {
        int nButton;
        int nSteps;
        int nPulses;
        bool bSkipped;
    } cases[] = {
        {8010, 5, 200, true},   // left, almost no steps but many pulses
        {8011, -5, -200, true}, // right, counted backwards
        {8010, 30, 200, false}, // enough steps sent
        {8010, 5, 168, false},  // too few pulses
        {8012, 5, 200, false},  // feed moves are not checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nButton * 1000 + c.nSteps);
        // Enables the buttons again after the reset at the end of the previous case; Click would
        // fail on a disabled one.
        Dlg().RunIdlePass();
        Click(c.nButton);
        ASSERT_NE(Dlg().ManualMotion(), kMotionNone);
        // Set before the move ends, since the pass that notices the end reads these counts.
        ZxSimSetMotorCounts(c.nSteps, c.nPulses);
        // Ends the motion only. The window still holds its direction until the idle pass below
        // sees the end and clears both that and the state bit.
        ASSERT_EQ(ZxSimEndMove(), 1);

        CModalWatcher watcher;
        Dlg().RunIdlePass();
        EXPECT_EQ(Dlg().ManualMotion(), kMotionNone);
        EXPECT_EQ(SimStatus().nFlags & 0x1E, 0) << "the move's state bit is cleared";
        if (c.bSkipped) {
            // Asserted rather than expected, because the lines below read element 0.
            ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
            EXPECT_EQ(watcher.SeenBoxes()[0].strText, Res(30));
            EXPECT_EQ(watcher.SeenBoxes()[0].strCaption, Res(31));
            EXPECT_EQ(SimStatus().dCarriageMm, 0.0) << "carriage sent home";
        } else {
            EXPECT_TRUE(watcher.SeenBoxes().empty());
            EXPECT_GT(SimStatus().dCarriageMm, 0.0);
        }
        ZxSimReset(); // the carriage back mid-way
    }
}

// The word changes just past 168 pulses, on both sides of zero: 168 and -168 give text 26, 169 and
// -169 give text 25.
TEST_F(StatusMonitorTest, PulseFieldShowsTheFlashText) {
    const struct {
        int nPulses;
        int nTextId;
    } cases[] = {{-169, 25}, {168, 26}, {169, 25}, {-168, 26}, {0, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPulses);
        ZxSimSetMotorCounts(12, c.nPulses);
        Dlg().OnStatusTick();
        EXPECT_EQ(Field(8028), QString::asprintf(LoadResString(27), 12, c.nPulses, LoadResString(c.nTextId)));
    }
    // The other fields of the tick.
    EXPECT_TRUE(Field(8029).startsWith(QString::fromUtf8("服务器地址：")));
    // Only the fixed beginning is compared, as the amount of free space differs between machines.
    EXPECT_TRUE(Field(8030).startsWith(QString::fromUtf8("剩余缓冲区空间为 ")));
}

TEST_F(StatusMonitorTest, TwoQuickCleanClicksStartOneCleaning) {
    // Long enough for the second click to arrive while the first cleaning is still running.
    ZxSimSetCleaningSeconds(0.5);
    const long long nBefore = SimStatus().nCleanings;
    Click(8007);
    // The busy state is set within the click itself, not later by a tick. That is what lets the
    // second click be turned away although its button is still enabled.
    ASSERT_TRUE(Dlg().IsCleaningBusy());
    Click(8007); // still enabled: no idle pass between the two clicks

    // While it cleans, every command ruled by "not cleaning" is off; UV stays available.
    Dlg().RunIdlePass();
    for (int nId : {8000, 8001, 8007, 8010, 8011, 8012, 8013, 8021, 8035, 8020, 8023})
        EXPECT_FALSE(Enabled(nId)) << nId;
    EXPECT_TRUE(Enabled(8022));
    EXPECT_FALSE(Dlg().Control(1013)->isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().IsCleaningBusy(); }, 20000));
    EXPECT_EQ(SimStatus().nCleanings, nBefore + 1);
    // The end of the cleaning does not switch the buttons on by itself; the next idle pass does.
    Dlg().RunIdlePass();
    for (int nId : {8000, 8001, 8007, 8010, 8011, 8012, 8013, 8021, 8035, 8020, 8023})
        EXPECT_TRUE(Enabled(nId)) << nId;

    // The token came back: the next request starts a cleaning again.
    Click(8007);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().IsCleaningBusy(); }, 20000));
    EXPECT_EQ(SimStatus().nCleanings, nBefore + 2);
}

TEST_F(StatusMonitorTest, DirectionToggleTakesTheNewDirectionWithoutStopping) {
    Click(8010);
    EXPECT_EQ(Dlg().ManualMotion(), kMotionLeft);
    EXPECT_EQ(SimStatus().nFlags & 0x1E, 0x2);
    Click(8011); // still enabled: no idle pass between the two clicks
    EXPECT_EQ(Dlg().ManualMotion(), kMotionRight);
    // Comparing the whole mask shows that the left bit 0x2 is gone as well as that the right bit
    // 0x4 is set.
    EXPECT_EQ(SimStatus().nFlags & 0x1E, 0x4);
    EXPECT_TRUE(SimStatus().bMoving);
    EXPECT_EQ(g_nMotorStops, 0);

    // The pass must not take the change of direction for the end of a move, which would send a
    // stop and clear the motion.
    Dlg().RunIdlePass();
    EXPECT_EQ(Dlg().ManualMotion(), kMotionRight);
    EXPECT_EQ(g_nMotorStops, 0);
    EXPECT_EQ(Field(8027), Res(67));
    // Only the running direction's button stays on, to stop it.
    EXPECT_TRUE(Enabled(8011));
    for (int nId : {8010, 8012, 8013, 8000, 8001, 8007, 8021})
        EXPECT_FALSE(Enabled(nId)) << nId;

    // A click on the direction already running is the one that stops: exactly one stop command is
    // counted.
    Click(8011);
    EXPECT_EQ(Dlg().ManualMotion(), kMotionNone);
    EXPECT_FALSE(SimStatus().bMoving);
    EXPECT_EQ(g_nMotorStops, 1);
}

TEST_F(StatusMonitorTest, DisconnectionDisablesAllButExitAndMinimiseUntilReconnected) {
    ZxSimSetMotorCounts(7, 7);
    Dlg().OnStatusTick();
    // Kept to compare with later. The counts change to 9 and 9 while the cable is out, and the
    // field must go on showing 7 and 7.
    const QString strPulses = Field(8028);
    for (int nId : {8000, 8001, 8007, 8009, 8036, 8010, 8035, 8021, 8022})
        ASSERT_TRUE(Enabled(nId)) << nId;

    ZxSimSetConnected(0);
    Dlg().OnStatusTick();
    // Checks both ways: 8009 and 8036 must be on and every other button in the list off. The tick
    // alone has to do this, before any idle pass.
    for (int nId : kMainAndLeftButtons)
        EXPECT_EQ(Enabled(nId), nId == 8009 || nId == 8036) << nId;
    EXPECT_FALSE(Dlg().Control(30002)->isEnabled());
    EXPECT_FALSE(Dlg().Control(8032)->isEnabled());

    ZxSimSetMotorCounts(9, 9);
    // An idle pass normally sets the buttons from the machine's state. Here neither it nor a
    // further tick may switch them on again.
    Dlg().RunIdlePass();
    Dlg().OnStatusTick();
    for (int nId : kMainAndLeftButtons)
        EXPECT_EQ(Enabled(nId), nId == 8009 || nId == 8036) << nId;
    for (int nId : {8035, 8020, 8021, 8022, 8023})
        EXPECT_FALSE(Enabled(nId)) << nId;
    EXPECT_FALSE(Dlg().Control(1013)->isEnabled());
    EXPECT_FALSE(Dlg().Control(1014)->isEnabled());
    EXPECT_EQ(Field(8028), strPulses) << "the fields keep their last texts";

    ZxSimSetConnected(1);
    // The tick notices that the machine is back and the idle pass then restores the buttons, so
    // both are needed, in this order.
    Dlg().OnStatusTick();
    Dlg().RunIdlePass();
    for (int nId : {8000, 8001, 8007, 8009, 8036, 8010, 8011, 8012, 8013, 8035, 8020, 8021, 8022, 8023})
        EXPECT_TRUE(Enabled(nId)) << nId;
    for (int nId : {8014, 8015, 8016, 8017})
        EXPECT_FALSE(Enabled(nId)) << nId << " needs a job in progress";
    EXPECT_TRUE(Dlg().Control(30002)->isEnabled());
    EXPECT_TRUE(Dlg().Control(8032)->isEnabled());
    EXPECT_TRUE(Dlg().Control(1013)->isEnabled());
    EXPECT_TRUE(Dlg().Control(1014)->isEnabled());
}

TEST_F(StatusMonitorTest, TheStateFieldSaysWhenTheMachineIsGone) {
    Dlg().OnStatusTick();
    ASSERT_EQ(Field(8027), Res(29));
    ZxSimSetConnected(0);
    Dlg().OnStatusTick();
    EXPECT_EQ(Field(8027), Res(kStrMachineNotConnected));
    // The idle pass also writes this field and must not replace the message with a text taken from
    // the state bits.
    Dlg().RunIdlePass();
    EXPECT_EQ(Field(8027), Res(kStrMachineNotConnected));
    ZxSimSetConnected(1);
    Dlg().OnStatusTick();
    EXPECT_EQ(Field(8027), Res(29));
}

TEST_F(StatusMonitorTest, AfterThePowerKeyTheButtonsWaitForTheMachineToBeOnAgain) {
    const std::string strJob = (m_home / "job.prn").string();
    WriteBytes(strJob, JobBytes(MakeHeader(360, 360, 16, 100, 4)));
    Dlg().OpenJobFile(QString::fromStdString(strJob));
    // With a job selected, every button in the list below is on at the start, so each one going
    // off can be put down to the power key.
    Dlg().Queue()->selectRow(0);
    Dlg().RunIdlePass();
    constexpr int kNeedPower[] = {8000, 8001, 8003, 8007, 8008, 8010, 8020, 8021, 8022, 8023};
    for (int nId : kNeedPower)
        ASSERT_TRUE(Enabled(nId)) << nId;

    // Key 4 is the panel's power key. The machine stays connected but reports itself off, which
    // has its own text, different from the one for a missing connection.
    Key(4);
    // Idle passes and ticks come and go: the machine says it is off, the buttons stay off.
    for (int i = 0; i < 3; ++i) {
        Dlg().RunIdlePass();
        Dlg().OnStatusTick();
    }
    EXPECT_EQ(Field(8027), Res(kStrMachineSwitchedOff));
    for (int nId : kNeedPower)
        EXPECT_FALSE(Enabled(nId)) << nId;
    EXPECT_TRUE(Enabled(8009));

    // Switched on again (the simulated machine comes back through its connection).
    ZxSimSetConnected(0);
    // A tick has to see the connection gone before another sees it return. Without this one the
    // window would never notice the change.
    Dlg().OnStatusTick();
    ZxSimSetConnected(1);
    Dlg().OnStatusTick();
    Dlg().RunIdlePass();
    EXPECT_EQ(Field(8027), Res(29));
    for (int nId : kNeedPower)
        EXPECT_TRUE(Enabled(nId)) << nId;
}

// WCAG contrast of two colours: 1 (same) to 21 (black on white).
double Contrast(QColor a, QColor b) {
    // Relative luminance: 0 for black, 1 for white, since the three weights add up to 1. The 0.05
    // added to both sides below gives 1.05 / 0.05 = 21 for that pair.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) {
            v /= 255.0;
            // Undoes the sRGB curve, which is a straight line near black. Channel values up to 10
            // take the first branch (10 / 255 = 0.0392), and 11 and above take the power.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double l1 = luminance(a), l2 = luminance(b);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

TEST_F(StatusMonitorTest, TheStatusFieldsTakeNoInputAndReadClearly) {
    Dlg().resize(1024, 768);
    Dlg().OnStatusTick();
    for (int nId : {8027, 8028, 8029, 8030}) {
        SCOPED_TRACE(nId);
        QWidget* pField = Dlg().Control(nId);
        ASSERT_NE(pField, nullptr);
        EXPECT_FALSE(pField->isEnabled());
        // As drawn: the background is the most common colour, the text its darkest.
        const QImage image = pField->grab().toImage();
        std::map<QRgb, int> counts;
        QColor darkest = Qt::white;
        // Leaves out three pixels on each side so that the frame is not taken for text or
        // background.
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x) {
                const QColor c = image.pixelColor(x, y);
                ++counts[c.rgb()];
                if (c.lightness() < darkest.lightness())
                    darkest = c;
            }
        const auto background = std::max_element(counts.begin(), counts.end(),
                                                 [](auto& a, auto& b) { return a.second < b.second; });
        ASSERT_NE(background, counts.end());
        // 4.5 is the WCAG AA minimum for normal text. An empty field fails too: with no text
        // drawn, the darkest colour is close to the background and the ratio near 1.
        EXPECT_GE(Contrast(darkest, QColor(background->first)), 4.5)
            << darkest.name().toStdString() << " on " << QColor(background->first).name().toStdString();
    }
}

TEST_F(StatusMonitorTest, AReceiverThatCannotTakeJobsSaysSoOnTheStatusLine) {
    // The fixture's console has to let go of the job port before the test can bind it.
    m_pConsole.reset();
    const int nPort = settings::AppProfile().GetInt("Setup NetFile", "TcpPort", 0);
    const int fdBusy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(nPort));
    // Binds the port on all local addresses, so the receiver cannot get it whichever address it
    // asks for.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fdBusy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fdBusy, 1), 0);
    const std::string strSpool = (m_home / "jobs").string();
    // An ordinary file now stands where the spool folder should be, so no folder can be made or
    // written there. The temporary stream closes at the end of the statement.
    std::ofstream(strSpool) << "not a folder";
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup NetFile", "BufPath", strSpool));
    // The new console starts with both faults in place; they were prepared while no console
    // existed.
    m_pConsole = std::make_unique<CTestConsole>();
    Dlg().show();

    Dlg().OnStatusTick();
    EXPECT_EQ(Field(8029), QString::asprintf(LoadResString(kStrCannotListenFormat), nPort));
    EXPECT_EQ(Field(8030),
              QString::asprintf(LoadResString(kStrSpoolUnwritableFormat), (strSpool + "/").c_str()));

    // Mended: the report goes once the receiver's next try works.
    ::close(fdBusy);
    fs::remove(strSpool);
    const QString strAddress =
        QString::asprintf(LoadResString(kStrServerAddressFormat), Dlg().Service().HostAddress().c_str());
    // Each poll runs a tick, because the fields change only then. The limit leaves the receiver
    // several of its periodic checks to recover in.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Dlg().OnStatusTick();
            return Field(8029) == strAddress && Field(8030).startsWith(Res(kStrSpoolFreeFormat).left(5));
        },
        4 * CPrintService::kReceiverCheckMs))
        << Field(8029).toStdString() << " / " << Field(8030).toStdString();
}

TEST_F(StatusMonitorTest, InkAlarmAndPanelKeysActOnTheJobWhateverIsSelected) {
    const std::string strJob = (m_home / "job.prn").string();
    const PRNHEADER header = MakeHeader(360, 360, 16, 2000, 4);
    const auto geometry = CheckPrnHeader(header);
    ASSERT_TRUE(geometry);
    WriteBytes(strJob, JobBytes(header));
    // A slow rate keeps the job on the machine through all the pauses and resumes that follow.
    ASSERT_EQ(ZxSimSetLinesPerSecond(50), 1);
    Dlg().OpenJobFile(QString::fromStdString(strJob));
    CPrintJobWnd* pQueue = Dlg().Queue();
    ASSERT_EQ(pQueue->rowCount(), 1);
    pQueue->selectRow(0);
    pQueue->StartPrinting();
    // Starting is not immediate, so the test waits for the machine itself to report printing
    // before it relies on a running job.
    ASSERT_TRUE(QTest::qWaitFor([] { return SimStatus().bPrinting != 0; }, 10000));
    ASSERT_TRUE(Dlg().IsJobInProgress());

    // While it prints the trims are there, the moves are not.
    Dlg().RunIdlePass();
    EXPECT_TRUE(Enabled(8014));
    EXPECT_FALSE(Enabled(8010));

    pQueue->clearSelection(); // the operator looks elsewhere
    Dlg().OnStatusTick();
    EXPECT_FALSE(SimStatus().bPaused) << "no alarm, no pause";

    ZxSimSetInkAlarm(1);
    Dlg().OnStatusTick();
    EXPECT_TRUE(SimStatus().bPaused);
    EXPECT_TRUE(pQueue->IsPaused());
    EXPECT_FALSE(pQueue->IsPrinting());
    // The row is found from the running job, as nothing is selected at this point.
    EXPECT_EQ(pQueue->RowState(0), CPrintJobWnd::JobState::Paused);
    EXPECT_TRUE(pQueue->SelectedRows().empty()) << "the selection is left as it was";
    // A paused job allows a cleaning but no move by hand.
    Dlg().RunIdlePass();
    EXPECT_TRUE(Enabled(8007));
    for (int nId : {8010, 8011, 8012, 8013})
        EXPECT_FALSE(Enabled(nId)) << nId;

    Dlg().OnStatusTick(); // the alarm stays: nothing more happens
    EXPECT_TRUE(pQueue->IsPaused());
    const auto pausedBy = [&] { return m_pConsole->Service().RefreshMachineState(false).ePausedBy; };
    EXPECT_EQ(pausedBy(), EPausedBy::InkAlarm);
    EXPECT_TRUE(m_pConsole->Service().MachineState().bInkAlarm);
    // Cleared before resuming, so that the next pause can come only from the key and its recorded
    // cause can be told apart.
    ZxSimSetInkAlarm(0);

    // The panel's keys act on the job on the machine too: resume (6), pause (6), stop (2).
    ZxSimPressKey(6);
    Dlg().OnStatusTick();
    EXPECT_EQ(pQueue->RowState(0), CPrintJobWnd::JobState::Printing);
    ZxSimPressKey(6);
    Dlg().OnStatusTick();
    EXPECT_EQ(pQueue->RowState(0), CPrintJobWnd::JobState::Paused);
    // The cause is recorded afresh for each pause: the earlier ink alarm must not linger, and
    // resuming sets it back to None.
    EXPECT_EQ(pausedBy(), EPausedBy::PanelKey);
    ZxSimPressKey(6);
    Dlg().OnStatusTick();
    ASSERT_EQ(pQueue->RowState(0), CPrintJobWnd::JobState::Printing);
    EXPECT_EQ(pausedBy(), EPausedBy::None);
    ZxSimPressKey(2);
    Dlg().OnStatusTick();
    // Stopping from the panel keeps the job in the queue, ready to be printed again.
    EXPECT_EQ(pQueue->RowState(0), CPrintJobWnd::JobState::Ready);
    EXPECT_FALSE(pQueue->IsPrinting());
    EXPECT_TRUE(pQueue->SelectedRows().empty());
    pQueue->CancelRunningJob();
}
