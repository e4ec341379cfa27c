// The pane's arithmetic and its picture copy: fitting and centring, the progress line row,
// the inverted row on the copy, and a stretch that keeps the line.
#include <QColor>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "PreviewGeometry.h"
#include "PreviewPicture.h"
#include "StringTable.h"

namespace {

// The side that runs out first sets the scale, the other side follows from the aspect ratio, and
// what is left over is halved for the margin. An empty area or picture gives an empty rectangle.
TEST(PreviewGeometry, FitsWideToTheWidthAndTallToTheHeightCentred) {
    struct Case {
        const char* pszName;
        int nBmpW, nBmpH, nAreaW, nAreaH;
        PreviewRect expected;
    };
    // Both divisions drop the fraction. For 1024 x 1000 in 391 x 500 the height is 391 * 1000 /
    // 1024 = 381 and the top (500 - 381) / 2 = 59. Rounding up in either place would change the
    // expected numbers.
    const Case cases[] = {
        {"wide, centred vertically", 200, 100, 100, 100, {0, 25, 100, 50}},
        {"tall, centred horizontally", 100, 200, 100, 100, {25, 0, 50, 100}},
        {"same aspect fills the area", 50, 30, 500, 300, {0, 0, 500, 300}},
        {"wide, heights truncated", 3, 2, 10, 10, {0, 2, 10, 6}},
        {"tall, widths truncated", 2, 3, 10, 10, {2, 0, 6, 10}},
        {"wide picture in a wider area is fitted to the height", 200, 100, 500, 100, {150, 0, 200, 100}},
        {"small picture is enlarged", 4, 2, 390, 270, {0, 37, 390, 195}},
        {"odd margins round toward zero", 1024, 1000, 391, 500, {0, 59, 391, 381}},
        {"no area yet", 200, 100, 0, 0, {}},
        {"no picture", 0, 0, 100, 100, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitPreviewPicture(c.nBmpW, c.nBmpH, c.nAreaW, c.nAreaH), c.expected) << c.pszName;
}

// The row is the progress times the 100 rows with the fraction dropped; a row outside 0 to 99
// means no line.
TEST(PreviewGeometry, ProgressLineRowIsInPictureCoordinates) {
    struct Case {
        float fProgress;
        std::optional<int> nRow;
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    // 0.999 gives 99.9 and so row 99. -0.001 gives -0.1, which truncates to row 0, while rounding
    // down would give -1. 3e9, NaN and infinity must be caught before a conversion to int, which
    // C++ leaves undefined for values that do not fit.
    for (const Case c : {Case{0.0f, 0}, Case{0.5f, 50}, Case{0.999f, 99}, Case{1.0f, std::nullopt},
                         Case{1.5f, std::nullopt}, Case{3e9f, std::nullopt}, Case{-0.001f, 0},
                         Case{-2.0f, std::nullopt}, Case{fNaN, std::nullopt}, Case{fInf, std::nullopt}})
        EXPECT_EQ(ProgressLineRow(100, c.fProgress), c.nRow) << c.fProgress;
}

TEST(PreviewGeometry, FrameSitsBelowTheTitleBand) {
    // A margin of 5 on each side: 400 - 10 = 390 wide, top at 20 + 5 = 25, and 300 - 20 - 10 = 270
    // high.
    EXPECT_EQ(PreviewFrameRect(400, 300, 20), (PreviewRect{5, 25, 390, 270}));
    // The same sums would give -4 and -20 here, so width and height stop at 0 while the corner
    // stays put.
    EXPECT_EQ(PreviewFrameRect(6, 10, 20), (PreviewRect{5, 25, 0, 0})) << "a tiny pane gives an empty frame";
}

TEST(PreviewGeometry, CreatingTextHasZeroToNineMarks) {
    const std::string strBase = LoadResString(10);
    ASSERT_EQ(strBase, "创建预示中");
    // The marks follow the last digit of the step: 10 starts again at none and 23 shows 3.
    for (const auto& [nStep, nMarks] : {std::pair{0, 0}, {1, 1}, {9, 9}, {10, 0}, {23, 3}})
        EXPECT_EQ(CreatingPreviewText(nStep), strBase + std::string(std::size_t(nMarks), '>')) << nStep;
}

// Within the 37 x 20 used below, no product reaches 256 (36 * 7 = 252, 19 * 13 = 247), so each
// column has its own red and each row its own green. A shifted or repeated row would show.
QImage Gradient(int nW, int nH) {
    QImage img(nW, nH, QImage::Format_RGB32);
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
            img.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return img;
}

// Rows of copy that are the inverse of the same rows of the picture; every other row must be equal.
std::vector<int> InvertedRows(const QImage& picture, const QImage& copy) {
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        int nInverted = 0, nSame = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = picture.pixel(x, y), b = copy.pixel(x, y);
            // The mask leaves alpha out, since ~a flips those bits as well. A pixel cannot count
            // as both same and inverted, as the inverse differs in every bit.
            nSame += (a & 0xFFFFFF) == (b & 0xFFFFFF);
            nInverted += (~a & 0xFFFFFF) == (b & 0xFFFFFF);
        }
        // A row inverted only in part fails the check in the else branch instead of being listed.
        if (nInverted == picture.width())
            rows.push_back(y);
        else
            EXPECT_EQ(nSame, picture.width()) << "row " << y << " is neither kept nor inverted";
    }
    return rows;
}

TEST(PreviewPicture, ProgressLineInvertsOneWholeRowOfTheCopy) {
    const QImage picture = Gradient(37, 20);
    struct Case {
        float fProgress;
        std::vector<int> rows;
    };
    // With 20 rows, 0.99 gives 19.8 and so the last row, 19; from 1.0 on there is no line.
    for (const Case& c :
         {Case{0.0f, {0}}, Case{0.5f, {10}}, Case{0.99f, {19}}, Case{1.0f, {}}, Case{7.0f, {}}}) {
        const QImage copy = PictureWithProgressLine(picture, c.fProgress);
        ASSERT_EQ(copy.size(), picture.size());
        EXPECT_EQ(InvertedRows(picture, copy), c.rows) << c.fProgress;
    }
    // QImage shares its pixels between copies until one is written to, so the line must go into a
    // detached copy. A freshly made gradient shows that the source kept its pixels.
    EXPECT_EQ(picture, Gradient(37, 20)) << "the picture itself is left alone";
}

TEST(PreviewPicture, StretchKeepsTheProgressRowWhenRowsAreDropped) {
    QImage white(300, 1000, QImage::Format_RGB32);
    white.fill(Qt::white);
    for (const int nRow : {0, 503, 999}) {
        // The added 0.0001 puts the product near nRow + 0.1, so float rounding cannot drop it into
        // the row before; 999.1 is still below 1000.
        const QImage copy = PictureWithProgressLine(white, float(nRow) / 1000.0f + 0.0001f);
        // Ten rows shrink to one, so plain sampling could skip the line. Passing nRow tells the
        // stretch which row has to survive.
        const QImage small = StretchPicture(copy, 30, 100, nRow);
        ASSERT_EQ(small.size(), QSize(30, 100));
        int nBlackRows = 0, nBlackRow = -1;
        // Both end columns must be black, so a line that stops short of either edge is not
        // counted.
        for (int y = 0; y < small.height(); ++y)
            if ((small.pixel(0, y) & 0xFFFFFF) == 0 && (small.pixel(29, y) & 0xFFFFFF) == 0)
                ++nBlackRows, nBlackRow = y;
        EXPECT_EQ(nBlackRows, 1) << "line at " << nRow;
        EXPECT_EQ(nBlackRow, nRow / 10) << "line at " << nRow;
    }
}

TEST(PreviewPicture, StretchTakesNearestPixels) {
    QImage checker(2, 2, QImage::Format_RGB32);
    checker.setPixel(0, 0, qRgb(255, 0, 0));
    checker.setPixel(1, 0, qRgb(0, 255, 0));
    checker.setPixel(0, 1, qRgb(0, 0, 255));
    checker.setPixel(1, 1, qRgb(9, 9, 9));
    // Each source pixel becomes a block 3 wide and 2 high. Smoothing would mix the four colours at
    // the block edges and fail the comparison.
    const QImage big = StretchPicture(checker, 6, 4, std::nullopt);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(big.pixel(x, y), checker.pixel(x / 3, y / 2)) << x << "," << y;
    EXPECT_TRUE(StretchPicture(checker, 0, 4, std::nullopt).isNull());
}

} // namespace
