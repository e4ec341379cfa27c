// The skinned panels: the bar layouts (arithmetic and real widgets), disabling, status texts,
// command routing through a bar, tiled backgrounds and the two logo pictures.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "ButtonFaces.h"
#include "CaptionWnd.h"
#include "ControlWnd.h"
#include "Dib.h"
#include "PanelLayout.h"
#include "TextColours.h"

namespace {

// ---- layout arithmetic ----

std::vector<BarControlBox> MainBarBoxes() {
    // These boxes stand in for real controls, so the layout functions can be checked without
    // creating a widget. They keep the order of the button table, and the results below are read
    // by that same index.
    std::vector<BarControlBox> boxes;
    for (const ButtonFaceSet& set : MainBarButtons()) {
        // Exit and minimise have smaller faces, 55 x 53 against 60 x 57, which is why their
        // expected places differ in both x and y from the rest.
        const bool bSmall = set.nId == kCmdExit || set.nId == kCmdMinimise;
        boxes.push_back({set.nId, true, bSmall ? WndSize{55, 53} : WndSize{60, 57}});
    }
    return boxes;
}

TEST(PanelLayout, MainToolBarOf1024x64) {
    const auto positions = LayoutToolBar(MainBarBoxes(), {1024, 64});
    ASSERT_EQ(positions.size(), 10u);
    // The eight ordinary buttons run from the left edge: a margin of 3, then a pitch of one button
    // width, so index 7 lands at 3 + 60 * 7 = 423.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(positions[std::size_t(i)], (WndPoint{3 + 60 * i, 3})) << i;
    // These two are placed from the right edge inwards: exit at 1024 - 55 = 969, minimise one
    // width before it at 969 - 55 = 914.
    EXPECT_EQ(positions[8], (WndPoint{914, 5})); // minimise
    EXPECT_EQ(positions[9], (WndPoint{969, 5})); // exit
}

TEST(PanelLayout, ControlsWithoutWindowAreSkippedAndTakeNoPlace) {
    std::vector<BarControlBox> boxes = MainBarBoxes();
    // The skipped control keeps its entry as an empty optional, so result indexes still match the
    // input. The next button closes the gap: index 2 moves from 123 to 63.
    boxes[1].bHasWindow = false;
    const auto positions = LayoutToolBar(boxes, {1024, 64});
    EXPECT_FALSE(positions[1].has_value());
    EXPECT_EQ(positions[2], (WndPoint{63, 3}));

    const auto left = LayoutLeftToolBar(boxes, 124);
    EXPECT_FALSE(left[1].has_value());
    EXPECT_EQ(left[2], (WndPoint{62, 3})); // takes the right column the skipped one left free
}

TEST(PanelLayout, LeftToolBarRowsOfTwo) {
    std::vector<BarControlBox> boxes;
    for (const ButtonFaceSet& set : LeftBarButtons())
        boxes.push_back({set.nId, true, {60, 57}});
    // Columns start at x 2 and 62, and rows follow at 57 from y 3. Index 5 is row 2, column 1,
    // counted from 0: (62, 3 + 2 * 57) = (62, 117).
    const auto positions = LayoutLeftToolBar(boxes, 124);
    const std::vector<WndPoint> expected = {{2, 3},   {62, 3},   {2, 60},  {62, 60},
                                            {2, 117}, {62, 117}, {2, 174}, {62, 174}};
    ASSERT_EQ(positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(positions[i], expected[i]) << i;
}

TEST(PanelLayout, StatusBarSharesTheWidth) {
    // The boxes are given no size: a field's rectangle comes from the bar size and the number of
    // fields. 1022 / 4 rounds down to 255, which leaves 2 pixels at the right unused.
    std::vector<BarControlBox> boxes(4, BarControlBox{0, true, {}});
    const auto fields = LayoutStatusBar(boxes, {1022, 22});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fields[std::size_t(i)], (WndRect{255 * i, 0, 255 * i + 255, 22})) << i;
    // With no fields there is no count to divide the width by; the result is simply empty.
    EXPECT_TRUE(LayoutStatusBar({}, {1022, 22}).empty());
    // A field without window still counts for the width but takes no slot.
    boxes[0].bHasWindow = false;
    const auto some = LayoutStatusBar(boxes, {1022, 22});
    EXPECT_FALSE(some[0].has_value());
    // The remaining fields close up to the left but stay 1022 / 4 = 255 wide, not 1022 / 3 = 340.
    // Field 3 therefore ends in the third slot, 510 to 765.
    EXPECT_EQ(some[1], (WndRect{0, 0, 255, 22}));
    EXPECT_EQ(some[3], (WndRect{510, 0, 765, 22}));
}

TEST(PanelLayout, TileCounts) {
    EXPECT_EQ(TileCount(1024, 10), 103); // the last from 1020 to 1030, clipped
    // The count is the rounded-down quotient plus one, so an exact fit still gets one tile more
    // than needed: 1020 / 10 = 102 gives 103, and 19 / 19 gives 2.
    EXPECT_EQ(TileCount(1020, 10), 103);
    EXPECT_EQ(TileCount(19, 19), 2);
    EXPECT_EQ(TileCount(0, 10), 0);
    // A tile of width 0 must give 0 tiles instead of a division by zero.
    EXPECT_EQ(TileCount(100, 0), 0);
}

// ---- bars with real buttons ----

struct RecordingHandler : IWndEventHandler {
    // Records the sender ids in the order the events arrive, so a test can check both who was
    // called and in what sequence.
    void OnControlEvent(const WndEvent& event) override { clicks.push_back(event.pSender->GetID()); }
    void OnControlUpdate(const WndEvent& event) override {
        updates.push_back(event.pSender->GetID());
        // Even ids are enabled and odd ones disabled, which gives each button a predictable state
        // after an update pass: 8036 stays enabled, 8009 does not.
        event.pSender->Enable(event.pSender->GetID() % 2 == 0);
    }
    std::vector<std::uint32_t> clicks;
    std::vector<std::uint32_t> updates;
};

// The id, faces and handler are set first because the button is moved into the bar and the local
// pointer is empty afterwards. A failing ASSERT returns from this helper but does not stop the
// calling test.
template <class Bar>
void AddButtons(Bar& bar, std::span<const ButtonFaceSet> table, IWndEventHandler* pHandler) {
    for (const ButtonFaceSet& set : table) {
        auto pButton = std::make_unique<CWndButton>();
        pButton->SetID(set.nId);
        pButton->SetBitmapIds(set.nNormal, set.nHover, set.nPressed, set.nDisabled);
        pButton->AddHandler(pHandler);
        ASSERT_NE(bar.AddControl(std::move(pButton)), nullptr);
    }
}

// Gives the widget's geometry relative to its parent, or a null QRect when the control or its
// window is missing, so a wrong id fails a comparison instead of crashing. The container itself is
// not checked: the bar must have been created.
QRect WidgetRect(CControlWnd& bar, std::uint32_t nId) {
    CWndControl* pControl = bar.GetContainer()->GetControl(nId);
    return pControl && pControl->GetWindow() ? pControl->GetWindow()->GetWidget()->geometry() : QRect();
}

TEST(ToolBars, MainBarPlacesItsButtonsAndKeepsExitAndMinimiseEnabled) {
    // The parent is declared before the bar on purpose of lifetime: locals die in reverse order,
    // so the bar detaches itself before the parent would delete its children.
    QWidget parent;
    CToolBarWnd bar;
    EXPECT_EQ(bar.AddControl(std::make_unique<CWndButton>()), nullptr); // no container before Create
    ASSERT_TRUE(bar.Create({0, 0, 0, 0}, &parent, 30006));
    // A second Create on the same bar is refused, and the bar stays under its parent.
    EXPECT_FALSE(bar.Create({0, 0, 0, 0}, &parent, 30006));
    EXPECT_EQ(bar.parentWidget(), &parent);
    RecordingHandler handler;
    AddButtons(bar, MainBarButtons(), &handler);
    parent.show(); // hidden widgets get their resize only when shown
    // The bar was created with an empty rectangle, so the places checked below come from the
    // layout that follows this resize.
    bar.setGeometry(0, 28, 1024, 64);

    EXPECT_EQ(WidgetRect(bar, 8000), QRect(3, 3, 60, 57));
    EXPECT_EQ(WidgetRect(bar, 8008), QRect(423, 3, 60, 57));
    EXPECT_EQ(WidgetRect(bar, 8036), QRect(914, 5, 55, 53));
    EXPECT_EQ(WidgetRect(bar, 8009), QRect(969, 5, 55, 53));

    // A narrower screen moves exit and minimise with the right edge.
    bar.resize(800, 64);
    EXPECT_EQ(WidgetRect(bar, 8009), QRect(745, 5, 55, 53));

    bar.DisableAllButtons();
    for (CWndControl* pControl : bar.GetContainer()->GetControls()) {
        // 8009 is exit and 8036 minimise. The flag of the control and the state of the Qt widget
        // behind it are checked separately, since the two could drift apart.
        const bool bKept = pControl->GetID() == 8009 || pControl->GetID() == 8036;
        EXPECT_EQ(pControl->IsEnabled(), bKept) << pControl->GetID();
        EXPECT_EQ(pControl->GetWindow()->GetWidget()->isEnabled(), bKept) << pControl->GetID();
    }

    // The refresh pass asks the handlers in ascending id order; they set the states.
    bar.UpdateAll();
    // In the button table minimise (8036) stands before exit (8009), so this list also tells
    // ascending id order from the order in which the buttons were added.
    const std::vector<std::uint32_t> ids = {8000, 8001, 8003, 8004, 8005, 8006, 8007, 8008, 8009, 8036};
    EXPECT_EQ(handler.updates, ids);
    // Both were disabled a moment ago; 8000 is enabled again because the handler saw an even id.
    EXPECT_TRUE(bar.GetContainer()->GetControl(8000)->IsEnabled());
    EXPECT_FALSE(bar.GetContainer()->GetControl(8001)->IsEnabled());
}

TEST(ToolBars, ClickOnAButtonReachesItsHandlersThroughTheBar) {
    QWidget parent;
    parent.resize(1024, 200);
    CToolBarWnd bar;
    // The rectangle holds edges, not a width and height: top 28 and bottom 92 make a bar 64 high.
    ASSERT_TRUE(bar.Create({0, 28, 1024, 92}, &parent, 30006));
    RecordingHandler first, second;
    AddButtons(bar, MainBarButtons().first(2), &first);
    // A further handler joins the first one and does not replace it, so one click must show up in
    // both records.
    bar.GetContainer()->GetControl(8001)->AddHandler(&second);
    parent.show();
    QWidget* pButton = bar.GetContainer()->GetControl(8001)->GetWindow()->GetWidget();
    // QTest delivers the click to the widget before returning, so the records can be read at once
    // without running an event loop.
    QTest::mouseClick(pButton, Qt::LeftButton);
    EXPECT_EQ(first.clicks, std::vector<std::uint32_t>{8001});
    EXPECT_EQ(second.clicks, std::vector<std::uint32_t>{8001});
    bar.GetContainer()->GetControl(8001)->Enable(false);
    QTest::mouseClick(pButton, Qt::LeftButton);
    EXPECT_EQ(first.clicks.size(), 1u); // a disabled button gives no command
}

TEST(ToolBars, ClickTakesTheFocusSoAFieldBeingTypedInIsLeftFirst) {
    // A field that takes its value when it loses the focus (the print start position) must
    // have done so before the command of the button runs.
    QWidget window;
    window.resize(600, 200);
    auto* pField = new QLineEdit(&window);
    pField->setGeometry(0, 100, 100, 22);
    CToolBarWnd bar;
    ASSERT_TRUE(bar.Create({0, 0, 600, 64}, &window, 30006));
    struct FocusProbe : IWndEventHandler {
        void OnControlEvent(const WndEvent&) override { bFieldHadFocus = pField->hasFocus(); }
        void OnControlUpdate(const WndEvent&) override {}
        QLineEdit* pField = nullptr;
        // Starts as true so that the test also fails when the click never reaches the handler.
        bool bFieldHadFocus = true;
    } probe;
    // Must be set before the click, because OnControlEvent dereferences it.
    probe.pField = pField;
    AddButtons(bar, MainBarButtons().first(1), &probe);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // Qt gives keyboard focus to widgets of the active window, so the field could not be focused
    // before this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int nLeft = 0;
    struct LeaveCounter : QObject {
        explicit LeaveCounter(int* p) : pCount(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::FocusOut)
                ++*pCount;
            // False lets the event go on to the field, which must still handle losing its focus as
            // usual.
            return false;
        }
        int* pCount;
    } counter(&nLeft);
    pField->installEventFilter(&counter);
    pField->setFocus();
    // Without the field really holding the focus first, the checks after the click would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pField->hasFocus(); }, 10000));

    QTest::mouseClick(bar.GetContainer()->GetControl(8000)->GetWindow()->GetWidget(), Qt::LeftButton);
    EXPECT_FALSE(probe.bFieldHadFocus);
    // Exactly one loss: a field that commits its value on leaving does so once for one click.
    EXPECT_EQ(nLeft, 1);

    // The command disables its own button: the focus does not wander back into the field.
    bar.GetContainer()->GetControl(8000)->Enable(false);
    // By default Qt hands the focus of a widget being disabled to the next one in the tab order,
    // which could be this field.
    EXPECT_FALSE(pField->hasFocus());
}

TEST(ToolBars, LeftBarRowsAndDisableAll) {
    QWidget parent;
    CLeftToolBarWnd bar;
    // Created at its real size, 126 - 2 = 124 wide, so the buttons have their places as soon as
    // they are added, without a resize.
    ASSERT_TRUE(bar.Create({2, 383, 126, 742}, &parent, 30007));
    RecordingHandler handler;
    AddButtons(bar, LeftBarButtons(), &handler);
    EXPECT_EQ(WidgetRect(bar, 8010), QRect(2, 3, 60, 57));
    EXPECT_EQ(WidgetRect(bar, 8011), QRect(62, 3, 60, 57));
    // 8017 is the eighth button: row 3, right column, y = 3 + 3 * 57 = 174.
    EXPECT_EQ(WidgetRect(bar, 8017), QRect(62, 174, 60, 57));
    bar.DisableAllButtons();
    // Unlike the main bar, this one has no buttons that stay enabled.
    for (CWndControl* pControl : bar.GetContainer()->GetControls())
        EXPECT_FALSE(pControl->IsEnabled()) << pControl->GetID();
}

TEST(StatusBar, FieldsShareTheWidthAndTakeTheirTexts) {
    QWidget parent;
    CStatusBarWnd bar;
    bar.SetItemText(8027, "ignored"); // no container yet: nothing
    ASSERT_TRUE(bar.Create({1, 745, 1023, 767}, &parent, 30004));
    for (std::uint32_t nId : {8027u, 8028u, 8029u, 8030u}) {
        auto pField = std::make_unique<CWndTextBox>();
        pField->SetID(nId);
        // The fields are disabled so nobody can type in them; setting a text from the program must
        // work all the same.
        pField->Enable(false);
        ASSERT_NE(bar.AddControl(std::move(pField)), nullptr);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(WidgetRect(bar, 8027 + std::uint32_t(i)), QRect(255 * i, 0, 255, 22)) << i;

    bar.SetItemText(8029, "服务器地址: 192.168.1.20");
    // An id that no field has is ignored, and the other fields keep their texts.
    bar.SetItemText(8099, "nobody");
    auto* pEdit = qobject_cast<QLineEdit*>(bar.GetContainer()->GetControl(8029)->GetWindow()->GetWidget());
    ASSERT_NE(pEdit, nullptr);
    EXPECT_EQ(pEdit->text(), QStringLiteral("服务器地址: 192.168.1.20"));
    EXPECT_FALSE(pEdit->isEnabled());

    // The 2 pixels right of the last field show the grey ground.
    bar.resize(1022, 22);
    QImage shot(bar.size(), QImage::Format_RGB32);
    bar.render(&shot);
    // Four fields of 255 end at x 1020, so 1021 lies outside them. The mask drops the alpha byte,
    // which an RGB32 pixel reads back as 0xFF.
    EXPECT_EQ(shot.pixel(1021, 10) & 0xFFFFFF, 0x7F7F7Fu);
}

TEST(StatusBar, LongTextShowsItsBeginning) {
    // The status texts end in runs of blanks; a field too narrow for one must show its start.
    QWidget parent;
    CStatusBarWnd bar;
    ASSERT_TRUE(bar.Create({0, 0, 120, 22}, &parent, 30004));
    auto pField = std::make_unique<CWndTextBox>();
    pField->SetID(8028);
    pField->Enable(false);
    ASSERT_NE(bar.AddControl(std::move(pField)), nullptr);
    parent.show();
    bar.SetItemText(8028, "发送脉冲:123456  反馈脉冲:654321  正在闪喷" + std::string(40, ' '));
    auto* pEdit = qobject_cast<QLineEdit*>(bar.GetContainer()->GetControl(8028)->GetWindow()->GetWidget());
    ASSERT_NE(pEdit, nullptr);
    // QLineEdit scrolls to keep its cursor visible, and setting a text leaves the cursor at the
    // end. Unless it is put back to 0, the field would show the trailing blanks.
    EXPECT_EQ(pEdit->cursorPosition(), 0);

    // Rendered, the left half carries the first characters, not blanks of the tail.
    QImage shot(pEdit->size(), QImage::Format_RGB32);
    pEdit->render(&shot);
    // One pixel near the top edge serves as the ground colour; the scan below stays 4 pixels
    // inside the frame, so the border does not count as ink.
    const QRgb ground = shot.pixel(pEdit->width() / 2, 2);
    bool bInk = false;
    for (int x = 4; x < pEdit->width() / 2; ++x)
        for (int y = 4; y < pEdit->height() - 4; ++y)
            bInk |= shot.pixel(x, y) != ground;
    EXPECT_TRUE(bInk);
}

TEST(ToolBars, BackgroundIsTiledAcrossAndStretchedDown) {
    CToolBarWnd bar;
    ASSERT_TRUE(bar.Create({0, 0, 1024, 64}, nullptr, 30006));
    // A 10 x 2 tile: column i has red i * 20, the top row green 0, the bottom row green 200.
    QImage tile(10, 2, QImage::Format_RGB32);
    for (int x = 0; x < 10; ++x) {
        tile.setPixel(x, 0, qRgb(x * 20, 0, 0));
        tile.setPixel(x, 1, qRgb(x * 20, 200, 0));
    }
    bar.SetBackground(QPixmap::fromImage(tile));
    QImage shot(bar.size(), QImage::Format_RGB32);
    // An unpainted pixel would stay blue with red 0, so the two red checks below fail if the tiles
    // stop short of the right end.
    shot.fill(Qt::blue);
    bar.render(&shot);
    EXPECT_EQ(qRed(shot.pixel(1023, 0)), 60);   // tile 102, column 3
    EXPECT_EQ(qRed(shot.pixel(1015, 63)), 100); // tile 101, column 5
    EXPECT_EQ(qGreen(shot.pixel(500, 0)), 0);
    EXPECT_EQ(qGreen(shot.pixel(500, 63)), 200); // stretched to the full height

    CToolBarWnd bare; // no background: nothing of its own
    ASSERT_TRUE(bare.Create({0, 0, 40, 20}, nullptr, 30008));
    QImage blank(bare.size(), QImage::Format_RGB32);
    blank.fill(Qt::blue);
    // Empty render flags keep Qt from filling the window background and drawing children, so what
    // could change the blue is the bar's own painting alone.
    bare.render(&blank, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(blank.pixel(20, 10), QColor(Qt::blue).rgb());
}

// ---- caption and logo panel ----

class LogoPanels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        // The hook is set outside the fixture and captures this, so TearDown has to clear it
        // before the fixture and its message list are gone.
        SetDibMessageHook([this](const char* psz) { m_messages.emplace_back(psz); });
    }
    void TearDown() override { SetDibMessageHook({}); }

    // Ends in a slash because file names are appended to it directly.
    std::string Home() const { return QDir(m_home.path()).absolutePath().toStdString() + "/"; }
    void WriteBmp(const char* pszName, int w, int h, QRgb colour, QRgb corner) {
        std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
        for (int i = 0; i < w * h; ++i) {
            // i % w is the column and i / w the row, with row 0 at the top of the picture.
            const QRgb c = i % w < 10 && i / w < 10 ? corner : colour; // a 10 x 10 corner block
            rgb[std::size_t(i) * 3] = std::uint8_t(qRed(c));
            rgb[std::size_t(i) * 3 + 1] = std::uint8_t(qGreen(c));
            rgb[std::size_t(i) * 3 + 2] = std::uint8_t(qBlue(c));
        }
        ASSERT_TRUE(WriteBmp24(Home() + pszName, w, h, rgb.data(), std::size_t(w) * 3).IsOk());
    }
    template <class Panel> QImage Shot(Panel& panel, QSize size) {
        panel.resize(size);
        QImage shot(size, QImage::Format_RGB32);
        // Magenta marks whatever the panel leaves unpainted, so a gap cannot pass for black ground
        // or texture.
        shot.fill(Qt::magenta);
        panel.render(&shot);
        return shot;
    }

    QTemporaryDir m_home;
    std::vector<std::string> m_messages;
};

TEST_F(LogoPanels, CaptionWithoutLogoFileShowsBuiltInLogoAndTitle) {
    // The folder is still empty here: a missing logo file is a normal case and gives no message,
    // unlike an unreadable one.
    CCaptionWnd caption(Home());
    EXPECT_FALSE(caption.Logo().IsFromFile());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(caption.Title(), QStringLiteral("打印控制软件"));
    const QImage shot = Shot(caption, {1024, 28});
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0u);   // black ground
    EXPECT_EQ(shot.pixel(69, 14) & 0xFFFFFF, 0u); // nothing left of the title
    bool bTitleInk = false, bLogoInk = false;
    for (int x = 70; x < 200; ++x)
        for (int y = 0; y < 28; ++y)
            bTitleInk |= (shot.pixel(x, y) & 0xFFFFFF) != 0;
    // The logo is looked for within x 4 to 63 and y 4 to 23, left of the title, which starts at
    // 70.
    for (int x = 4; x < 64; ++x)
        for (int y = 4; y < 24; ++y)
            bLogoInk |= (shot.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_TRUE(bTitleInk);
    EXPECT_TRUE(bLogoInk);
}

TEST_F(LogoPanels, CaptionDrawsLogoBmpSqueezedWithWhiteTransparent) {
    WriteBmp("logo.bmp", 120, 40, qRgb(200, 0, 0), qRgb(255, 255, 255));
    CCaptionWnd caption(Home());
    ASSERT_TRUE(caption.Logo().IsFromFile());
    const QImage shot = Shot(caption, {1024, 28});
    EXPECT_EQ(shot.pixel(34, 14) & 0xFFFFFF, 0xC80000u);
    // At half scale the 10 x 10 white corner is still about 5 x 5, so (5, 5) lies inside it.
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0u); // the white corner lets the black through
    EXPECT_EQ(shot.pixel(66, 14) & 0xFFFFFF, 0u);
}

TEST_F(LogoPanels, TextFileAsLogoShowsReadErrorOnceThenBuiltIn) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the caption tries to read it.
    std::ofstream(Home() + "logo.bmp") << "this is no picture\n";
    CCaptionWnd caption(Home());
    EXPECT_EQ(m_messages, std::vector<std::string>{"Read error"});
    EXPECT_FALSE(caption.Logo().IsFromFile());
    EXPECT_TRUE(caption.Logo().Dib().IsEmpty());
    Shot(caption, {1024, 28});
    caption.repaint();
    EXPECT_EQ(m_messages.size(), 1u); // painting reads nothing again
}

TEST_F(LogoPanels, TallLogoIsCentredWithNegativeOffsetAndClipped) {
    // 30 x 100, green above row 50 and blue below; the panel is 62 high: y = -19.
    std::vector<std::uint8_t> rgb(30 * 100 * 3);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 30; ++x) {
            std::uint8_t* p = rgb.data() + (y * 30 + x) * 3;
            // Rows 0 to 19 are green and those from 20 on blue. With the offset (62 - 100) / 2 =
            // -19 the change falls between panel rows 0 and 1, so an offset wrong by one pixel
            // either way fails one of the two checks.
            p[1] = y < 20 ? 255 : 0;
            p[2] = y < 20 ? 0 : 255;
        }
    // The stride of 90 is 30 pixels of 3 bytes, with no padding.
    ASSERT_TRUE(WriteBmp24(Home() + "logo2.bmp", 30, 100, rgb.data(), 90).IsOk());
    CLogoWnd logo(Home());
    ASSERT_TRUE(logo.Logo().IsFromFile());
    const QImage shot = Shot(logo, {260, 62});
    EXPECT_EQ(shot.pixel(10, 0) & 0xFFFFFF, 0x00FF00u);   // logo row 19
    EXPECT_EQ(shot.pixel(10, 1) & 0xFFFFFF, 0x0000FFu);   // logo row 20
    EXPECT_NE(shot.pixel(100, 30) & 0xFFFFFF, 0xFF00FFu); // the texture fills the rest
}

TEST_F(LogoPanels, MiddleBandTitleOnItsGround) {
    CMidInfoWnd band;
    EXPECT_EQ(band.Title(), QStringLiteral("当前作业"));
    const QImage shot = Shot(band, {1024, 32});
    EXPECT_EQ(shot.pixel(1000, 16) & 0xFFFFFF, textcolours::kMidBandFill);
}

// With VANTREL_PANEL_SHOTS=folder each panel is also rendered at its size there, to look at.
TEST(PanelShots, RenderEachPanel) {
    const QString strFolder = QString::fromLocal8Bit(qgetenv("VANTREL_PANEL_SHOTS"));
    // An unset variable reads as empty, so an ordinary run skips this test. The folder must
    // already exist, since QImage::save does not create it.
    if (strFolder.isEmpty())
        GTEST_SKIP() << "set VANTREL_PANEL_SHOTS to write the pictures";
    QWidget parent;
    parent.resize(1024, 768);
    // The ASSERT leaves just this lambda, so one picture that cannot be saved is reported and the
    // remaining panels are still rendered.
    auto save = [&](QWidget& w, const char* pszName) {
        QImage shot(w.size(), QImage::Format_RGB32);
        w.render(&shot);
        ASSERT_TRUE(shot.save(strFolder + "/" + pszName));
    };
    CCaptionWnd caption("");
    caption.Create({0, 0, 1024, 28}, &parent, 30000);
    save(caption, "caption.png");
    CToolBarWnd main;
    main.Create({0, 28, 1024, 92}, &parent, 30006);
    main.SetBackground(LoadResBitmap(IDB_MAINBAR_BACK));
    AddButtons(main, MainBarButtons(), nullptr);
    // One button is disabled so that the picture shows that face beside the normal ones.
    main.GetContainer()->GetControl(8004)->Enable(false);
    save(main, "mainbar.png");
    CMidInfoWnd band;
    band.Create({0, 349, 1024, 381}, &parent, 30003);
    save(band, "midband.png");
    CLeftToolBarWnd left;
    left.Create({2, 383, 126, 742}, &parent, 30007);
    AddButtons(left, LeftBarButtons(), nullptr);
    save(left, "leftbar.png");
    CToolBarWnd lower;
    lower.Create({128, 680, 764, 742}, &parent, 30008);
    lower.SetBackground(LoadResBitmap(IDB_PANEL_TEXTURE));
    AddButtons(lower, LowerBarButtons(), nullptr);
    save(lower, "lowerbar.png");
    CLogoWnd logo("");
    // 764 to 1024 by 680 to 742 is 260 x 62, the size the tall logo test uses.
    logo.Create({764, 680, 1024, 742}, &parent, 30009);
    save(logo, "logo.png");
    CStatusBarWnd status;
    status.Create({1, 745, 1023, 767}, &parent, 30004);
    for (std::uint32_t nId : {8027u, 8028u, 8029u, 8030u}) {
        auto pField = std::make_unique<CWndTextBox>();
        pField->SetID(nId);
        pField->Enable(false);
        status.AddControl(std::move(pField));
    }
    status.SetItemText(8027, "空闲");
    status.SetItemText(8029, "192.168.1.20:9100");
    save(status, "statusbar.png");
}

} // namespace
