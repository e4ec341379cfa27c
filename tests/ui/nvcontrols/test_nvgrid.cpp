// The control library's info grid, driven by its five messages as the details panel drives it.
#include <QHeaderView>
#include <QImage>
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
