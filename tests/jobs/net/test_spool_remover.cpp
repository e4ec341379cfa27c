// Job folders leaving the spool: gone from their name at once, their files removed on the
// remover's own thread, every one of them gone once it has finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "FileUtil.h"
#include "SpoolRemover.h"

namespace fs = std::filesystem;

namespace {

class SpoolRemoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/vantrel-remover-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_spool = szTemplate;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_spool, ec);
    }
    // A job folder of a few chunks; its path with a separator at the end, as the queue names it.
    std::string MakeJobFolder(const std::string& strStamp) {
        fs::create_directories(m_spool / strStamp);
        for (const std::string& strName : {strStamp + ".prn", std::string("1.prn"), std::string("2.prn")})
            std::ofstream(m_spool / strStamp / strName) << "chunk";
        return (m_spool / strStamp).string() + "/";
    }
    std::vector<std::string> SpoolEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_spool))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_spool;
};

} // namespace

TEST_F(SpoolRemoverTest, TheNameGoesAtOnceAndTheFilesOnTheRemoversThread) {
    // A removal held until the test lets it go, noting the thread it runs on.
    std::mutex mutex;
    std::condition_variable changed;
    bool bRelease = false;
    std::vector<std::string> removing;
    std::thread::id removedOn;
    CSpoolRemover remover([&](const std::string& strFolder) {
        std::unique_lock lock(mutex);
        removing.push_back(strFolder);
        removedOn = std::this_thread::get_id();
        changed.notify_all();
        // Bounded, so that a Remove that waits for it fails the test instead of hanging it.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return bRelease; });
        return DeleteFolderTree(strFolder);
    });
    const std::string strFolder = MakeJobFolder("20260101120000");
    remover.Remove(strFolder);
    EXPECT_FALSE(fs::exists(strFolder)) << "its job's name is free at once";
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !removing.empty(); }));
        EXPECT_EQ(removing, std::vector<std::string>{(m_spool / "20260101120000.removing").string()});
        EXPECT_NE(removedOn, std::this_thread::get_id());
        EXPECT_TRUE(fs::exists(m_spool / "20260101120000.removing" / "2.prn")) << "Remove did not wait";
        bRelease = true;
        changed.notify_all();
    }
    remover.Remove(MakeJobFolder("20260101120001"));
    remover.Finish(); // waits for both
    EXPECT_TRUE(SpoolEntries().empty());
    EXPECT_EQ(removing.size(), 2u);

    // Once finished, a folder is removed before Remove returns.
    remover.Remove(MakeJobFolder("20260101120002"));
    EXPECT_TRUE(SpoolEntries().empty());
}

TEST_F(SpoolRemoverTest, AFolderKeepingAFileHasItsNameBackAndOneInTheWayIsRemovedWhereItIs) {
    CSpoolRemover remover;
    // A chunk the operator made read-only stays, with its job's folder under its own name.
    const std::string strKept = MakeJobFolder("20260101120000");
    fs::permissions(strKept + "1.prn", fs::perms::owner_read);
    // A folder left over from a removal the end of the program cut off: not replaced.
    const std::string strBlocked = MakeJobFolder("20260101120001");
    fs::create_directories(m_spool / "20260101120001.removing" / "old");
    remover.Remove(strKept);
    remover.Remove(strBlocked);
    remover.Remove((m_spool / "20260101120009/").string()); // gone already: nothing happens
    remover.Finish();
    EXPECT_EQ(SpoolEntries(), (std::vector<std::string>{"20260101120000", "20260101120001.removing"}));
    EXPECT_TRUE(fs::exists(strKept + "1.prn"));
    EXPECT_FALSE(fs::exists(strKept + "2.prn"));
    EXPECT_TRUE(fs::exists(m_spool / "20260101120001.removing" / "old"));
}
