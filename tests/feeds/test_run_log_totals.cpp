// The run log's sums as the metrics read them: lines as they are appended, the columns found by
// name in whatever header the file has, and the same sums again once the file is replaced.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RunLog.h"
#include "RunLogTotals.h"

namespace fs = std::filesystem;

namespace {

// The header of an older console, before the print accounting columns.
const char* kOldHeader =
    "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_m2\t"
    "passes\tink_ml\tink_ml_by_ink\n";

std::string OldLine(const char* pszPath, int nCopies, const char* pszResult, const char* pszArea,
                    const char* pszInk) {
    return std::string("2026-01-02 10:00:00\t2026-01-02 10:05:00\tjob.prn\t") + pszPath + "\t3\t" +
           std::to_string(nCopies) + "\t" + pszResult + "\t100.0\t200.0\t" + pszArea + "\t4\t1.0\t" + pszInk +
           "\n";
}

class RunLogTotalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vantrel-totals-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_strLog = (m_dir / kRunLogName).string();
    }
    void TearDown() override { fs::remove_all(m_dir); }
    void Append(const std::string& strText) { std::ofstream(m_strLog, std::ios::app) << strText; }
    // Lines per copy of the jobs a test names; others are unknown.
    static std::optional<std::int64_t> JobLines(const std::string& strPath) {
        if (strPath == "/spool/a.prn")
            return 1000;
        return std::nullopt;
    }

    fs::path m_dir;
    std::string m_strLog;
};

} // namespace

TEST_F(RunLogTotalsTest, SumsByResultCopiesAreaInkAndLinesAsTheLogGrows) {
    CRunLogTotals totals(m_strLog, JobLines);
    ASSERT_TRUE(totals.CatchUp()); // no log yet: nothing printed
    EXPECT_TRUE(totals.Totals().runsByResult.empty());

    Append(kOldHeader);
    Append(OldLine("/spool/a.prn", 3, "printed", "0.0600", "C=1.500 M=0.250"));
    Append(OldLine("/gone/b.prn", 1, "stopped", "0.0200", "C=0.500"));
    // Half a line: the writer is still appending it.
    const std::string strNext = OldLine("/spool/a.prn", 2, "machine-broke-off", "0.0400", "K=2.000");
    Append(strNext.substr(0, 20));
    ASSERT_TRUE(totals.CatchUp());
    SRunLogTotals t = totals.Totals();
    EXPECT_EQ(t.runsByResult, (std::map<std::string, std::uint64_t>{{"printed", 1}, {"stopped", 1}}));
    EXPECT_EQ(t.nCopies, 4u);
    EXPECT_DOUBLE_EQ(t.dAreaM2, 0.08);
    EXPECT_EQ(t.inkMlByInk, (std::map<std::string, double>{{"C", 2.0}, {"M", 0.25}}));
    // No lines_printed column: the job's lines for whole copies where the job is known.
    EXPECT_EQ(t.nLines, 3000u);

    Append(strNext.substr(20));
    ASSERT_TRUE(totals.CatchUp());
    t = totals.Totals();
    EXPECT_EQ(t.runsByResult.at("machine-broke-off"), 1u);
    EXPECT_EQ(t.nCopies, 6u);
    EXPECT_EQ(t.nLines, 5000u);
    EXPECT_DOUBLE_EQ(t.inkMlByInk.at("K"), 2.0);
}

// A console that logs what a run printed (partial copies included) is counted by those cells;
// its older lines below the renewed header keep their whole-copy figures.
TEST_F(RunLogTotalsTest, PrintedCellsWinWhereTheLogHasThemAndARenewedHeaderKeepsTheSums) {
    Append(kOldHeader);
    Append(OldLine("/spool/a.prn", 1, "printed", "0.0200", "C=1.000"));
    CRunLogTotals totals(m_strLog, JobLines);
    ASSERT_TRUE(totals.CatchUp());
    const SRunLogTotals before = totals.Totals();

    // As the run log renews its header: the whole file replaced, the old lines kept under it.
    const std::string strNewHeader = std::string(kOldHeader).substr(0, std::strlen(kOldHeader) - 1) +
                                     "\tlines_printed\tarea_printed_m2\tink_printed_ml_by_ink\n";
    {
        std::ifstream in(m_strLog);
        std::string strOld((std::istreambuf_iterator<char>(in)), {});
        const std::string strTmp = m_strLog + ".new";
        std::ofstream(strTmp) << strNewHeader << strOld.substr(std::strlen(kOldHeader));
        fs::rename(strTmp, m_strLog);
    }
    ASSERT_TRUE(totals.CatchUp());
    EXPECT_EQ(totals.Totals().nLines, before.nLines);
    EXPECT_DOUBLE_EQ(totals.Totals().dAreaM2, before.dAreaM2);
    EXPECT_EQ(totals.Totals().runsByResult, before.runsByResult);

    // Stopped at 80 % of its second copy.
    std::string strLine = OldLine("/gone/c.prn", 1, "stopped", "0.0200", "C=1.000");
    strLine.pop_back();
    Append(strLine + "\t1800\t0.0360\tC=1.800 Y=0.100\n");
    ASSERT_TRUE(totals.CatchUp());
    const SRunLogTotals& t = totals.Totals();
    EXPECT_EQ(t.nLines, 1000u + 1800u);
    EXPECT_DOUBLE_EQ(t.dAreaM2, 0.02 + 0.036);
    EXPECT_DOUBLE_EQ(t.inkMlByInk.at("C"), 2.8);
    EXPECT_DOUBLE_EQ(t.inkMlByInk.at("Y"), 0.1);

    // A second reader, as after a restart, comes to the same sums.
    CRunLogTotals again(m_strLog, JobLines);
    ASSERT_TRUE(again.CatchUp());
    EXPECT_EQ(again.Totals().nLines, t.nLines);
    EXPECT_DOUBLE_EQ(again.Totals().dAreaM2, t.dAreaM2);
    EXPECT_EQ(again.Totals().inkMlByInk, t.inkMlByInk);
}

// What the console writes today is read back whole.
TEST_F(RunLogTotalsTest, ReadsTheLinesTheConsoleWrites) {
    SRunLogEntry entry;
    entry.strPath = "/spool/a.prn";
    entry.nCopiesAsked = 2;
    entry.nCopiesDone = 2;
    entry.eResult = ERunResult::Interrupted;
    entry.dAreaM2 = 0.5;
    SInkEstimate ink;
    ink.inks.resize(2);
    ink.inks[0].strInk = "LC";
    ink.inks[0].dMl = 1.25;
    ink.inks[1].strInk = "W";
    ink.inks[1].dMl = 3.5;
    ink.dTotalMl = 4.75;
    entry.ink = ink;
    // What was printed is what the counters take, where the line has it.
    entry.nLinesPrinted = 2000;
    entry.dAreaPrintedM2 = 0.5;
    entry.inkPrinted = ink;
    ASSERT_TRUE(AppendRunLog(m_strLog, entry));
    CRunLogTotals totals(m_strLog, JobLines);
    ASSERT_TRUE(totals.CatchUp());
    EXPECT_EQ(totals.Totals().runsByResult.at("interrupted"), 1u);
    EXPECT_EQ(totals.Totals().nCopies, 2u);
    EXPECT_EQ(totals.Totals().nLines, 2000u);
    EXPECT_DOUBLE_EQ(totals.Totals().dAreaM2, 0.5);
    EXPECT_EQ(totals.Totals().inkMlByInk, (std::map<std::string, double>{{"LC", 1.25}, {"W", 3.5}}));
}
