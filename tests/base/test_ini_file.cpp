/*
 * Pins down how CIniFile reads and writes a profile, and how the settings stores and the ini text
 * functions build on the same rules. Most tests put raw bytes on disk past the class, call it, and
 * compare either the value read or the file's exact text. Two rules run through them: the first
 * section of a name counts and later ones are left alone, and names match without regard to case.
 * Since other objects or programs may change the file, a read has to reflect what is on disk now,
 * not what the object last saw or wrote.
 */
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "IniFile.h"
#include "SettingsStore.h"

namespace fs = std::filesystem;

namespace {

// Each test gets an empty folder and a path in it; the file itself does not exist until Put or a
// write makes it.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("ini-" + std::to_string(::getpid()) +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_strPath = (m_dir / "vantrel.ini").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Goes round CIniFile, as another program's edit would; binary mode keeps line ends and odd
    // bytes as given.
    void Put(const std::string& content) { std::ofstream(m_strPath, std::ios::binary) << content; }
    // Dereferences the result unchecked, so the file must exist when this is called.
    std::string Content() { return *ReadWholeFile(m_strPath); }

    fs::path m_dir;
    std::string m_strPath;
};

} // namespace

TEST_F(IniFileTest, MissingFileSectionOrKeyReadsTheDefault) {
    CIniFile ini(m_strPath);
    EXPECT_EQ(ini.GetInt("Setup NetFile", "TcpPort", 9100), 9100);
    EXPECT_EQ(ini.GetString("Setup NetFile", "BufPath", "dflt"), "dflt");
    // The file appears after ini was built and has already answered with defaults, so the same
    // object has to notice it.
    Put("[Setup NetFile]\nPrintCount=3\n");
    EXPECT_EQ(ini.GetInt("Setup NetFile", "TcpPort", 7), 7);
    EXPECT_EQ(ini.GetInt("Other", "PrintCount", 7), 7);
    EXPECT_EQ(ini.GetInt("setup netfile", "printcount", 7), 3); // names ignore case
}

TEST_F(IniFileTest, KeysWithBlanksAndValuesWithAnyCharactersStayClassic) {
    CIniFile ini(m_strPath);
    ASSERT_TRUE(ini.WriteInt("Recent Files", "File Count", 3));
    // The first "=" ends the key and the rest of the line is value: a later "=", a ";" or a "[" in
    // it has no meaning of its own.
    ASSERT_TRUE(ini.WriteString("Recent Files", "File_0", "/jobs/a b=c;[d]%20.prn"));
    ASSERT_TRUE(ini.WriteInt("Recent Files", "Passnum_0", -4));
    EXPECT_EQ(Content(), "[Recent Files]\nFile Count=3\nFile_0=/jobs/a b=c;[d]%20.prn\nPassnum_0=-4\n");
    EXPECT_EQ(ini.GetString("Recent Files", "File_0", ""), "/jobs/a b=c;[d]%20.prn");
    EXPECT_EQ(ini.GetInt("Recent Files", "Passnum_0", 0), -4);
    EXPECT_EQ(ini.GetInt("Recent Files", "File Count", 0), 3);
}

TEST_F(IniFileTest, WriteReplacesOnlyItsLineAndKeepsEverythingElse) {
    // Holds what an edit could spoil: CRLF line ends, a line that is no key, a second [A], and a
    // last line without a line end.
    Put("; comment\r\n[A]\r\nx=1\r\ngarbage line\r\n\r\n[B]\r\ny=2\r\n[A]\r\nx=9");
    CIniFile ini(m_strPath);
    ASSERT_TRUE(ini.WriteInt("A", "x", 5));
    ASSERT_TRUE(ini.WriteInt("A", "z", 6));
    ASSERT_TRUE(ini.WriteInt("C", "w", 7));
    // The new z follows the last key of the first [A], ahead of the garbage line. Before [C] is
    // appended, x=9 gets the line end it lacked, in the file's own CRLF style.
    EXPECT_EQ(Content(), "; comment\r\n[A]\r\nx=5\r\nz=6\r\ngarbage line\r\n\r\n[B]\r\ny=2\r\n[A]\r\nx=9\r\n"
                         "[C]\r\nw=7\r\n");
    EXPECT_EQ(ini.GetInt("A", "x", 0), 5); // the first section of a name wins, for reads and writes
}

TEST_F(IniFileTest, MalformedOrBinaryFileReadsDefaultsAndIsNotMadeWorse) {
    const std::string strBinary("\x00\xff[Setup NetFile\n=\x01\x02\nTcpPort\n[Setup NetFile]\nTcpPort=abc\n",
                                44);
    // The text starts with a null byte, which is why it is built with an explicit length.
    Put(strBinary);
    CIniFile ini(m_strPath);
    EXPECT_EQ(ini.GetInt("Setup NetFile", "TcpPort", 42), 42);
    ASSERT_TRUE(ini.WriteInt("Setup NetFile", "PrintCount", 2));
    const std::string strAfter = Content();
    // The old bytes must remain as the exact beginning of the file, so the write may only add
    // after them.
    EXPECT_EQ(strAfter.substr(0, strBinary.size()), strBinary);
    EXPECT_EQ(ini.GetInt("Setup NetFile", "PrintCount", 0), 2);
}

TEST_F(IniFileTest, RefusesLineBreaksInValues) {
    CIniFile ini(m_strPath);
    // Written as is, this value would end at the first line break and the rest would be read as a
    // section and a TcpPort key.
    EXPECT_FALSE(ini.WriteString("Setup NetFile", "BufPath", "/tmp\n[Setup NetFile]\nTcpPort=1"));
    // The refusal comes before the disk is touched, so not even an empty file appears.
    EXPECT_FALSE(fs::exists(m_strPath));
}

// Four threads write 50 keys each into one file. A write that started from text read before
// another thread's write landed would put the old text back and lose that key, which the 200 reads
// after the joins would show.
TEST_F(IniFileTest, ConcurrentWritersLoseNothing) {
    CIniFile ini(m_strPath);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CIniFile mine(m_strPath); // another object on the same file, as another window would hold
            for (int i = 0; i < 50; ++i) {
                ASSERT_TRUE(mine.WriteInt("S" + std::to_string(t), "k" + std::to_string(i), i));
                // The shared ini object is read by all four threads at once, and must see a key as
                // soon as another object has written it.
                EXPECT_EQ(ini.GetInt("S" + std::to_string(t), "k" + std::to_string(i), -1), i);
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(ini.GetInt("S" + std::to_string(t), "k" + std::to_string(i), -1), i);
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename(), "vantrel.ini") << "temporary file left behind";
}

TEST_F(IniFileTest, TheTwoStoresAreSeparateFiles) {
    // Sets the folder for both stores of the whole process, so it has to come before either is
    // used here.
    settings::SetProfileFolder(m_dir.string());
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", 9200));
    ASSERT_TRUE(settings::SystemProfile().WriteInt("SparyParam File", "SelectLcLmType", 2));
    EXPECT_EQ(settings::ReadInt(settings::AppProfile(), settings::kTcpPort), 9200);
    EXPECT_EQ(settings::ReadInt(settings::SystemProfile(), settings::kSelectLcLmType), 2);
    // The key was written to the system store alone, so the application's store gives the default,
    // 0.
    EXPECT_EQ(settings::ReadInt(settings::AppProfile(), settings::kSelectLcLmType), 0);
    EXPECT_TRUE(fs::exists(m_dir / "vantrel.ini"));
    EXPECT_TRUE(fs::exists(m_dir / "system.ini"));
    EXPECT_EQ(settings::SparyKey("SprayBase_", "LM", "4"), "SprayBase_LM4");
    EXPECT_EQ(settings::RecentFileKey(2), "File_2");
}

// What the store read is kept, but never past a change of the file behind its back: rewritten
// in place at the same size within one tick of the clock, replaced, removed.
TEST_F(IniFileTest, ReadsFollowTheFileWhateverChangesIt) {
    CIniFile ini(m_strPath);
    // The text has the same length each time, as i % 10 is a single digit, and the writes come
    // faster than a coarse clock ticks. Neither size nor time is sure to show the change.
    for (int i = 0; i < 200; ++i) {
        Put("[A]\nx=" + std::to_string(i % 10) + "\n");
        ASSERT_EQ(ini.GetInt("A", "x", -1), i % 10) << i;
    }
    ASSERT_TRUE(ini.WriteInt("A", "y", 1));
    Put("[A]\nx=5\ny=2\n");
    EXPECT_EQ(ini.GetInt("A", "y", -1), 2) << "a write of the store's own is no reason to trust it later";
    const std::string strOther = m_strPath + ".new";
    std::ofstream(strOther) << "[A]\nx=7\n";
    // The rename puts a different file under the same name, so whatever was kept of the old one, y
    // included, must go.
    fs::rename(strOther, m_strPath);
    EXPECT_EQ(ini.GetInt("A", "x", -1), 7);
    EXPECT_EQ(ini.GetInt("A", "y", -1), -1);
    fs::remove(m_strPath);
    EXPECT_EQ(ini.GetInt("A", "x", -1), -1);
    EXPECT_TRUE(ini.GetSection("A").empty());
}

// A section's key lines in file order, from the first section of that name only.
TEST_F(IniFileTest, VisitSectionGivesTheFirstSectionsLinesInOrder) {
    Put("k=0\n[B]\nb=1\n[a]\n z = 1 \r\n; c\nbroken\nz=2\n[B]\nb=2\n[A]\nz=3\n");
    CIniFile ini(m_strPath);
    std::vector<std::pair<std::string, std::string>> lines;
    // The views are copied into strings, so the comparison does not depend on them outliving the
    // callback.
    ini.VisitSection("A", [&](std::string_view k, std::string_view v) { lines.emplace_back(k, v); });
    // Blanks and the carriage return are trimmed, the comment and the broken line are skipped, and
    // a repeated key is given twice, where GetInt takes the first.
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{{"z", "1"}, {"z", "2"}}));
    EXPECT_EQ(ini.GetInt("b", "B", 0), 1);
    EXPECT_EQ(ini.GetInt("A", "z", 0), 1);
}

// Several keys in one pass give the text that setting them one after another gives.
TEST(IniSetValues, OnePassEqualsOneKeyAfterAnother) {
    // File_0 and file_0 are one key, so the later value has to win within a single pass too.
    const std::vector<std::pair<std::string, std::string>> values{
        {"File Count", "3"}, {"File_0", "/a.prn"}, {"NEW", "x"}, {"file_0", "/b.prn"}, {"Other", "y"}};
    // Covers no section, keys to replace, a second section of the same name, a missing last line
    // end, and lines that are no keys.
    const char* texts[] = {
        "",
        "[Recent Files]\nFile Count=1\nfile_0=/old.prn\n",
        "[Setup]\nA=1\n\n[recent files]\n; note\nFile Count=5\n\n[Recent Files]\nFile_0=second section\n",
        "[Recent Files]\r\nFile_0=/x\r\n[Next]\r\nB=2",
        "garbage\x01\n[Recent Files]\nbroken line\nFile Count = 2 \n",
    };
    for (const char* pszText : texts) {
        std::string expected = pszText;
        for (const auto& [key, value] : values)
            expected = ini::SetValue(expected, "Recent Files", key, value);
        EXPECT_EQ(ini::SetValues(pszText, "Recent Files", values), expected) << pszText;
    }
}
