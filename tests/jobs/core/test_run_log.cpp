// The run log: a log an earlier version began takes today's columns; lines are read by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "FileUtil.h"
#include "RunLog.h"

namespace fs = std::filesystem;

namespace {

// Pairs names and cells by position and stops at the shorter of the two. Looking up a name that
// got no cell gives an empty string, so a missing cell and an empty one look alike here; the
// checks on a row's size tell them apart.
std::map<std::string, std::string> ByName(const std::vector<std::string>& header,
                                          const std::vector<std::string>& line) {
    std::map<std::string, std::string> m;
    for (std::size_t i = 0; i < header.size() && i < line.size(); ++i)
        m[header[i]] = line[i];
    return m;
}

} // namespace

// Begins with a log of 11 columns, appends one run with ink figures and one without, and reads
// everything back under the 23 columns of the renewed header. Then it appends to a log with a
// foreign header.
TEST(RunLog, ALogBegunWithFewerColumnsGetsTodaysHeaderAndKeepsItsLines) {
    const fs::path dir = fs::temp_directory_path() / ("runlog-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string strLog = RunLogPath(dir.string());
    const std::string strOldHeader =
        "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_m2\tpasses\n";
    const std::string strOldLine =
        "2026-12-01 08:00:00\t2026-12-01 08:10:00\ta.prn\t/j/a.prn\t1\t1\tprinted\t"
        "100.0\t100.0\t0.0100\t4\n";
    ASSERT_TRUE(WriteFileAtomically(strLog, strOldHeader + strOldLine));

    SRunLogEntry entry;
    entry.strStart = "2026-12-02 09:00:00";
    entry.strEnd = "2026-12-02 09:30:00";
    entry.strPath = "/j/b.prn";
    entry.nCopiesAsked = entry.nCopiesDone = 2;
    entry.ink = SInkEstimate{};
    entry.ink->inks = {{"K", 1.5, 12, 100, std::nullopt}, {"C", 0.25, 12, 50, std::nullopt}};
    entry.ink->dTotalMl = 1.75;
    entry.ink->cost = 0.2;
    entry.ink->strCurrency = "EUR";
    entry.nLinesPrinted = 4500;
    entry.dAreaPrintedM2 = 0.0225;
    // This is a copy, so raising K to 2.25 leaves the estimate at 1.5. The totals are set by hand
    // to match the inks: 1.5 + 0.25 = 1.75 and 2.25 + 0.25 = 2.5.
    entry.inkPrinted = entry.ink;
    entry.inkPrinted->inks[0].dMl = 2.25;
    entry.inkPrinted->dTotalMl = 2.5;
    ASSERT_TRUE(AppendRunLog(strLog, entry));
    // The same entry is used again, so its path and copies carry over from the first run.
    entry.ink.reset(); // a run without drop counts
    entry.inkPrinted.reset();
    entry.strJobName = "Poster A1"; // the name its sender gave
    entry.eResult = ERunResult::Stopped;
    entry.strStoppedBy = "mis";
    ASSERT_TRUE(AppendRunLog(strLog, entry));

    const auto rows = ReadRunLog(strLog);
    // The header counts as a row: row 1 is the old line, rows 2 and 3 are the two runs appended.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].size(), 23u) << "today's header";
    EXPECT_EQ(rows[0].back(), "stopped_by");
    EXPECT_EQ(ByName(rows[0], rows[1])["job"], "a.prn") << "the old line stays under the same names";
    EXPECT_EQ(ByName(rows[0], rows[1])["ink_ml"], "");
    auto withInk = ByName(rows[0], rows[2]);
    EXPECT_EQ(withInk["ink_ml"], "1.750");
    EXPECT_EQ(withInk["ink_ml_by_ink"], "K=1.500 C=0.250");
    EXPECT_EQ(withInk["ink_cost"], "0.20");
    EXPECT_EQ(withInk["currency"], "EUR");
    EXPECT_EQ(withInk["estimate_basis"], "12 pl, K 100 % C 50 %, 1 pass");
    EXPECT_EQ(withInk["lines_printed"], "4500");
    EXPECT_EQ(withInk["area_printed_m2"], "0.0225");
    EXPECT_EQ(withInk["ink_printed_ml"], "2.500");
    EXPECT_EQ(withInk["ink_printed_ml_by_ink"], "K=2.250 C=0.250");
    // The entry sets no hash, the append fills it in; a SHA-256 written in hex has 64 digits.
    EXPECT_EQ(withInk["hash"].size(), 64u);
    EXPECT_EQ(withInk["job"], "b.prn") << "without a name, the file's";
    EXPECT_EQ(withInk["stopped_by"], "");
    EXPECT_EQ(rows[3].size(), 23u) << "a run without an estimate has its cells, empty";
    EXPECT_EQ(ByName(rows[0], rows[3])["job"], "Poster A1");
    EXPECT_EQ(ByName(rows[0], rows[3])["path"], "/j/b.prn");
    EXPECT_EQ(ByName(rows[0], rows[3])["stopped_by"], "mis");
    EXPECT_EQ(ByName(rows[0], rows[3])["ink_ml"], "");
    EXPECT_EQ(ByName(rows[0], rows[3])["ink_printed_ml"], "");

    // A header that is not an earlier one of ours is left as it is.
    ASSERT_TRUE(WriteFileAtomically(strLog, "when\twhat\n"));
    // The append must still succeed, although the header names none of the entry's columns.
    ASSERT_TRUE(AppendRunLog(strLog, entry));
    EXPECT_EQ(ReadRunLog(strLog)[0], (std::vector<std::string>{"when", "what"}));
    fs::remove_all(dir);
}
