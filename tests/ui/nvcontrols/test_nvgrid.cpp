// The control library's info grid, driven by its five messages as the details panel drives it.
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "NvControls.h"
#include "NvInfoGrid.h"

namespace {

std::intptr_t Text(const char* psz) {
    return reinterpret_cast<std::intptr_t>(psz);
}

class NvGrid : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitControlsLib());
        m_pGrid.reset(CreateRegisteredWindow(kNvInfoGridClass, &m_parent));
        ASSERT_NE(m_pGrid, nullptr);
        m_pInfo = qobject_cast<CNvInfoGrid*>(m_pGrid.get());
        ASSERT_NE(m_pInfo, nullptr);
    }
    // The column set-up and one detail row, as the details panel does it.
    std::intptr_t AddDetail(const char* pszName, const char* pszValue) {
        const std::intptr_t nRow = SendGridMessage(m_pGrid.get(), NVGM_INSERTROW, -1, Text(pszName));
        NvGridCell cell;
        cell.nRow = std::int32_t(nRow);
        cell.nColumn = 1;
        cell.pszText = pszValue;
        EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCELLTEXT, reinterpret_cast<std::intptr_t>(&cell), 0),
                  1);
        return nRow;
    }

    QWidget m_parent;
    std::unique_ptr<QWidget> m_pGrid;
    CNvInfoGrid* m_pInfo = nullptr;
};

TEST(NvControlsLib, UnknownClassesMakeNoWindow) {
    ASSERT_TRUE(InitControlsLib());
    EXPECT_TRUE(InitControlsLib()); // a second start is harmless
    EXPECT_TRUE(IsWindowClassRegistered("WndClass_NvInfoGrid"));
    EXPECT_FALSE(IsWindowClassRegistered("WndClass_Other"));
    EXPECT_EQ(CreateRegisteredWindow("WndClass_Other", nullptr), nullptr);
    EXPECT_EQ(CreateRegisteredWindow(nullptr, nullptr), nullptr);
    QWidget plain;
    EXPECT_EQ(SendGridMessage(&plain, NVGM_INSERTROW, -1, Text("x")), -1);
    EXPECT_EQ(SendGridMessage(nullptr, NVGM_DELETEALLROWS, 0, 0), 0);
}

TEST_F(NvGrid, ColumnsRowsAndCells) {
    EXPECT_EQ(m_pGrid->parentWidget(), &m_parent);
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("参数")), 0);
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("值")), 1);
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, 0, 100), 1);
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, 1, 116), 1);
    EXPECT_EQ(m_pInfo->ColumnTitle(0), QStringLiteral("参数"));
    EXPECT_EQ(m_pInfo->columnWidth(0), 100);
    EXPECT_EQ(m_pInfo->columnWidth(1), 116);

    EXPECT_EQ(AddDetail("文件名", "a.prn\n"), 0);
    EXPECT_EQ(AddDetail("YDPI", "720 \n"), 1);
    ASSERT_EQ(m_pInfo->rowCount(), 2);
    EXPECT_EQ(m_pInfo->CellText(0, 0), QStringLiteral("文件名"));
    EXPECT_EQ(m_pInfo->CellText(0, 1), QStringLiteral("a.prn\n"));   // kept as given
    EXPECT_EQ(m_pInfo->item(0, 1)->text(), QStringLiteral("a.prn")); // shown without the break
    EXPECT_EQ(m_pInfo->CellText(1, 1), QStringLiteral("720 \n"));

    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_DELETEALLROWS, 0, 0), 1);
    EXPECT_EQ(m_pInfo->rowCount(), 0);
    EXPECT_EQ(m_pInfo->columnCount(), 2); // columns stay
    EXPECT_EQ(AddDetail("颜色数", "4\n"), 0);
}

TEST_F(NvGrid, TheHeaderIsDarkBeyondItsLastColumn) {
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("参数"));
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("值"));
    SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, 0, 100);
    SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, 1, 100);
    m_parent.resize(400, 200);
    m_pGrid->setGeometry(0, 0, 400, 200);
    m_parent.show();
    QHeaderView* pHeader = m_pInfo->horizontalHeader();
    const QImage image = pHeader->grab().toImage();
    ASSERT_GT(image.width(), 300);
    // Past the two columns, across the header's height.
    for (int y = 2; y < image.height() - 2; ++y)
        EXPECT_LT(image.pixelColor(image.width() - 20, y).lightness(), 90) << y;
}

TEST_F(NvGrid, BadIndexesAreRefusedNotCrashed) {
    // No columns yet: no row can be added.
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_INSERTROW, -1, Text("x")), -1);
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("a"));
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("b"));
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, 2, 50), 0);
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, -7, 50), 0);
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_INSERTROW, -1, 0), 0); // null text: empty cell
    NvGridCell cell;
    cell.nRow = 5;
    cell.nColumn = 1;
    cell.pszText = "v";
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCELLTEXT, reinterpret_cast<std::intptr_t>(&cell), 0), 0);
    cell.nRow = 0;
    cell.nColumn = 2;
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCELLTEXT, reinterpret_cast<std::intptr_t>(&cell), 0), 0);
    EXPECT_EQ(SendGridMessage(m_pGrid.get(), NVGM_SETCELLTEXT, 0, 0), 0);
    EXPECT_EQ(m_pInfo->CellText(0, 0), QString());
}

} // namespace

namespace {

// The details panel's rows of a six-colour job with prices: twenty rows, in either language.
std::vector<std::pair<const char*, const char*>> TwentyRows(bool bChinese) {
    std::vector<std::pair<const char*, const char*>> rows;
    const char* const kZh[] = {"文件名",   "文件大小", "作业宽度", "作业高度", "面积",
                               "颜色数",   "文件代码", "YDPI",     "K墨量",    "C墨量",
                               "M墨量",    "Y墨量",    "LC墨量",   "LM墨量",   "总墨量",
                               "墨水成本", "打印面积", "预计时间", "墨滴体积", "打印速度"};
    const char* const kEn[] = {"File name", "File size",    "Job width",     "Job height",  "Area",
                               "Colours",   "File code",    "YDPI",          "Ink K",       "Ink C",
                               "Ink M",     "Ink Y",        "Ink LC",        "Ink LM",      "Total ink",
                               "Ink cost",  "Printed area", "Printing time", "Drop volume", "Speed"};
    for (int i = 0; i < 20; ++i)
        rows.push_back({bChinese ? kZh[i] : kEn[i], "0.00311 ml\n"});
    return rows;
}

} // namespace

// The details panel at 1024 x 768 is 230 x 299 pixels: every row of a large job shows there,
// whole, with no scroll bar (the column titles give way first); roomier, the rows keep their
// usual height and the titles; rows that would need a font below the smallest scroll instead.
TEST_F(NvGrid, EveryRowShowsWithoutAScrollBar) {
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("参数"));
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("值"));
    SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, 0, 100);
    SendGridMessage(m_pGrid.get(), NVGM_SETCOLUMNWIDTH, 1, 116);
    m_parent.resize(230, 299);
    m_pGrid->setGeometry(0, 0, 230, 299);
    m_parent.show();
    for (const bool bChinese : {true, false}) {
        SCOPED_TRACE(bChinese ? "zh" : "en");
        SendGridMessage(m_pGrid.get(), NVGM_DELETEALLROWS, 0, 0);
        for (const auto& [pszName, pszValue] : TwentyRows(bChinese))
            AddDetail(pszName, pszValue);
        QApplication::processEvents();
        EXPECT_FALSE(m_pInfo->verticalScrollBar()->isVisible());
        EXPECT_EQ(m_pInfo->verticalScrollBar()->maximum(), 0);
        const QFontMetrics fm(m_pInfo->font());
        EXPECT_GE(QFontInfo(m_pInfo->font()).pixelSize(), CNvInfoGrid::kMinFontPixels);
        for (int r = 0; r < m_pInfo->rowCount(); ++r) {
            const QRect rc = m_pInfo->visualRect(m_pInfo->model()->index(r, 0));
            EXPECT_TRUE(m_pInfo->viewport()->rect().contains(rc)) << r;
            // A row holds its text's line (Chinese takes a taller fallback font) and its grid line.
            EXPECT_GE(rc.height() + 1, fm.boundingRect(m_pInfo->item(r, 0)->text()).height() + 1) << r;
        }
    }
    // Room for all at the usual height: the usual height, font and titles.
    const QFont natural = m_parent.font();
    m_pGrid->setGeometry(0, 0, 230, 600);
    QApplication::processEvents();
    EXPECT_EQ(m_pInfo->rowHeight(0), CNvInfoGrid::kRowHeight);
    EXPECT_EQ(QFontInfo(m_pInfo->font()).pixelSize(), QFontInfo(natural).pixelSize());
    EXPECT_TRUE(m_pInfo->horizontalHeader()->isVisible());
    // A little closer together, the titles stay.
    m_pGrid->setGeometry(0, 0, 230, 20 * 19 + 40);
    QApplication::processEvents();
    EXPECT_LT(m_pInfo->rowHeight(0), CNvInfoGrid::kRowHeight);
    EXPECT_TRUE(m_pInfo->horizontalHeader()->isVisible());
    EXPECT_EQ(m_pInfo->verticalScrollBar()->maximum(), 0);
    // Far too many rows for any legible font: the smallest font, and the grid scrolls.
    for (int i = 0; i < 40; ++i)
        AddDetail("YDPI", "720\n");
    QApplication::processEvents();
    EXPECT_EQ(QFontInfo(m_pInfo->font()).pixelSize(), CNvInfoGrid::kMinFontPixels);
    EXPECT_GT(m_pInfo->verticalScrollBar()->maximum(), 0);
}

TEST_F(NvGrid, ALongValueGivesWayInTheMiddleAndShowsWholeInItsTooltip) {
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("参数"));
    SendGridMessage(m_pGrid.get(), NVGM_INSERTCOLUMN, -1, Text("值"));
    AddDetail("文件名", "20270102234712_1.prn\n");
    EXPECT_EQ(m_pInfo->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(m_pInfo->item(0, 1)->toolTip(), QStringLiteral("20270102234712_1.prn"));
}
