// The hot folder's own files: the names a file gets in done/ and rejected/, the journal, and a
// recorded move carried out whatever happened to the folder since it was recorded.
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "HotFolderFiles.h"
#include "JobFixtures.h"

namespace fs = std::filesystem;
using EStep = SHotFolderJournal::EStep;

namespace {

class HotFolderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vantrel-hotfiles-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        m_pFiles = std::make_unique<CHotFolderFiles>((m_dir / "hot").string() + "/");
        ASSERT_TRUE(m_pFiles->Prepare());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Hot(const std::string& strName = "") const { return m_dir / "hot" / strName; }
    std::string Text(const fs::path& path) const {
        Result<std::string> text = ReadWholeFile(path.string());
        return text ? *text : std::string("(none)");
    }
    // A file in the folder and the journal of its move, as the hot folder records it.
    SHotFolderJournal Recorded(const std::string& strName, EStep eStep, const char* pszSub) {
        WriteBytes(Hot(strName).string(), "bytes of " + strName);
        SHotFolderJournal journal;
        journal.eStep = eStep;
        journal.strName = strName;
        journal.id = *PlainFileIdentity(Hot(strName).string());
        journal.strSpoolPath = "/spool/20261218224500/20261218224500.prn";
        journal.strTarget = m_pFiles->FreeName(pszSub, strName);
        journal.strReason = eStep == EStep::Rejecting ? "bad file mark 0x6c6c6568" : "";
        EXPECT_TRUE(m_pFiles->WriteJournal(journal));
        return journal;
    }

    fs::path m_dir;
    std::unique_ptr<CHotFolderFiles> m_pFiles;
};

} // namespace

TEST_F(HotFolderFilesTest, ANameTakenInDoneOrRejectedGetsASuffix) {
    for (const char* psz : {"done/a.prn", "done/a_1.prn", "done/README", "rejected/x.txt.reason", "done/.rc"})
        WriteBytes(Hot(psz).string(), "");
    EXPECT_EQ(m_pFiles->FreeName(CHotFolderFiles::kDone, "a.prn"), "a_2.prn");
    EXPECT_EQ(m_pFiles->FreeName(CHotFolderFiles::kDone, "b.prn"), "b.prn");
    EXPECT_EQ(m_pFiles->FreeName(CHotFolderFiles::kDone, "README"), "README_1");
    EXPECT_EQ(m_pFiles->FreeName(CHotFolderFiles::kDone, ".rc"), ".rc_1");
    EXPECT_EQ(m_pFiles->FreeName(CHotFolderFiles::kDone, "x.txt"), "x.txt");
    EXPECT_EQ(m_pFiles->FreeName(CHotFolderFiles::kRejected, "x.txt"), "x_1.txt") << "its reason is there";
}

TEST_F(HotFolderFilesTest, TheJournalReadsBackAndRefusesWhatIsNotOurs) {
    const SHotFolderJournal journal = Recorded("海报 A1.prn", EStep::Rejecting, CHotFolderFiles::kRejected);
    Result<std::optional<SHotFolderJournal>> read = m_pFiles->ReadJournal();
    ASSERT_TRUE(read && *read) << read.Error();
    const SHotFolderJournal& back = **read;
    EXPECT_EQ(back.eStep, journal.eStep);
    EXPECT_EQ(back.strName, journal.strName);
    EXPECT_EQ(back.id, journal.id);
    EXPECT_EQ(back.strSpoolPath, journal.strSpoolPath);
    EXPECT_EQ(back.strTarget, journal.strTarget);
    EXPECT_EQ(back.strReason, journal.strReason);
    ASSERT_TRUE(m_pFiles->RemoveJournal());
    EXPECT_TRUE(m_pFiles->ReadJournal() && !*m_pFiles->ReadJournal());

    for (const char* pszText :
         {"", "some other file\nstep\tstored\n",
          "vantrel hot folder journal 1\nstep\tstored\nname\ta.prn\ndevice\t1\n", // no inode
          "vantrel hot folder journal 1\nstep\tstored\nname\t../a.prn\ndevice\t1\ninode\t2\n",
          "vantrel hot folder journal 1\nstep\tgone\nname\ta.prn\ndevice\t1\ninode\t2\n"})
        EXPECT_FALSE(ParseHotFolderJournal(pszText)) << pszText;
}

// The recorded name taken meanwhile, the file renamed inside the folder, another file under its
// old name: the file itself goes, under a free name, and nothing is replaced.
TEST_F(HotFolderFilesTest, AMoveFindsItsFileAndNeverReplacesAnother) {
    SHotFolderJournal journal = Recorded("job.prn", EStep::Stored, CHotFolderFiles::kDone);
    const std::string original = Text(Hot("job.prn"));
    WriteBytes(Hot("done/job.prn").string(), "an older job of that name");
    fs::rename(Hot("job.prn"), Hot("job-renamed.prn"));
    WriteBytes(Hot("job.prn").string(), "a new file under the old name");

    Result<std::string> moved = m_pFiles->CompleteMove(journal);
    ASSERT_TRUE(moved) << moved.Error();
    EXPECT_EQ(*moved, "job_1.prn");
    EXPECT_EQ(Text(Hot("done/job_1.prn")), original);
    EXPECT_EQ(Text(Hot("done/job.prn")), "an older job of that name");
    EXPECT_EQ(Text(Hot("job.prn")), "a new file under the old name");
    EXPECT_FALSE(fs::exists(Hot("job-renamed.prn")));
    EXPECT_FALSE(fs::exists(Hot(CHotFolderFiles::kJournalName)));

    // Done once already (a crash after the rename): only the journal goes.
    ASSERT_TRUE(m_pFiles->WriteJournal(journal));
    journal.strTarget = "job_1.prn";
    EXPECT_EQ(*m_pFiles->CompleteMove(journal), "job_1.prn");
    EXPECT_EQ(Text(Hot("done/job_1.prn")), original);
    EXPECT_FALSE(fs::exists(Hot(CHotFolderFiles::kJournalName)));
}

// A share mounted again can number its files anew: under its name, a file with the size and time
// recorded is still the one taken.
TEST_F(HotFolderFilesTest, AFileNumberedAnewIsKnownByItsSizeAndTime) {
    const SHotFolderJournal journal = Recorded("job.prn", EStep::Stored, CHotFolderFiles::kDone);
    fs::copy_file(Hot("job.prn"), Hot("copy"));
    fs::last_write_time(Hot("copy"), fs::last_write_time(Hot("job.prn")));
    fs::rename(Hot("copy"), Hot("job.prn"));
    ASSERT_FALSE(PlainFileIdentity(Hot("job.prn").string())->SameFile(journal.id));
    Result<std::string> moved = m_pFiles->CompleteMove(journal);
    ASSERT_TRUE(moved) << moved.Error();
    EXPECT_EQ(*moved, "job.prn");
    EXPECT_FALSE(fs::exists(Hot("job.prn")));
}

TEST_F(HotFolderFilesTest, ARejectedFileGetsItsReasonOnce) {
    const SHotFolderJournal journal = Recorded("notes.txt", EStep::Rejecting, CHotFolderFiles::kRejected);
    ASSERT_TRUE(m_pFiles->CompleteMove(journal));
    EXPECT_EQ(Text(Hot("rejected/notes.txt")), "bytes of notes.txt");
    EXPECT_EQ(Text(Hot("rejected/notes.txt.reason")), "bad file mark 0x6c6c6568\n");
    // Moved, then cut off before its reason: the reason comes; one already there stays.
    ASSERT_TRUE(m_pFiles->WriteJournal(journal));
    fs::remove(Hot("rejected/notes.txt.reason"));
    ASSERT_TRUE(m_pFiles->CompleteMove(journal));
    EXPECT_EQ(Text(Hot("rejected/notes.txt.reason")), "bad file mark 0x6c6c6568\n");
    WriteBytes(Hot("rejected/notes.txt.reason").string(), "kept\n");
    ASSERT_TRUE(m_pFiles->WriteJournal(journal));
    ASSERT_TRUE(m_pFiles->CompleteMove(journal));
    EXPECT_EQ(Text(Hot("rejected/notes.txt.reason")), "kept\n");
}
