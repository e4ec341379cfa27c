// The queue commands a remote operator key may give, on a print service over the fake machine:
// what each does in each state of its job, and what it refuses.
#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "JobFixtures.h"
#include "PrintService.h"
#include "QueueFakes.h"
#include "RemoteCommands.h"
#include "RunChain.h"
#include "RunLog.h"
#include "SettingsStore.h"
#include "TestPort.h"

namespace fs = std::filesystem;
using ECopy = CFakeMachine::ECopy;
using S = EJobState;

namespace {

// Ten pixels at the header's last value of 4 make 40 bytes a line, so 100 lines are 4000 bytes of
// raster behind the 48-byte header: small enough to write afresh for each job.
const PRNHEADER kJob = MakeHeader(720, 720, 10, 100, 4);
// The name is what the run log must later show as the one who stopped a run.
const SRemoteActor kWho{"office", "192.0.2.9"};

// The service is built on first use, so a test can write its settings first and have the service
// start with them. The fake machine decides how each copy goes, and the fake prompts stand in for
// the window.
class RemoteCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs side by side out of each other's folder; what an
        // earlier process of the same id left is cleared first.
        m_home =
            fs::temp_directory_path() / ("vantrel-remote-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        // This comes before any setting is written, so that the port below lands in the profile of
        // this test's home.
        settings::SetProfileFolder(m_home.string());
        ASSERT_TRUE(
            settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", testsupport::UnusedListenPort()));
    }
    void TearDown() override {
        // The service goes before its folder, since its queue and run log work on files in there.
        m_pService.reset();
        fs::remove_all(m_home);
    }
    CPrintService& Service() {
        if (!m_pService) {
            auto pMachine = std::make_unique<CFakeMachine>();
            // The plain pointer is taken before the move hands the machine to the service. It
            // stays usable only as long as that service lives.
            m_pMachine = pMachine.get();
            m_pService =
                std::make_unique<CPrintService>(m_home.string(), settings::AppProfile(), std::move(pMachine));
            m_pService->Start();
            // Without prompts the service would answer each question no by itself; the fake keeps
            // a question open until the test answers it.
            m_pService->SetPrompts(&m_prompts);
            m_pRemote = std::make_unique<CRemoteCommands>(*m_pService);
        }
        return *m_pService;
    }
    CPrintQueue& Queue() { return Service().Queue(); }
    CRemoteCommands& Remote() {
        // Called for its effect: m_pRemote is null until the service has been built.
        Service();
        return *m_pRemote;
    }
    // The job gets a real file and is queued with one copy, but not started. The first call also
    // builds the service, so settings meant for its start must be written before.
    JobId Add(const std::string& strName) {
        const std::string strPath = (m_home / strName).string();
        WriteBytes(strPath, JobBytes(kJob));
        return Queue().AddJob(strPath, false, 1, 0);
    }
    // The job must still be queued: Find gives null for a deleted one, and that is not checked
    // here.
    S State(JobId nJob) { return Queue().Jobs().Find(nJob)->eState; }
    // A stopped job can leave the printing state while its print thread still winds down, so both
    // are awaited. The wait keeps the event loop running, and gives false after 20 seconds.
    bool WaitIdle() {
        return QTest::qWaitFor([&] { return !Queue().IsPrinting() && !Queue().PrintThreadsRunning(); },
                               20000);
    }

    fs::path m_home;
    CFakeMachine* m_pMachine = nullptr;
    CFakePrompts m_prompts;
    std::unique_ptr<CPrintService> m_pService;
    std::unique_ptr<CRemoteCommands> m_pRemote;
};

TEST_F(RemoteCommandsTest, EachCommandInEachStateOfItsJob) {
    // The state each row's job is brought to before the command. With kGone the job itself is
    // ready, but the command is given another id.
    enum EJob { kReady, kHeld, kPrinting, kGone };
    const struct {
        const char* pszWhat;
        EJob eJob;
        std::function<SRemoteOutcome(CRemoteCommands&, JobId)> fn;
        int nStatus;
        S eAfter; // of the job, when it is still queued
    } cases[] = {
        {"hold a ready job", kReady, [](CRemoteCommands& r, JobId n) { return r.Hold(n, "", kWho); }, 200,
         S::Held},
        {"hold until a time", kReady, [](CRemoteCommands& r, JobId n) { return r.Hold(n, "23:59", kWho); },
         200, S::Held},
        {"hold until no time", kReady, [](CRemoteCommands& r, JobId n) { return r.Hold(n, "25:00", kWho); },
         400, S::Ready},
        {"hold the printing job", kPrinting, [](CRemoteCommands& r, JobId n) { return r.Hold(n, "", kWho); },
         409, S::Printing},
        {"release a held job", kHeld, [](CRemoteCommands& r, JobId n) { return r.Release(n, kWho); }, 200,
         S::Ready},
        {"release a ready job", kReady, [](CRemoteCommands& r, JobId n) { return r.Release(n, kWho); }, 409,
         S::Ready},
        {"stop the printing job", kPrinting, [](CRemoteCommands& r, JobId n) { return r.Stop(n, kWho); }, 200,
         S::Ready},
        {"stop a ready job", kReady, [](CRemoteCommands& r, JobId n) { return r.Stop(n, kWho); }, 409,
         S::Ready},
        {"pause the printing job", kPrinting, [](CRemoteCommands& r, JobId n) { return r.Pause(n, kWho); },
         200, S::Paused},
        {"pause a held job", kHeld, [](CRemoteCommands& r, JobId n) { return r.Pause(n, kWho); }, 409,
         S::Held},
        {"delete a held job", kHeld, [](CRemoteCommands& r, JobId n) { return r.Delete(n, false, kWho); },
         200, S::Ready},
        {"delete the printing job", kPrinting,
         [](CRemoteCommands& r, JobId n) { return r.Delete(n, false, kWho); }, 409, S::Printing},
        {"start without AllowStart", kReady, [](CRemoteCommands& r, JobId n) { return r.Start(n, kWho); },
         403, S::Ready},
        {"resume without AllowStart", kPrinting,
         [](CRemoteCommands& r, JobId n) { return r.Resume(n, kWho); }, 403, S::Printing},
        {"a job that is not there", kGone, [](CRemoteCommands& r, JobId n) { return r.Release(n, kWho); },
         404, S::Ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The row's index, from its place in the array, makes the file name unique: job0.prn for
        // the first row.
        const JobId nJob = Add(std::string("job") + std::to_string(&c - cases) + ".prn");
        if (c.eJob == kHeld)
            Queue().Hold({nJob});
        if (c.eJob == kPrinting) {
            // Planned before the start, so that the copy stops midway and the job is surely still
            // printing when the command comes.
            m_pMachine->Plan({ECopy::Hold});
            Queue().Start({nJob});
            ASSERT_TRUE(m_pMachine->WaitHolding());
        }
        const SRemoteOutcome outcome = c.fn(Remote(), c.eJob == kGone ? nJob + 1000 : nJob);
        EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strError;
        EXPECT_EQ(outcome.Ok(), outcome.strError.empty());
        // Only a delete that succeeded may take the job away. "delete the printing job" also
        // begins with the word, but its 409 makes this false. Had the held job survived its
        // delete, it would be Held, not the row's Ready, and fail below.
        const bool bDeleted = std::string(c.pszWhat).rfind("delete", 0) == 0 && outcome.Ok();
        if (const SQueueJob* pJob = Queue().Jobs().Find(nJob))
            EXPECT_EQ(pJob->eState, c.eAfter);
        else
            EXPECT_TRUE(bDeleted) << "the job went";
        // One clean-up for every printing row: the pause row leaves its job paused, hence Resume
        // before Stop. The machine must be idle before the next row plans and starts a copy.
        if (c.eJob == kPrinting) {
            Queue().Resume();
            Queue().Stop({nJob});
            ASSERT_TRUE(WaitIdle());
        }
    }
}

TEST_F(RemoteCommandsTest, AStartFromAfarNeverPassesTheConfirmationAtTheConsole) {
    // Both settings are written before Add builds the service, which therefore starts with them.
    ASSERT_TRUE(settings::AppProfile().WriteInt("Remote", "AllowStart", 1));
    ASSERT_TRUE(settings::AppProfile().WriteInt("Queue", "ConfirmBeforeNext", 1));
    const JobId a = Add("a.prn");
    // The command succeeds although nothing prints yet: the job only waits for the answer at the
    // console.
    ASSERT_TRUE(Remote().Start(a, kWho).Ok());
    EXPECT_EQ(State(a), S::Waiting);
    EXPECT_EQ(m_prompts.nNextQuestions, 1) << "asked at the window";
    EXPECT_TRUE(m_pMachine->Printed().empty());
    m_prompts.bAnswer = true;
    m_prompts.Answer(Queue());
    EXPECT_EQ(State(a), S::Printing);
    ASSERT_TRUE(WaitIdle());

    // Without the confirmation an allowed start is the window's start.
    ASSERT_TRUE(settings::AppProfile().WriteInt("Queue", "ConfirmBeforeNext", 0));
    // The service is already running, so the changed setting has to be applied to it.
    Service().ApplyQueueControlSettings();
    ASSERT_TRUE(Remote().Start(a, kWho).Ok());
    EXPECT_EQ(State(a), S::Printing);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Remote().SetStopAfterCurrent(true, kWho).Ok());
    EXPECT_TRUE(Queue().StopAfterCurrent());
}

// The run log says who stopped a run: a remote key by its name, the window and the panel key as
// such, and nobody for a run that printed to its end. A named job is logged by its name.
TEST_F(RemoteCommandsTest, TheRunLogSaysWhoStoppedARun) {
    // Each row is one run, and all four append to the same log.
    const struct {
        const char* pszWhat;
        std::function<void(JobId)> fnStop; // none: it prints to its end
        const char* pszStoppedBy;
        const char* pszResult;
    } cases[] = {
        {"a remote key", [&](JobId n) { ASSERT_TRUE(Remote().Stop(n, kWho).Ok()); }, "office", "stopped"},
        {"the window", [&](JobId n) { Queue().Stop({n}); }, "operator", "stopped"},
        {"the panel key", [&](JobId n) { Queue().Stop({n}, kStoppedByPanel); }, "panel", "stopped"},
        {"nobody", nullptr, "", "printed"},
    };
    const std::string strLog = RunLogPath(m_home.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath =
            (m_home / (std::string("s") + std::to_string(&c - cases) + ".prn")).string();
        WriteBytes(strPath, JobBytes(kJob));
        const JobId nJob = Queue().AddJob(strPath, false, 1, 0, {"192.0.2.7", 0, "Poster A1"});
        // A run to be stopped is held midway, so it cannot finish first; the last row's copy
        // simply completes.
        m_pMachine->Plan({c.fnStop ? ECopy::Hold : ECopy::Complete});
        Queue().Start({nJob});
        if (c.fnStop) {
            ASSERT_TRUE(m_pMachine->WaitHolding());
            c.fnStop(nJob);
        }
        ASSERT_TRUE(WaitIdle());
        // The log has a heading row and one line per run, so row 0 waits for 2 rows and row 3 for
        // 5. An idle queue alone does not show that the line is written.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return ReadRunLog(strLog).size() == std::size_t(&c - cases) + 2; }));
        const std::vector<std::vector<std::string>> rows = ReadRunLog(strLog);
        // Cells are looked up by their heading, so the order of the columns does not matter. The
        // last row is the run just made.
        std::map<std::string, std::string> line;
        for (std::size_t i = 0; i < rows[0].size() && i < rows.back().size(); ++i)
            line[rows[0][i]] = rows.back()[i];
        EXPECT_EQ(line["stopped_by"], c.pszStoppedBy);
        EXPECT_EQ(line["result"], c.pszResult);
        EXPECT_EQ(line["job"], "Poster A1");
        EXPECT_EQ(line["path"], strPath);
    }
    EXPECT_TRUE(CheckRunLogFile(strLog)->Intact());
}

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before the tests run, because their waits and the service
    // depend on Qt's event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
