// The history's rows read back from the file: the same rows as the whole file decoded, appends,
// deletions and rewrites, and writes that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "FileUtil.h"
#include "PrintedHistoryStore.h"

namespace fs = std::filesystem;

namespace {

// Only the path differs between rows, so the tests tell rows apart by their first column.
PrintedRow Row(const std::string& strFile) {
    return {strFile, "20240105, 10:00:00", "20240105,11:05:09", "2", "1:5:9"};
}

// Each test gets a new folder; the file itself isn't made here, so a test writes the content it
// wants before loading.
class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/vantrel-store-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_folder = szTemplate;
        m_strFile = (m_folder / "Printed.dat").string();
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
    std::string m_strFile;
};

} // namespace

// The whole-file decoder is the reference: whatever the line ends or the damage, the store must
// give the same rows.
TEST_F(HistoryStoreTest, RowsAreTheFileAsDecodedWhole) {
    std::string strLong;
    // The padding of 0 to 699 characters varies the record lengths, so that records don't fall at
    // regular offsets in the 3 MiB of text.
    for (int i = 0; strLong.size() < (std::size_t(3) << 20); ++i) // records across read blocks
        strLong += EncodePrintedHistory({Row("/jobs/" + std::to_string(i) + std::string(i % 700, 'x'))});
    // In the eleven-line text the second record is one line short. The path /c therefore becomes
    // its fifth value, and the last s begins a third row.
    const std::string contents[] = {
        "",
        "/a\r\r\ns\r\r\nf\r\r\n1\r\r\n0:0:1\r\r\n",
        "/a\ns\nf\n1\n0:0:1\n/b\n",                                           // LF, a record cut short
        "/a\r\ns\r\nf\r\n1\r\n0:0:1\r\n/b\r\ns\r\n1\r\n0:0:2\r\n/c\r\ns\r\n", // eleven lines
        "/a\r\ns\r\nf\r\n1\r\n0:0:1",                                         // no end on the last line
        "\n\n\n\n\n\n",
        strLong,
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.substr(0, 40));
        ASSERT_TRUE(WriteFileAtomically(m_strFile, content));
        CPrintedHistoryStore store(m_strFile);
        // Starts as false so that a store that never sets the flag fails on the whole files.
        bool bWhole = false;
        store.Load(&bWhole);
        const std::vector<PrintedRow> expected = DecodePrintedHistory(content);
        EXPECT_EQ(store.AllRows(), expected);
        EXPECT_EQ(bWhole, CountPrintedLines(content) % 5 == 0);
        // Asked again out of order, as a view scrolling back does.
        if (!expected.empty())
            EXPECT_EQ(store.Row(0), expected.front());
    }
    CPrintedHistoryStore missing(m_strFile + ".none");
    bool bWhole = false;
    missing.Load(&bWhole);
    EXPECT_EQ(missing.Size(), 0u);
    EXPECT_TRUE(bWhole);
}

// Appends, a removal and a rewrite follow each other on one store, and its rows are compared with
// the file decoded anew after the appends, including the one after the rewrite.
TEST_F(HistoryStoreTest, AppendedAndRemovedRowsReachTheFileInOrder) {
    ASSERT_TRUE(WriteFileAtomically(m_strFile, "/a\r\ns\r\nf\r\n1\r\n0:0:1")); // last line unended
    CPrintedHistoryStore store(m_strFile);
    store.Load();
    ASSERT_TRUE(store.Append(Row("/b")));
    ASSERT_TRUE(store.Append(Row("/c")));
    EXPECT_EQ(store.AllRows(), DecodePrintedHistory(*ReadWholeFile(m_strFile)));
    EXPECT_EQ(store.Row(2)[0], "/c");

    // Remove takes indexes into the current list and changes only that list; the file follows with
    // Rewrite.
    store.Remove({1});
    EXPECT_EQ(store.Size(), 2u);
    EXPECT_EQ(store.Row(1)[0], "/c") << "listed at once, before the file is written";
    ASSERT_TRUE(store.Rewrite());
    // The rewrite encodes every row again, so the lines of /a, which came with CR LF or without an
    // end, now end like the others.
    EXPECT_EQ(*ReadWholeFile(m_strFile), EncodePrintedHistory({{"/a", "s", "f", "1", "0:0:1"}, Row("/c")}));
    ASSERT_TRUE(store.Append(Row("/d")));
    EXPECT_EQ(store.AllRows(), DecodePrintedHistory(*ReadWholeFile(m_strFile)));
}

// A row whose append fails stays listed and in order, so the next successful rewrite brings it
// into the file.
TEST_F(HistoryStoreTest, RowsTheFileCouldNotTakeAreKeptUntilItCan) {
    ASSERT_TRUE(WriteFileAtomically(m_strFile, EncodePrintedHistory({Row("/a"), Row("/b")})));
    CPrintedHistoryStore store(m_strFile);
    store.Load();
    // The folder goes: the rows read so far still come from the file that was opened.
    fs::remove_all(m_folder);
    EXPECT_FALSE(store.Append(Row("/c")));
    EXPECT_FALSE(store.Append(Row("/d"))) << "never after a row that is missing";
    // /a is removed while the file can't be written, so the later rewrite has to carry both the
    // removal and the two waiting rows.
    store.Remove({0});
    EXPECT_FALSE(store.Rewrite());
    const std::vector<PrintedRow> listed = {Row("/b"), Row("/c"), Row("/d")};
    EXPECT_EQ(store.AllRows(), listed);

    fs::create_directories(m_folder);
    ASSERT_TRUE(store.Rewrite());
    EXPECT_EQ(DecodePrintedHistory(*ReadWholeFile(m_strFile)), listed);
    // Reads the rows again after the rewrite, when the file they first came from has been replaced
    // by a new one.
    EXPECT_EQ(store.AllRows(), listed);
    ASSERT_TRUE(store.Export((m_folder / "out.txt").string()));
    EXPECT_EQ(*ReadWholeFile((m_folder / "out.txt").string()), EncodePrintedExport(listed));
}
