/*
 * Checks the archive of configuration files against real folders: importing, listing, describing,
 * exporting, overwriting and deleting. The fixture opens a COrbiskArchive on an empty home folder,
 * and a second folder plays the places outside it. Tests put files straight into ConfigData and
 * TextData, call the archive, then compare the bytes on disk. The DescriptionFile tests need no
 * archive and call the description functions directly, passing the time in so that the stamps can
 * be predicted.
 */
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigArchive.h"
#include "OrbiskStrings.h"
#include "OrbiskTestUtil.h"

namespace {

// Builds a time from local calendar fields, so the stamp tests expect the same digits in whatever
// time zone they run.
std::time_t LocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    std::tm tmValue{};
    tmValue.tm_year = nYear - 1900;
    tmValue.tm_mon = nMonth - 1;
    tmValue.tm_mday = nDay;
    tmValue.tm_hour = nHour;
    tmValue.tm_min = nMinute;
    tmValue.tm_sec = nSecond;
    // A negative value makes mktime work out itself whether daylight saving applies on that date.
    tmValue.tm_isdst = -1;
    return std::mktime(&tmValue);
}

// SetUp opens the archive on a folder that is still empty, so each test begins as a first start.
// The archive is declared last and is therefore destroyed before the two folders are deleted.
class ArchiveTest : public testing::Test {
protected:
    void SetUp() override { m_archive.Open(m_home.Path()); }
    CTempDir m_home;
    CTempDir m_outside;
    COrbiskArchive m_archive;
};

TEST_F(ArchiveTest, FirstStartCreatesTheFoldersAndTheDefaultPathStore) {
    struct stat st {};
    EXPECT_EQ(stat((m_home / "ConfigData").c_str(), &st), 0);
    EXPECT_EQ(stat((m_home / "TextData").c_str(), &st), 0);
    // The / binds tighter than the +, so the zero byte is appended to the joined path. The default
    // path is stored with that byte, unlike a target chosen later.
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/aaa"), m_home / "config.ini" + std::string(1, '\0'));
    EXPECT_EQ(m_archive.TargetConfig(), m_home / "config.ini");
    // The companion sits beside the target, with "--" in place of ".ini".
    EXPECT_EQ(m_archive.TargetCompanion(), m_home / "config--");
    EXPECT_TRUE(m_archive.ListArchives().empty()); // the path store is not an archive
}

TEST_F(ArchiveTest, ChosenTargetIsStoredAloneAndReadBackUpToAZeroByte) {
    ASSERT_TRUE(m_archive.SetTargetConfig(m_outside / "soft/config.ini").IsOk());
    // The whole file is compared, so a leftover of the longer or shorter default path, or a
    // closing zero byte, would fail here.
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/aaa"), m_outside / "soft/config.ini");
    EXPECT_EQ(m_archive.TargetCompanion(), m_outside / "soft/config--");

    // The length is passed because the constructor would otherwise stop at the zero byte: 17
    // characters of path, the zero and 4 of junk make 22.
    WriteBytes(m_home / "ConfigData/aaa", std::string("/opt/p/config.ini\0junk", 22));
    // A second archive object is needed because the path store was changed behind the back of the
    // first.
    COrbiskArchive reopened;
    reopened.Open(m_home.Path());
    EXPECT_EQ(reopened.TargetConfig(), "/opt/p/config.ini");
    EXPECT_EQ(reopened.TargetCompanion(), "/opt/p/config--");
}

TEST_F(ArchiveTest, ImportingTheSameNameThreeTimesNumbersTheCopies) {
    WriteBytes(m_outside / "a.ini", "[a]\nx=1\n");
    // The first copy keeps its name; after that a counter starting at 0 is put in front of the
    // original name, giving 0a.ini and then 1a.ini.
    for (const char* pszExpected : {"a.ini", "0a.ini", "1a.ini"}) {
        auto name = m_archive.Import(m_outside / "a.ini");
        ASSERT_TRUE(name.IsOk()) << name.Error();
        EXPECT_EQ(*name, pszExpected);
        EXPECT_EQ(ReadBytes(m_home / "ConfigData/" + *name), "[a]\nx=1\n");
    }
    EXPECT_EQ(m_archive.DescriptionFileFor("0a.ini"), m_home / "TextData/0a.text");
    // The list comes back sorted, digits before letters, not in the order of import.
    EXPECT_EQ(m_archive.ListArchives(), (std::vector<std::string>{"0a.ini", "1a.ini", "a.ini"}));
    // Three copies and the path store aaa make four.
    EXPECT_EQ(FolderEntries(m_home / "ConfigData").size(), 4u); // no temporary file left
}

TEST_F(ArchiveTest, ImportOfAnUnreadableFileStopsAndReports) {
    // The two halves fail at opposite ends: first the source is missing, then the source exists
    // but the folder to copy into is gone. Import does not create that folder again.
    EXPECT_FALSE(m_archive.Import(m_outside / "missing.ini").IsOk());
    (void)DeleteFolderTree(m_home / "ConfigData");
    WriteBytes(m_outside / "a.ini", "x");
    EXPECT_FALSE(m_archive.Import(m_outside / "a.ini").IsOk());
}

TEST_F(ArchiveTest, HandDroppedArchiveGetsThePlaceholder) {
    WriteBytes(m_home / "ConfigData/hand.ini", "x");
    WriteBytes(m_home / "ConfigData/HAND2.INI", "x");
    WriteBytes(m_home / "ConfigData/notes.txt", "x");
    WriteBytes(m_home / "ConfigData/Zeta.ini", "x");
    // The extension matches in either case, and case is ignored in the order too: by byte value
    // HAND2.INI and Zeta.ini would come before hand.ini. The text file and the path store are left
    // out.
    EXPECT_EQ(m_archive.ListArchives(), (std::vector<std::string>{"hand.ini", "HAND2.INI", "Zeta.ini"}));
    // Asking for a description that does not exist writes the placeholder file as well as
    // returning its text; the bytes on disk are checked below.
    auto fields = m_archive.ShowArchiveDescription("hand.ini");
    ASSERT_TRUE(fields.IsOk());
    EXPECT_EQ(*fields, (DescriptionFields{"", "", "手动添加后请设置描述"}));
    const std::string strPlaceholder = ReadBytes(m_home / "TextData/hand.text");
    EXPECT_EQ(strPlaceholder.size(), 31u); // 10 CJK characters in UTF-8 and the zero byte
    EXPECT_EQ(strPlaceholder, ManualPlaceholderBytes());
}

TEST_F(ArchiveTest, MissingDescriptionFolderFailsInsteadOfShowingStaleText) {
    (void)DeleteFolderTree(m_home / "TextData");
    // Without the folder the placeholder cannot be written, and that failure has to reach the
    // caller.
    EXPECT_FALSE(m_archive.ShowArchiveDescription("a.ini").IsOk());
}

// The separator is the two characters # and t, not a tab. In "s#tm#tone" the t belongs to the
// separator, so the text is "one". A later #t stays in the text, a content without separators
// becomes the text as a whole, and a single separator leaves the text empty.
TEST(DescriptionFile, FieldsAreSplitAtTheFirstTwoSeparators) {
    struct {
        const char* pszContent;
        DescriptionFields expected;
    } const aCases[] = {
        {"储存时间2024年3月5日7 : 8 : 9#t修改时间2024年3月6日17 : 0 : 0#tline one",
         {"储存时间2024年3月5日7 : 8 : 9", "修改时间2024年3月6日17 : 0 : 0", "line one"}},
        {"s#tm#tone\r\ntwo#tthree", {"s", "m", "one\r\ntwo#tthree"}},
        {"edited by hand, no separators at all, still shown",
         {"", "", "edited by hand, no separators at all, still shown"}},
        {"only#tone separator", {"only", "one separator", ""}},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(ParseDescription(c.pszContent), c.expected) << c.pszContent;
    // Files where the stamps were appended behind the placeholder still show their stamps.
    EXPECT_EQ(ParseDescription(ManualPlaceholderBytes() + "s#tm#tt"), (DescriptionFields{"s", "m", "t"}));
}

TEST(DescriptionFile, StampsHaveNoLeadingZeros) {
    const std::time_t t = LocalTime(2024, 3, 5, 7, 8, 9);
    EXPECT_EQ(StoredStamp(t), "储存时间2024年3月5日7 : 8 : 9");
    EXPECT_EQ(ModifiedStamp(t), "修改时间2024年3月5日7 : 8 : 9");
}

// A missing file and one holding just the 31-byte placeholder take the same path: both stamps are
// set to the given time, the default text follows, and the result is written at once, before
// anything is saved.
TEST(DescriptionFile, OpeningANewOrShortFileWritesACompleteDescription) {
    CTempDir dir;
    const std::time_t t = LocalTime(2023, 12, 31, 23, 59, 58);
    const std::string strExpected =
        "储存时间2023年12月31日23 : 59 : 58#t修改时间2023年12月31日23 : 59 : 58#t请添加描述";
    for (const char* pszName : {"new.text", "placeholder.text"}) {
        // Only the second round prepares a file; new.text does not exist when it is opened.
        if (std::string(pszName) == "placeholder.text")
            WriteBytes(dir / pszName, ManualPlaceholderBytes());
        auto fields = OpenDescriptionForEdit(dir / pszName, t);
        ASSERT_TRUE(fields.IsOk());
        EXPECT_EQ(fields->strText, "请添加描述");
        EXPECT_EQ(ReadBytes(dir / pszName), strExpected) << pszName;
    }
}

TEST(DescriptionFile, OpeningALongFileKeepsTheStoredStampAndSavingReplacesTheRest) {
    CTempDir dir;
    const std::string strOld =
        "储存时间2020年1月2日3 : 4 : 5#t修改时间2021年1月1日1 : 1 : 1#tfirst\r\nsecond";
    WriteBytes(dir / "a.text", strOld);
    const std::time_t t = LocalTime(2024, 6, 1, 12, 0, 0);
    auto fields = OpenDescriptionForEdit(dir / "a.text", t);
    ASSERT_TRUE(fields.IsOk());
    // The stored stamp comes from the file, while the modified stamp is already the time of
    // opening. The text keeps its CR LF pairs at this level.
    EXPECT_EQ(*fields,
              (DescriptionFields{"储存时间2020年1月2日3 : 4 : 5", ModifiedStamp(t), "first\r\nsecond"}));
    EXPECT_EQ(ReadBytes(dir / "a.text"), strOld); // nothing written on opening

    // Saving a minute later shows that the modified stamp is the time of saving, not the one
    // handed out on opening.
    ASSERT_TRUE(SaveDescription(dir / "a.text", fields->strStored, "new text", t + 60).IsOk());
    EXPECT_EQ(ReadBytes(dir / "a.text"),
              "储存时间2020年1月2日3 : 4 : 5#t" + ModifiedStamp(t + 60) + "#tnew text");
}

TEST(DescriptionFile, LineBreaksAreCrLfInFilesOnly) {
    // A lone LF gains a CR, while an existing CR LF is not doubled.
    EXPECT_EQ(ToFileLineBreaks("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    // Only the pair is reduced to LF; a CR without an LF behind it is kept.
    EXPECT_EQ(FromFileLineBreaks("a\r\nb\r\nc\r"), "a\nb\nc\r");
}

TEST_F(ArchiveTest, ExportReplacesTheTargetAndDeletesTheCompanion) {
    WriteBytes(m_home / "ConfigData/good.ini", "good");
    ASSERT_TRUE(m_archive.SetTargetConfig(m_outside / "config.ini").IsOk());
    WriteBytes(m_outside / "config.ini", "old");
    WriteBytes(m_outside / "config--", "companion");
    // The second argument picks the destination: false for the chosen target, true for config.ini
    // in the home folder.
    ASSERT_TRUE(m_archive.Export("good.ini", false).IsOk());
    EXPECT_EQ(ReadBytes(m_outside / "config.ini"), "good");
    EXPECT_FALSE(FileExists(m_outside / "config--"));

    // With the tool folder chosen, the shown target does not matter.
    WriteBytes(m_home / "config--", "companion");
    ASSERT_TRUE(m_archive.Export("good.ini", true).IsOk());
    EXPECT_EQ(ReadBytes(m_home / "config.ini"), "good");
    EXPECT_FALSE(FileExists(m_home / "config--"));
}

TEST_F(ArchiveTest, FailedExportIsReportedAndLeavesTheOldConfiguration) {
    WriteBytes(m_outside / "config.ini", "old");
    ASSERT_TRUE(m_archive.SetTargetConfig(m_outside / "config.ini").IsOk());
    // The archive is missing here, and the old target must survive the attempt.
    EXPECT_FALSE(m_archive.Export("vanished.ini", false).IsOk());
    EXPECT_EQ(ReadBytes(m_outside / "config.ini"), "old");

    WriteBytes(m_home / "ConfigData/good.ini", "good");
    // Choosing a target does not check its folder, so the mistake first shows when exporting.
    ASSERT_TRUE(m_archive.SetTargetConfig(m_outside / "gone/config.ini").IsOk());
    EXPECT_FALSE(m_archive.Export("good.ini", false).IsOk());
}

TEST_F(ArchiveTest, ExportThroughALinkKeepsTheLink) {
    WriteBytes(m_home / "ConfigData/good.ini", "good");
    WriteBytes(m_outside / "real.ini", "old");
    ASSERT_EQ(symlink((m_outside / "real.ini").c_str(), (m_outside / "config.ini").c_str()), 0);
    ASSERT_TRUE(m_archive.SetTargetConfig(m_outside / "config.ini").IsOk());
    ASSERT_TRUE(m_archive.Export("good.ini", false).IsOk());
    EXPECT_EQ(ReadBytes(m_outside / "real.ini"), "good");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(lstat((m_outside / "config.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ArchiveTest, FilesLargerThanACopyBlockArriveWhole) {
    // The pattern repeats after 251 bytes, a prime, so it does not line up with blocks of a
    // power-of-two size. A lost, repeated or swapped block would change the bytes.
    std::string strBig;
    for (int i = 0; i < 300000; ++i)
        strBig += char(i * 7 % 251);
    WriteBytes(m_outside / "big.ini", strBig);
    auto name = m_archive.Import(m_outside / "big.ini");
    ASSERT_TRUE(name.IsOk()) << name.Error();
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/big.ini"), strBig);

    WriteBytes(m_home / "ConfigData/a.ini", "small");
    // A small archive is replaced by a much larger one, and the export then carries all 300000
    // bytes on.
    ASSERT_TRUE(m_archive.OverwriteArchive("a.ini", m_outside / "big.ini").IsOk());
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/a.ini"), strBig);
    ASSERT_TRUE(m_archive.Export("a.ini", true).IsOk());
    EXPECT_EQ(ReadBytes(m_home / "config.ini"), strBig);
    // A folder picked as the source fails the copy and leaves nothing behind.
    EXPECT_FALSE(m_archive.Import(m_outside.Path()).IsOk());
    EXPECT_FALSE(m_archive.OverwriteArchive("a.ini", m_outside.Path()).IsOk());
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/a.ini"), strBig);
    EXPECT_EQ(FolderEntries(m_home / "ConfigData").size(), 3u); // aaa, big.ini, a.ini
    // So does a named pipe, at once instead of waiting for a writer that never comes.
    const std::string strPipe = m_outside / "pipe.ini";
    ASSERT_EQ(::mkfifo(strPipe.c_str(), 0600), 0);
    const auto piped = m_archive.Import(strPipe);
    ASSERT_FALSE(piped.IsOk());
    // The text is checked as well, since some other failure would also make IsOk false.
    EXPECT_NE(piped.Error().find("not a plain file"), std::string::npos) << piped.Error();
    EXPECT_FALSE(m_archive.OverwriteArchive("a.ini", strPipe).IsOk());
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/a.ini"), strBig);
    EXPECT_EQ(FolderEntries(m_home / "ConfigData").size(), 3u);
}

TEST_F(ArchiveTest, OverwriteAndDelete) {
    WriteBytes(m_home / "ConfigData/a.ini", "old");
    WriteBytes(m_home / "TextData/a.text", "desc");
    WriteBytes(m_outside / "new.ini", "new");
    ASSERT_TRUE(m_archive.OverwriteArchive("a.ini", m_outside / "new.ini").IsOk());
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/a.ini"), "new");
    // A failed overwrite leaves the previous content in place instead of an empty or partial
    // archive.
    EXPECT_FALSE(m_archive.OverwriteArchive("a.ini", m_outside / "missing.ini").IsOk());
    EXPECT_EQ(ReadBytes(m_home / "ConfigData/a.ini"), "new");

    // Deleting takes the description along with the configuration. Doing it again succeeds,
    // because the wanted state already holds.
    ASSERT_TRUE(m_archive.DeleteArchive("a.ini").IsOk());
    EXPECT_FALSE(FileExists(m_home / "ConfigData/a.ini"));
    EXPECT_FALSE(FileExists(m_home / "TextData/a.text"));
    EXPECT_TRUE(m_archive.DeleteArchive("a.ini").IsOk()); // already gone
}

} // namespace
