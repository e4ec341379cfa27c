// The history list: its file after every change, the commands of its menu, the queue it feeds.
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FileUtil.h"
#include "IPrintJobHandle.h"
#include "ModalWatcher.h"
#include "PrintedJobWnd.h"
#include "SettingsStore.h"
#include "StringTable.h"
#include "UIInterface.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the print queue: it keeps the arguments of each AddJob and counts the saves, so a
// test can tell what was handed over and how often it was saved. The other commands do nothing.
class CFakeQueue : public IPrintJobHandle {
public:
    struct Added {
        std::string strPath;
        bool bA, bB;
        int nCopies, nPasses, n1, n2;
    };
    std::vector<Added> m_added;
    int m_nSaves = 0;
    void AddJob(const std::string& strPath, bool bA, bool bB, int nCopies, int nPasses, int n1,
                int n2) override {
        m_added.push_back({strPath, bA, bB, nCopies, nPasses, n1, n2});
    }
    void SaveRecentJobs() override { ++m_nSaves; }
    void DeleteSelectedJobs() override {}
    void StartPrinting() override {}
    void StopPrinting() override {}
    void PausePrinting() override {}
    void ResumePrinting() override {}
};

// The two times lie on either side of midnight: ten minutes before it and 10:30 after it, so the
// total the window works out must be 0:20:30.
PrintedJobRecord Record(const std::string& strFile, int nCount = 1) {
    return {strFile, "20240105, 23:50:00", "20240106,00:10:30", nCount};
}

// Gives each test an empty home, the simulated printer connected and a fake queue behind the
// interface. Windows are made by the tests themselves, after all this is in place.
class PrintedJobWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep the folder apart from those of other tests and of
        // other runs at the same time.
        m_home =
            fs::temp_directory_path() / ("vantrel-history-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and its history would
        // be loaded as this test's.
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        settings::SetProfileFolder(m_home.string());
        // Set before ZxSimReload, so that the reload happens with this test's folder in place.
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        ZxSimSetConnected(1);
        // The interface gets the address of a member, so it must be destroyed while the fixture
        // still lives; TearDown does that.
        CUIInterface::Create()->SetPrintJobHandle(&m_queue);
    }
    void TearDown() override {
        CUIInterface::Destroy();
        ZxSimReset();
        fs::remove(PrintedHistoryPath(Home()));
        fs::remove_all(m_home);
    }
    // Ends with a slash, the form in which the window and PrintedHistoryPath are given the folder
    // here.
    std::string Home() const { return m_home.string() + "/"; }
    // Makes a real file of one byte, for the tests where it matters that the job's file exists.
    std::string Job(const std::string& strName) {
        const std::string strPath = (m_home / strName).string();
        std::ofstream(strPath) << "x";
        return strPath;
    }
    // Clears the old selection first, then adds row by row: the Select flag extends what is
    // selected, and Rows widens the index of column 0 to the whole row.
    void Select(CPrintedJobWnd& wnd, std::initializer_list<int> rows) {
        wnd.clearSelection();
        for (int nRow : rows)
            wnd.selectionModel()->select(wnd.model()->index(nRow, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    fs::path m_home;
    CFakeQueue m_queue;
};

} // namespace

TEST_F(PrintedJobWndTest, AddedJobsReachTheFileAtOnceAndComeBackInANewWindow) {
    const std::string strFile = PrintedHistoryPath(Home());
    EXPECT_EQ(strFile, m_home.string() + "/Printed.dat");
    {
        CPrintedJobWnd wnd(Home());
        EXPECT_EQ(wnd.rowCount(), 0);
        ASSERT_EQ(wnd.model()->columnCount(), 5);
        EXPECT_EQ(wnd.model()->headerData(4, Qt::Horizontal).toString(), QString::fromUtf8("打印总耗时"));
        EXPECT_EQ(wnd.columnWidth(0), 200);
        // The print thread hands the record over.
        std::thread printer([&wnd] { wnd.AddPrintedJob(Record("/jobs/a.prn", 3)); });
        // The wait runs the event loop, so a row passed on to the window's thread can arrive. The
        // join comes after it: joining first would stop the loop while the other thread may still
        // need it.
        EXPECT_TRUE(QTest::qWaitFor([&wnd] { return wnd.rowCount() == 1; }, 30000));
        printer.join();
        // The fifth field is not in the record: the window derives it from the two times.
        const std::vector<PrintedRow> expected = {
            {"/jobs/a.prn", "20240105, 23:50:00", "20240106,00:10:30", "3", "0:20:30"}};
        EXPECT_EQ(wnd.Rows(), expected);
        // Written before the window goes: a crash would not lose it.
        Result<std::string> content = ReadWholeFile(strFile);
        // Five lines a row, each ended by two carriage returns and a line feed. The exact bytes
        // are compared, so a change of the line end shows here.
        ASSERT_TRUE(content);
        EXPECT_EQ(*content,
                  "/jobs/a.prn\r\r\n20240105, 23:50:00\r\r\n20240106,00:10:30\r\r\n3\r\r\n0:20:30\r\r\n");
    }
    // The total time is taken as stored.
    ASSERT_TRUE(WriteFileAtomically(strFile, "/a\r\ns\r\nf\r\n2\r\n9:9:9\r\n/b\r\n"));
    CPrintedJobWnd wnd(Home());
    // Six lines with the plain CR LF end: five fill the first row, and the sixth starts a second
    // one whose other fields stay empty.
    ASSERT_EQ(wnd.rowCount(), 2);
    EXPECT_EQ(wnd.Rows()[0][4], "9:9:9");
    EXPECT_EQ(wnd.Rows()[1][0], "/b");
    EXPECT_EQ(wnd.Rows()[1][1], "");
}

TEST_F(PrintedJobWndTest, DeletingRowsKeepsTheOthersInOrderAndSavesThem) {
    CPrintedJobWnd wnd(Home());
    for (int i = 0; i < 10; ++i)
        wnd.AddPrintedJob(Record("/jobs/" + std::to_string(i) + ".prn"));
    // Selected out of order on purpose. Each removal moves the rows below it up, so removing 2
    // first without allowing for that would then take the wrong rows for 5 and 7.
    Select(wnd, {7, 2, 5});

    bool bConnected = false; // a disconnected printer ignores the command
    // The check holds the flag by reference, so setting it to true below connects the printer
    // without a new check.
    wnd.SetConnectionCheck([&] { return bConnected; });
    wnd.OnDeleteRecords();
    EXPECT_EQ(wnd.rowCount(), 10);

    bConnected = true;
    // The refused command left the selection as it was, so the same three rows go now.
    wnd.OnDeleteRecords();
    std::vector<std::string> files;
    for (const PrintedRow& row : wnd.Rows())
        files.push_back(row[0]);
    EXPECT_EQ(files, (std::vector<std::string>{"/jobs/0.prn", "/jobs/1.prn", "/jobs/3.prn", "/jobs/4.prn",
                                               "/jobs/6.prn", "/jobs/8.prn", "/jobs/9.prn"}));
    // The file is read again and compared with the list, so the deletion is on disk while the
    // window is still open.
    EXPECT_EQ(LoadPrintedHistory(wnd.HistoryPath()), wnd.Rows());
}

TEST_F(PrintedJobWndTest, MovingBackAddsEveryFileOrNoneWhenOneIsMissing) {
    CPrintedJobWnd wnd(Home());
    const std::string a = Job("a.prn"), b = Job("b.prn"), c = Job("c.prn");
    for (const std::string& strPath : {a, b, c})
        wnd.AddPrintedJob(Record(strPath));
    Select(wnd, {0, 1, 2});
    // Removed after its record was added: the history may name files that have since gone.
    fs::remove(b);
    // In place before the command, because the message box appears while OnMoveToQueue is running.
    CModalWatcher watcher;
    wnd.OnMoveToQueue();
    ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
    EXPECT_EQ(watcher.SeenBoxes()[0].strText,
              QString::fromUtf8(LoadResString(17)) + "\r\n    " + QString::fromStdString(b));
    // File a exists and comes before b, yet it was not added either: every file is checked before
    // the first goes to the queue.
    EXPECT_TRUE(m_queue.m_added.empty());
    EXPECT_EQ(m_queue.m_nSaves, 0);

    Select(wnd, {0, 2});
    wnd.OnMoveToQueue();
    ASSERT_EQ(m_queue.m_added.size(), 2u);
    EXPECT_EQ(m_queue.m_added[0].strPath, a);
    EXPECT_EQ(m_queue.m_added[1].strPath, c);
    const auto& added = m_queue.m_added[1];
    EXPECT_TRUE(added.bA && added.bB);
    // The arguments each job is queued with, in the order of AddJob after the two flags.
    EXPECT_EQ(std::vector<int>({added.nCopies, added.nPasses, added.n1, added.n2}),
              std::vector<int>({1, 0, 100, 1}));
    // One save for the whole batch, not one for each job.
    EXPECT_EQ(m_queue.m_nSaves, 1);
    EXPECT_EQ(wnd.rowCount(), 3); // the history keeps them
}

TEST_F(PrintedJobWndTest, ExportWritesFourTabEndedFieldsPerRow) {
    CPrintedJobWnd wnd(Home());
    wnd.AddPrintedJob(Record("/jobs/a.prn", 2));
    wnd.AddPrintedJob(Record("/jobs/b.prn", 1));
    const std::string strOut = (m_home / "out.txt").string();
    ASSERT_TRUE(wnd.ExportRecords(strOut));
    Result<std::string> content = ReadWholeFile(strOut);
    ASSERT_TRUE(content);
    // The total time is left out, and the fourth field has its tab too, before the line end.
    EXPECT_EQ(*content, "/jobs/a.prn\t20240105, 23:50:00\t20240106,00:10:30\t2\t\r\r\n"
                        "/jobs/b.prn\t20240105, 23:50:00\t20240106,00:10:30\t1\t\r\r\n");
    // The export does not create missing folders; it reports the failure to its caller.
    EXPECT_FALSE(wnd.ExportRecords((m_home / "no/such/folder/out.txt").string()));
}

TEST_F(PrintedJobWndTest, ADamagedFileIsKeptAsItWasBeforeItsFirstRewrite) {
    const std::string strFile = PrintedHistoryPath(Home());
    // Eleven lines: the Part's reading makes three rows of them.
    const std::string strDamaged = "/a\r\ns\r\nf\r\n1\r\n0:0:1\r\n/b\r\ns\r\n1\r\n0:0:2\r\n/c\r\ns\r\n";
    // The second record lacks one line, so reading by fives shifts there: /b's row takes /c as its
    // fifth field, and the last line makes a third row alone. Eleven is no multiple of five, which
    // shows the damage.
    ASSERT_TRUE(WriteFileAtomically(strFile, strDamaged));
    // Looks in the folder afresh at each call and goes by the prefix, since the rest of a copy's
    // name varies.
    auto damagedCopies = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_home))
            if (entry.path().filename().string().rfind("Printed.dat.damaged-", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    };
    {
        // Opening and closing a window without a change must leave the damaged file alone, byte
        // for byte.
        CPrintedJobWnd wnd(Home());
        EXPECT_EQ(wnd.rowCount(), 3);
    }
    EXPECT_TRUE(damagedCopies().empty()) << "nothing was written";
    EXPECT_EQ(*ReadWholeFile(strFile), strDamaged);

    CPrintedJobWnd wnd(Home());
    // The first change: the old bytes are set aside as a copy, then the three rows read and the
    // new one are written as a whole file.
    wnd.AddPrintedJob(Record("/jobs/new.prn"));
    const std::vector<std::string> copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(*ReadWholeFile(copies[0]), strDamaged);
    EXPECT_EQ(LoadPrintedHistory(strFile), wnd.Rows()); // rewritten whole: 4 rows of 5 lines

    struct stat before {};
    ASSERT_EQ(::stat(strFile.c_str(), &before), 0);
    wnd.AddPrintedJob(Record("/jobs/next.prn"));
    struct stat after {};
    ASSERT_EQ(::stat(strFile.c_str(), &after), 0);
    // Replacing a file by renaming another over it would give a new inode; the same number means
    // the row was written into the existing file.
    EXPECT_EQ(after.st_ino, before.st_ino) << "a whole file is appended to, not replaced";
    EXPECT_EQ(LoadPrintedHistory(strFile), wnd.Rows());
    // The file was whole by the second addition, so no further copy was made.
    EXPECT_EQ(damagedCopies().size(), 1u);
}

namespace {

// A move is caused by no button, so it carries NoButton and the held ones go in buttons. sendEvent
// returns after delivery, so the caller can check the effect at once.
void SendMouse(QWidget* pWidget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, pWidget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &event);
}

} // namespace

// The given widths first; a divider dragged or double-clicked (fitting the column to its texts)
// sets the widths the next window opens with, kept in the application profile.
TEST_F(PrintedJobWndTest, WidthsTheOperatorSetsComeBackInANewWindow) {
    // Declared outside the block, to outlive the first window and be compared with what the second
    // one opens with.
    std::array<int, kHistoryColumns> widths{};
    {
        CPrintedJobWnd wnd(Home());
        EXPECT_EQ(wnd.ColumnWidths(), (std::array<int, kHistoryColumns>{200, 120, 120, 64, 120}));
        wnd.AddPrintedJob(Record("/jobs/a.prn", 2));
        wnd.resize(900, 300);
        wnd.show();
        // The divider positions below are taken from the header's geometry, so the window must be
        // on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
        QHeaderView* pHeader = wnd.horizontalHeader();
        // Column 0's right divider, dragged 60 pixels to the right.
        const QPoint divider(pHeader->sectionViewportPosition(0) + pHeader->sectionSize(0) - 1,
                             pHeader->height() / 2);
        // The press is on the last pixel of the section, near enough to its edge for the header to
        // take it as a grip on the divider. Steps of 10 up to 60 then widen 200 to 260.
        SendMouse(pHeader->viewport(), QEvent::MouseButtonPress, divider, Qt::LeftButton);
        for (int dx = 10; dx <= 60; dx += 10)
            SendMouse(pHeader->viewport(), QEvent::MouseMove, divider + QPoint(dx, 0), Qt::LeftButton);
        SendMouse(pHeader->viewport(), QEvent::MouseButtonRelease, divider + QPoint(60, 0), Qt::NoButton);
        EXPECT_EQ(wnd.columnWidth(0), 260);
        // Column 1's divider double-clicked: the start time shows whole.
        const QPoint divider1(pHeader->sectionViewportPosition(1) + pHeader->sectionSize(1) - 1,
                              pHeader->height() / 2);
        QTest::mouseDClick(pHeader->viewport(), Qt::LeftButton, {}, divider1);
        const int nText = wnd.fontMetrics().horizontalAdvance(QStringLiteral("20240105, 23:50:00"));
        // More than the bare text, since a cell has margins as well; with less the time would be
        // cut short.
        EXPECT_GT(wnd.columnWidth(1), nText) << "fitted to its text";
        EXPECT_EQ(wnd.model()->index(0, 1).data(Qt::ToolTipRole).toString(),
                  QStringLiteral("20240105, 23:50:00"));
        // Taken while the window lives; the profile is compared with it after the block has ended.
        widths = wnd.ColumnWidths();
    }
    // The window that went wrote them.
    EXPECT_EQ(settings::AppProfile().GetString("Setup", "HistoryColumnWidths", ""),
              FormatHistoryColumnWidths(widths));
    CPrintedJobWnd wnd(Home());
    EXPECT_EQ(wnd.ColumnWidths(), widths);
    // A resize that rests is written without waiting for the end.
    wnd.setColumnWidth(3, 90);
    // The write follows after a pause, so the event loop must run for it to happen. The window is
    // still open, which rules out the write made when it goes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return settings::AppProfile().GetString("Setup", "HistoryColumnWidths", "") ==
                   FormatHistoryColumnWidths(wnd.ColumnWidths());
        },
        5000));
}

// Each entry is judged by itself and keeps its place: a bad one leaves the given width of its own
// column and does not shift those after it.
TEST(HistoryColumnWidths, UnreadableOrOutOfRangeEntriesKeepTheGivenWidth) {
    struct Case {
        const char* pszText;
        std::array<int, kHistoryColumns> expected;
    };
    // Blanks around a number are allowed, but 12x and 0x20 are not read by their leading digits.
    // The limits are included: 20, the smallest passed below, and 4000 are both taken.
    const Case cases[] = {
        {"", {200, 120, 120, 64, 120}},
        {"250", {250, 120, 120, 64, 120}},
        {"250, 130 ,140,70,150", {250, 130, 140, 70, 150}},
        {"300,abc,,5,99999", {300, 120, 120, 64, 120}}, // 5 is below the smallest, 99999 too wide
        {"1,2,3,4,5,6,7", {200, 120, 120, 64, 120}},
        {"210,121,122,65,121,999", {210, 121, 122, 65, 121}}, // more entries than columns
        {"-40,12x,0x20,20,4000", {200, 120, 120, 20, 4000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHistoryColumnWidths(c.pszText, 20), c.expected) << c.pszText;
    // Written without blanks, in a form the parser reads back.
    EXPECT_EQ(FormatHistoryColumnWidths({200, 120, 120, 64, 120}), "200,120,120,64,120");
}
