// The details text of a job and how the panel splits it into rows.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

#include "IDetailJobHandle.h"
#include "JobDetailWnd.h"
#include "JobDetails.h"
#include "JobFixtures.h"
#include "NvControls.h"
#include "NvInfoGrid.h"

namespace fs = std::filesystem;

// Each unit is 1024 of the one before, and 0.005 is added before two decimals are printed. So 1025
// bytes, 1.00098 KB, become 1.00598 and read 1.01. The last case, 2^62 bytes, would be 4096 MGB;
// there is no unit above that, and the text is 0.0.
TEST(JobSizeText, UnitsAndRoundingAtTheirBoundaries) {
    struct Case {
        std::int64_t nBytes;
        const char* pszExpected;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1024 B"}, // only above 1024 the unit changes
        {1025, "1.01 KB"},
        {19660800, "18.75 MB"},
        {19660848, "18.76 MB"}, // half a hundredth added before formatting
        {1500000000, "1.40 GB"},
        {1100000000000, "1.01 KGB"},
        {1200000000000000, "1.07 MGB"},
        {std::int64_t(1) << 62, "0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatJobSizeText(c.nBytes), c.pszExpected) << c.nBytes;
}

// Three significant digits and never fewer integer digits, in plain decimals: a small job's ink
// reads as the amount it is, not 0.00, and never in another unit.
TEST(InkDetailText, MillilitresWithThreeSignificantDigits) {
    struct Case {
        double dMl;
        const char* pszExpected;
    };
    // The decimals depend on the value after rounding: 9.996 becomes 10.0 and not 10.00, and 99.96
    // becomes 100. Zero has no first significant digit to count from and reads as a plain 0.
    const Case cases[] = {
        {0.00311, "0.00311"},
        {0.0031, "0.00310"},
        {0.036036, "0.0360"},
        {0.144, "0.144"},
        {1.2, "1.20"},
        {12.3, "12.3"},
        {123.4, "123"},
        {1234, "1234"},
        {123456.7, "123457"},
        {9.996, "10.0"},
        {99.96, "100"},
        {0.0009996, "0.00100"},
        {0.000000012, "0.0000000120"},
        {0, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMillilitres(c.dMl), c.pszExpected) << c.dMl;
}

TEST(InkDetailText, EachInkAndTheTotalInMillilitres) {
    SInkEstimate e;
    e.inks = {{"K", 0.00311, 12, 100, {}}, {"C", 0.0, 12, 100, {}}, {"M", 12.3, 12, 100, {}}};
    // The sum of the three inks, 0.00311 + 0 + 12.3, which three significant digits cut to 12.3.
    e.dTotalMl = 12.30311;
    e.dAreaM2 = 0.0004;
    std::map<std::string, std::string> rows;
    // The text goes through the panel's own parser, so the values keep their line end. A row that
    // is absent would read as empty from the map and fail below.
    for (const DetailRow& row : ParseDetailRows(InkEstimateDetailText(e)))
        rows[row.strName] = row.strValue;
    EXPECT_EQ(rows["K墨量"], "0.00311 ml\n");
    EXPECT_EQ(rows["C墨量"], "0 ml\n");
    EXPECT_EQ(rows["M墨量"], "12.3 ml\n");
    EXPECT_EQ(rows["总墨量"], "12.3 ml\n");
    EXPECT_EQ(InkEstimateDetailText(e).find("µ"), std::string::npos);
}

TEST(JobDetailText, ComposesEveryLineOfAKnownHeader) {
    // 720 x 360 dpi, 1440 pixels wide (50.8 mm), 720 lines (50.8 mm), 4 colours of 180 bytes.
    PRNHEADER h = MakeHeader(720, 360, 180, 720, 4);
    h.nWidthPixels = 1440;
    // The size covers more than the 180 x 4 x 720 = 518400 bytes of line data, which are 506.25
    // KB. The area is 0.0508 x 0.0508 = 0.0026, hence 0.00.
    EXPECT_EQ(ComposeDetailText(h, "a.prn"),
              "文件名:a.prn\n文件大小:506.30 KB\n作业宽度:51 mm\n作业高度:51 mm\n"
              "面积:0.00平方\n颜色数:4\n文件代码:#2.5.0.10.720\nYDPI:360 \n");
    // 2 m x 1 m at 100 dpi gives an area of 2.00
    PRNHEADER big = MakeHeader(100, 100, 1000, 3937, 1);
    // 7874 / 100 x 25.4 = 1999.996 mm and 3937 lines give 999.998 mm, both rounded to whole
    // millimetres.
    big.nWidthPixels = 7874;
    const std::string strText = ComposeDetailText(big, "b.prn");
    EXPECT_NE(strText.find("作业宽度:2000 mm\n作业高度:1000 mm\n面积:2.00平方\n"), std::string::npos)
        << strText;
}

TEST(JobDetailText, SplitsLinesAtTheFirstColonAndDropsAnUnendedLastLine) {
    // Four pieces give two rows: the one without a colon is skipped and the one without a line end
    // is dropped. A second colon stays in the value, and so does the line end.
    const std::vector<DetailRow> rows = ParseDetailRows("a:1\nno colon\nb:x:y\nlast:dropped");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].strName, "a");
    EXPECT_EQ(rows[0].strValue, "1\n");
    EXPECT_EQ(rows[1].strName, "b");
    EXPECT_EQ(rows[1].strValue, "x:y\n");
    // All eight lines survive because the composed text ends its last one, YDPI, with a line end
    // too.
    EXPECT_EQ(ParseDetailRows(ComposeDetailText(MakeHeader(720, 720, 10, 10, 4), "t")).size(), 8u);
}

TEST(JobDetailText, EmptyForNoPathAMissingFileABadMarkOrImpossibleSizes) {
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("vantrel-details-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string strGood = (dir / "good.prn").string();
    WriteBytes(strGood, HeaderBytes(MakeHeader(720, 720, 10, 10, 4)));
    PRNHEADER bad = MakeHeader(720, 720, 10, 10, 4);
    bad.dwMagic = 0x1234;
    WriteBytes((dir / "bad.prn").string(), HeaderBytes(bad));
    // A resolution of 0 would be a divisor when the width in millimetres is worked out, so such a
    // header gives no text.
    WriteBytes((dir / "zero.prn").string(), HeaderBytes(MakeHeader(0, 720, 10, 10, 4)));
    // Three bytes are too few for a header.
    WriteBytes((dir / "short.prn").string(), "abc");

    const auto text = JobDetailsText(strGood.c_str());
    ASSERT_TRUE(text.has_value());
    // rfind from position 0 is a test for a prefix: the text starts with the bare file name,
    // without its folder.
    EXPECT_EQ(text->rfind("文件名:good.prn\n", 0), 0u);
    EXPECT_FALSE(JobDetailsText(nullptr));
    for (const char* pszName : {"missing.prn", "bad.prn", "zero.prn", "short.prn"})
        EXPECT_FALSE(JobDetailsText((dir / pszName).string().c_str())) << pszName;
    fs::remove_all(dir);
}

TEST(JobDetailWnd, FillsTheGridWithOneRowPerNamedLineAndEmptiesIt) {
    // The controls library is initialised before the window that uses its grid is made.
    ASSERT_TRUE(InitControlsLib());
    CJobDetailWnd wnd;
    auto* pGrid = qobject_cast<CNvInfoGrid*>(wnd.Grid());
    ASSERT_NE(pGrid, nullptr);
    ASSERT_EQ(pGrid->columnCount(), 2);
    EXPECT_EQ(pGrid->ColumnTitle(0), QString::fromUtf8("参数"));
    EXPECT_EQ(pGrid->columnWidth(1), 116);

    const std::string strText = ComposeDetailText(MakeHeader(720, 720, 10, 10, 4), "t.prn");
    wnd.ShowDetailText(strText.c_str());
    EXPECT_EQ(wnd.DetailText(), strText);
    ASSERT_EQ(pGrid->rowCount(), 8);
    EXPECT_EQ(pGrid->CellText(0, 0), QString::fromUtf8("文件名"));
    // The cell keeps the line end that ParseDetailRows leaves on each value.
    EXPECT_EQ(pGrid->CellText(0, 1), QString::fromUtf8("t.prn\n"));
    EXPECT_EQ(pGrid->CellText(7, 0), "YDPI");
    EXPECT_EQ(pGrid->CellText(7, 1), "720 \n");

    // No path gives no text, and the panel must then drop the old rows rather than keep showing
    // the deleted job.
    ShowJobDetails(nullptr, &wnd); // what the queue does after a deletion
    EXPECT_EQ(wnd.DetailText(), "");
    EXPECT_EQ(pGrid->rowCount(), 0);
}
