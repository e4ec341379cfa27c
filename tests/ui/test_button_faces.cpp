// The built-in pictures: every face of the three button tables exists in its size, the four
// faces of a button differ, and unknown ids give nothing.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "ButtonFaces.h"

namespace {

// Joins the main, left and lower bar tables into one list, which most tests here walk to load each
// button's normal, hover, pressed and disabled face. They check sizes, unique ids, visible
// differences and brightness, then the tables' order and the panel pictures. The last test draws
// everything on one sheet, but only on request.
std::vector<ButtonFaceSet> AllButtons() {
    std::vector<ButtonFaceSet> all;
    for (auto table : {MainBarButtons(), LeftBarButtons(), LowerBarButtons()})
        all.insert(all.end(), table.begin(), table.end());
    return all;
}

TEST(ButtonFaces, EveryFaceOfTheTablesHasItsSize) {
    std::set<int> seen;
    for (const ButtonFaceSet& set : AllButtons()) {
        // The buttons 8009 and 8036, the last two of the main bar, have smaller faces than the
        // rest.
        const QSize expected = set.nId == 8009 || set.nId == 8036 ? QSize(55, 53) : QSize(60, 57);
        for (int nRes : {set.nNormal, set.nHover, set.nPressed, set.nDisabled}) {
            SCOPED_TRACE(nRes);
            EXPECT_TRUE(seen.insert(nRes).second) << "resource id used twice";
            const QPixmap face = LoadButtonFace(nRes);
            EXPECT_EQ(face.size(), expected);
            // Equal pixels are not enough here: a picture drawn again would have a new cache key.
            // Both loaders must hand out the same kept pixmap.
            EXPECT_EQ(LoadResBitmap(nRes).cacheKey(), face.cacheKey()); // drawn once, then kept
        }
    }
    // 10 + 8 + 6 buttons with four faces each make 96 ids.
    EXPECT_EQ(seen.size(), 24u * 4);
}

TEST(ButtonFaces, TheFourFacesOfAButtonDiffer) {
    for (const ButtonFaceSet& set : AllButtons()) {
        SCOPED_TRACE(set.nId);
        const QImage normal = LoadButtonFace(set.nNormal).toImage();
        for (int nRes : {set.nHover, set.nPressed, set.nDisabled})
            EXPECT_NE(LoadButtonFace(nRes).toImage(), normal) << nRes;
    }
}

// The lightest opaque pixel of a face, 0..255.
int Lightest(const QPixmap& face) {
    // Pixels with an alpha of 200 or less, such as softened edges, are left out. A face with no
    // pixel above that gives 0.
    const QImage image = face.toImage().convertToFormat(QImage::Format_ARGB32);
    int nMax = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200)
                nMax = std::max(nMax, c.lightness());
        }
    return nMax;
}

TEST(ButtonFaces, ADisabledFaceHasNothingLitOnIt) {
    for (const ButtonFaceSet& set : AllButtons()) {
        SCOPED_TRACE(set.nId);
        // Nothing brighter than its grey label: a lit part would read as an enabled button.
        EXPECT_LE(Lightest(LoadButtonFace(set.nDisabled)), 0x80);
        // This lower bound shows that the measure does find light pixels: a blank face would pass
        // the check above with 0 but fails here.
        EXPECT_GE(Lightest(LoadButtonFace(set.nNormal)), 0xA0);
    }
}

TEST(ButtonFaces, TablesCarryTheLabelsInOrder) {
    // The sizes are asserted first because the indexes below, up to 9, would otherwise read past a
    // shorter table.
    ASSERT_EQ(MainBarButtons().size(), 10u);
    ASSERT_EQ(LeftBarButtons().size(), 8u);
    ASSERT_EQ(LowerBarButtons().size(), 6u);
    EXPECT_EQ(MainBarButtons()[0].nId, 8000u);
    EXPECT_STREQ(MainBarButtons()[7].pszLabel, "删除");
    EXPECT_EQ(MainBarButtons()[8].nId, 8036u);
    EXPECT_EQ(MainBarButtons()[9].nId, 8009u);
    EXPECT_EQ(LeftBarButtons()[7].nHover, 195);
    EXPECT_STREQ(LowerBarButtons()[3].pszLabel, "UV设置");
}

TEST(ButtonFaces, PanelPicturesAndUnknownIds) {
    EXPECT_EQ(LoadResBitmap(IDB_LOGO).size(), QSize(231, 52));
    EXPECT_EQ(LoadResBitmap(IDB_MAINBAR_BACK).size(), QSize(10, 62));
    EXPECT_EQ(LoadResBitmap(IDB_PANEL_TEXTURE).size(), QSize(19, 441));
    EXPECT_TRUE(LoadButtonFace(IDB_LOGO).isNull()); // a panel picture is no button face
    for (int nRes : {0, -1, 128, 154, 155, 9999})
        EXPECT_TRUE(LoadResBitmap(nRes).isNull()) << nRes;
}

// With VANTREL_ARTWORK_SHEET=path the test also writes every picture on one sheet, to look at.
TEST(ButtonFaces, ContactSheet) {
    const QByteArray path = qgetenv("VANTREL_ARTWORK_SHEET");
    if (path.isEmpty())
        GTEST_SKIP() << "set VANTREL_ARTWORK_SHEET to write the sheet";
    const std::vector<ButtonFaceSet> all = AllButtons();
    const int nCell = 66;
    // Three buttons a row, each four cells of 66 and a gap of 10, reach x = 816 of 832. The 24
    // buttons fill eight rows, so the panel pictures start at y0 = 548.
    QImage sheet(4 * nCell * 3 + 40, 8 * nCell * 2 + 560, QImage::Format_RGB32);
    sheet.fill(QColor(0x22, 0x25, 0x29));
    QPainter p(&sheet);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int col = int(i % 3), row = int(i / 3);
        int nFace = 0;
        for (int nRes : {all[i].nNormal, all[i].nHover, all[i].nPressed, all[i].nDisabled})
            p.drawPixmap(10 + col * (4 * nCell + 10) + nFace++ * nCell, 10 + row * nCell,
                         LoadButtonFace(nRes));
    }
    const int y0 = 10 + 8 * nCell + 10;
    p.drawPixmap(10, y0, LoadResBitmap(IDB_LOGO));
    p.drawPixmap(260, y0, LoadResBitmap(IDB_MAINBAR_BACK));
    p.drawPixmap(280, y0, LoadResBitmap(IDB_PANEL_TEXTURE));
    // Drawing into a rectangle scales the picture, here to 120 x 62.
    p.drawPixmap(QRect(310, y0, 120, 62), LoadResBitmap(IDB_PANEL_TEXTURE));
    p.drawPixmap(QRect(10, y0 + 70, 60, 20), LoadResBitmap(IDB_LOGO));
    // Painting ends before the sheet is saved, as p is still in scope.
    p.end();
    // Qt picks the file format from the path's extension.
    ASSERT_TRUE(sheet.save(QString::fromLocal8Bit(path)));
}

} // namespace
