// When a hot folder's file is due to be tried: on a notice that its writer closed it or that it
// was moved in, or once it stayed unchanged for the settle time where no notices come; never
// while it is still written, and once per content. Real files in a temporary folder.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HotFolderWatch.h"
#include "JobFixtures.h"
#include "TcpSocket.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using EMode = CHotFolderWatch::EMode;

namespace {

class HotFolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vantrel-hotwatch-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "hot");
    }
    void TearDown() override {
        m_pWatch.reset();
        fs::remove_all(m_dir);
    }

    CHotFolderWatch& Open(EMode eMode, int nSettleSeconds) {
        m_pWatch = std::make_unique<CHotFolderWatch>(Hot(), nSettleSeconds, eMode, m_wake.Fd());
        EXPECT_TRUE(m_pWatch->Open());
        return *m_pWatch;
    }
    std::string Hot() const { return (m_dir / "hot").string() + "/"; }
    // What is due within nMs.
    std::vector<std::string> Due(int nMs) {
        Result<std::vector<std::string>> due = m_pWatch->Wait(nMs);
        EXPECT_TRUE(due) << due.Error();
        return due ? *due : std::vector<std::string>();
    }
    // The next files due, waiting up to 30 s for them.
    std::vector<std::string> NextDue() {
        const auto tEnd = Clock::now() + std::chrono::seconds(30);
        std::vector<std::string> due;
        while (due.empty() && Clock::now() < tEnd)
            due = Due(500);
        return due;
    }
    static void Append(const std::string& strPath, const std::string& bytes) {
        const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    }

    fs::path m_dir;
    CWakeSignal m_wake;
    std::unique_ptr<CHotFolderWatch> m_pWatch;
};

} // namespace

// With a settle time of a minute, only notices can make a file due here.
TEST_F(HotFolderWatchTest, OnALocalDiskAFileIsDueWhenClosedOrMovedInAndOncePerContent) {
    CHotFolderWatch& watch = Open(EMode::Auto, 60);
    if (watch.Polling())
        GTEST_SKIP() << "no inotify for " << Hot() << ": " << watch.PollReason();

    // Written slowly, the file open all the while: not due before its writer closes it.
    const std::string strSlow = Hot() + "slow.prn";
    const int fd = ::open(strSlow.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(::write(fd, "piece", 5), 5);
        EXPECT_TRUE(Due(200).empty()) << "piece " << i;
    }
    ::close(fd);
    EXPECT_EQ(NextDue(), std::vector<std::string>{"slow.prn"});
    EXPECT_TRUE(Due(300).empty()) << "due once for what it holds";
    Append(strSlow, "more");
    EXPECT_EQ(NextDue(), std::vector<std::string>{"slow.prn"}) << "changed: due again";

    // Names a writer gives unfinished files, and hidden ones, are left alone; a rename to its
    // real name makes it due at once.
    for (const char* pszName : {".hidden.prn", "a.prn.part", "b.tmp", "c.prn~", "~$d.prn"})
        Append(Hot() + pszName, "x");
    EXPECT_TRUE(Due(300).empty());
    fs::rename(Hot() + "a.prn.part", Hot() + "a.prn");
    const std::string strOutside = (m_dir / "made-elsewhere.prn").string();
    Append(strOutside, "job");
    fs::rename(strOutside, Hot() + "moved.prn");
    std::vector<std::string> due = NextDue();
    if (due.size() == 1)
        for (const std::string& strName : NextDue())
            due.push_back(strName);
    std::sort(due.begin(), due.end());
    EXPECT_EQ(due, (std::vector<std::string>{"a.prn", "moved.prn"}));

    // The folder gone: the watch says so, to be opened again.
    fs::remove_all(Hot());
    Result<std::vector<std::string>> gone = watch.Wait(2000);
    EXPECT_FALSE(gone);
}

// A file a scan finds, as on a share or one that was there at the start, is due once it has
// stayed unchanged for the settle time, and never sooner after its last change.
TEST_F(HotFolderWatchTest, AScannedFileIsDueOnceUnchangedForTheSettleTime) {
    for (const EMode eMode : {EMode::Poll, EMode::Auto}) {
        SCOPED_TRACE(eMode == EMode::Poll ? "scanned" : "there at the start");
        const std::string strPath = Hot() + "job.prn";
        fs::remove(strPath);
        Append(strPath, "first piece");
        CHotFolderWatch& watch = Open(eMode, 1);
        EXPECT_EQ(watch.Polling(), eMode == EMode::Poll);
        auto tLastWrite = Clock::now();
        if (eMode == EMode::Poll) {
            EXPECT_EQ(watch.PollReason(), "asked to");
            // A writer that closes between pieces and pauses less than the settle time.
            for (int i = 0; i < 12; ++i) {
                for (const std::string& strName : Due(100)) {
                    EXPECT_EQ(strName, "job.prn");
                    EXPECT_GE(Clock::now() - tLastWrite, std::chrono::seconds(1)) << "due while written";
                }
                Append(strPath, "piece");
                tLastWrite = Clock::now();
            }
        }
        EXPECT_EQ(NextDue(), std::vector<std::string>{"job.prn"});
        EXPECT_GE(Clock::now() - tLastWrite, std::chrono::seconds(1));
        EXPECT_TRUE(Due(1500).empty()) << "due once for what it holds";
        watch.RetryLater("job.prn", 0);
        EXPECT_EQ(NextDue(), std::vector<std::string>{"job.prn"}) << "asked to try again";
    }
}
