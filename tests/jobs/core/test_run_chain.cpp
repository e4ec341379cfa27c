// The run log's hash chain: what is hashed, and that a change made to the file later is found
// at its line while lines from before the chain are taken as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "FileUtil.h"
#include "RunChain.h"
#include "RunLog.h"

namespace fs = std::filesystem;

namespace {

class RunChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vantrel-chain-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_strLog = RunLogPath(m_dir.string());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void Append(const std::string& strPath, int nCopies) {
        SRunLogEntry entry;
        entry.strStart = "2026-12-02 09:00:00";
        entry.strEnd = "2026-12-02 09:30:00";
        entry.strPath = strPath;
        entry.nCopiesAsked = entry.nCopiesDone = nCopies;
        entry.nLinesPrinted = 3000 * nCopies;
        ASSERT_TRUE(AppendRunLog(m_strLog, entry));
    }
    std::string Content() { return *ReadWholeFile(m_strLog); }
    SRunChainCheck Check() { return *CheckRunLogFile(m_strLog); }

    fs::path m_dir;
    std::string m_strLog;
};

// Where line n (the header is line 1) begins in a text.
std::size_t LineStart(const std::string& strText, int nLine) {
    std::size_t n = 0;
    for (int i = 1; i < nLine; ++i)
        n = strText.find('\n', n) + 1;
    return n;
}

std::string Line(const std::string& strText, int nLine) {
    const std::size_t n = LineStart(strText, nLine);
    return strText.substr(n, strText.find('\n', n) + 1 - n);
}

} // namespace

// The definition that other tools can check with sha256sum: the previous line's hash cell
// followed by the line's other cells joined by tabs. Later columns may stand after the hash.
TEST(RunChain, TheHashIsSha256OfThePreviousHashAndTheLineWithoutItsHash) {
    const std::string strFirst = "894891f8b78a9945b0aa07e70d5f71f10b1f1990af127de561cc0ac36024c188";
    EXPECT_EQ(SealRunLine("a\tb", 2, ""), "a\tb\t" + strFirst + "\n");
    EXPECT_EQ(SealRunLine("c\t\td\n", 1, strFirst),
              "c\tc966617d535b226dd13c2cccaff5e58b8ed587f1d656bb3b9dbe098916015405\td\n");
}

TEST_F(RunChainTest, AChangeToTheLogIsFoundAtItsLine) {
    Append("/j/a.prn", 1);
    Append("/j/" + std::string(9000, 'b') + ".prn", 2); // longer than a read of the log's end
    Append("/j/c.prn", 3);
    Append("/j/d.prn", 4);
    const std::string strWhole = Content();
    ASSERT_TRUE(CheckRunChain(strWhole).Intact());
    const std::string strFourth = Line(strWhole, 4);
    const std::string strHeader = Line(strWhole, 1);
    const std::string strHashOf4 = SplitRunCells(strFourth.substr(
        0, strFourth.size() - 1))[RunHashColumn(SplitRunCells(strHeader.substr(0, strHeader.size() - 1)))];

    const struct {
        const char* pszName;
        std::function<void(std::string&)> edit;
        std::vector<int> broken;
    } cases[] = {
        {"untouched", [](std::string&) {}, {}},
        {"one character of a line", [](std::string& s) { s[s.find("/j/c.prn")] = 'X'; }, {4}},
        {"copies done of a line", [](std::string& s) { s[s.find("\t3\t3\t") + 3] = '2'; }, {4}},
        {"one character of a hash", [&](std::string& s) { s[s.find(strHashOf4)] ^= 1; }, {4, 5}},
        {"a line removed", [](std::string& s) { s.erase(LineStart(s, 3), Line(s, 3).size()); }, {3}},
        {"a line put in twice", [](std::string& s) { s.insert(LineStart(s, 3), Line(s, 3)); }, {4}},
        {"two lines swapped",
         [](std::string& s) {
             const std::string strThird = Line(s, 3), strFourth = Line(s, 4);
             s.replace(LineStart(s, 3), strThird.size() + strFourth.size(), strFourth + strThird);
         },
         {3, 4, 5}},
        {"the end cut off", [](std::string& s) { s.resize(s.size() - 10); }, {5}},
    };
    for (const auto& c : cases) {
        std::string strText = strWhole;
        c.edit(strText);
        EXPECT_EQ(CheckRunChain(strText).brokenLines, c.broken) << c.pszName;
    }

    std::string strChanged = strWhole;
    strChanged[strChanged.find("/j/c.prn")] = 'X';
    ASSERT_TRUE(WriteFileAtomically(m_strLog, strChanged));
    const std::string strReport = RunChainReport(Check(), m_strLog);
    EXPECT_NE(strReport.find(m_strLog + ":4: the hash chain breaks here"), std::string::npos) << strReport;
    EXPECT_EQ(RunChainReport(CheckRunChain(strWhole), m_strLog),
              "OK: 4 runs in " + m_strLog + ", 4 of them in the hash chain\n");
}

// Lines an earlier version wrote have no hash column: they are taken as they are, and the chain
// begins at the next line that has one, at the start or after a console of that version ran.
TEST_F(RunChainTest, LinesFromBeforeTheChainAreTakenAsTheyAre) {
    const std::string strOldHeader =
        "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_m2\tpasses\t"
        "ink_ml\tink_ml_by_ink\tink_cost\tcurrency\testimated_hours\testimate_basis\n";
    const std::string strOldLine =
        "2026-12-01 08:00:00\t2026-12-01 08:10:00\ta.prn\t/j/a.prn\t1\t1\tprinted\t"
        "100.0\t100.0\t0.0100\t4\t\t\t\t\t\t\n";
    ASSERT_TRUE(WriteFileAtomically(m_strLog, strOldHeader + strOldLine + strOldLine));
    Append("/j/b.prn", 1);
    Append("/j/c.prn", 1);
    ASSERT_TRUE(AppendSynced(m_strLog, strOldLine));
    Append("/j/d.prn", 1);

    const SRunChainCheck check = Check();
    EXPECT_TRUE(check.Intact()) << check.brokenLines.front();
    EXPECT_EQ(check.nRuns, 6);
    EXPECT_EQ(check.nHashed, 3);
    EXPECT_EQ(Content().substr(RunLogHeader().size(), 2 * strOldLine.size()), strOldLine + strOldLine)
        << "the old lines stay as they were";
}

// A log whose last column was the hash takes stopped_by after it; the chain covers that cell
// too, and the lines from before the column still check.
TEST_F(RunChainTest, TheColumnAfterTheHashIsInTheChain) {
    std::string strHeader = RunLogHeader();
    strHeader.erase(strHeader.rfind("\tstopped_by"));
    strHeader += '\n';
    const std::string strCells = "2026-12-01 08:00:00\t2026-12-01 08:10:00\ta.prn\t/j/a.prn\t1\t1\tprinted\t"
                                 "100.0\t100.0\t0.0100\t4\t\t\t\t\t\t\t3000\t0.0100\t\t";
    const std::string strOldLine = strCells + '\t' + RunChainHash("", strCells) + '\n';
    ASSERT_TRUE(WriteFileAtomically(m_strLog, strHeader + strOldLine));
    ASSERT_TRUE(Check().Intact());

    SRunLogEntry entry;
    entry.strStart = "2026-12-02 09:00:00";
    entry.strEnd = "2026-12-02 09:01:00";
    entry.strPath = "/j/b.prn";
    entry.nCopiesAsked = 1;
    entry.eResult = ERunResult::Stopped;
    entry.strStoppedBy = "panel";
    ASSERT_TRUE(AppendRunLog(m_strLog, entry));
    ASSERT_TRUE(Check().Intact()) << Content();
    EXPECT_EQ(Line(Content(), 1), RunLogHeader());
    ASSERT_EQ(Line(Content(), 3).substr(Line(Content(), 3).size() - 7), "\tpanel\n");

    std::string strChanged = Content();
    strChanged.replace(strChanged.size() - 6, 5, "mis12");
    ASSERT_TRUE(WriteFileAtomically(m_strLog, strChanged));
    EXPECT_EQ(Check().brokenLines, std::vector<int>{3}) << "who stopped it cannot be changed unseen";
}

// A power cut can end the file inside a line: that line is found, then ended by the next write,
// and the lines after it chain on.
TEST_F(RunChainTest, ALineCutOffIsEndedByTheNextWriteAndTheChainGoesOn) {
    Append("/j/a.prn", 1);
    Append("/j/b.prn", 1);
    fs::resize_file(m_strLog, fs::file_size(m_strLog) - 5);
    SRunChainCheck check = Check();
    EXPECT_EQ(check.brokenLines, std::vector<int>{3});
    EXPECT_TRUE(check.bLastCutOff);

    Append("/j/c.prn", 1);
    check = Check();
    EXPECT_EQ(check.brokenLines, std::vector<int>{3}) << "the cut line alone";
    EXPECT_FALSE(check.bLastCutOff);
    EXPECT_EQ(check.nRuns, 3);
    EXPECT_EQ(ReadRunLog(m_strLog).back()[3], "/j/c.prn");
}
