// The history file, the export text and the total printing time, without windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "PrintedHistory.h"

namespace fs = std::filesystem;

namespace {

// The order is the order of the lines in the file: path, start, finish, a fourth value and the
// total printing time.
PrintedRow Row(std::string a, std::string b, std::string c, std::string d, std::string e) {
    return {std::move(a), std::move(b), std::move(c), std::move(d), std::move(e)};
}

// Start times have a space after the comma and finish times have none; both forms must survive
// unchanged. The fifth value fits the two times, for example 10:00:00 to 11:05:09 is 1:5:9.
const std::vector<PrintedRow> kTwoRows = {
    Row("/jobs/a.prn", "20240105, 10:00:00", "20240105,11:05:09", "2", "1:5:9"),
    Row("/jobs/b.prn", "20240106, 08:00:00", "20240106,08:00:30", "1", "0:0:30"),
};

} // namespace

// A slash is added to the home only when it has none at its end, and a doubled one is kept. The
// old path drops every slash at the end and joins the name directly, so /srv/p1/ gives
// /srv/p1Printed.dat, a file beside the home and not in it.
TEST(PrintedHistoryPath, InsideTheHomeAndTheOldPlaceBesideIt) {
    for (const char* pszHome : {"/srv/p1/", "/srv/p1", "/srv/p1//"}) {
        EXPECT_EQ(PrintedHistoryPath(pszHome),
                  pszHome == std::string("/srv/p1//") ? "/srv/p1//Printed.dat" : "/srv/p1/Printed.dat");
        EXPECT_EQ(OldPrintedHistoryPath(pszHome), "/srv/p1Printed.dat") << pszHome;
    }
}

// The home is a subfolder p1 of a temporary folder, so the old file beside the home also lies
// within the temporary folder and is removed with it.
class HistoryMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char szTemplate[] = "/tmp/vantrel-history-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_parent = szTemplate;
        m_strHome = (m_parent / "p1").string() + "/";
        fs::create_directories(m_strHome);
    }
    void TearDown() override {
        // One test takes away write permission on the home. Without giving it back, files inside
        // could not be deleted and the cleanup would fail.
        fs::permissions(m_strHome, fs::perms::owner_all);
        fs::remove_all(m_parent);
    }
    fs::path m_parent;
    std::string m_strHome;
};

// The move happens only while the home has no history of its own. The second half puts a different
// file, with one row, at the old place, so a replacement would show in the rows loaded.
TEST_F(HistoryMoveTest, TheOldFileMovesIntoTheHomeOnceAndNothingIsLost) {
    const std::string strOld = OldPrintedHistoryPath(m_strHome);
    ASSERT_EQ(strOld, (m_parent / "p1Printed.dat").string());
    ASSERT_TRUE(SavePrintedHistory(strOld, kTwoRows).IsOk());

    EXPECT_EQ(PreparePrintedHistory(m_strHome), m_strHome + "Printed.dat");
    EXPECT_FALSE(fs::exists(strOld));
    EXPECT_EQ(LoadPrintedHistory(m_strHome + "Printed.dat"), kTwoRows);

    // A file at the old place later (an old console run again) never replaces the home's.
    ASSERT_TRUE(SavePrintedHistory(strOld, {kTwoRows[1]}).IsOk());
    EXPECT_EQ(PreparePrintedHistory(m_strHome), m_strHome + "Printed.dat");
    EXPECT_EQ(LoadPrintedHistory(m_strHome + "Printed.dat"), kTwoRows);
    EXPECT_TRUE(fs::exists(strOld)) << "left for the operator to look at";
}

// A failed move must not hide the history: the returned path is the old one, and the rows can
// still be loaded from it.
TEST_F(HistoryMoveTest, WhenTheMoveFailsTheOldFileIsUsedWhereItIs) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    const std::string strOld = OldPrintedHistoryPath(m_strHome);
    ASSERT_TRUE(SavePrintedHistory(strOld, kTwoRows).IsOk());
    // Creating an entry in a folder needs write permission on that folder, so the move into the
    // home fails while the home can still be read and entered.
    fs::permissions(m_strHome, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(PreparePrintedHistory(m_strHome), strOld);
    EXPECT_EQ(LoadPrintedHistory(strOld), kTwoRows);
}

// The path is returned although nothing exists there yet, so a caller must cope with a missing
// file.
TEST_F(HistoryMoveTest, NoOldFileGivesTheHomesFile) {
    EXPECT_EQ(PreparePrintedHistory(m_strHome), m_strHome + "Printed.dat");
    EXPECT_FALSE(fs::exists(m_strHome + "Printed.dat")) << "nothing made before a job prints";
}

// Two rows of five values make ten line ends. The last check takes 9 characters, six for 0:0:30
// and three for the line end, to show that the last line is ended as well.
TEST(PrintedHistoryFile, WritesFiveLinesPerRowEndedByCrCrLfAndReadsThemBack) {
    const std::string bytes = EncodePrintedHistory(kTwoRows);
    EXPECT_EQ(
        bytes.rfind(
            "/jobs/a.prn\r\r\n20240105, 10:00:00\r\r\n20240105,11:05:09\r\r\n2\r\r\n1:5:9\r\r\n/jobs/b", 0),
        0u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 10);
    EXPECT_EQ(bytes.substr(bytes.size() - 9), "0:0:30\r\r\n");
    EXPECT_EQ(DecodePrintedHistory(bytes), kTwoRows);
}

TEST(PrintedHistoryFile, CrLfAndPlainLfFilesReadAlike) {
    const std::string crlf = "/a\r\n1\r\n2\r\n3\r\n4\r\n";
    const std::string lf = "/a\n1\n2\n3\n4"; // the last line without its end too
    const std::vector<PrintedRow> expected = {Row("/a", "1", "2", "3", "4")};
    EXPECT_EQ(DecodePrintedHistory(crlf), expected);
    EXPECT_EQ(DecodePrintedHistory(lf), expected);
}

// Eleven lines are two full groups of five and one value. That value still makes a row, with its
// other four columns empty, so nothing read from the file is dropped.
TEST(PrintedHistoryFile, AnIncompleteLastGroupLeavesItsColumnsEmpty) {
    std::string bytes;
    for (int i = 0; i < 11; ++i)
        bytes += "v" + std::to_string(i) + "\r\r\n";
    const std::vector<PrintedRow> rows = DecodePrintedHistory(bytes);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], Row("v5", "v6", "v7", "v8", "v9"));
    EXPECT_EQ(rows[2], Row("v10", "", "", "", ""));
    EXPECT_TRUE(DecodePrintedHistory("").empty());
}

// Rows are found by counting lines, so a line break inside a path would make six lines out of five
// and shift every later row. The encoder writes a space in its place, which means the path read
// back differs from the original.
TEST(PrintedHistoryFile, ALineBreakInsideAValueDoesNotShiftLaterRows) {
    const std::vector<PrintedRow> rows = {Row("/odd\nname.prn", "s", "f", "1", "0:0:1"), kTwoRows[0]};
    const std::vector<PrintedRow> back = DecodePrintedHistory(EncodePrintedHistory(rows));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0][0], "/odd name.prn");
    EXPECT_EQ(back[1], kTwoRows[0]);
}

// The fourth field has a tab behind it too, so each line ends with a tab before its line end. No
// rows give an empty text without a header line.
TEST(PrintedExport, FourTabEndedFieldsPerRowWithoutTheTotalTime) {
    EXPECT_EQ(EncodePrintedExport(kTwoRows), "/jobs/a.prn\t20240105, 10:00:00\t20240105,11:05:09\t2\t\r\r\n"
                                             "/jobs/b.prn\t20240106, 08:00:00\t20240106,08:00:30\t1\t\r\r\n");
    EXPECT_EQ(EncodePrintedExport({}), "");
}

// The time is split after whole days are taken off: 26 h 3 min becomes 2:3:0. A finish before the
// start gives 0:0:0, while a time that can't be read gives an empty text, so the two cases stay
// distinguishable.
TEST(TotalPrintTime, HoursWithinADayMinutesAndSecondsWithoutLeadingZeros) {
    struct Case {
        const char* pszStart;
        const char* pszFinish;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"20240105, 10:00:00", "20240105,11:05:09", "1:5:9"},
        {"20240105, 23:50:00", "20240106,00:10:30", "0:20:30"}, // over midnight
        {"20240105, 10:00:00", "20240106,12:03:00", "2:3:0"},   // 26 h 3 min: whole days dropped
        {"20231231, 23:59:59", "20240101,00:00:00", "0:0:1"},   // over the year's end
        {"20240105, 10:00:00", "20240105,10:00:00", "0:0:0"},
        {"20240105, 10:00:00", "20240105,09:00:00", "0:0:0"}, // clock set back
        {"garbage", "20240105,10:00:00", ""},
        {"20240105, 10:00:00", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTotalPrintTime(c.pszStart, c.pszFinish), c.pszExpected)
            << c.pszStart << " -> " << c.pszFinish;
}

// Appending must leave the bytes already in the file as they are. When the last line has no end,
// one is written first; otherwise the new path would run on from the old total time.
TEST_F(HistoryMoveTest, ARecordIsAppendedWithoutRewritingTheFile) {
    const std::string strFile = PrintedHistoryPath(m_strHome);
    const std::string strRecord = EncodePrintedHistory({kTwoRows[1]});
    struct Case {
        const char* pszName;
        std::string strBefore;
        std::string strAfter;
    };
    const std::vector<Case> cases = {
        {"no file yet", "", strRecord},
        {"a whole file", EncodePrintedHistory({kTwoRows[0]}), EncodePrintedHistory(kTwoRows)},
        {"a last line without its end", "/a\r\ns\r\nf\r\n1\r\n0:0:1",
         "/a\r\ns\r\nf\r\n1\r\n0:0:1\r\r\n" + strRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove(strFile);
        // An empty strBefore stands for no file at all, not for an empty file.
        if (!c.strBefore.empty()) {
            ASSERT_TRUE(WriteFileAtomically(strFile, c.strBefore));
        }
        // Without a file stat fails and the structure stays zeroed. The result isn't checked
        // because the values are used only when a file was written.
        struct stat before {};
        ::stat(strFile.c_str(), &before);
        ASSERT_TRUE(AppendPrintedRecord(strFile, kTwoRows[1]));
        struct stat after {};
        ASSERT_EQ(::stat(strFile.c_str(), &after), 0);
        if (!c.strBefore.empty()) {
            // An atomic write that puts a new file in place of the old one would change the inode
            // number, so an equal number shows that the same file was extended.
            EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not appended to";
        }
        EXPECT_EQ(*ReadWholeFile(strFile), c.strAfter);
    }
    // Missing folders are not made for the record; the append reports failure.
    EXPECT_FALSE(AppendPrintedRecord(m_strHome + "no/such/Printed.dat", kTwoRows[0]));
}

// Two full rows and one extra line make 11 lines. The file still loads as three rows, but a count
// that isn't a multiple of five marks it as not whole.
TEST_F(HistoryMoveTest, ADamagedFileIsKeptBesideItselfUnderTheDay) {
    const std::string strFile = PrintedHistoryPath(m_strHome);
    const std::string strDamaged = EncodePrintedHistory(kTwoRows) + "/jobs/c.prn\r\r\n";
    ASSERT_TRUE(WriteFileAtomically(strFile, strDamaged));
    bool bWhole = true;
    EXPECT_EQ(LoadPrintedHistory(strFile, &bWhole).size(), 3u);
    EXPECT_FALSE(bWhole);
    EXPECT_EQ(CountPrintedLines(strDamaged), 11u);
    EXPECT_EQ(CountPrintedLines("a\nb"), 2u);
    // bWhole is still false from the load before, so this also checks that the flag is written for
    // a missing file, which counts as whole.
    LoadPrintedHistory(m_strHome + "none", &bWhole);
    EXPECT_TRUE(bWhole);

    std::tm day{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 7 March 2024. Noon keeps the date
    // clear of midnight, and -1 leaves it to mktime to work out daylight saving time.
    day.tm_year = 2024 - 1900, day.tm_mon = 2, day.tm_mday = 7, day.tm_hour = 12, day.tm_isdst = -1;
    const std::time_t tDay = std::mktime(&day);
    Result<std::string> kept = KeepDamagedPrintedHistory(strFile, tDay);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, strFile + ".damaged-20240307");
    // A second damage the same day gets a name of its own; the first copy stays.
    ASSERT_TRUE(SavePrintedHistory(strFile, kTwoRows));
    Result<std::string> second = KeepDamagedPrintedHistory(strFile, tDay);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, strFile + ".damaged-20240307_2");
    EXPECT_EQ(*ReadWholeFile(*kept), strDamaged);
    EXPECT_EQ(*ReadWholeFile(*second), EncodePrintedHistory(kTwoRows));
}
