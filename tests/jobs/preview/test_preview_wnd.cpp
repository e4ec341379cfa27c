// The preview pane: its three faces, fitting and the progress line as drawn, opening
// bitmaps, calls from another thread, and timer 1 driving the animation.
#include <QImage>
#include <QPixmap>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "Dib.h"
#include "JobPreviewWnd.h"
#include "PreviewFixtures.h"

namespace {

using namespace preview_test;

// Alpha is included because pixel() returns 0xFF there for the RGB32 images that Grab makes.
constexpr QRgb kRed = 0xFFFF0000;

class JobPreviewWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Messages are collected, not failed on, because a test below opens junk on purpose and
        // expects its message.
        SetDibMessageHook([this](const char* psz) { m_messages.emplace_back(psz); });
        m_pane.resize(400, 300); // frame 390 x 270 at (5, 25)
    }
    // The hook holds this fixture's address, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { SetDibMessageHook({}); }

    // A solid red picture of nW x nH.
    std::string RedBitmap(const std::string& strName, int nW, int nH) {
        std::vector<std::uint8_t> rgb(std::size_t(nW) * nH * 3);
        // Sets the first byte of each three, which is red in the order WriteBmp24 takes; the rows
        // are packed without padding, hence the stride of nW * 3.
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            rgb[i] = 255;
        const std::string strPath = m_home.Path(strName);
        // EXPECT, since the ASSERT macros return without a value and cannot be used in a function
        // that returns a string.
        EXPECT_TRUE(WriteBmp24(strPath, nW, nH, rgb.data(), std::size_t(nW) * 3));
        return strPath;
    }
    // Each call paints the pane anew, shown or not. While the creating text is up, a grab
    // therefore also moves the animation on by one step.
    QImage Grab() { return m_pane.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Looks down the single column x; a line across the pane appears as the rows where that column
    // has the colour.
    static std::vector<int> RowsOfColour(const QImage& img, int x, QRgb colour) {
        std::vector<int> rows;
        for (int y = 0; y < img.height(); ++y)
            if ((img.pixel(x, y) | 0xFF000000) == colour)
                rows.push_back(y);
        return rows;
    }

    CTempHome m_home;
    CJobPreviewWnd m_pane;
    std::vector<std::string> m_messages;
};

TEST_F(JobPreviewWndTest, ShowsTheFittedPictureWithTheProgressLine) {
    ASSERT_TRUE(m_pane.ShowPreviewBitmap(RedBitmap("wide.bmp", 200, 100).c_str()));
    // 200 x 100 in 390 x 270: 390 x 195 at y 25 + 37.
    const int nTop = 25 + 37, nBottom = nTop + 195 - 1;
    // Cyan is red with its colour bits inverted, so it marks the progress line on the solid red
    // picture.
    const QRgb kCyan = 0xFF00FFFF;

    // Progress starts at 0: the top row of the picture is inverted.
    QImage img = Grab();
    // Enlarged about twice: one picture row makes two rows on screen.
    EXPECT_EQ(RowsOfColour(img, 200, kCyan), (std::vector<int>{nTop, nTop + 1}));
    EXPECT_EQ(img.pixel(200, nTop + 2), kRed);
    EXPECT_EQ(img.pixel(200, nBottom), kRed);
    EXPECT_NE(img.pixel(200, nTop - 1), kRed) << "centred vertically: nothing above the picture";
    EXPECT_NE(img.pixel(200, nBottom + 1), kRed);
    EXPECT_EQ(img.pixel(10, nTop + 50), kRed) << "fitted to the full width";

    m_pane.SetPrintProgress(0.5f);
    img = Grab();
    const std::vector<int> rows = RowsOfColour(img, 200, kCyan);
    // Row 50 of 100 is inverted. Measured at row centres, screen row 97 falls on 97.5 * 100 / 195
    // = 50.0 and row 98 on 50.5, while row 99 is already past 51.
    EXPECT_EQ(rows, (std::vector<int>{nTop + 97, nTop + 98}));

    m_pane.SetPrintProgress(1.0f);
    img = Grab();
    EXPECT_TRUE(RowsOfColour(img, 200, kCyan).empty());
    // All 195 rows are red again, so the line was taken away and not just moved.
    EXPECT_EQ(RowsOfColour(img, 200, kRed).size(), 195u);
    EXPECT_FLOAT_EQ(m_pane.PrintProgress(), 1.0f);
}

TEST_F(JobPreviewWndTest, TallPictureIsCentredHorizontally) {
    ASSERT_TRUE(m_pane.ShowPreviewBitmap(RedBitmap("tall.bmp", 100, 200).c_str()));
    m_pane.SetPrintProgress(1.0f);
    const QImage img = Grab();
    // 100 x 200 in 390 x 270: 135 x 270 at x 5 + 127.
    const int nMid = 25 + 135;
    // The picture covers x 132 to 266. Columns 131 and 267 lie just outside it, and the row is the
    // frame's middle, 160.
    EXPECT_NE(img.pixel(5 + 126, nMid), kRed);
    EXPECT_EQ(img.pixel(5 + 127 + 1, nMid), kRed);
    EXPECT_EQ(img.pixel(5 + 127 + 134, nMid), kRed);
    EXPECT_NE(img.pixel(5 + 127 + 135, nMid), kRed);
}

TEST_F(JobPreviewWndTest, WithoutPictureOnlyOneSelectedRowShowsTheCreatingText) {
    EXPECT_FALSE(m_pane.ShowPreviewBitmap(m_home.Path("missing.bmp").c_str()));
    m_pane.SetSelectionCount(0);
    // The empty pane is the reference for the rest of the test: for several selected rows, and for
    // finding the pixels the text touches.
    const QImage empty = Grab();
    m_pane.SetSelectionCount(2);
    EXPECT_EQ(Grab(), empty) << "several rows: an empty pane";
    // Painting without the creating text must not advance the step.
    EXPECT_EQ(m_pane.AnimationStep(), 0);

    m_pane.SetSelectionCount(1);
    const QImage creating1 = Grab();
    const QImage creating2 = Grab();
    EXPECT_EQ(m_pane.AnimationStep(), 2);
    EXPECT_NE(creating1, empty);
    EXPECT_NE(creating2, creating1) << "one more '>' each paint";
    // The text starts at (areaW / 2 - 100, areaH / 2) and leaves the title band alone.
    const QRect title(0, 0, 400, 21), text(95, 135, 300, 30);
    // Compares against the empty pane pixel by pixel. With a 390 x 270 frame the text starts at
    // 390 / 2 - 100 = 95 and 270 / 2 = 135; the ASSERT stops at the first pixel outside that box.
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (creating1.pixel(x, y) != empty.pixel(x, y)) {
                ASSERT_TRUE(text.contains(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(creating1.copy(title), empty.copy(title));
}

TEST_F(JobPreviewWndTest, OpeningABitmapReportsWhetherTheFileOpened) {
    const std::string strGood = RedBitmap("good.bmp", 8, 4);
    const std::string strJunk = m_home.Path("junk.bmp");
    WriteBytes(strJunk, "not a bitmap at all, just text");
    struct Case {
        const char* pszName;
        const char* pszPath;
        bool bResult, bPicture, bReadError;
    };
    // The result tells whether the file opened, not whether it held a bitmap: junk returns true,
    // yet leaves no picture and reports "Read error". A file that cannot be opened returns false
    // without a message.
    const Case cases[] = {{"a bitmap", strGood.c_str(), true, true, false},
                          {"missing file", "/nonexistent/dir/x.bmp", false, false, false},
                          {"not a bitmap", strJunk.c_str(), true, false, true},
                          {"null path", nullptr, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // With a picture already loaded, HasPicture() turning false shows that a failed call drops
        // the old one.
        ASSERT_TRUE(m_pane.ShowPreviewBitmap(strGood.c_str())); // start from a picture each time
        m_messages.clear();
        EXPECT_EQ(m_pane.ShowPreviewBitmap(c.pszPath), c.bResult);
        EXPECT_EQ(m_pane.HasPicture(), c.bPicture);
        // The path is kept even when opening fails; a null path is kept as an empty string.
        EXPECT_EQ(m_pane.CurrentBitmapPath(), c.pszPath ? c.pszPath : "");
        EXPECT_EQ(m_messages,
                  c.bReadError ? std::vector<std::string>{"Read error"} : std::vector<std::string>{});
    }
}

TEST_F(JobPreviewWndTest, ACallFromAnotherThreadIsHandledOnTheWindowThread) {
    const std::string strGood = RedBitmap("good.bmp", 8, 4);
    // -1 stands for a call that has not returned, apart from 0 for a failed one.
    std::atomic<int> nResult{-1};
    std::thread worker([&] {
        nResult = m_pane.ShowPreviewBitmap(strGood.c_str()) ? 1 : 0;
        m_pane.SetPrintProgress(0.25f);
    });
    // Events must run before the join, as the worker may be waiting for this thread to handle its
    // call. The progress is set last, so seeing it means the bitmap call has returned. 0.25 is
    // exact in binary, so == is reliable.
    const bool bDone = PumpUntil([&] { return m_pane.PrintProgress() == 0.25f; });
    worker.join();
    // Asserted after the join: returning early with the thread still joinable would end the whole
    // program.
    ASSERT_TRUE(bDone);
    EXPECT_EQ(nResult.load(), 1);
    EXPECT_TRUE(m_pane.HasPicture());
    EXPECT_EQ(m_pane.CurrentBitmapPath(), strGood);
}

TEST_F(JobPreviewWndTest, TimerOneKeepsTheAnimationGoing) {
    m_pane.SetSelectionCount(1);
    m_pane.show();
    // No call touches the pane from here on: only timer 1 can repaint it, and it must restart.
    EXPECT_TRUE(PumpUntil([&] { return m_pane.AnimationStep() >= 4; }));
    m_pane.hide();
}

} // namespace
