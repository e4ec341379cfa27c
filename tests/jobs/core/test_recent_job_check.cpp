/*
 * Builds one file of each kind the recent list may name, whole, damaged, missing or no file at
 * all, and compares the verdicts of a single check with those of a check over many paths. The
 * fixture gives the test its own home folder with a Preview folder in it. CheckRecentFile runs
 * first over the kinds, and fixed expectations pin most of its answers. Those answers then serve
 * as the reference for CheckRecentFiles, so the order in which the kinds are added matters.
 */
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "PreviewPath.h"
#include "RecentJobCheck.h"

namespace fs = std::filesystem;

namespace {

const PRNHEADER kJob = MakeHeader(720, 720, 10, 100, 4);

class RecentJobCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = fs::temp_directory_path() / ("vantrel-recent-" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
    }
    void TearDown() override { fs::remove_all(m_home); }

    // Makes the parent folders first, so a name may hold subfolders such as spool/20240105100001.
    std::string Job(const std::string& strName, const std::string& strBytes = JobBytes(kJob)) {
        const fs::path path = m_home / strName;
        fs::create_directories(path.parent_path());
        WriteBytes(path.string(), strBytes);
        return path.string();
    }
    void Bitmap(const std::string& strJob) { WriteBytes(PreviewBitmapPath(Home(), strJob), "BM"); }
    std::string Home() const { return m_home.string() + "/"; }

    fs::path m_home;
};

} // namespace

// The list's files checked many at once, folder by folder on several threads, get the verdict
// each of them gets alone, whatever is wrong with it.
TEST_F(RecentJobCheckTest, ManyAtOnceGetTheVerdictsOfOneAtATime) {
    std::vector<std::string> kinds;
    // A path's place in kinds is the index the expectations on alone use, so a kind added in the
    // middle shifts all those after it. The path is handed back so that the call can be nested in
    // Bitmap.
    const auto Add = [&](const std::string& strPath) {
        kinds.push_back(strPath);
        return strPath;
    };
    Bitmap(Add(Job("a/good.prn")));
    Add(Job("a/nopicture.prn"));
    Add((m_home / "a/gone.prn").string());
    fs::create_directories(m_home / "a/folder.prn");
    Add((m_home / "a/folder.prn").string());
    // Opening a pipe for reading normally blocks until a writer comes, and none does here.
    const std::string strPipe = Add((m_home / "a/pipe.prn").string());
    ASSERT_EQ(::mkfifo(strPipe.c_str(), 0600), 0);
    Bitmap(Add(Job("b/short.prn", HeaderBytes(kJob).substr(0, 20))));
    Bitmap(Add(Job("b/text.prn", std::string(100, 'x'))));
    // The picture is filed under the link's own path, not its target's.
    const std::string strLink = Add((m_home / "b/link.prn").string());
    fs::create_symlink(m_home / "a/good.prn", strLink);
    Bitmap(strLink);
    // Something does stand at the picture's path here and in the next case, but a folder or a pipe
    // must not count as a picture.
    const std::string strFolderBitmap = Add(Job("b/folderpicture.prn"));
    fs::create_directories(PreviewBitmapPath(Home(), strFolderBitmap));
    const std::string strPipeBitmap = Add(Job("b/pipepicture.prn"));
    ASSERT_EQ(::mkfifo(PreviewBitmapPath(Home(), strPipeBitmap).c_str(), 0600), 0);
    Add(Job("spool/20240105100001/20240105100001.prn")); // whole, no picture
    const std::string strCut = Add(Job("spool/20240105100002/20240105100002.prn"));
    fs::resize_file(strCut, fs::file_size(strCut) - 1); // its last chunk never came
    Bitmap(Add(Job("spool/20240105100003/20240105100003.prn", JobBytes(kJob).substr(0, 500))));
    const std::string strReadOnly = Add(Job("c/readonly.prn"));
    Bitmap(strReadOnly);
    fs::permissions(strReadOnly, fs::perms::owner_read);
    Add("");
    Add((m_home / "c/").string());
    Add("/");

    std::vector<SRecentFileCheck> alone;
    for (const std::string& strPath : kinds)
        alone.push_back(CheckRecentFile(Home(), strPath));
    // The verdicts are those the restore has always given.
    EXPECT_EQ(alone[0].strWhy, "");
    EXPECT_TRUE(alone[0].bHasBitmap);
    EXPECT_FALSE(alone[1].bHasBitmap);
    EXPECT_EQ(alone[2].strWhy, "the file is gone");
    EXPECT_EQ(alone[4].strWhy, "the file is gone");
    EXPECT_NE(alone[5].strWhy.find("shorter than a job header"), std::string::npos) << alone[5].strWhy;
    EXPECT_EQ(alone[6].strWhy, "its header has no job mark");
    EXPECT_EQ(alone[7].strWhy, "");
    EXPECT_FALSE(alone[8].bHasBitmap);
    EXPECT_FALSE(alone[9].bHasBitmap);
    EXPECT_TRUE(alone[10].bCompleteSpoolJob);
    EXPECT_EQ(alone[11].strWhy, "a spool job that did not arrive whole");
    EXPECT_EQ(alone[12].strWhy, "") << "with its picture, a cut spool job stays";
    // Root may open the file whatever its permission bits say.
    EXPECT_EQ(alone[13].strWhy, ::geteuid() == 0 ? "" : "it cannot be opened for reading and writing");

    // Enough of them for the work to be shared, in runs from one folder and mixed.
    std::vector<std::string> paths;
    std::vector<std::size_t> kindOf;
    for (int n = 0; n < 120; ++n)
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // Odd rounds keep the order of kinds, so files of one folder stand together. Even
            // rounds step by 7 through the 17 kinds: round 2 begins 2, 9, 16, 6. As 7 and 17 share
            // no factor, each kind still comes once a round.
            const std::size_t nKind = n % 2 ? k : (k * 7 + std::size_t(n)) % kinds.size();
            paths.push_back(kinds[nKind]);
            kindOf.push_back(nKind);
        }
    const std::vector<SRecentFileCheck> many = CheckRecentFiles(Home(), paths);
    ASSERT_EQ(many.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const SRecentFileCheck& a = alone[kindOf[i]];
        const SRecentFileCheck& b = many[i];
        // The resolution is compared only where there is no complaint about the file.
        ASSERT_TRUE(a.strWhy == b.strWhy && a.bHasBitmap == b.bHasBitmap &&
                    a.bCompleteSpoolJob == b.bCompleteSpoolJob && (!a.strWhy.empty() || a.nYDpi == b.nYDpi))
            << i << " " << paths[i] << ": alone \"" << a.strWhy << "\", at once \"" << b.strWhy << "\"";
    }
}
