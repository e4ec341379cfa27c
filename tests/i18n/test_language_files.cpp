// What the console writes does not depend on the language it shows: a history written in Chinese
// reads in English and back, and export and file bytes are the same in both.
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FileUtil.h"
#include "IPrintJobHandle.h"
#include "Language.h"
#include "PrintedJobWnd.h"
#include "SettingsStore.h"
#include "UIInterface.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the print queue: each call does nothing, so the history window runs without jobs
// or a machine.
class CNoQueue : public IPrintJobHandle {
public:
    void AddJob(const std::string&, bool, bool, int, int, int, int) override {}
    void SaveRecentJobs() override {}
    void DeleteSelectedJobs() override {}
    void StartPrinting() override {}
    void StopPrinting() override {}
    void PausePrinting() override {}
    void ResumePrinting() override {}
};

class LanguageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder;
        // the removal below clears what an earlier process with the same id left.
        m_home = fs::temp_directory_path() / ("vantrel-langfiles-" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        settings::SetProfileFolder(m_home.string());
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        // The interface gets the address of a fixture member, so TearDown destroys the interface
        // while m_queue still exists.
        CUIInterface::Create()->SetPrintJobHandle(&m_queue);
    }
    void TearDown() override {
        lang::Install(lang::kChinese);
        CUIInterface::Destroy();
        ZxSimReset();
        fs::remove_all(m_home);
    }
    std::string Home() const { return m_home.string() + "/"; }
    // A failed read gives a marker text, so that it cannot pass for an empty file.
    std::string Read(const std::string& strPath) {
        Result<std::string> content = ReadWholeFile(strPath);
        return content ? *content : std::string("<unreadable>");
    }

    fs::path m_home;
    CNoQueue m_queue;
};

} // namespace

// Three windows open one after another on the same home. Each block ends its window before the
// next one loads the history, so the rows compared come from the file.
TEST_F(LanguageFiles, HistoryWrittenInChineseReadsInEnglishAndBack) {
    const std::string strFile = PrintedHistoryPath(Home());
    const std::string strExportZh = (m_home / "zh.txt").string(), strExportEn = (m_home / "en.txt").string();
    std::vector<PrintedRow> rows;
    {
        ASSERT_TRUE(lang::Install(lang::kChinese));
        CPrintedJobWnd wnd(Home());
        // This job runs past midnight: 23:50:00 to 00:10:30 the next day is 20 minutes 30 seconds.
        wnd.AddPrintedJob({"/作业/海报 一.prn", "20240105, 23:50:00", "20240106,00:10:30", 2});
        wnd.AddPrintedJob({"/jobs/b.prn", "20240107, 08:00:00", "20240107,09:30:00", 1});
        rows = wnd.Rows();
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_TRUE(wnd.ExportRecords(strExportZh));
    }
    const std::string strWrittenInChinese = Read(strFile);
    {
        ASSERT_TRUE(lang::Install("en"));
        CPrintedJobWnd wnd(Home());
        // Shows that English really is in use, without which the equal rows below would prove
        // little.
        EXPECT_EQ(wnd.model()->headerData(4, Qt::Horizontal).toString(), "Total time");
        EXPECT_EQ(wnd.Rows(), rows);
        ASSERT_TRUE(wnd.ExportRecords(strExportEn));
        wnd.AddPrintedJob({"/jobs/c.prn", "20240108, 10:00:00", "20240108,10:05:00", 3});
        rows = wnd.Rows();
    }
    EXPECT_EQ(Read(strExportEn), Read(strExportZh));
    const std::string strWrittenInEnglish = Read(strFile);
    // Adding a job only appends: the bytes written in Chinese stay as the start of the file.
    EXPECT_EQ(strWrittenInEnglish.substr(0, strWrittenInChinese.size()), strWrittenInChinese);
    // The total is derived without zero padding: 10:00:00 to 10:05:00 gives 0:5:0.
    EXPECT_EQ(strWrittenInEnglish.substr(strWrittenInChinese.size()),
              "/jobs/c.prn\r\r\n20240108, 10:00:00\r\r\n20240108,10:05:00\r\r\n3\r\r\n0:5:0\r\r\n");
    {
        ASSERT_TRUE(lang::Install(lang::kChinese));
        CPrintedJobWnd wnd(Home());
        EXPECT_EQ(wnd.Rows(), rows);
    }
}
