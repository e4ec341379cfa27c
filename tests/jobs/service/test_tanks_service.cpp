// The print service's ink tanks over the fake machine, with jobs of vantrel-mkjob's "inks"
// pattern whose drops are known: a job that would not finish is held and starts only when the
// operator says so or once a refill lets it; refills after printing the pattern give the ratio
// of estimate to real that the drops and the amounts put in make, and calibration applies it.
#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DotCounts.h"
#include "InkPatternJob.h"
#include "PreviewPath.h"
#include "PrintService.h"
#include "QueueFakes.h"
#include "ServiceEvents.h"
#include "SettingsStore.h"
#include "StringIds.h"
#include "StringTable.h"
#include "TanksService.h"
#include "TestPort.h"

namespace fs = std::filesystem;
using S = EJobState;

namespace {

// 1000 x 1000 pixels: K every pixel, C every other one. At 1600 pl a drop a copy takes 1.6 ml
// of K and 0.8 ml of C.
constexpr int kWidth = 1000, kLines = 1000;
constexpr double kDropPl = 1600;

class TanksServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-tanksvc-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        settings::SetProfileFolder(m_home.string());
        CIniFile& profile = settings::AppProfile();
        ASSERT_TRUE(profile.WriteInt("Setup NetFile", "TcpPort", testsupport::UnusedListenPort()));
        ASSERT_TRUE(profile.WriteStrings("Ink Estimate", {{"Planes4", "K,C,M,Y"}, {"DropPl", "1600"}}));
        SetResStringTranslation([](const ResString& entry) -> std::string {
            return entry.nId == kStrTankShortFormat ? "%s short by %s ml" : "";
        });
    }
    void TearDown() override {
        m_pService.reset();
        SetResStringTranslation({});
        fs::remove_all(m_home);
    }
    CPrintService& Service() {
        if (!m_pService) {
            m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile(),
                                                         std::make_unique<CFakeMachine>());
            m_pService->Start();
            m_pService->SetPrompts(&m_prompts);
        }
        return *m_pService;
    }
    CPrintQueue& Queue() { return Service().Queue(); }
    CServiceTanks& Tanks() { return Service().Tanks(); }
    CFakeMachine& Machine() { return static_cast<CFakeMachine&>(Service().Machine()); }
    // The pattern's job with its drop counts kept, as the preview pass keeps them.
    JobId AddInksJob(int nCopies) {
        const std::string strPath =
            testsupport::MakeInksJob((m_home / "inks.prn").string(), 720, 720, kWidth, kLines, 4);
        EXPECT_FALSE(strPath.empty());
        m_counts = testsupport::ExpectedInksCounts(*ReadPrnHeader(strPath));
        EXPECT_TRUE(WriteDotCountsFile(DotCountsPath(m_home.string(), strPath), m_counts));
        return Queue().AddJob(strPath, false, nCopies, 0);
    }
    // What the drops say a copy takes of a plane.
    double CopyMl(int nPlane) const { return double(m_counts.Total(nPlane)) * kDropPl * 1e-9; }
    double Level(const char* pszInk) { return Tanks().State().Find(pszInk)->dLevelMl; }
    void Refill(std::vector<SRefill> refills) { ASSERT_TRUE(Tanks().Refill(refills, "test")); }
    bool WaitIdle() {
        return QTest::qWaitFor([&] { return !Queue().IsPrinting() && !Queue().PrintThreadsRunning(); },
                               20000);
    }
    S State(JobId nJob) { return Queue().Jobs().Find(nJob)->eState; }

    fs::path m_home;
    CFakePrompts m_prompts;
    std::unique_ptr<CPrintService> m_pService;
    SDotCounts m_counts;
};

TEST_F(TanksServiceTest, AJobShortOfInkIsHeldStartsWhenTheOperatorSaysSoAndAfterARefillByItself) {
    Refill({{"C", std::nullopt, 0.5}});
    const JobId a = AddInksJob(1);
    ASSERT_NEAR(CopyMl(1), 0.8, 1e-12);
    Queue().Start({a});
    EXPECT_EQ(State(a), S::Held);
    EXPECT_EQ(Queue().Jobs().Find(a)->strHoldReason, "C short by 0.3 ml");
    ASSERT_EQ(m_prompts.startAnywayReasons, std::vector<std::string>{"C short by 0.3 ml"});
    m_prompts.bAnswer = false;
    m_prompts.Answer(Queue());
    QTest::qWait(50);
    EXPECT_EQ(State(a), S::Held);
    EXPECT_TRUE(Machine().PrintedPaths().empty());

    // The operator starts it anyway.
    Queue().Start({a});
    m_prompts.bAnswer = true;
    m_prompts.Answer(Queue());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Machine().PrintedPaths().size(), 1u);
    EXPECT_EQ(Level("C"), 0) << "it took more than there was";

    // Short again; a refill lets it start without anyone asked.
    Queue().Start({a});
    EXPECT_EQ(State(a), S::Held);
    m_prompts.bAnswer = false;
    m_prompts.Answer(Queue());
    const int nAsked = m_prompts.nStartAnywayQuestions;
    Refill({{"C", 100.0, std::nullopt}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Machine().PrintedPaths().size() == 2; }, 20000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_prompts.nStartAnywayQuestions, nAsked);
    EXPECT_NEAR(Level("C"), 100 - 0.8, 1e-9);
    EXPECT_EQ(Level("C"), Tanks().State().Find("C")->dLevelMl);
}

// Two fills that say what they put in, after the pattern printed, and the ratio the drops give;
// then the running ratio applied to the next print and to what the next job would need.
TEST_F(TanksServiceTest, RefillsAfterPrintingThePatternGiveTheRatioAndCalibrateTheEstimate) {
    Refill({{"K", std::nullopt, 100.0}, {"C", std::nullopt, 100.0}});
    const JobId a = AddInksJob(2);
    Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    const double dK2 = 2 * CopyMl(0), dC2 = 2 * CopyMl(1);
    EXPECT_NEAR(Level("K"), 100 - dK2, 0.001);
    // What really went, as the bottles measured it.
    Refill({{"K", 4.0, 100.0}, {"C", 1.6, 100.0}});
    const std::vector<SRefillRecord>& refills = Tanks().State().refills;
    ASSERT_EQ(refills.size(), 4u);
    EXPECT_NEAR(*refills[2].Ratio(), dK2 / 4.0, 0.001);
    EXPECT_NEAR(*refills[3].Ratio(), dC2 / 1.6, 0.001);
    EXPECT_EQ(Level("K"), 100);

    Queue().SetCopies(a, 1);
    Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    Refill({{"K", 1.0, 100.0}});
    const double dRatio = (dK2 + CopyMl(0)) / (4.0 + 1.0);
    ASSERT_TRUE(Tanks().State().Find("K")->Ratio());
    EXPECT_NEAR(*Tanks().State().Find("K")->Ratio(), dRatio, 0.001);
    EXPECT_TRUE(Tanks().Ratios().empty()) << "shown, not applied, without Calibrate=1";

    ASSERT_TRUE(settings::AppProfile().WriteInt("Ink Tanks", "Calibrate", 1));
    Tanks().Poll();
    ASSERT_EQ(Tanks().Ratios().count("K"), 1u);
    Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    EXPECT_NEAR(Level("K"), 100 - CopyMl(0) / dRatio, 0.001);
    // A job needing more than is left, as the calibrated estimate says.
    Refill({{"K", std::nullopt, CopyMl(0) / dRatio + 0.05}});
    const SQueueJob& job = *Queue().Jobs().Find(a);
    const std::optional<SInkEstimate> need = EstimateQueuedJob(
        m_home.string(), job.strPath, 1, job.nPasses, LoadInkEstimateSettings(settings::AppProfile()));
    EXPECT_TRUE(Tanks().WillFinish(job, need).WillFinish());
    Refill({{"K", std::nullopt, CopyMl(0) / dRatio - 0.05}});
    const SFinishCheck check = Tanks().WillFinish(job, need);
    ASSERT_EQ(check.inks.size(), 1u);
    EXPECT_NEAR(check.inks[0].dMl, 0.05, 0.001) << "the file keeps tenths of a microlitre";
}

// A job that starts while it still arrives is checked without its drop counts; once they are
// kept, the operator is told if the copies it has left will run a tank dry.
TEST_F(TanksServiceTest, AJobPrintingBeforeItsCountsWereKeptSaysWhenItWillRunShort) {
    Refill({{"C", std::nullopt, 0.5}});
    const JobId a = AddInksJob(1);
    const std::string strCounts = DotCountsPath(m_home.string(), Queue().Jobs().Find(a)->strPath);
    fs::remove(strCounts);
    std::vector<QString> reasons;
    QObject::connect(&Tanks(), &CServiceTanks::RunWillRunShort,
                     [&reasons](JobId, const QString& strWhy) { reasons.push_back(strWhy); });
    Machine().Plan({CFakeMachine::ECopy::Hold});
    Queue().Start({a});
    ASSERT_TRUE(Machine().WaitHolding());
    EXPECT_EQ(State(a), S::Printing) << "nothing said it would not finish";
    ASSERT_TRUE(WriteDotCountsFile(strCounts, m_counts));
    emit Service().DotCountsReady(a);
    EXPECT_EQ(reasons, std::vector<QString>{"C short by 0.3 ml"});
    Machine().ReleaseHeldCopy();
    ASSERT_TRUE(WaitIdle());
}

// The levels say when a tank goes below its warning, once, and not again until it rose above it.
TEST_F(TanksServiceTest, ATankBelowItsWarningIsSaidOnce) {
    ASSERT_TRUE(settings::AppProfile().WriteStrings("Ink Tanks", {{"WarnMl_C", "1"}}));
    std::vector<QString> low;
    QObject::connect(&Tanks(), &CServiceTanks::TankLow,
                     [&low](const QString& strInk, double, double) { low.push_back(strInk); });
    Refill({{"C", std::nullopt, 1.5}, {"K", std::nullopt, 100.0}});
    const JobId a = AddInksJob(1);
    Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !low.empty(); }, 5000));
    EXPECT_EQ(Tanks().LowInks(), std::vector<std::string>{"C"});
    Queue().Start({a});
    ASSERT_TRUE(WaitIdle());
    QTest::qWait(50);
    EXPECT_EQ(low, std::vector<QString>{"C"});
    Refill({{"C", 5.0, std::nullopt}});
    EXPECT_TRUE(Tanks().LowInks().empty());
}

// The event stream hears of each refill, of a tank going low and of a job held because it
// would not finish, as the feeds and the page's live events pass them on.
TEST_F(TanksServiceTest, TheEventsTellRefillsLowTanksAndJobsThatWouldNotFinish) {
    ASSERT_TRUE(settings::AppProfile().WriteStrings("Ink Tanks", {{"WarnMl_C", "1"}}));
    std::vector<QJsonObject> events;
    QObject::connect(&Service().Events(), &CServiceEvents::Emitted, [&events](const SServiceEvent& e) {
        if (e.eType == EServiceEvent::TankLow || e.eType == EServiceEvent::TankRefilled ||
            e.eType == EServiceEvent::WouldNotFinish)
            events.push_back(e.json);
    });
    Refill({{"C", std::nullopt, 0.5}});
    const JobId a = AddInksJob(1);
    Queue().Start({a});
    m_prompts.bAnswer = false;
    m_prompts.Answer(Queue());
    const auto of = [&events](const char* pszType) {
        for (const QJsonObject& e : events)
            if (e["type"].toString() == pszType)
                return e;
        return QJsonObject();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 5000));
    const QJsonObject refilled = of("tank-refilled"), low = of("tank-low"), held = of("would-not-finish");
    EXPECT_EQ(refilled["ink"].toString(), "C");
    EXPECT_EQ(refilled["level_ml"].toDouble(), 0.5);
    EXPECT_EQ(refilled["source"].toString(), "test");
    EXPECT_EQ(low["ink"].toString(), "C");
    EXPECT_EQ(low["warn_ml"].toDouble(), 1);
    EXPECT_EQ(held["why"].toString(), "C short by 0.3 ml");
    EXPECT_EQ(held["job"].toObject()["id"].toInteger(), qint64(a));
    EXPECT_TRUE(held["by_hand"].toBool());
    EXPECT_EQ(events.size(), 3u) << "each once";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
