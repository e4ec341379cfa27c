// The checks asked before a run is launched, on the queue core with the fake machine: a job that
// would not finish is held with the reason, a start by hand asks whether to start it anyway, a
// start by itself goes on to the next job, and a job whose reason has gone starts as any does.
#include <filesystem>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "PrintQueue.h"
#include "QueueFakes.h"

namespace fs = std::filesystem;
using ECopy = CFakeMachine::ECopy;
using S = EJobState;

namespace {

const PRNHEADER kJob = MakeHeader(720, 720, 10, 100, 4);

// Says the reason set for a job's file name, and records who asked.
class CStubCheck : public IStartCheck {
public:
    std::string CheckStart(const SStartCandidate& c) override {
        asked.push_back({fs::path(c.job.strPath).filename().string(), c.bByHand});
        const auto it = why.find(fs::path(c.job.strPath).filename().string());
        return it == why.end() ? std::string() : it->second;
    }
    std::map<std::string, std::string> why;
    std::vector<std::pair<std::string, bool>> asked;
};

class StartCheckTest : public ::testing::Test {
public:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-checks-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
    }
    void TearDown() override {
        m_pQueue.reset();
        fs::remove_all(m_home);
    }
    CPrintQueue& Queue() {
        if (!m_pQueue) {
            m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, m_machine, m_prompts,
                                                     m_host, *m_pOwner);
            m_pQueue->AddStartCheck(&m_check);
        }
        return *m_pQueue;
    }
    void Restart() {
        m_pQueue->Shutdown();
        m_pQueue.reset();
        m_pOwner = std::make_unique<CTestOwner>();
        Queue().LoadRecent();
    }
    JobId Add(const std::string& strName) {
        const fs::path path = m_home / strName;
        WriteBytes(path.string(), JobBytes(kJob));
        return Queue().AddJob(path.string(), false, 1, 0);
    }
    const SQueueJob& Job(JobId nJob) { return *Queue().Jobs().Find(nJob); }
    std::vector<std::string> PrintedNames() {
        std::vector<std::string> names;
        for (const std::string& strPath : m_machine.PrintedPaths())
            names.push_back(fs::path(strPath).filename().string());
        return names;
    }
    void RunEnds() { ASSERT_TRUE(m_pOwner->PumpOne()); }

    fs::path m_home;
    std::unique_ptr<CIniFile> m_pProfile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CStubCheck m_check;
    std::unique_ptr<CTestOwner> m_pOwner = std::make_unique<CTestOwner>();
    std::unique_ptr<CPrintQueue> m_pQueue;
};

TEST_F(StartCheckTest, AStartByHandIsHeldAndStartsOnlyWhenTheOperatorSaysSo) {
    const JobId a = Add("a.prn");
    m_check.why["a.prn"] = "C short by 0.3 ml";
    Queue().Start({a});
    EXPECT_EQ(Job(a).eState, S::Held);
    EXPECT_EQ(Job(a).strHoldReason, "C short by 0.3 ml");
    EXPECT_TRUE(PrintedNames().empty());
    ASSERT_EQ(m_prompts.startAnywayReasons, std::vector<std::string>{"C short by 0.3 ml"});
    ASSERT_EQ(m_host.held.size(), 1u);
    EXPECT_TRUE(m_host.held[0].bByHand);

    m_prompts.bAnswer = false;
    m_prompts.Answer(Queue());
    EXPECT_EQ(Job(a).eState, S::Held) << "no: it stays held";
    // Started again it is asked about again, not as a hold by hand.
    Queue().Start({a});
    EXPECT_EQ(m_prompts.nStartAnywayQuestions, 2);
    EXPECT_EQ(m_prompts.nReleaseQuestions, 0);
    const std::size_t nAskedBefore = m_check.asked.size();
    m_prompts.bAnswer = true;
    m_prompts.Answer(Queue());
    EXPECT_EQ(Job(a).eState, S::Printing);
    EXPECT_EQ(m_check.asked.size(), nAskedBefore) << "started anyway: the checks are not asked";
    RunEnds();
    EXPECT_EQ(PrintedNames(), std::vector<std::string>{"a.prn"});
    // Anyway was for that start only.
    Queue().Start({a});
    EXPECT_EQ(Job(a).eState, S::Held);
}

TEST_F(StartCheckTest, AStartByItselfHoldsTheJobAndGoesOnToTheNext) {
    const JobId a = Add("a.prn"), b = Add("b.prn"), c = Add("c.prn");
    m_machine.Plan({ECopy::Hold});
    Queue().Start({a, b, c});
    ASSERT_TRUE(m_machine.WaitHolding());
    m_check.why["b.prn"] = "M short by 2.0 ml";
    m_machine.Plan({ECopy::Hold});
    m_machine.ReleaseHeldCopy();
    RunEnds(); // a ends: b would not finish, c starts
    EXPECT_EQ(Job(b).eState, S::Held);
    EXPECT_EQ(Job(c).eState, S::Printing);
    EXPECT_EQ(m_prompts.nStartAnywayQuestions, 0) << "nobody asked to start it: nobody is asked";
    ASSERT_EQ(m_host.held.size(), 1u);
    EXPECT_FALSE(m_host.held[0].bByHand);

    // Still short: it keeps its place and its reason, the reason as it reads now.
    m_check.why["b.prn"] = "M short by 1.0 ml";
    Queue().RecheckHeldStarts();
    EXPECT_EQ(Job(b).strHoldReason, "M short by 1.0 ml");
    m_check.why.clear(); // a refill
    Queue().RecheckHeldStarts();
    EXPECT_EQ(Job(b).eState, S::Waiting) << "waits behind the job on the machine";
    ASSERT_TRUE(m_machine.WaitHolding());
    m_machine.ReleaseHeldCopy();
    RunEnds();
    EXPECT_EQ(Job(b).eState, S::Printing);
    RunEnds();
    EXPECT_EQ(PrintedNames(), (std::vector<std::string>{"a.prn", "c.prn", "b.prn"}));
}

// With a confirmation before each job, a job that would not finish is held before anyone is asked
// to ready the bed for it.
TEST_F(StartCheckTest, NobodyIsAskedToConfirmAJobThatWouldNotFinish) {
    SQueueSettings settings;
    settings.bConfirmBeforeNext = true;
    Queue().SetSettings(settings);
    const JobId a = Add("a.prn"), b = Add("b.prn");
    m_check.why["a.prn"] = "K short by 5.0 ml";
    Queue().WaitForTurn({a, b});
    EXPECT_EQ(Job(a).eState, S::Held);
    EXPECT_EQ(m_prompts.nNextQuestions, 1);
    EXPECT_EQ(Queue().ConfirmingJob(), b);
}

// A check's hold is kept with its reason across a restart, and released when the reason has gone;
// a hold by the operator is his, whatever a check said before.
TEST_F(StartCheckTest, AHoldAndItsReasonOutlastARestartAndAHoldByHandIsTheOperators) {
    const JobId a = Add("a.prn"), b = Add("b.prn");
    m_check.why = {{"a.prn", "C short by 0.3 ml"}, {"b.prn", "C short by 0.3 ml"}};
    Queue().WaitForTurn({a, b});
    Queue().Hold({b});
    EXPECT_TRUE(Job(b).strHoldReason.empty());
    Restart();
    const SQueueJob& restored = Queue().Jobs().At(0);
    EXPECT_EQ(restored.eState, S::Held);
    EXPECT_EQ(restored.strHoldReason, "C short by 0.3 ml");
    m_check.why.clear();
    Queue().RecheckHeldStarts();
    EXPECT_EQ(Queue().Jobs().At(0).eState, S::Printing) << "released to waiting, and the queue was idle";
    EXPECT_EQ(Queue().Jobs().At(1).eState, S::Held) << "held by the operator";
    RunEnds();
}

} // namespace
