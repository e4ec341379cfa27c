// The ink tanks without a queue: levels after prints and refills, the ratio of estimate to real
// between fills, refills that cannot be recorded, the run log counted once by whoever counts
// first, and whether a job would finish.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Clock.h"
#include "FileUtil.h"
#include "RunLog.h"
#include "StringIds.h"
#include "StringTable.h"
#include "Tanks.h"
#include "TanksFinish.h"

namespace fs = std::filesystem;

namespace {

// An ink's share of an estimate, by name and millilitres.
SInkAmount Ink(const char* pszInk, double dMl) {
    SInkAmount ink;
    ink.strInk = pszInk;
    ink.dMl = dMl;
    return ink;
}

constexpr std::int64_t kT0 = 1'800'000'000'000; // ms since the epoch

STankRun CountedRun(std::int64_t nEndMs, std::map<std::string, double> inkMl) {
    return {nEndMs, 1000, std::move(inkMl)};
}
STankRun RunWithoutCounts(std::int64_t nEndMs) {
    return {nEndMs, 1000, std::nullopt};
}
SRefill Added(const std::string& strInk, double dMl) {
    return {strInk, dMl, std::nullopt};
}
SRefill FilledTo(const std::string& strInk, double dLevel, std::optional<double> added = std::nullopt) {
    return {strInk, added, dLevel};
}

// The English texts of the shortfall, so that the reasons read as an operator in English reads them.
class EnglishShortfalls {
public:
    EnglishShortfalls() {
        SetResStringTranslation([](const ResString& entry) -> std::string {
            switch (entry.nId) {
            case kStrTankShortFormat:
                return "%s short by %s ml";
            case kStrSpoolShortFormat:
                return "spool short by %s MB";
            case kStrShortfallSeparator:
                return ", ";
            default:
                return {};
            }
        });
    }
    ~EnglishShortfalls() { SetResStringTranslation({}); }
};

} // namespace

// One tank through a shop's day; each step's level and whether it is counted.
TEST(Tanks, LevelsFollowPrintsAndRefills) {
    STanksState state;
    const auto noRatios = std::map<std::string, double>();
    const struct {
        const char* pszStep;
        std::function<void()> fn;
        double dLevel;
        std::int64_t nNotCountedSince;
    } steps[] = {
        {"filled to 1000", [&] { ApplyRefill(state, FilledTo("K", 1000), kT0, "test"); }, 1000, 0},
        {"a run of K and of C, whose tank was never recorded",
         [&] {
             ApplyRun(state, CountedRun(kT0 + 10'000, {{"K", 100.5}, {"C", 3}}), noRatios, kT0);
         },
         899.5, 0},
        {"50 added", [&] { ApplyRefill(state, Added("K", 50), kT0 + 20'000, "test"); }, 949.5, 0},
        {"a run without drop counts lowers nothing",
         [&] { ApplyRun(state, RunWithoutCounts(kT0 + 30'000), noRatios, kT0); }, 949.5, kT0 + 30'000},
        {"an amount added keeps it not counted",
         [&] { ApplyRefill(state, Added("K", 10), kT0 + 40'000, "test"); }, 959.5, kT0 + 30'000},
        {"a counted run after it lowers the level, still not counted since the first",
         [&] {
             ApplyRun(state, CountedRun(kT0 + 50'000, {{"K", 9.5}}), noRatios, kT0);
         },
         950, kT0 + 30'000},
        {"a fill counts it again", [&] { ApplyRefill(state, FilledTo("K", 800), kT0 + 60'000, "test"); }, 800,
         0},
        {"a run that ended before that fill was in the level the fill gave",
         [&] {
             ApplyRun(state, CountedRun(kT0 + 55'000, {{"K", 40}}), noRatios, kT0);
         },
         800, 0},
        {"a run that printed no line changes nothing",
         [&] {
             ApplyRun(state, {kT0 + 70'000, 0, std::nullopt}, noRatios, kT0);
         },
         800, 0},
        {"a run needing more than is left leaves it empty",
         [&] {
             ApplyRun(state, CountedRun(kT0 + 80'000, {{"K", 900}}), noRatios, kT0);
         },
         0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pszStep);
        step.fn();
        ASSERT_NE(state.Find("K"), nullptr);
        EXPECT_NEAR(state.Find("K")->dLevelMl, step.dLevel, 1e-9);
        EXPECT_EQ(state.Find("K")->nNotCountedSinceMs, step.nNotCountedSince);
    }
    EXPECT_EQ(state.Find("C"), nullptr) << "a tank is kept only once its level was recorded";
}

// Between two fills the estimates and what really went: what the tank held after the first and
// got since, less what it holds now.
TEST(Tanks, TheRatioComesFromFillsThatSayWhatTheyPutIn) {
    STanksState state;
    const auto noRatios = std::map<std::string, double>();
    ApplyRefill(state, FilledTo("K", 1000), kT0, "test");
    ApplyRun(state, CountedRun(kT0 + 1000, {{"K", 60}}), noRatios, kT0);
    SRefillRecord first = ApplyRefill(state, FilledTo("K", 1000, 50), kT0 + 2000, "test");
    ASSERT_TRUE(first.Ratio());
    EXPECT_DOUBLE_EQ(*first.Ratio(), 60.0 / 50);
    // Added between fills, then a fill to another level.
    ApplyRefill(state, Added("K", 20), kT0 + 3000, "test");
    ApplyRun(state, CountedRun(kT0 + 4000, {{"K", 30}}), noRatios, kT0);
    SRefillRecord second = ApplyRefill(state, FilledTo("K", 990, 10), kT0 + 5000, "test");
    ASSERT_TRUE(second.Ratio());
    EXPECT_DOUBLE_EQ(*second.realMl, 1000 + 20 + 10 - 990.0);
    EXPECT_DOUBLE_EQ(*second.Ratio(), 30.0 / 40);
    const SInkTank& tank = *state.Find("K");
    EXPECT_EQ(tank.nMeasurements, 2);
    EXPECT_DOUBLE_EQ(*tank.Ratio(), (60.0 + 30) / (50 + 40)) << "the running ratio weighs by the ink";

    // Without the amount put in, or over a run without drop counts, nothing is measured.
    ApplyRun(state, CountedRun(kT0 + 6000, {{"K", 5}}), noRatios, kT0);
    EXPECT_FALSE(ApplyRefill(state, FilledTo("K", 990), kT0 + 7000, "test").Ratio());
    ApplyRun(state, RunWithoutCounts(kT0 + 8000), noRatios, kT0);
    EXPECT_FALSE(ApplyRefill(state, FilledTo("K", 990, 30), kT0 + 9000, "test").Ratio());
    EXPECT_EQ(state.Find("K")->nMeasurements, 2);

    // Calibration divides later estimates by the running ratio, only when the profile says so.
    STanksSettings settings;
    settings.inks = {"K", "C"};
    EXPECT_TRUE(CalibrationRatios(state, settings).empty());
    settings.bCalibrate = true;
    const std::map<std::string, double> ratios = CalibrationRatios(state, settings);
    ASSERT_EQ(ratios.size(), 1u);
    EXPECT_DOUBLE_EQ(ratios.at("K"), 1.0);
    ApplyRefill(state, FilledTo("C", 100), kT0 + 9000, "test");
    ApplyRun(state, CountedRun(kT0 + 10'000, {{"C", 12}}), {{"C", 1.5}}, kT0);
    EXPECT_DOUBLE_EQ(state.Find("C")->dLevelMl, 100 - 12 / 1.5);
    EXPECT_DOUBLE_EQ(state.Find("C")->dEstimatedSinceMl, 12) << "the measurement keeps the drops' own figure";
    SInkEstimate estimate;
    estimate.inks = {{"K", 3, 12, 100, 20.0}, {"C", 6, 12, 100, 40.0}};
    estimate.dTotalMl = 9;
    estimate.cost = 0.3;
    const SInkEstimate calibrated = Calibrated(estimate, {{"C", 1.5}});
    EXPECT_DOUBLE_EQ(calibrated.inks[1].dMl, 4);
    EXPECT_DOUBLE_EQ(calibrated.dTotalMl, 7);
    EXPECT_DOUBLE_EQ(*calibrated.cost, (3 * 20.0 + 4 * 40.0) / 1000);
}

TEST(Tanks, RefillsThatCannotBeRecordedNameWhy) {
    STanksSettings settings;
    settings.inks = {"K", "C"};
    STanksState state;
    ApplyRefill(state, FilledTo("K", 500), kT0, "test");
    const struct {
        SRefill refill;
        const char* pszWhy;
    } cases[] = {
        {Added("W", 5), "no ink is named W (the inks: K, C)"},
        {{"K", std::nullopt, std::nullopt}, "needs the ml added or the level"},
        {Added("K", 0), "must be a number above 0"},
        {Added("K", -5), "must be a number above 0"},
        {Added("K", std::nan("")), "must be a number above 0"},
        {Added("K", 2e6), "at most 1000000"},
        {FilledTo("K", -1), "from 0 to 1000000"},
        {Added("C", 100), "the level of C was never recorded"},
    };
    for (const auto& c : cases) {
        const Status st = CheckRefill(c.refill, settings, state);
        ASSERT_FALSE(st) << c.pszWhy;
        EXPECT_NE(st.Error().find(c.pszWhy), std::string::npos) << st.Error();
    }
    EXPECT_TRUE(CheckRefill(FilledTo("C", 0), settings, state)) << "an empty tank is a level";
    EXPECT_TRUE(CheckRefill(Added("K", 0.5), settings, state));
}

TEST(Tanks, SettingsNameTheInksOfTheEstimate) {
    SInkEstimateSettings ink;
    EXPECT_EQ(ParseTanksSettings(ink, {}).inks, (std::vector<std::string>{"K", "C", "M", "Y", "LC", "LM"}));
    ink.planeNames = {{4, {"K", "C", "M", "Y"}}, {5, {"K", "C", "M", "Y", "W"}}};
    const STanksSettings s = ParseTanksSettings(
        ink, {{"warnml", "50"}, {"warnml_c", "100"}, {"warnml_m", "lots"}, {"calibrate", "1"}});
    EXPECT_EQ(s.inks, (std::vector<std::string>{"K", "C", "M", "Y", "W"}));
    EXPECT_EQ(s.WarnMl("C"), 100);
    EXPECT_EQ(s.WarnMl("M"), 50) << "a value that is no number is not used";
    EXPECT_TRUE(s.bCalibrate);
    EXPECT_EQ(s.InkNamed(" w "), "W");
    EXPECT_EQ(s.InkNamed("LC"), "");
}

TEST(Tanks, WhetherAJobWouldFinish) {
    const EnglishShortfalls english;
    STanksState tanks;
    ApplyRefill(tanks, FilledTo("C", 0.5), kT0, "test");
    ApplyRefill(tanks, FilledTo("K", 100), kT0, "test");
    SInkEstimate need;
    need.inks = {Ink("K", 40), Ink("C", 0.8), Ink("M", 500)};
    const SFinishCheck shortOfC = CheckWillFinish(need, tanks, {}, std::nullopt, -1);
    EXPECT_TRUE(shortOfC.bChecked);
    EXPECT_FALSE(shortOfC.WillFinish());
    ASSERT_EQ(shortOfC.inks.size(), 1u) << "M was never recorded: not checked";
    EXPECT_EQ(shortOfC.inks[0].strInk, "C");
    EXPECT_NEAR(shortOfC.inks[0].dMl, 0.3, 1e-12);
    EXPECT_EQ(ShortfallText(shortOfC), "C short by 0.3 ml");

    EXPECT_TRUE(CheckWillFinish(need, tanks, {{"C", 2}}, std::nullopt, -1).WillFinish())
        << "calibrated, the job needs 0.4 ml of C";
    need.inks[1].dMl = 0.5;
    EXPECT_TRUE(CheckWillFinish(need, tanks, {}, std::nullopt, -1).WillFinish()) << "exactly what is left";
    EXPECT_FALSE(CheckWillFinish(std::nullopt, tanks, {}, std::nullopt, -1).bChecked) << "no drop counts";
    EXPECT_FALSE(CheckWillFinish(need, STanksState{}, {}, std::nullopt, -1).bChecked) << "no tank recorded";

    const SFinishCheck spool = CheckWillFinish(need, tanks, {}, 10'000'000, 4'000'000);
    EXPECT_EQ(spool.nSpoolShortBytes, 6'000'000);
    EXPECT_EQ(ShortfallText(spool), "spool short by 6 MB");
    need.inks[0].dMl = 100.01;
    EXPECT_EQ(ShortfallText(CheckWillFinish(need, tanks, {}, 10'000'000, 4'000'000)),
              "K short by 0.1 ml, spool short by 6 MB")
        << "a shortfall of a drop is never shown as 0.0";
    EXPECT_DOUBLE_EQ(ShortfallShownMl(0.31), 0.4);
}

namespace {

class TankFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-tanks-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        m_settings.inks = {"K", "C", "M", "Y"};
    }
    void TearDown() override { fs::remove_all(m_home); }
    std::string Home() const { return m_home.string(); }
    std::string Log() const { return RunLogPath(Home()); }
    void Printed(double dK, std::optional<double> dC = std::nullopt) {
        SRunLogEntry entry;
        entry.strStart = entry.strEnd = LocalTimeText("%Y-%m-%d %H:%M:%S");
        entry.strPath = "/jobs/a.prn";
        entry.nCopiesAsked = entry.nCopiesDone = 1;
        entry.nLinesPrinted = 100;
        SInkEstimate ink;
        ink.inks = {Ink("K", dK)};
        if (dC)
            ink.inks.push_back(Ink("C", *dC));
        ink.dTotalMl = dK + dC.value_or(0);
        entry.inkPrinted = ink;
        ASSERT_TRUE(AppendRunLog(Log(), entry));
    }
    double Level(CInkTanks& tanks, const char* pszInk) {
        tanks.Refresh();
        const SInkTank* pTank = tanks.State().Find(pszInk);
        return pTank ? pTank->dLevelMl : -1;
    }

    fs::path m_home;
    STanksSettings m_settings;
};

} // namespace

// The console and the command line on one home each count what they find new; a run is taken off
// once, and runs from before the first record belong to no tank.
TEST_F(TankFileTest, EachRunIsCountedOnceWhoeverCountsIt) {
    Printed(7); // before any tank was recorded
    // Before the runs' own times, which are the clock's now: a fill after them would have seen them.
    constexpr std::int64_t kEarly = 1'000'000'000'000;
    CInkTanks console(Home(), [] { return kEarly; });
    CInkTanks commandLine(Home(), [] { return kEarly; });
    ASSERT_TRUE(console.Refill(m_settings, {FilledTo("K", 100), FilledTo("C", 50)}, "console"));
    EXPECT_EQ(Level(commandLine, "K"), 100);

    Printed(10, 2);
    ASSERT_TRUE(commandLine.Change(m_settings));
    ASSERT_TRUE(console.Change(m_settings));
    EXPECT_EQ(Level(console, "K"), 90);
    EXPECT_EQ(Level(console, "C"), 48);
    ASSERT_TRUE(commandLine.Refill(m_settings, {Added("K", 5)}, "command line"));
    EXPECT_EQ(Level(console, "K"), 95);

    // A later version renews the header with a column more: the file is written anew, every line
    // somewhere else, and the last line counted is found again by its hash.
    const std::string strText = *ReadWholeFile(Log());
    const std::size_t nHeaderEnd = strText.find('\n');
    ASSERT_TRUE(WriteFileAtomically(Log(), strText.substr(0, nHeaderEnd) + "\tstopped_by" +
                                               strText.substr(nHeaderEnd)));
    Printed(4);
    ASSERT_TRUE(console.Change(m_settings));
    EXPECT_EQ(Level(console, "K"), 91);

    // Another log altogether: what it has is no tank's; what comes after it is.
    fs::remove(Log());
    Printed(30);
    ASSERT_TRUE(console.Change(m_settings));
    EXPECT_EQ(Level(console, "K"), 91);
    Printed(1);
    ASSERT_TRUE(commandLine.Change(m_settings));
    EXPECT_EQ(Level(console, "K"), 90);
}

// What the file keeps is what was there before, a damaged line left out; a run that ended while
// no console ran is counted by the next one that looks.
TEST_F(TankFileTest, TheFileKeepsEverythingItWasGiven) {
    STanksState state;
    ApplyRefill(state, FilledTo("K", 1000), kT0, "console");
    ApplyRun(state, CountedRun(kT0 + 1000, {{"K", 60.25}}), {}, kT0);
    ApplyRefill(state, FilledTo("K", 1000, 50), kT0 + 2000, "api key office from 192.0.2.4");
    ApplyRun(state, RunWithoutCounts(kT0 + 3000), {}, kT0);
    state.nRunLogBytes = 1234;
    state.strRunLogHash = "abc";
    const std::string strText = FormatTanksFile(state);
    const STanksState read = ParseTanksFile(strText + "tank\tbroken\n" + "something else\n");
    EXPECT_EQ(FormatTanksFile(read), strText);
    ASSERT_EQ(read.refills.size(), 2u);
    EXPECT_EQ(read.refills[1].strSource, "api key office from 192.0.2.4");
    EXPECT_DOUBLE_EQ(*read.refills[1].Ratio(), 60.25 / 50);
    EXPECT_EQ(read.Find("K")->nNotCountedSinceMs, kT0 + 3000);
}
