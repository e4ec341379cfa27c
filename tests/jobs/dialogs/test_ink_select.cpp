// Ink dialog: the area arithmetic on its own, then the dialog with a real job and preview.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Dib.h"
#include "InkArea.h"
#include "InkSelectDlg.h"
#include "JobFixtures.h"
#include "Language.h"
#include "PreviewPath.h"

namespace fs = std::filesystem;

namespace {
// 800 pixels (100 bytes) x 500 lines at 200 dpi.
CInkArea MakeArea() {
    CInkArea area;
    area.SetJob(MakeHeader(200, 200, 100, 500, 4));
    return area;
}
} // namespace

TEST(InkArea, WholeJobGivesEveryByteAndLine) {
    CInkArea area = MakeArea();
    // 800 pixels at 25.4 / 200 = 0.127 mm each make 101.6 mm, and 500 lines make 63.5 mm.
    EXPECT_NEAR(area.m_fJobWidthMM, 101.6f, 1e-3);
    EXPECT_EQ(area.JobSizeText(), "作业宽度：101.600 mm 作业高度：63.500mm");
    // The installed language holds for the whole process. The same area must give the new text at
    // once, and Chinese is put back because other tests here compare Chinese text.
    ASSERT_TRUE(lang::Install("en"));
    EXPECT_EQ(area.JobSizeText(), "Job width: 101.600 mm  Job height: 63.500 mm");
    ASSERT_TRUE(lang::Install(lang::kChinese));
    EXPECT_EQ(area.JobSizeText(), "作业宽度：101.600 mm 作业高度：63.500mm");
    area.SelectWholeJob();
    EXPECT_EQ(area.GetStartByte(), 0);
    EXPECT_EQ(area.GetStartLine(), 0);
    EXPECT_EQ(area.GetEndByte(), 100);
    EXPECT_EQ(area.GetEndLine(), 500);
}

TEST(InkArea, BytesAndLinesOfASubArea) {
    CInkArea area = MakeArea();
    const float fPixelMm = 25.4f / 200;
    // Pixels go in and bytes come out, eight pixels to a byte. A start on a byte boundary stays
    // (16 gives 2); any other start gives the byte before the one it lies in (17 lies in byte 2
    // and gives 1), but not less than 0. An end is rounded up (81 gives 11) and stops at the job's
    // 100 bytes, as 900 shows.
    struct Case {
        float fStartPx, fEndPx;
        int nStartByte, nEndByte;
    } cases[] = {
        {16, 80, 2, 10}, {17, 81, 1, 11}, {9, 15, 0, 2}, {1, 8, 0, 1}, {0, 800, 0, 100}, {0, 900, 0, 100},
    };
    for (const Case& c : cases) {
        // Half a pixel in, so float rounding cannot move the pixel the millimetres name.
        area.m_fStartX = (c.fStartPx + 0.5f) * fPixelMm;
        area.m_fEndX = (c.fEndPx + 0.5f) * fPixelMm;
        EXPECT_EQ(area.GetStartByte(), c.nStartByte) << c.fStartPx;
        EXPECT_EQ(area.GetEndByte(), c.nEndByte) << c.fEndPx;
    }
    area.m_fStartY = area.m_fJobHeightMM / 4;
    area.m_fEndY = area.m_fJobHeightMM / 2;
    EXPECT_EQ(area.GetStartLine(), 125);
    EXPECT_EQ(area.GetEndLine(), 250);
}

TEST(InkArea, UnreadableJobGivesZerosNotGarbage) {
    CInkArea area;
    // An all-zero header has no resolution and no size, so there is nothing to convert the
    // millimetres below with. The area still holds 5 and 10, and the answers must be 0 all the
    // same.
    area.SetJob(PRNHEADER{});
    area.m_fStartX = 5;
    area.m_fEndX = 10;
    area.m_fEndY = 10;
    EXPECT_EQ(area.GetStartByte(), 0);
    EXPECT_EQ(area.GetEndByte(), 0);
    EXPECT_EQ(area.GetEndLine(), 0);
}

TEST(InkArea, SelectionToMmIsOrderedAndKeepsFractions) {
    CInkArea area = MakeArea();
    const InkRect rcPicture{10, 20, 410, 270};             // 400 x 250
    // Left is 310 and right 110, so the edges must be swapped, and the picture's own corner (10,
    // 20) taken off. That leaves 100 to 300 of 400 across, or 25.4 to 76.2 mm, and 0 to 125 of 250
    // down, or 0 to 31.75 mm.
    area.SetFromSelection({310, 145, 110, 20}, rcPicture); // dragged up and to the left
    EXPECT_FLOAT_EQ(area.m_fStartX, 100.0f / 400 * area.m_fJobWidthMM);
    EXPECT_FLOAT_EQ(area.m_fEndX, 300.0f / 400 * area.m_fJobWidthMM);
    EXPECT_FLOAT_EQ(area.m_fStartY, 0);
    EXPECT_FLOAT_EQ(area.m_fEndY, 125.0f / 250 * area.m_fJobHeightMM);
    // Back to the picture: truncated, so at most one pixel short.
    const InkRect rcBack = area.SelectionFromMm(rcPicture);
    EXPECT_EQ(rcBack.nLeft, 110);
    EXPECT_EQ(rcBack.nTop, 20);
    EXPECT_NEAR(rcBack.nRight, 310, 1);
    EXPECT_NEAR(rcBack.nBottom, 145, 1);
    area.m_fEndX = 1000; // beyond the job: clamped to the picture
    EXPECT_EQ(area.SelectionFromMm(rcPicture).nRight, 410);
}

TEST(InkArea, TypedValuesAreCorrected) {
    CInkArea area = MakeArea();
    area.SelectWholeJob();
    area.m_fStartX = -3;
    // The argument names the field just typed, and that is the one corrected: a start below the
    // job goes to 0, and an end past it goes to the job's size.
    area.CorrectTyped(CInkArea::kStartX);
    EXPECT_EQ(area.m_fStartX, 0);
    area.m_fEndX = 500;
    area.CorrectTyped(CInkArea::kEndX);
    EXPECT_EQ(area.m_fEndX, area.m_fJobWidthMM);
    // The end is at 63.5 mm, so 80 is pulled back to it. Start and end may be equal after this
    // step; giving the area a printable size is left to EnforceMinimumSize.
    area.m_fStartY = 80; // beyond the end
    area.CorrectTyped(CInkArea::kStartY);
    EXPECT_EQ(area.m_fStartY, area.m_fEndY);
}

TEST(InkArea, MinimumSizeGrowsAwayFromTheEdge) {
    CInkArea area = MakeArea();
    area.m_fStartX = 100.6f; // 1 mm wide at the right edge: grows left
    area.m_fEndX = 101.6f;
    area.m_fStartY = 10; // 1 mm high inside: grows down
    area.m_fEndY = 11;
    // The smallest side is 3 mm. Growing the first area to the right would pass the job's edge at
    // 101.6, so its start moves to 98.6 instead; the second has room below and its end moves to
    // 13.
    area.EnforceMinimumSize();
    EXPECT_FLOAT_EQ(area.m_fStartX, 98.6f);
    EXPECT_FLOAT_EQ(area.m_fEndX, 101.6f);
    EXPECT_FLOAT_EQ(area.m_fStartY, 10);
    EXPECT_FLOAT_EQ(area.m_fEndY, 13);
    // A job of 1 mm cannot hold the 3 mm minimum. Growing left from its end would put the start at
    // -2, so it has to stop at 0.
    CInkArea tiny;
    tiny.SetJobSize(1, 1, 8, 8, 1);
    tiny.SelectWholeJob();
    tiny.EnforceMinimumSize();
    EXPECT_EQ(tiny.m_fStartX, 0); // never before the job's start
}

TEST(InkArea, CopiesAcrossWidthLimit) {
    CInkArea area;
    area.SetJobSize(6000, 100, 8, 8, 1);
    area.m_fEndX = 100;
    // Spacing lies between copies and not after the last: 3 x 100 + 2 x 10 = 320.
    EXPECT_DOUBLE_EQ(CInkArea::TotalWidthMm(0, 100, 10, 3), 320);
    EXPECT_TRUE(area.FitsMachineWidth(10, 3));
    // 50 x 100 + 49 x 10 = 5490 mm is above the machine's 5000 mm, which is itself still allowed.
    // The job is made 6000 mm wide so that an end of 5000 lies inside it.
    EXPECT_FALSE(area.FitsMachineWidth(10, 50)); // 5490 mm
    area.m_fEndX = 5000;
    EXPECT_TRUE(area.FitsMachineWidth(0, 1)); // exactly the limit
}

// Gives each test its own home with a job file and an empty Preview folder. The picture is left to
// WritePreview, so a test decides whether it is there before the dialog opens, comes later or
// never comes.
class InkSelectDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        char sz[] = "/tmp/vantrel-inkdlg-XXXXXX";
        m_strHome = std::string(::mkdtemp(sz)) + "/";
        m_strJob = m_strHome + "job.prn";
        const PRNHEADER h = MakeHeader(200, 200, 100, 500, 4);
        // The file is just a header without raster data, which is enough for the job's size and
        // the byte and line arithmetic.
        WriteBytes(m_strJob, HeaderBytes(h));
        fs::create_directories(m_strHome + "Preview");
    }
    void TearDown() override { fs::remove_all(m_strHome); }
    // A 160 x 100 preview: left half red, right half blue.
    void WritePreview() {
        QImage img(160, 100, QImage::Format_RGB888);
        img.fill(Qt::blue);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 80; ++x)
                img.setPixelColor(x, y, Qt::red);
        // The path comes from the home and the job's name, so a dialog opened on the same job
        // finds the picture. A failed ASSERT leaves this helper but does not stop the test that
        // called it.
        ASSERT_TRUE(SaveImageAsBmp24(img, PreviewBitmapPath(m_strHome, m_strJob)));
    }
    // Reads with the program's own CDib. A missing or unreadable file gives a null image of width
    // 0, so the caller's size checks fail instead of its pixel reads going astray.
    static QImage ReadBmp(const std::string& strPath) {
        std::FILE* p = std::fopen(strPath.c_str(), "rb");
        CDib dib;
        const bool bOk = p && dib.Read(p);
        if (p)
            std::fclose(p);
        return bOk ? dib.CreateBitmap() : QImage();
    }
    std::string m_strHome, m_strJob;
};

TEST_F(InkSelectDlgTest, OkWithoutSelectionPrintsTheWholeJobAndSavesThePicture) {
    WritePreview();
    CInkSelectDlg dlg(m_strHome, m_strJob);
    // The picture is fitted into the view, so the view gets a fixed size before any coordinate is
    // taken from PictureRect.
    dlg.PictureView()->resize(420, 320);
    ASSERT_TRUE(dlg.HasPicture());
    EXPECT_EQ(dlg.JobSizeLabel()->text(), QStringLiteral("作业宽度：101.600 mm 作业高度：63.500mm"));
    dlg.OnOK();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetStartByte(), 0);
    EXPECT_EQ(dlg.GetStartLine(), 0);
    EXPECT_EQ(dlg.GetEndByte(), 100);
    EXPECT_EQ(dlg.GetEndLine(), 500);
    EXPECT_EQ(dlg.GetInkK(), 100);
    EXPECT_EQ(dlg.GetCopiesAcross(), 1);
    EXPECT_EQ(dlg.GetCapturePath(), m_strHome + "Preview/temp.bmp");
    const QImage saved = ReadBmp(dlg.GetCapturePath());
    // The capture has the size of the picture as drawn in the view, not the 160 x 100 of the
    // preview file.
    EXPECT_EQ(saved.width(), dlg.PictureRect().Width());
    EXPECT_EQ(saved.height(), dlg.PictureRect().Height());
}

TEST_F(InkSelectDlgTest, TheWholePictureIsEveryLineAndByteHoweverItWasChosen) {
    // 809 px and 3001 lines at 360 dpi: both sizes show rounded down at three decimals.
    PRNHEADER h = MakeHeader(360, 360, 102, 3001, 4);
    h.nWidthPixels = 809;
    WriteBytes(m_strJob, HeaderBytes(h));
    WritePreview();
    enum class Way { Untouched, WholeButton, DraggedOverAll, OtherFieldTyped };
    for (Way way : {Way::Untouched, Way::WholeButton, Way::DraggedOverAll, Way::OtherFieldTyped}) {
        SCOPED_TRACE(int(way));
        CInkSelectDlg dlg(m_strHome, m_strJob);
        dlg.PictureView()->resize(420, 320);
        const InkRect rcPic = dlg.PictureRect();
        if (way == Way::WholeButton) {
            // A small selection is made first, so the button has something to undo and the way
            // differs from Untouched.
            dlg.BeginSelection(rcPic.nLeft + 10, rcPic.nTop + 10);
            dlg.MoveSelection(rcPic.nLeft + 50, rcPic.nTop + 50, false);
            dlg.OnWholePicture();
        } else if (way == Way::DraggedOverAll) {
            // Both corners lie 5 pixels outside the picture and must be held to its edges. The
            // last move is repeated with true to finish the drag.
            dlg.BeginSelection(rcPic.nLeft - 5, rcPic.nTop - 5);
            dlg.MoveSelection(rcPic.nRight + 5, rcPic.nBottom + 5, false);
            dlg.MoveSelection(rcPic.nRight + 5, rcPic.nBottom + 5, true);
        } else if (way == Way::OtherFieldTyped) {
            // Editing the start must not make the dialog take the other fields' rounded text as
            // typed values.
            dlg.AreaEdit(CInkArea::kStartX)->setText("0");
            dlg.OnAreaEdited(CInkArea::kStartX);
        }
        EXPECT_EQ(dlg.AreaEdit(CInkArea::kEndX)->text(), "57.079"); // of 57.0794
        dlg.OnOK();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.GetStartByte(), 0);
        EXPECT_EQ(dlg.GetStartLine(), 0);
        EXPECT_EQ(dlg.GetEndByte(), 102);
        EXPECT_EQ(dlg.GetEndLine(), 3001);
    }
    // A value the operator types is taken as typed.
    CInkSelectDlg dlg(m_strHome, m_strJob);
    dlg.AreaEdit(CInkArea::kEndY)->setText("105.8686"); // half the height
    dlg.OnOK();
    EXPECT_EQ(dlg.GetEndLine(), 1500);
}

TEST_F(InkSelectDlgTest, DraggedPartIsTheAreaAndTheSavedPictureFlipped) {
    WritePreview();
    CInkSelectDlg dlg(m_strHome, m_strJob);
    dlg.PictureView()->resize(420, 320);
    const InkRect rcPic = dlg.PictureRect();
    // The 160 x 100 preview is enlarged 2.5 times, the width being the side that limits it. The
    // pixel positions below rely on these two numbers.
    ASSERT_EQ(rcPic.Width(), 400);
    ASSERT_EQ(rcPic.Height(), 250);
    // From the middle of the right half back to the left half, beyond the picture's top.
    dlg.BeginSelection(rcPic.nLeft + 300, rcPic.nTop + 125);
    dlg.MoveSelection(rcPic.nLeft + 100, rcPic.nTop - 50, false);
    dlg.MoveSelection(rcPic.nLeft + 100, rcPic.nTop - 50, true);
    EXPECT_EQ(dlg.GetStartByte(), 25);
    EXPECT_EQ(dlg.GetEndByte(), 75);
    EXPECT_EQ(dlg.GetStartLine(), 0);
    EXPECT_EQ(dlg.GetEndLine(), 250);
    dlg.OnFlipClicked(false); // mirror: the red half is on the right now
    dlg.Slider(0)->setValue(3);
    dlg.CopiesEdit()->setText("2");
    // A negative spacing would make the copies overlap; it is taken as 0 and does not stop OK.
    dlg.SpacingEdit()->setText("-5");
    dlg.OnOK();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetFlipHorizontal(), 1);
    EXPECT_EQ(dlg.GetFlipVertical(), 0);
    // A slider counts steps of ten per cent down from full, so 3 means 70. The inks that were not
    // moved stay at 100.
    EXPECT_EQ(dlg.GetInkK(), 70);
    EXPECT_EQ(dlg.GetInkC(), 100);
    EXPECT_EQ(dlg.GetCopiesAcross(), 2);
    EXPECT_EQ(dlg.GetCopySpacing(), 0);
    const QImage saved = ReadBmp(m_strHome + "Preview/temp.bmp");
    // The selection is 200 x 125 on screen, and the picture's colour border falls in its middle at
    // x = 100. Unflipped, red would be on the left; the samples at 10 and 190 keep well away from
    // the border.
    ASSERT_EQ(saved.width(), 200);
    ASSERT_EQ(saved.height(), 125);
    EXPECT_EQ(saved.pixelColor(10, 60), QColor(Qt::blue));
    EXPECT_EQ(saved.pixelColor(190, 60), QColor(Qt::red));
}

TEST_F(InkSelectDlgTest, FlipsAndSliders) {
    CInkSelectDlg dlg(m_strHome, m_strJob);
    // Upside down alone sets both flags, as a half turn does. The mirror choice then reverses the
    // horizontal flag, so both choices together leave just the vertical one.
    dlg.OnFlipClicked(true);
    EXPECT_EQ(dlg.GetFlipVertical(), 1);
    EXPECT_EQ(dlg.GetFlipHorizontal(), 1);
    dlg.OnFlipClicked(false); // both ticked: upside down, not mirrored
    EXPECT_EQ(dlg.GetFlipVertical(), 1);
    EXPECT_EQ(dlg.GetFlipHorizontal(), 0);

    EXPECT_EQ(dlg.PercentLabel(0)->text(), "100");
    dlg.Slider(0)->setValue(3);
    EXPECT_EQ(dlg.PercentLabel(0)->text(), "70%");
    // A lower slider value means more ink, so the highest ink is the smallest value. The five inks
    // still at 0 keep this slider at 0 although the first is at 3.
    EXPECT_EQ(dlg.Slider(6)->value(), 0); // "all" follows the highest ink
    dlg.Slider(6)->setValue(5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dlg.Slider(i)->value(), 5);
    EXPECT_EQ(dlg.PercentLabel(4)->text(), "50%");
}

// "100" before any slider moves, the percentage after; in either language the labels have room
// for "100%" from the start, so the first move shifts neither the picture nor the sliders.
TEST_F(InkSelectDlgTest, TheFirstSliderMoveShiftsNothing) {
    WritePreview();
    for (const char* pszLanguage : {"zh", "en"}) {
        SCOPED_TRACE(pszLanguage);
        ASSERT_TRUE(lang::Install(pszLanguage));
        CInkSelectDlg dlg(m_strHome, m_strJob);
        // Widgets get their final geometry from the layout when the window is shown, so positions
        // taken earlier would prove nothing.
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        const auto Geometry = [&] {
            std::vector<QRect> rects = {dlg.PictureView()->geometry()};
            for (int i = 0; i < 7; ++i)
                rects.push_back(dlg.Slider(i)->geometry());
            return rects;
        };
        const std::vector<QRect> before = Geometry();
        const InkRect rcPicture = dlg.PictureRect();
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(dlg.PercentLabel(i)->text(), "100") << i;
        dlg.Slider(0)->setValue(3);
        // A changed label text asks for a new layout through a posted event. Without handling it
        // here, the geometry would be compared before anything had a chance to move.
        QApplication::processEvents();
        EXPECT_EQ(dlg.PercentLabel(0)->text(), "70%");
        // This label belongs to the slider for all inks, which took part in the change, so it
        // switches to the percentage form although its value is the same.
        EXPECT_EQ(dlg.PercentLabel(6)->text(), "100%");
        EXPECT_EQ(dlg.PercentLabel(1)->text(), "100"); // untouched
        EXPECT_EQ(Geometry(), before);
        EXPECT_EQ(dlg.PictureRect(), rcPicture);
        for (int i = 0; i < 7; ++i) {
            QLabel* pLabel = dlg.PercentLabel(i);
            EXPECT_GE(pLabel->width(), pLabel->fontMetrics().horizontalAdvance(QStringLiteral("100%"))) << i;
        }
    }
    // The loop ends in English, and other tests expect Chinese.
    ASSERT_TRUE(lang::Install(lang::kChinese));
}

TEST_F(InkSelectDlgTest, TooWideCopiesKeepTheDialogOpen) {
    WritePreview();
    CInkSelectDlg dlg(m_strHome, m_strJob);
    dlg.CopiesEdit()->setText("60"); // 60 x 101.6 mm
    // 60 copies of 101.6 mm are 6096 mm before any spacing, more than the 5000 mm limit. The
    // refusal has to come before the capture is written, or a print that never started would leave
    // its picture behind.
    dlg.OnOK();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(fs::exists(m_strHome + "Preview/temp.bmp"));
}

TEST_F(InkSelectDlgTest, PictureArrivesLaterAndTypedAreaIsCorrected) {
    CInkSelectDlg dlg(m_strHome, m_strJob);
    dlg.PictureView()->resize(420, 320);
    EXPECT_FALSE(dlg.HasPicture());
    WritePreview();
    // qWaitFor runs the event loop while it waits, and nothing tells the dialog about the new
    // file: it has to find it by itself within ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.HasPicture(); }, 10000));
    dlg.AreaEdit(CInkArea::kEndX)->setText("500");
    dlg.OnAreaEdited(CInkArea::kEndX);
    EXPECT_EQ(dlg.AreaEdit(CInkArea::kEndX)->text(), "101.600");
    dlg.AreaEdit(CInkArea::kStartX)->setText("50.8");
    dlg.OnAreaEdited(CInkArea::kStartX);
    // 50.8 mm is half of 101.6, so the left edge moves to 200 of the 400 picture pixels. The same
    // value is job pixel 400, or byte 50.
    EXPECT_EQ(dlg.SelectionRect().nLeft, dlg.PictureRect().nLeft + 200);
    dlg.OnOK();
    EXPECT_EQ(dlg.GetStartByte(), 50);
    EXPECT_EQ(dlg.GetEndByte(), 100);
}

TEST_F(InkSelectDlgTest, OkWithoutACaptureLeavesNoEarlierPrintsPicture) {
    // What an earlier print left for the pane; this job's own picture is not built yet.
    QImage old(40, 30, QImage::Format_RGB888);
    old.fill(Qt::green);
    ASSERT_TRUE(SaveImageAsBmp24(old, m_strHome + "Preview/temp.bmp"));
    CInkSelectDlg dlg(m_strHome, m_strJob);
    ASSERT_FALSE(dlg.HasPicture());
    // A missing picture does not hold up the print: the whole job is accepted, the capture path is
    // empty, and the older temp.bmp is deleted so that it cannot be taken for this job's.
    dlg.OnOK();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetEndByte(), 100);
    EXPECT_TRUE(dlg.GetCapturePath().empty());
    EXPECT_FALSE(fs::exists(m_strHome + "Preview/temp.bmp"));
}

TEST_F(InkSelectDlgTest, TypedNanOrInfinityKeepsTheLastValue) {
    WritePreview();
    CInkSelectDlg dlg(m_strHome, m_strJob);
    dlg.PictureView()->resize(420, 320);
    // Number parsers commonly accept these words. NaN compares false with everything, so a range
    // check alone can let it through into the area; infinity must not be taken as "beyond the end"
    // either, but as no value.
    for (const char* pszTyped : {"nan", "inf", "-inf"}) {
        SCOPED_TRACE(pszTyped);
        dlg.AreaEdit(CInkArea::kEndX)->setText(pszTyped);
        dlg.OnAreaEdited(CInkArea::kEndX);
        EXPECT_EQ(dlg.AreaEdit(CInkArea::kEndX)->text(), "101.600");
        EXPECT_EQ(dlg.SelectionRect().nRight, dlg.PictureRect().nRight);
    }
    dlg.OnOK();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetEndByte(), 100);
}
