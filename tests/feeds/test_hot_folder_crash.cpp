// A console killed at each step of taking a hot folder's file, then started again: the move is
// finished or undone, and the job is never printed twice nor lost.
#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "HotFolderFixtures.h"

using namespace hotfolder_test;

namespace {

constexpr const char* kChildHome = "VANTREL_HOTFOLDER_CHILD_HOME";
constexpr const char* kChildStep = "VANTREL_HOTFOLDER_CHILD_STEP";
constexpr const char* kChildWaitPrinted = "VANTREL_HOTFOLDER_CHILD_WAIT_PRINTED";

struct CrashCase {
    const char* pszName;
    const char* pszStep;  // where the console dies
    bool bJob;            // a job file, else a text file
    bool bPrintedAndGone; // the job printed (DeleteFile=1) and left the queue before the death
    bool bTakenAgain;     // the restart takes the file again
};
void PrintTo(const CrashCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

// Runs the console in a process of its own (this program again, so it inherits no lock a thread
// of this one held) until it kills itself at the step; false unless it died there.
bool RunUntilKilledAt(const fs::path& home, const CrashCase& c) {
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p)
        env.emplace_back(*p);
    env.push_back(std::string(kChildHome) + "=" + home.string());
    env.push_back(std::string(kChildStep) + "=" + c.pszStep);
    env.push_back(std::string(kChildWaitPrinted) + "=" + (c.bPrintedAndGone ? "1" : "0"));
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string strFilter = "--gtest_filter=CrashChild.HotFolderThatDiesAtAStep";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), strFilter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
        return false;
    int nStatus = 0;
    for (int i = 0; i < 1200 && ::waitpid(pid, &nStatus, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(pid, &nStatus, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &nStatus, 0);
        ADD_FAILURE() << "the child never reached " << c.pszStep;
        return false;
    }
    return WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL;
}

class HotFolderCrashTest : public ::testing::TestWithParam<CrashCase> {
protected:
    void SetUp() override { m_home = MakeHotFolderHome("hotcrash"); }
    void TearDown() override {
        ZxSimReset();
        fs::remove_all(m_home);
    }
    fs::path Hot(const std::string& strName = "") const { return m_home / "hot" / strName; }

    fs::path m_home;
};

const std::string kJobBytes = JobBytes(MakeHeader(720, 720, 100, 9000, 4));
const std::string kTextBytes = "hello, this is a note about a job, not a job itself\n";

} // namespace

// The child of the tests below: the console as the application builds it, with a hook that kills
// it at the step named.
TEST(CrashChild, HotFolderThatDiesAtAStep) {
    const char* pszHome = std::getenv(kChildHome);
    const char* pszStep = std::getenv(kChildStep);
    if (!pszHome || !pszStep)
        GTEST_SKIP() << "the child of HotFolderCrashTest";
    const bool bWaitPrinted = std::string(std::getenv(kChildWaitPrinted)) == "1";
    settings::SetProfileFolder(pszHome);
    ZxSimReload();
    // Slow enough that no copy ends before the death, unless the case waits for it.
    ZxSimSetLinesPerSecond(bWaitPrinted ? 200000 : 100);
    const std::string strStep = pszStep;
    const fs::path spool = fs::path(pszHome) / "spool";
    CHotConsole console(pszHome, [&](const char* pszAt) {
        if (strStep != pszAt)
            return;
        // Printed and deleted with its folder: the queue has let go of it.
        for (int i = 0; bWaitPrinted && i < 6000 && !fs::is_empty(spool); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(::getpid(), SIGKILL);
    });
    QTest::qWait(60000);
}

TEST_P(HotFolderCrashTest, TheRestartFinishesOrUndoesTheMoveAndNothingPrintsTwice) {
    const CrashCase& c = GetParam();
    const std::string strName = c.bJob ? "job.prn" : "notes.txt";
    const std::string& bytes = c.bJob ? kJobBytes : kTextBytes;
    const std::string raster = bytes.substr(48);
    if (c.bPrintedAndGone) {
        ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DeleteFile", 1));
    }
    fs::create_directories(Hot());
    WriteBytes(Hot(strName).string(), bytes);
    ASSERT_TRUE(RunUntilKilledAt(m_home, c)) << "the child did not die at " << c.pszStep;
    const int nPrintedBefore = CompletePrints(m_home, raster);
    EXPECT_EQ(nPrintedBefore, c.bPrintedAndGone ? 1 : 0);

    ZxSimReload();
    ZxSimSetLinesPerSecond(200000);
    CHotConsole console(m_home);
    const char* pszSub = c.bJob ? CHotFolderFiles::kDone : CHotFolderFiles::kRejected;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fs::exists(Hot(pszSub) / strName) && !fs::exists(Hot(CHotFolderFiles::kJournalName)) &&
                   (!c.bTakenAgain || (console.Count() == 1 && console.Arrived(0)));
        },
        30000));
    ASSERT_TRUE(console.WaitIdle());
    EXPECT_FALSE(fs::exists(Hot(strName)));
    EXPECT_EQ(FileText(Hot(pszSub) / strName), bytes);
    EXPECT_FALSE(fs::exists(
        Hot(pszSub) / (fs::path(strName).stem().string() + "_1" + fs::path(strName).extension().string())))
        << "moved once";
    if (!c.bJob) {
        EXPECT_EQ(FileText(Hot(pszSub) / (strName + CHotFolderFiles::kReasonSuffix)),
                  "bad file mark 0x6c6c6568\n");
        EXPECT_EQ(console.Count(), 0);
        return;
    }
    // Queued once under its name (or printed and gone), its stored bytes whole.
    ASSERT_EQ(console.Count(), c.bPrintedAndGone ? 0 : 1);
    int nSpoolJobs = 0;
    for (const auto& entry : fs::directory_iterator(m_home / "spool"))
        nSpoolJobs += entry.is_directory();
    EXPECT_EQ(nSpoolJobs, console.Count()) << "a job the restart dropped left nothing in the spool";
    if (c.bPrintedAndGone) {
        QTest::qWait(1500); // the settle time: a file taken again would be taken by now
        EXPECT_EQ(console.Count(), 0);
        EXPECT_EQ(CompletePrints(m_home, raster), 1);
        return;
    }
    EXPECT_EQ(console.Job(0).origin.strName, strName);
    EXPECT_EQ(StoredBytes(console.Job(0).strPath), bytes);
    // A job restored after its arrival waits for the operator; one taken again prints.
    if (!c.bTakenAgain) {
        console.Queue().Start({console.Job(0).nId});
        ASSERT_TRUE(QTest::qWaitFor([&] { return CompletePrints(m_home, raster) == 1; }, 60000));
        ASSERT_TRUE(console.WaitIdle());
    }
    EXPECT_EQ(CompletePrints(m_home, raster), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HotFolderCrashTest,
    ::testing::Values(
        // Its journal names the spool path, nothing is stored yet: undone, taken again.
        CrashCase{"JobBeforeItsFirstByte", "taking", true, false, true},
        // Stored and queued, the move not recorded yet: the queue has it, so it is not taken again.
        CrashCase{"JobStoredBeforeTheMoveWasRecorded", "taken", true, false, false},
        // Printed and deleted with DeleteFile before the move was recorded: the run log has it.
        CrashCase{"JobPrintedAndGoneBeforeTheMoveWasRecorded", "taken", true, true, false},
        CrashCase{"JobMoveRecordedNotDone", "stored", true, false, false},
        CrashCase{"JobMovedJournalLeft", "moved", true, false, false},
        CrashCase{"TextRejectionRecordedNotDone", "rejecting", false, false, false},
        CrashCase{"TextMovedWithoutItsReason", "moved", false, false, false}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A one-chunk job whose chunk was stored when the console died, before the queue listed it:
// nothing would ever print it, so it goes, and the file is taken again.
TEST(HotFolderRestart, AJobStoredButNeverListedGoesAndItsFileIsTakenAgain) {
    const fs::path home = MakeHotFolderHome("hotrestart");
    const std::string bytes = JobBytes(MakeHeader(360, 360, 50, 100, 4));
    fs::create_directories(home / "hot");
    WriteBytes((home / "hot" / "small.prn").string(), bytes);
    const std::string strStamp = "20261218224500";
    const fs::path folder = home / "spool" / strStamp;
    fs::create_directories(folder);
    WriteBytes((folder / (strStamp + ".prn")).string(), bytes);
    SHotFolderJournal journal;
    journal.strName = "small.prn";
    journal.id = *PlainFileIdentity((home / "hot" / "small.prn").string());
    journal.strSpoolPath = (folder / (strStamp + ".prn")).string();
    ASSERT_TRUE(CHotFolderFiles((home / "hot").string() + "/").WriteJournal(journal));

    ZxSimSetLinesPerSecond(200000);
    {
        CHotConsole console(home);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return console.Count() == 1 && console.Arrived(0) && fs::exists(home / "hot/done/small.prn");
            },
            30000));
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_NE(console.Job(0).strPath, journal.strSpoolPath);
        ASSERT_TRUE(console.WaitIdle());
        EXPECT_EQ(CompletePrints(home, bytes.substr(48)), 1);
    }
    ZxSimReset();
    fs::remove_all(home);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
