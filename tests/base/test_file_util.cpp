/*
 * Exercises the file helpers on real folders under the system's temporary directory: deleting a
 * tree, replacing a file whole, and sweeping up the temporary files of such writes. The tests put
 * the process id in their folder names, so two runs at once do not meet, and they check the disk
 * as well as the return value. The writer and the sweep are tied together by the temporary name:
 * one test takes a real name from CAtomicOutputFile and expects the sweep to recognise it.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AtomicOutputFile.h"
#include "FileUtil.h"

namespace fs = std::filesystem;

namespace {

// m_root is the parent of the job folder that gets deleted, so a test can put things beside the
// tree and see that they stay.
class DeleteFolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root =
            fs::temp_directory_path() / ("dft-" + std::to_string(::getpid()) +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier run is cleared first.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "job" / "sub" / "deeper");
        fs::create_directories(m_root / "job" / "other");
        for (const char* p : {"job/a.prn", "job/sub/1.prn", "job/sub/deeper/2.dat", "job/other/x"})
            std::ofstream(m_root / p) << "data";
    }
    void TearDown() override {
        std::error_code ec;
        // Most tests have deleted this file by now, so the error goes into ec instead of being
        // thrown.
        fs::permissions(m_root / "job" / "sub" / "deeper" / "2.dat", fs::perms::owner_all, ec);
        fs::remove_all(m_root);
    }
    fs::path m_root;
};

} // namespace

TEST_F(DeleteFolderTreeTest, RemovesTheFolderItselfWithOrWithoutTrailingSeparator) {
    EXPECT_TRUE(DeleteFolderTree((m_root / "job").string() + "/"));
    EXPECT_FALSE(fs::exists(m_root / "job"));
    fs::create_directories(m_root / "job2" / "x");
    EXPECT_TRUE(DeleteFolderTree((m_root / "job2").string()));
    EXPECT_FALSE(fs::exists(m_root / "job2"));
    // Nothing to delete counts as a failure, not as a job already done.
    EXPECT_FALSE(DeleteFolderTree((m_root / "missing").string()));
}

TEST_F(DeleteFolderTreeTest, AReadOnlyFileStaysWithEveryFolderAboveIt) {
    // On POSIX the right to unlink comes from the folder, not the file, so the kernel would let
    // this file go; keeping it is DeleteFolderTree's own rule.
    fs::permissions(m_root / "job" / "sub" / "deeper" / "2.dat",
                    fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(DeleteFolderTree((m_root / "job").string()));
    EXPECT_TRUE(fs::exists(m_root / "job" / "sub" / "deeper" / "2.dat"));
    EXPECT_FALSE(fs::exists(m_root / "job" / "a.prn")); // the rest went
    EXPECT_FALSE(fs::exists(m_root / "job" / "other")); // siblings went
    EXPECT_FALSE(fs::exists(m_root / "job" / "sub" / "1.prn"));
}

TEST_F(DeleteFolderTreeTest, NeverFollowsASymbolicLinkOutOfTheTree) {
    fs::create_directories(m_root / "outside");
    std::ofstream(m_root / "outside" / "keep.txt") << "precious";
    fs::create_directory_symlink(m_root / "outside", m_root / "job" / "link");
    fs::create_symlink(m_root / "outside" / "keep.txt", m_root / "job" / "filelink");
    // The links inside are removed as entries of the tree, so the call succeeds while their
    // targets keep their contents.
    EXPECT_TRUE(DeleteFolderTree((m_root / "job").string()));
    EXPECT_TRUE(fs::exists(m_root / "outside" / "keep.txt"));
    // A link given as the folder itself is not entered either.
    fs::create_directory_symlink(m_root / "outside", m_root / "alias");
    // A trailing separator makes the system resolve the link to its target, so a check on the path
    // as given would miss the link; hence the three endings.
    for (const char* pszEnd : {"", "/", "//"})
        EXPECT_FALSE(DeleteFolderTree((m_root / "alias").string() + pszEnd)) << pszEnd;
    EXPECT_TRUE(fs::exists(m_root / "outside" / "keep.txt"));
}

TEST(WriteFileAtomically, ReplacesWholeAndKeepsPermissions) {
    const fs::path dir = fs::temp_directory_path() / ("atomic-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string strPath = (dir / "f.ini").string();
    ASSERT_TRUE(WriteFileAtomically(strPath, "one"));
    fs::permissions(strPath, fs::perms::owner_read | fs::perms::owner_write);
    // The length is given because a C string would end at the null: 3 + 1 + 5 = 9 bytes.
    ASSERT_TRUE(WriteFileAtomically(strPath, std::string("two\0three", 9)));
    EXPECT_EQ(*ReadWholeFile(strPath), std::string("two\0three", 9));
    // The narrowed mode belongs to the old file and has to be carried over to the one that
    // replaces it.
    EXPECT_EQ(fs::status(strPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(WriteFileAtomically((dir / "no" / "such" / "f").string(), "x"));
    // Just f.ini is left: no temporary file stays behind, and the failed write made no "no"
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(WriteFileAtomically, NewFilesFollowTheUmask) {
    const fs::path dir = fs::temp_directory_path() / ("atomic-umask-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The umask belongs to the whole process, so the old one is kept and put back at the end.
    const mode_t oldMask = ::umask(077);
    struct Case {
        mode_t mask;
        fs::perms expected;
    };
    using P = fs::perms;
    // Expected is 0666 without the mask's bits: 022 gives 0644, 027 gives 0640.
    const Case cases[] = {
        {077, P::owner_read | P::owner_write},
        {022, P::owner_read | P::owner_write | P::group_read | P::others_read},
        {027, P::owner_read | P::owner_write | P::group_read},
    };
    for (const Case& c : cases) {
        ::umask(c.mask);
        // The name has to be new for each mask, since an existing file would keep its own
        // permissions. It shows the mask in decimal: 077 becomes new-63.
        const std::string strPath = (dir / ("new-" + std::to_string(c.mask))).string();
        ASSERT_TRUE(WriteFileAtomically(strPath, "x"));
        EXPECT_EQ(fs::status(strPath).permissions() & P::all, c.expected) << "umask " << std::oct << c.mask;
    }
    ::umask(oldMask);
    fs::remove_all(dir);
}

TEST(RemoveStaleTempFiles, OnlyTheTemporaryFilesOfAtomicWritesGo) {
    const fs::path dir = fs::temp_directory_path() / ("atomic-stale-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Preview");
    auto touch = [](const fs::path& path) { std::ofstream(path) << "x"; };
    // A name the writer really makes, taken before it is cleaned up.
    std::string strWriterTemp;
    {
        auto file = CAtomicOutputFile::Create((dir / "vantrel.ini").string());
        ASSERT_TRUE(file);
        strWriterTemp = fs::path((*file)->TempPath()).filename().string();
    }
    const std::vector<std::string> debris = {strWriterTemp, "Printed.dat.tmpXXXXXX", "logo.bmp.tmp0aZ9bY"};
    // Near misses of ".tmp" plus six letters or digits: five, a "!" as the sixth, nothing before
    // the dot, seven, and capitals in TMP.
    const std::vector<std::string> kept = {"vantrel.ini", "notes.tmp",    "x.tmpAB12C", "x.tmpAB12C!",
                                           ".tmpABCDEF",  "x.tmpAB12CDE", "x.TMPABCDEF"};
    for (const auto& name : debris)
        touch(dir / name);
    for (const auto& name : kept)
        touch(dir / name);
    // The name fits here and on the link below, but neither is a regular file, so both stay.
    fs::create_directory(dir / "job.tmpABCDEF");
    fs::create_symlink(dir / "vantrel.ini", dir / "link.tmpABCDEF");
    touch(dir / "Preview" / "a.bmp.tmpABCDEF"); // below the folder: not this call's business

    EXPECT_EQ(RemoveStaleTempFiles(dir.string() + "/"), int(debris.size()));
    for (const auto& name : debris)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir / "job.tmpABCDEF"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.tmpABCDEF"));
    EXPECT_TRUE(fs::exists(dir / "Preview" / "a.bmp.tmpABCDEF"));
    EXPECT_EQ(RemoveStaleTempFiles((dir / "missing").string()), 0);
    fs::remove_all(dir);
}
