// The machine around the print: state word, panel keys, motion and its counters, cleaning,
// patterns, machine tests, head arrays and lamps kept over a reload, the connection.
#include <atomic>
#include <thread>

#include "SimFixture.h"

namespace {
ZxSimStatus SimStatus() {
    ZxSimStatus status{};
    EXPECT_EQ(ZxSimGetStatus(&status), 1);
    return status;
}
} // namespace

using MachineTest = SimTest;

TEST_F(MachineTest, StartsConnectedIdleAndConfigured) {
    EXPECT_EQ(AdjustUsbDeviceIn(), 1);
    EXPECT_EQ(GetCurrentFlag(), 0);
    EXPECT_EQ(GetKeyDown(), 0);
    EXPECT_EQ(GetPrinterType(), 21);
    EXPECT_DOUBLE_EQ(GetBoardMachineMode2Length(), 3.2);
    EXPECT_EQ(AdjustPrintHeaderNum(), 1);
    int nInk = -1;
    EXPECT_EQ(GetInkState(&nInk), 1);
    EXPECT_EQ(nInk, 0);
    EXPECT_EQ(GetInkState(nullptr), 0);
}

TEST_F(MachineTest, ExtraFlagsShowAnyStateWord) {
    for (int nBits : {0x21, 0x40 | 0x80, 0x80000, 0x8000}) {
        ZxSimSetExtraFlags(nBits);
        EXPECT_EQ(GetCurrentFlag(), nBits);
    }
    ZxSimSetExtraFlags(0);
    EXPECT_EQ(GetCurrentFlag(), 0);
}

TEST_F(MachineTest, PanelKeysArriveOneAtATimeInOrder) {
    ZxSimPressKey(7);
    ZxSimPressKey(133);
    ZxSimPressKey(3);
    EXPECT_EQ(GetKeyDown(), 7);
    EXPECT_EQ(GetKeyDown(), 133);
    EXPECT_EQ(GetKeyDown(), 3);
    EXPECT_EQ(GetKeyDown(), 0);
}

TEST_F(MachineTest, InkAlarmAndHeadSetUp) {
    int nInk = 0;
    ZxSimSetInkAlarm(1);
    GetInkState(&nInk);
    EXPECT_NE(nInk, 0);
    ZxSimSetInkAlarm(0);
    GetInkState(&nInk);
    EXPECT_EQ(nInk, 0);
    ZxSimSetHeadsReady(0);
    EXPECT_EQ(AdjustPrintHeaderNum(), 0);
}

TEST_F(MachineTest, DirectionToggleAndStop) {
    ASSERT_EQ(HorzMotorLeft(), 1);
    EXPECT_EQ(GetCurrentFlag(), 0x2);
    EXPECT_EQ(AdjustHorzOrVertMove(), 1);
    // A new direction replaces the running move.
    ASSERT_EQ(HorzMotorRight(), 1);
    EXPECT_EQ(GetCurrentFlag(), 0x4);
    EXPECT_EQ(AdjustHorzOrVertMove(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(MotorMoveStop(), 1);
    EXPECT_GT(GetStepsCount(), 0) << "moving right counts up";
    EXPECT_EQ(GetMulseCount(), GetStepsCount());
    EXPECT_EQ(GetCurrentFlag(), 0);
    EXPECT_EQ(AdjustHorzOrVertMove(), 0);

    for (auto [fnStart, nBit] : {std::pair{&VertMotorUp, 0x8}, std::pair{&VertMotorDown, 0x10}}) {
        ASSERT_EQ(fnStart(), 1);
        EXPECT_EQ(GetCurrentFlag(), nBit);
        MotorMoveStop();
    }
}

TEST_F(MachineTest, EndedMoveKeepsItsBitUntilStopped) {
    ASSERT_EQ(HorzMotorLeft(), 1);
    ASSERT_EQ(ZxSimEndMove(), 1);
    EXPECT_EQ(AdjustHorzOrVertMove(), 0);
    EXPECT_EQ(GetCurrentFlag(), 0x2) << "the console sees the bit with no move and ends it";
    const int nSteps = GetStepsCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GetStepsCount(), nSteps) << "counts stand still once the move ended";
    EXPECT_EQ(ZxSimEndMove(), 0);
    MotorMoveStop();
    EXPECT_EQ(GetCurrentFlag(), 0);
}

TEST_F(MachineTest, InjectedCountsShowAToothSkipUntilTheNextMove) {
    ASSERT_EQ(HorzMotorLeft(), 1);
    ZxSimSetMotorCounts(5, 200);
    ZxSimEndMove();
    EXPECT_EQ(GetStepsCount(), 5);
    EXPECT_EQ(GetMulseCount(), 200);
    MotorMoveStop();
    EXPECT_EQ(GetStepsCount(), 5);
    ASSERT_EQ(HorzMotorRight(), 1);
    MotorMoveStop();
    EXPECT_EQ(GetMulseCount(), GetStepsCount()) << "a new move counts afresh";
}

class FastMotionTest : public SimTest {
protected:
    std::string IniText() const override {
        return SimTest::IniText() + "JogSpeedMmPerS=20000\nHomeSpeedMmPerS=20000\nStepsPerMm=10\n";
    }
};

TEST_F(FastMotionTest, MoveEndsAtTheTravelLimit) {
    // The carriage starts mid-way (1600 mm of 3200): 0.08 s to the left end.
    ASSERT_EQ(HorzMotorLeft(), 1);
    ASSERT_TRUE(WaitUntil([] { return AdjustHorzOrVertMove() == 0; }));
    EXPECT_EQ(GetCurrentFlag(), 0x2);
    EXPECT_EQ(GetStepsCount(), -16000);
    EXPECT_EQ(GetMulseCount(), -16000);
    EXPECT_DOUBLE_EQ(SimStatus().dCarriageMm, 0);
    MotorMoveStop();
    // At the limit a further move left ends at once.
    ASSERT_EQ(HorzMotorLeft(), 1);
    EXPECT_EQ(AdjustHorzOrVertMove(), 0);
    MotorMoveStop();
}

TEST_F(FastMotionTest, HomeStopsTheMoveAndReturnsAtZero) {
    ASSERT_EQ(HorzMotorRight(), 1);
    ASSERT_EQ(ResetMotorToZero(), 1);
    EXPECT_EQ(GetCurrentFlag(), 0);
    EXPECT_EQ(AdjustHorzOrVertMove(), 0);
    EXPECT_DOUBLE_EQ(SimStatus().dCarriageMm, 0);
}

TEST_F(MachineTest, CleaningBlocksWithItsBitsThenReturns) {
    // Long enough that every phase is seen even on a busy machine.
    ASSERT_EQ(ZxSimSetCleaningSeconds(1.4), 1);
    std::atomic<bool> bDone{false};
    std::atomic<int> nSeen{0};
    int nResult = 0;
    std::thread cleaner([&] {
        nResult = PrintHeadClearBeginOrReturn();
        bDone = true;
    });
    ASSERT_TRUE(WaitUntil([] { return (GetCurrentFlag() & 0x40) != 0; }));
    EXPECT_EQ(PrintHeadClearBeginOrReturn(), 0) << "one cleaning at a time";
    while (!bDone) {
        nSeen |= GetCurrentFlag();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cleaner.join();
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(nSeen & 0x40, 0x40);
    EXPECT_NE(nSeen & 0x1F80, 0) << "the colours are cleaned in turn";
    EXPECT_EQ(GetCurrentFlag(), 0);
    EXPECT_EQ(SimStatus().nCleanings, 1);
    EXPECT_EQ(ZxSimSetCleaningSeconds(0), 0);
}

TEST_F(MachineTest, ResetEndsARunningCleaning) {
    ASSERT_EQ(ZxSimSetCleaningSeconds(600), 1);
    int nResult = -1;
    std::thread cleaner([&] { nResult = PrintHeadClearBeginOrReturn(); });
    ASSERT_TRUE(WaitUntil([] { return (GetCurrentFlag() & 0x40) != 0; }));
    ZxSimReset();
    cleaner.join();
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(GetCurrentFlag(), 0);
}

class LongPatternTest : public SimTest {
protected:
    std::string IniText() const override { return "[Print]\nPatternSeconds=600\n"; }
};

TEST_F(LongPatternTest, PatternPrintsInTheBackgroundOneAtATime) {
    ASSERT_EQ(ParamHorzAdjustPicture(), 1);
    EXPECT_EQ(GetCurrentFlag() & 0x1, 0x1);
    EXPECT_STREQ(SimStatus().szLastPattern, "ParamHorzAdjustPicture");
    EXPECT_EQ(ParamStateAdjustPicture(), 0);
    EXPECT_EQ(PrintPlain(WriteJob(MakeJob(4, 1, 10))), 0) << "busy with the pattern";
    ZxSimReset(); // ends the pattern
    EXPECT_EQ(GetCurrentFlag(), 0);
    EXPECT_EQ(ParamPrintPrintHeaderVertAdjustPicture(), 1);
    EXPECT_EQ(SimStatus().nPatterns, 1);
}

TEST_F(MachineTest, ToothSkipTestFailsTheChosenRun) {
    ZxSimFailHorzMotorTest(2, 6);
    int nFaults = 0;
    EXPECT_EQ(TestHorzMotorMove(&nFaults, 20), 1);
    EXPECT_EQ(TestHorzMotorMove(&nFaults, 20), 1);
    EXPECT_EQ(TestHorzMotorMove(&nFaults, 20), 0);
    EXPECT_EQ(nFaults, 6);
    EXPECT_EQ(TestHorzMotorMove(&nFaults, 20), 1) << "the fault is injected once";
    EXPECT_EQ(TestHorzMotorMove(&nFaults, 0), 0);
}

TEST_F(MachineTest, FeedLengthTestAndTrims) {
    EXPECT_EQ(VertMotorMove(708), 1);
    EXPECT_EQ(SimStatus().nLastFeed, 708);
    EXPECT_EQ(GetStepsCount(), 708);
    EXPECT_EQ(TestPrinterLength(), 1);
    EXPECT_EQ(SetPrintHorzAddParam(1), 1);
    EXPECT_EQ(SetPrintHorzAddParam(1), 1);
    EXPECT_EQ(SetPrintVertAddParam(-1), 1);
    EXPECT_EQ(SimStatus().nHorzTrim, 2);
    EXPECT_EQ(SimStatus().nVertTrim, -1);
}

TEST_F(MachineTest, DisconnectedBoardRefusesCommands) {
    ZxSimPressKey(6);
    ZxSimSetConnected(0);
    EXPECT_EQ(AdjustUsbDeviceIn(), 0);
    EXPECT_EQ(GetKeyDown(), 0);
    EXPECT_EQ(HorzMotorLeft(), 0);
    EXPECT_EQ(PrintHeadClearBeginOrReturn(), 0);
    EXPECT_EQ(AdjustPrintHeaderNum(), 0);
    std::vector<int> heads(48, 0);
    EXPECT_EQ(SetPrintHeadParam(heads.data()), 0);
    EXPECT_EQ(GetCurrentFlag(), 0);
    ZxSimSetConnected(1);
    EXPECT_EQ(GetKeyDown(), 6) << "a key pressed meanwhile is not lost";
}

TEST_F(MachineTest, SwitchOffShowsUntilPoweredOn) {
    ASSERT_EQ(SetHjPrinterOff(), 1);
    EXPECT_EQ(GetCurrentFlag(), 0x2000);
    EXPECT_EQ(HorzMotorLeft(), 0);
    ZxSimSetConnected(1);
    EXPECT_EQ(GetCurrentFlag(), 0);
}

// ---- what the board keeps ----

TEST_F(MachineTest, HeadValuesAndLampsSurviveAReload) {
    // Exactly 48 entries: a library that touched more would be caught by the sanitizer build.
    std::vector<int> drive(48), temps(48);
    for (int i = 0; i < 48; ++i) {
        drive[i] = 100 + i;
        temps[i] = 300 + i;
    }
    ASSERT_EQ(SetPrintHeadParam(drive.data()), 1);
    ASSERT_EQ(SetPrintHeadTempreture(temps.data()), 1);
    ASSERT_EQ(SetUVLampOpenOrClose(1, 0, 0, 5), 1);

    ZxSimReload();

    std::vector<int> back(48, -1), volts(48, -1), measured(48, -1);
    ASSERT_EQ(GetPrintHeadParam(back.data()), 1);
    EXPECT_EQ(back, drive);
    ASSERT_EQ(GetPrintHeadPressure(volts.data()), 1);
    EXPECT_EQ(volts, drive) << "each head gets its drive value";
    ASSERT_EQ(GetPrintHeadTempreture(measured.data()), 1);
    EXPECT_EQ(measured, temps) << "heads sit at their set points";
    int n[4] = {-1, -1, -1, -1};
    ASSERT_EQ(GetUVLampOpenOrClose(&n[0], &n[1], &n[2], &n[3]), 1);
    EXPECT_EQ(std::vector<int>(n, n + 4), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_NE(FileText(m_strHome + "zentrix-sim.ini").find("Lamps=1,0,0,1"), std::string::npos);
}

class ThirtyTwoHeadTest : public SimTest {
protected:
    std::string IniText() const override { return SimTest::IniText() + "[Machine]\nPrinterType=33\n"; }
};

TEST_F(ThirtyTwoHeadTest, ArraysHaveSixtyFourEntries) {
    EXPECT_EQ(GetPrinterType(), 33);
    std::vector<int> drive(64);
    for (int i = 0; i < 64; ++i)
        drive[i] = i < 32 ? 150 + i : 0;
    ASSERT_EQ(SetPrintHeadParam(drive.data()), 1);
    ZxSimReload();
    std::vector<int> back(64, -1);
    ASSERT_EQ(GetPrintHeadParam(back.data()), 1);
    EXPECT_EQ(back, drive);
}

TEST(SimSettings, MissingOrBadSettingsTakeDefaults) {
    char szTemplate[] = "/tmp/zentrix-test-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    const std::string strHome = std::string(szTemplate) + "/home/";
    // The folder does not exist yet: the machine creates it with a settings file.
    setenv("ZENTRIX_SIM_HOME", strHome.c_str(), 1);
    ZxSimReload();
    EXPECT_NE(FileText(strHome + "zentrix-sim.ini").find("LinesPerSecond="), std::string::npos);
    EXPECT_DOUBLE_EQ(SimStatus().dLinesPerSecond, 500);

    WriteFile(strHome + "zentrix-sim.ini", "[Print]\nLinesPerSecond=fast\n[Cleaning]\nCleaningSeconds=-2\n"
                                           "[Machine]\nMachineLengthM=2.5\n[UVLamp]\nLamps=1,x\n");
    ZxSimReload();
    EXPECT_DOUBLE_EQ(SimStatus().dLinesPerSecond, 500);
    EXPECT_DOUBLE_EQ(SimStatus().dCleaningSeconds, 5);
    EXPECT_DOUBLE_EQ(GetBoardMachineMode2Length(), 2.5);
    int n[4];
    GetUVLampOpenOrClose(&n[0], &n[1], &n[2], &n[3]);
    EXPECT_EQ(std::vector<int>(n, n + 4), (std::vector<int>{1, 1, 1, 1}));

    char szFolder[4096];
    EXPECT_EQ(ZxSimGetStateFolder(szFolder, sizeof szFolder), int(strHome.size()));
    EXPECT_EQ(std::string(szFolder), strHome);
    EXPECT_EQ(ZxSimGetStateFolder(szFolder, 4), 0);
    ZxSimReset();
    std::filesystem::remove_all(szTemplate);
}
