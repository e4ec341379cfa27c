// The decisions of deleting selected queue rows, against a fake queue with real files.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

#include "PreviewPath.h"
#include "JobDeletion.h"

namespace fs = std::filesystem;

namespace {

// One row of the fake queue; the defaults give an unselected row that is ready.
struct FakeRow {
    std::string strPath;
    EJobRowState state = EJobRowState::Ready;
    bool bSelected = false;
};

class CFakeQueue : public IJobDeletionHost {
public:
    std::vector<FakeRow> m_rows;
    std::map<std::string, ENetJobState> m_netJobs;
    std::string m_strHome;
    // m_bAnswer is the reply to both questions, so a test sets it once whichever question it
    // expects.
    bool m_bAnswer = true, m_bDeleteRip = false, m_bDeleteFileSetting = false;
    int m_nReadyQuestions = 0, m_nActiveQuestions = 0, m_nCancels = 0, m_nCleared = 0, m_nResumes = 0;
    bool m_bPrintingCleared = false, m_bPausedCleared = false;
    // Paths in the order they were given up, so a test can compare the whole list and also notice
    // an unexpected extra entry.
    std::vector<std::string> m_givenUp;

    // Builds the indexes afresh from the current rows, in ascending order. They hold only until
    // the next RemoveRow, which shifts the rows behind it.
    std::vector<int> SelectedRows() const override {
        std::vector<int> rows;
        for (int i = 0; i < int(m_rows.size()); ++i)
            if (m_rows[std::size_t(i)].bSelected)
                rows.push_back(i);
        return rows;
    }
    // at() throws for an index outside the list, so a stale index fails the test instead of
    // reading past the rows.
    std::string RowPath(int nRow) const override { return m_rows.at(std::size_t(nRow)).strPath; }
    EJobRowState RowState(int nRow) const override { return m_rows.at(std::size_t(nRow)).state; }
    // Rows behind the removed one move down by one. A caller that removes several rows must go
    // from the highest index down or allow for the shift. The index isn't checked here, so it must
    // name an existing row.
    void RemoveRow(int nRow) override { m_rows.erase(m_rows.begin() + nRow); }
    // The tick box is reported only together with a yes: with m_bAnswer false the caller gets
    // false in *pbDeleteRipFile even when m_bDeleteRip is set. The pointer is written on either
    // answer and must not be null.
    bool ConfirmDeleteReadyJobs(bool* pbDeleteRipFile) override {
        ++m_nReadyQuestions;
        *pbDeleteRipFile = m_bAnswer && m_bDeleteRip;
        return m_bAnswer;
    }
    bool ConfirmDeleteActiveJobs() override {
        ++m_nActiveQuestions;
        return m_bAnswer;
    }
    void CancelPrint() override { ++m_nCancels; }
    void ClearPrintingFlag() override { m_bPrintingCleared = true; }
    void ClearPausedFlag() override { m_bPausedCleared = true; }
    void ResumeFirstPausedJobIfIdle() override { ++m_nResumes; }
    // A path without an entry counts as not being a network job. RemoveNetJob erases the entry, so
    // a removed job also reads as NotNetwork afterwards.
    ENetJobState NetJobState(const std::string& strPath) const override {
        auto it = m_netJobs.find(strPath);
        return it == m_netJobs.end() ? ENetJobState::NotNetwork : it->second;
    }
    void RemoveNetJob(const std::string& strPath) override { m_netJobs.erase(strPath); }
    // Only notes the path. The entry in m_netJobs stays, so the job keeps its state after being
    // given up, unlike after RemoveNetJob.
    void GiveUpNetJob(const std::string& strPath) override { m_givenUp.push_back(strPath); }
    bool DeleteFileSetting() const override { return m_bDeleteFileSetting; }
    std::string HomeFolder() const override { return m_strHome; }
    void ClearShownJob() override { ++m_nCleared; }

    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const FakeRow& row : m_rows)
            paths.push_back(row.strPath);
        return paths;
    }
};

// Makes the missing parent folders and a file of one byte. The temporary stream closes at the end
// of its statement, so the file is complete on disk when this returns.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Gives each test its own home folder with real files and a queue that points at them.
class JobDeletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders. A process id can come round again, so whatever is left under that name
        // is removed before the folder is made.
        m_home =
            fs::temp_directory_path() / ("vantrel-delete-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        // The home is handed out with a slash at its end; AddJob passes this same string to
        // PreviewBitmapPath, so the previews made and the previews checked share one path.
        m_queue.m_strHome = m_home.string() + "/";
    }
    void TearDown() override { fs::remove_all(m_home); }

    // A job file with its preview bitmap, listed in the queue.
    std::string AddJob(const std::string& strRelative, EJobRowState state, bool bSelected) {
        const std::string strPath = (m_home / strRelative).string();
        Touch(strPath);
        Touch(PreviewBitmapPath(m_queue.m_strHome, strPath));
        m_queue.m_rows.push_back({strPath, state, bSelected});
        return strPath;
    }
    // Lays a network job out as a folder named like its job file, such as
    // spool/20240105100000/20240105100000.prn, and always selects it. The extra 1.prn shows
    // whether the whole folder went or only the job file. The returned path is also the key in
    // m_netJobs, so it must match the row's path exactly.
    std::string SpoolJob(const std::string& strStamp, EJobRowState state, ENetJobState net) {
        const std::string strPath = AddJob("spool/" + strStamp + "/" + strStamp + ".prn", state, true);
        Touch(m_home / "spool" / strStamp / "1.prn");
        m_queue.m_netJobs[strPath] = net;
        return strPath;
    }

    fs::path m_home;
    CFakeQueue m_queue;
};

} // namespace

// The unselected b sits between selected rows to catch mistakes with shifting indexes. The
// selection is 0, 2 and 3; removing row 0 first would move d to index 2, so a stale 2 would take d
// instead of c, and 3 would lie past the end.
TEST_F(JobDeletionTest, ReadyRowsWithTheBoxTickedLoseTheirFilesAndPreviews) {
    const std::string a = AddJob("a.prn", EJobRowState::Ready, true);
    const std::string b = AddJob("b.prn", EJobRowState::Ready, false);
    const std::string c = AddJob("c.prn", EJobRowState::Ready, true);
    const std::string d = AddJob("d.prn", EJobRowState::Ready, true);
    m_queue.m_bDeleteRip = true;
    DeleteSelectedJobs(m_queue);
    EXPECT_EQ(m_queue.m_nReadyQuestions, 1);
    EXPECT_EQ(m_queue.m_nActiveQuestions, 0);
    EXPECT_EQ(m_queue.Paths(), std::vector<std::string>{b});
    for (const std::string& strPath : {a, c, d}) {
        EXPECT_FALSE(fs::exists(strPath)) << strPath;
        EXPECT_FALSE(fs::exists(PreviewBitmapPath(m_queue.m_strHome, strPath))) << strPath;
    }
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(PreviewBitmapPath(m_queue.m_strHome, b)));
    EXPECT_EQ(m_queue.m_nCleared, 1);
    EXPECT_EQ(m_queue.m_nCancels, 0);
}

// The same row is deleted twice, first with a no and then with a yes but no tick. After the yes
// the job file stays while its preview goes, because the box decides only about the job file.
TEST_F(JobDeletionTest, ReadyRowsWithoutTheBoxKeepTheirFilesAndCancelKeepsEverything) {
    const std::string a = AddJob("a.prn", EJobRowState::Ready, true);
    m_queue.m_bAnswer = false;
    DeleteSelectedJobs(m_queue);
    EXPECT_EQ(m_queue.m_rows.size(), 1u);
    EXPECT_EQ(m_queue.m_nCleared, 0);

    m_queue.m_bAnswer = true;
    DeleteSelectedJobs(m_queue);
    EXPECT_TRUE(m_queue.m_rows.empty());
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(PreviewBitmapPath(m_queue.m_strHome, a)));
}

// The delete-file setting is on but the box is not ticked, which shows that the setting doesn't
// reach the files of a ready job.
TEST_F(JobDeletionTest, AReadyNetworkJobLosesOnlyItsRowAndAnArrivingOneIsGivenUp) {
    m_queue.m_bDeleteFileSetting = true;
    const std::string done = SpoolJob("20240105100000", EJobRowState::Ready, ENetJobState::Arrived);
    const std::string arriving = SpoolJob("20240105100001", EJobRowState::Ready, ENetJobState::Arriving);
    DeleteSelectedJobs(m_queue);
    EXPECT_TRUE(m_queue.m_rows.empty());
    EXPECT_TRUE(fs::exists(done));
    EXPECT_TRUE(fs::exists(m_home / "spool/20240105100000/1.prn"));
    EXPECT_EQ(m_queue.m_givenUp, std::vector<std::string>{arriving});
    // NotNetwork means that the entry of the arrived job was dropped through RemoveNetJob.
    EXPECT_EQ(m_queue.NetJobState(done), ENetJobState::NotNetwork);
}

// A selection that mixes ready and active rows gets the active question alone, once for all three
// rows. The print is cancelled once, and only the printing flag is cleared because no row is
// paused. The ready local job loses its row but keeps its file although the setting is on.
TEST_F(JobDeletionTest, APrintingRowIsCancelledAndItsArrivedSpoolFolderGoesWhenDeleteFileIsSet) {
    m_queue.m_bDeleteFileSetting = true;
    const std::string printing = SpoolJob("20240105100000", EJobRowState::Printing, ENetJobState::Arrived);
    const std::string arriving = SpoolJob("20240105100001", EJobRowState::Waiting, ENetJobState::Arriving);
    const std::string local = AddJob("keep.prn", EJobRowState::Ready, true);
    DeleteSelectedJobs(m_queue);
    EXPECT_EQ(m_queue.m_nReadyQuestions, 0);
    EXPECT_EQ(m_queue.m_nActiveQuestions, 1);
    EXPECT_EQ(m_queue.m_nCancels, 1);
    EXPECT_TRUE(m_queue.m_bPrintingCleared);
    EXPECT_FALSE(m_queue.m_bPausedCleared);
    EXPECT_TRUE(m_queue.m_rows.empty());
    EXPECT_FALSE(fs::exists(m_home / "spool/20240105100000"));
    EXPECT_TRUE(fs::exists(m_home / "spool/20240105100001/1.prn")); // the receiver still owns it
    EXPECT_EQ(m_queue.m_givenUp, std::vector<std::string>{arriving});
    EXPECT_TRUE(fs::exists(local));
    EXPECT_EQ(m_queue.m_nCleared, 1);
    EXPECT_EQ(m_queue.m_nResumes, 1);
}

// Runs one arrived network job through combinations of state, answer and setting. A no must leave
// row, print and folder alone whatever the setting says; after a yes the setting decides about the
// folder.
TEST_F(JobDeletionTest, ActiveRowsFollowTheAnswerAndTheSetting) {
    struct Case {
        EJobRowState state;
        bool bAnswer;
        bool bDeleteFile;
        bool bRowsGone, bCancel, bFolderGone;
    };
    const Case cases[] = {
        {EJobRowState::Paused, true, false, true, true, false},
        {EJobRowState::Paused, false, true, false, false, false},
        {EJobRowState::Waiting, true, true, true, false, true}, // waiting only: nothing to cancel
        {EJobRowState::Printing, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        // Rows and counters would add up over the cases, so every case starts with a new queue.
        // That also empties the home path, which has to be set again.
        m_queue = CFakeQueue{};
        m_queue.m_strHome = m_home.string() + "/";
        m_queue.m_bAnswer = c.bAnswer;
        m_queue.m_bDeleteFileSetting = c.bDeleteFile;
        SpoolJob("20240105100000", c.state, ENetJobState::Arrived);
        DeleteSelectedJobs(m_queue);
        EXPECT_EQ(m_queue.m_rows.empty(), c.bRowsGone) << int(c.state) << c.bAnswer;
        EXPECT_EQ(m_queue.m_nCancels, c.bCancel ? 1 : 0) << int(c.state) << c.bAnswer;
        // Only the first case expects this flag: it is the one that cancels a paused row.
        // Comparing with the full condition also checks that the flag stays unset in the others.
        EXPECT_EQ(m_queue.m_bPausedCleared, c.bCancel && c.state == EJobRowState::Paused);
        EXPECT_EQ(!fs::exists(m_home / "spool/20240105100000"), c.bFolderGone) << int(c.state) << c.bAnswer;
        // Cases that keep the folder would otherwise leave their files for the next case, which
        // uses the same stamp.
        fs::remove_all(m_home / "spool");
    }
}

TEST_F(JobDeletionTest, AnArrivedJobOutsideASpoolFolderNeverTakesItsFolderWithIt) {
    m_queue.m_bDeleteFileSetting = true;
    const std::string strPath = AddJob("jobs/odd.prn", EJobRowState::Printing, true);
    Touch(m_home / "jobs/other.prn");
    m_queue.m_netJobs[strPath] = ENetJobState::Arrived;
    DeleteSelectedJobs(m_queue);
    EXPECT_TRUE(m_queue.m_rows.empty());
    EXPECT_TRUE(fs::exists(m_home / "jobs/other.prn"));
}
