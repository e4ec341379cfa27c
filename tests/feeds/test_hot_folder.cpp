// The hot folder end to end: files dropped in it as a RIP drops them (written slowly, closed
// between pieces, renamed in), taken through the print service's intake and printed by the
// simulated machine byte for byte; files that are no printable job rejected with their reason;
// a stop while a file is taken leaves it to be taken again.
#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "HotFolderFixtures.h"
#include "SpoolLayout.h"

using namespace hotfolder_test;

namespace {

class HotFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = MakeHotFolderHome("hotfolder");
        ZxSimSetLinesPerSecond(200000);
    }
    void TearDown() override {
        m_pConsole.reset();
        ZxSimReset();
        fs::remove_all(m_home);
    }

    CHotConsole& Console(std::function<void(const char*)> fnStep = {}) {
        if (!m_pConsole)
            m_pConsole = std::make_unique<CHotConsole>(m_home, std::move(fnStep));
        return *m_pConsole;
    }
    fs::path Hot(const std::string& strName = "") const { return m_home / "hot" / strName; }
    std::vector<std::string> SpoolJobs() const {
        std::vector<std::string> folders;
        for (const auto& entry : fs::directory_iterator(m_home / "spool"))
            folders.push_back(entry.path().filename().string());
        return folders;
    }
    // Appends to a file, open only for this piece.
    static void Append(const fs::path& path, const std::string& bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    }

    fs::path m_home;
    std::unique_ptr<CHotConsole> m_pConsole;
};

} // namespace

TEST_F(HotFolderTest, ADroppedJobPrintsByteExactUnderItsFileNameWithPrintCountCopies) {
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "PrintCount", 2));
    // 720 dpi, three chunks.
    const std::string bytes = JobBytes(MakeHeader(720, 720, 100, 9000, 4));
    CHotConsole& console = Console();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::is_directory(Hot("done")); }, 20000));

    // Written in pieces with pauses, the file open all the while: nothing is taken meanwhile.
    const std::string strName = "海报 A1.prn";
    const int fd = ::open(Hot(strName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::size_t nPiece = bytes.size() / 5 + 1;
    for (std::size_t nPos = 0; nPos < bytes.size(); nPos += nPiece) {
        const std::size_t n = std::min(nPiece, bytes.size() - nPos);
        ASSERT_EQ(::write(fd, bytes.data() + nPos, n), ssize_t(n));
        QTest::qWait(300);
        EXPECT_EQ(console.Count(), 0) << "taken after " << nPos + n << " of " << bytes.size() << " bytes";
    }
    ::close(fd);

    ASSERT_TRUE(QTest::qWaitFor([&] { return console.Count() == 1 && console.Arrived(0); }, 30000));
    const SQueueJob job = console.Job(0);
    EXPECT_EQ(job.origin.strName, strName);
    EXPECT_TRUE(LooksLikeFirstChunk(job.strPath)) << "the queue keeps the spool path: " << job.strPath;
    EXPECT_EQ(job.nCopies, 2);
    EXPECT_EQ(StoredBytes(job.strPath), bytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CompletePrints(m_home, bytes.substr(48)) == 2; }, 60000));
    ASSERT_TRUE(console.WaitIdle());
    EXPECT_EQ(FileText(Hot("done") / strName), bytes);
    EXPECT_FALSE(fs::exists(Hot(strName)));
    EXPECT_FALSE(fs::exists(Hot(CHotFolderFiles::kJournalName)));
    // A restart keeps the job under its name, and takes nothing again.
    m_pConsole.reset();
    CHotConsole& again = Console();
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Job(0).origin.strName, strName);
    QTest::qWait(1500);
    EXPECT_EQ(again.Count(), 1);
}

TEST_F(HotFolderTest, AJobClosedBetweenPiecesWaitsForItsLastByteAndOneRenamedInIsTakenAtOnce) {
    const std::string bytes = JobBytes(MakeHeader(360, 360, 50, 3000, 4));
    CHotConsole& console = Console();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::is_directory(Hot("done")); }, 20000));
    // Each piece closed, with pauses longer than the settle time: its header says more is to come.
    const std::size_t nPiece = bytes.size() / 4 + 1;
    for (std::size_t nPos = 0; nPos < bytes.size(); nPos += nPiece) {
        Append(Hot("slow.prn"), bytes.substr(nPos, nPiece));
        if (nPos + nPiece < bytes.size()) {
            QTest::qWait(1300);
            EXPECT_EQ(console.Count(), 0) << "taken after " << nPos + nPiece << " bytes";
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.Count() == 1 && console.Arrived(0); }, 30000));
    EXPECT_EQ(StoredBytes(console.Job(0).strPath), bytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Hot("done/slow.prn")); }, 20000));

    // Made elsewhere and renamed in under a name done/ has already: taken, and kept apart there.
    WriteBytes((m_home / "outside.prn").string(), bytes);
    fs::rename(m_home / "outside.prn", Hot("slow.prn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.Count() == 2 && console.Arrived(1); }, 30000));
    EXPECT_EQ(console.Job(1).origin.strName, "slow.prn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Hot("done/slow_1.prn")); }, 20000));
    EXPECT_EQ(FileText(Hot("done/slow.prn")), bytes);
    EXPECT_EQ(FileText(Hot("done/slow_1.prn")), bytes);
    ASSERT_TRUE(console.WaitIdle());
    EXPECT_EQ(CompletePrints(m_home, bytes.substr(48)), 2);
}

// A file that is no job, one too long for the machine and one too big for the spool's disk go to
// rejected/ with their reasons; nothing is queued, printed or left in the spool.
TEST_F(HotFolderTest, FilesThatAreNoPrintableJobGoToRejectedWithTheirReason) {
    PRNHEADER tooLong = MakeHeader(360, 360, 9000, 10, 4); // 72000 pixels at 360 dpi: 5.08 m
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(m_home.c_str(), &fs), 0);
    const std::uint64_t nFree = std::uint64_t(fs.f_bavail) * fs.f_frsize;
    // A sparse file as large as its header says: rows of 40000 bytes, 4 GB beyond the free space.
    const std::int64_t nLines = std::int64_t(nFree / 40000 + 100000);
    if (nLines > INT32_MAX)
        GTEST_SKIP() << "too much free space for a job to be larger";
    const PRNHEADER huge = MakeHeader(720, 720, 10000, int(nLines), 4);
    const struct {
        const char* pszName;
        std::string bytes;
        std::int64_t nSize; // the file's size when larger than its bytes (sparse)
        const char* pszReason;
    } cases[] = {
        {"notes.txt", "hello, this is a note about a job, not a job itself\n", 0, "bad file mark 0x6c6c6568"},
        {"tiny.prn", "hello", 0, "no complete header: the file ends after 5 bytes"},
        {"long.prn", JobBytes(tooLong), 0, "the job is 5.08 m long, the machine prints at most 3.20 m"},
        {"huge.prn", HeaderBytes(huge), 48 + std::int64_t(40000) * nLines, "too little free space in "},
    };
    CHotConsole& console = Console();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::is_directory(Hot("rejected")); }, 20000));
    for (const auto& c : cases) {
        WriteBytes((m_home / c.pszName).string(), c.bytes);
        if (c.nSize > 0)
            fs::resize_file(m_home / c.pszName, std::uintmax_t(c.nSize));
        fs::rename(m_home / c.pszName, Hot(c.pszName));
    }
    for (const auto& c : cases) {
        const fs::path reason = Hot("rejected") / (std::string(c.pszName) + CHotFolderFiles::kReasonSuffix);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(reason); }, 20000)) << c.pszName;
        EXPECT_EQ(FileText(reason).rfind(c.pszReason, 0), 0u) << FileText(reason);
        EXPECT_TRUE(fs::exists(Hot("rejected") / c.pszName)) << c.pszName;
        EXPECT_FALSE(fs::exists(Hot(c.pszName))) << c.pszName;
    }
    EXPECT_EQ(console.Count(), 0);
    EXPECT_TRUE(SpoolJobs().empty());
    EXPECT_FALSE(fs::exists(m_home / "zentrix-sim-prints.log"));
}

// Every file taken leaves the folder: a hot folder set to the console's own folders takes nothing.
TEST_F(HotFolderTest, AHotFolderThatIsTheConsolesOwnFolderTakesNothing) {
    for (const fs::path& folder : {m_home, m_home / "spool", m_home / "spool" / "inbox"}) {
        fs::create_directories(folder);
        ASSERT_TRUE(settings::AppProfile().WriteString(kHotFolderSection, "Path", folder.string()));
        WriteBytes((folder / "notes.txt").string(), "not a job\n");
        Console();
        QTest::qWait(1500); // past the settle time
        m_pConsole.reset();
        EXPECT_TRUE(fs::exists(folder / "notes.txt")) << folder;
        EXPECT_FALSE(fs::exists(folder / CHotFolderFiles::kRejected)) << folder;
    }
    EXPECT_TRUE(fs::exists(m_home / "vantrel.ini"));
}

// The console stops while a file is taken: the file stays, nothing of its job is left, and the
// next start takes it again and prints it once.
TEST_F(HotFolderTest, AStopWhileAFileIsTakenLeavesItToBeTakenAgain) {
    const std::string bytes = JobBytes(MakeHeader(720, 720, 100, 9000, 4));
    std::atomic<bool> bInTake{false}, bLetGo{false};
    CHotConsole& console = Console([&](const char* pszStep) {
        if (std::string(pszStep) != "taking" || bInTake)
            return;
        bInTake = true;
        while (!bLetGo)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::is_directory(Hot("done")); }, 20000));
    WriteBytes((m_home / "job.prn").string(), bytes);
    fs::rename(m_home / "job.prn", Hot("job.prn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bInTake.load(); }, 20000));
    EXPECT_TRUE(fs::exists(Hot(CHotFolderFiles::kJournalName)));
    console.Hot().StopTaking(); // as the service's shutdown begins
    bLetGo = true;
    m_pConsole.reset();
    EXPECT_EQ(FileText(Hot("job.prn")), bytes);
    EXPECT_FALSE(fs::exists(Hot(CHotFolderFiles::kJournalName)));
    EXPECT_TRUE(SpoolJobs().empty());
    EXPECT_EQ(CompletePrints(m_home, bytes.substr(48)), 0);

    CHotConsole& again = Console();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.Count() == 1 && again.Arrived(0); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Hot("done/job.prn")); }, 20000));
    ASSERT_TRUE(again.WaitIdle());
    EXPECT_EQ(CompletePrints(m_home, bytes.substr(48)), 1);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
