// The owner-drawn controls: tab strip, bitmap button, and the two in-place count editors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "CoolTabCtrl.h"
#include "CountText.h"
#include "MyComboBox.h"
#include "NvBitmapButton.h"
#include "NvEdit.h"
#include "WndNotify.h"

namespace {

// ---- count normalising ----

struct CountCase {
    const char* pszTyped;
    const char* pszShown;
};

class CountTextTest : public ::testing::TestWithParam<CountCase> {};

// Leading digits count and the rest is dropped: "12abc" gives 12, "1.9" gives 1. Text without a
// number and values below 1 become 1; values too large for a 32-bit int stop at 2147483647.
TEST_P(CountTextTest, BecomesAWholeNumberOfAtLeastOne) {
    EXPECT_EQ(NormalizeCountText(GetParam().pszTyped), GetParam().pszShown)
        << "typed: " << GetParam().pszTyped;
}

INSTANTIATE_TEST_SUITE_P(Typed, CountTextTest,
                         ::testing::Values(CountCase{"007", "7"}, CountCase{"abc", "1"}, CountCase{"0", "1"},
                                           CountCase{"-5", "1"}, CountCase{"12", "12"}, CountCase{"", "1"},
                                           CountCase{"12abc", "12"}, CountCase{"  3", "3"},
                                           CountCase{"+4", "4"}, CountCase{"1.9", "1"},
                                           CountCase{"2147483647", "2147483647"},
                                           // a pasted run of digits saturates instead of wrapping negative
                                           CountCase{"99999999999999999999", "2147483647"},
                                           CountCase{"-99999999999999999999", "1"}));

// A window to move the focus around in; widget tests need it active.
class FocusHost : public ::testing::Test {
protected:
    // Keyboard focus reaches a widget only while its window is active. The window system may grant
    // that later, so the set-up waits for it and fails the test if it does not come.
    void SetUp() override {
        m_window.resize(300, 100);
        m_pOther = new QLineEdit(&m_window);
        m_pOther->move(0, 60);
        m_window.show();
        m_window.activateWindow();
        QApplication::setActiveWindow(&m_window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }
    // Runs the pending events after the focus change, so that what follows from leaving the old
    // widget is done before the caller checks it.
    void MoveFocusTo(QWidget* pWidget) {
        pWidget->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }

    QWidget m_window;
    QLineEdit* m_pOther = nullptr;
};

// The lambdas read the text at the moment of the signal, so the list shows the order: had the edit
// emitted first, it would hold "accepted 007" and "left -5".
TEST_F(FocusHost, NvEditNormalisesBeforeTellingItsParent) {
    auto* pEdit = new CNvEdit(&m_window);
    pEdit->show();
    QStringList seen;
    QObject::connect(pEdit, &CNvEdit::EditAccepted, [&] { seen << "accepted " + pEdit->text(); });
    QObject::connect(pEdit, &CNvEdit::EditLeft, [&] { seen << "left " + pEdit->text(); });

    MoveFocusTo(pEdit);
    pEdit->setText("007");
    QTest::keyClick(pEdit, Qt::Key_Return);
    pEdit->setText("-5");
    MoveFocusTo(m_pOther);
    EXPECT_EQ(seen, (QStringList{"accepted 7", "left 1"}));
    EXPECT_EQ(pEdit->text(), "1");
}

// Return and keypad Enter correct the text before ComboAccepted, while losing the focus emits
// ComboLeft with the text as typed. A handler of ComboLeft must therefore cope with a text such as
// "0".
TEST_F(FocusHost, ComboNormalisesOnEnterButNotWhenLeft) {
    auto* pCombo = new CMyComboBox(&m_window);
    pCombo->setEditable(true);
    pCombo->addItems({"2", "4", "12"});
    pCombo->show();
    QStringList seen;
    QObject::connect(pCombo, &CMyComboBox::ComboAccepted,
                     [&] { seen << "accepted " + pCombo->currentText(); });
    QObject::connect(pCombo, &CMyComboBox::ComboLeft, [&] { seen << "left " + pCombo->currentText(); });

    MoveFocusTo(pCombo);
    pCombo->setEditText("12");
    QTest::keyClick(pCombo, Qt::Key_Return);
    pCombo->setEditText("0");
    QTest::keyClick(pCombo, Qt::Key_Enter);
    pCombo->setEditText("0");
    MoveFocusTo(m_pOther);
    EXPECT_EQ(seen, (QStringList{"accepted 12", "accepted 1", "left 0"}));
    EXPECT_EQ(pCombo->count(), 3); // Enter adds nothing to the list
}

TEST(MyComboBox, DropDownListSelectsTheCanonicalEntryAndEmptiesFromTheEnd) {
    CMyComboBox combo;
    combo.addItems({"1", "2", "4"});
    // Index -1 selects nothing, so currentText() is empty, and as this list is not editable
    // Normalize can only select an entry, not write a text.
    combo.setCurrentIndex(-1);
    combo.Normalize(); // no text reads as 0, which becomes "1"
    EXPECT_EQ(combo.currentText(), "1");
    std::vector<int> removed;
    // The signal comes before a removal and names the first row to go, so the list records the
    // order. 2, 1, 0 means one entry at a time, with no index shifting under those still to go.
    QObject::connect(combo.model(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int nFirst, int) { removed.push_back(nFirst); });
    combo.EmptyList();
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(removed, (std::vector<int>{2, 1, 0}));
}

// ---- tab captions ----

struct CaptionCase {
    QString strCaption;
    int nWidth;
    QString strShown;
};

// A caption that is too wide loses two characters per cut until it fits or ten cuts are made; then
// two more go and the dots are added. ABCDEFGHIJ in 75 measures 100, 80, then 60, which fits, so
// ABCDEF ends as "ABCD...".
TEST(TabCaption, ShortensTwoCharactersAtATimeAndEndsInDots) {
    // Ten pixels a character, so widths are easy to follow.
    auto fnWidth = [](const QString& s) { return 10 * static_cast<int>(s.toUcs4().size()); };
    // The result can still be too wide: ABCDEFGHIJK in 99 goes from 110 to 90 and ends as
    // "ABCDEFG...", which measures 100. In the surrogate case five characters take eight UTF-16
    // units, and cutting two units would remove B and half a symbol.
    const CaptionCase cases[] = {
        {"作业", 100, "作业"},                            // fits: unchanged
        {"ABCDEFGHIJ", 100, "ABCDEFGHIJ"},                // exactly fits
        {"ABCDEFGHIJ", 75, "ABCD..."},                    // two cuts to fit, then two more and the dots
        {"ABCDEFGHIJK", 99, "ABCDEFG..."},                // one cut
        {QString(40, 'x'), 50, QString(18, 'x') + "..."}, // ten cuts at most, then drawn clipped
        {"历史记录", 30, "..."},                          // cut to nothing
        {"", 0, ""},
        {"A\U0001D11E\U0001D11E\U0001D11EB", 40, "A..."}, // never half a surrogate pair
    };
    for (const CaptionCase& c : cases)
        EXPECT_EQ(ShortenTabCaption(c.strCaption, c.nWidth, fnWidth), c.strShown)
            << c.strCaption.toStdString() << " in " << c.nWidth;
}

// ---- tab control ----

class CoolTabTest : public ::testing::Test {
protected:
    // The control is 500 by 225 pixels, and the fixed coordinates expected in the tests come from
    // that size. Both pages start as its children.
    void SetUp() override {
        m_host.resize(600, 400);
        m_pTab = new CCoolTabCtrl(&m_host);
        m_pTab->Create(0x10000000 | 1, QRect(1, 125, 500, 225), &m_host, 8032);
        m_pQueue = new QWidget(m_pTab);
        m_pHistory = new QWidget(m_pTab);
        m_host.show();
    }
    void AddBoth() {
        m_pTab->AddTab(m_pQueue, "作业", 154);
        m_pTab->AddTab(m_pHistory, "历史记录", 155);
    }
    // Reads the rectangle anew at each call, so the point follows the last layout; the tests run
    // RecalcLayout before they click.
    QPoint CentreOf(int nTab) const {
        const TabRect& rc = m_pTab->GetTab(nTab)->rcTab;
        return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }

    QWidget m_host;
    CCoolTabCtrl* m_pTab = nullptr;
    QWidget* m_pQueue = nullptr;
    QWidget* m_pHistory = nullptr;
};

TEST_F(CoolTabTest, TabsStandSideBySideAndPagesFillThePageArea) {
    AddBoth();
    EXPECT_TRUE(m_pQueue->isHidden());
    EXPECT_TRUE(m_pHistory->isHidden());
    EXPECT_EQ(m_pQueue->geometry(), QRect(2, 23, 496, 200)); // as added
    m_pTab->RecalcLayout();

    const QFontMetrics fm(m_pTab->font());
    const TabRect& rc0 = m_pTab->GetTab(0)->rcTab;
    const TabRect& rc1 = m_pTab->GetTab(1)->rcTab;
    // Without an icon a tab takes its text width plus 9. The right edge is the tab's last pixel,
    // hence the -1: with a text 24 wide the tab runs from 2 to 34, and the next begins at 35.
    EXPECT_EQ(rc0, (TabRect{2, 0, 2 + fm.horizontalAdvance("作业") + 9 - 1, 23}));
    EXPECT_EQ(rc1.left, rc0.right + 1);
    EXPECT_EQ(rc1.Width(), fm.horizontalAdvance("历史记录") + 9 - 1);
    // Icons 154 and 155 are not in the program: no icon, no room for one.
    EXPECT_TRUE(m_pTab->GetTab(0)->icon.isNull());

    // Two pixels further in on each side than AddTab placed the page: its edges were 2, 23, 498
    // and 223. The page's new width is 496 - 4 = 492 and its height 221 - 25 = 196.
    EXPECT_EQ(m_pTab->PageRect(), (TabRect{4, 25, 496, 221}));
    EXPECT_EQ(m_pQueue->geometry(), QRect(4, 25, 492, 196));
    EXPECT_EQ(m_pTab->GetCurSel(), 0);
    EXPECT_FALSE(m_pQueue->isHidden());
    EXPECT_TRUE(m_pHistory->isHidden());
}

TEST_F(CoolTabTest, ClickingATabShowsItsPageOnly) {
    AddBoth();
    m_pTab->RecalcLayout();
    QSignalSpy spy(m_pTab, &CCoolTabCtrl::SelChanged);
    QTest::mouseClick(m_pTab, Qt::LeftButton, {}, CentreOf(1));
    EXPECT_EQ(m_pTab->GetCurSel(), 1);
    EXPECT_TRUE(m_pQueue->isHidden());
    EXPECT_FALSE(m_pHistory->isHidden());
    EXPECT_EQ(spy.count(), 1);

    // Beside the tabs and on the page area: nothing changes.
    QTest::mouseClick(m_pTab, Qt::LeftButton, {}, QPoint(480, 10));
    QTest::mouseClick(m_pTab, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(m_pTab->GetCurSel(), 1);

    m_pTab->setEnabled(false);
    QTest::mouseClick(m_pTab, Qt::LeftButton, {}, CentreOf(0));
    EXPECT_EQ(m_pTab->GetCurSel(), 1);
}

TEST_F(CoolTabTest, WithoutPagesOnlyTheFrameIsPaintedAndClicksDoNothing) {
    m_pTab->RecalcLayout();
    QTest::mouseClick(m_pTab, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(m_pTab->GetCurSel(), -1);
    const QImage img = m_pTab->grab().toImage();
    const QColor clrFace = m_pTab->palette().color(QPalette::Button);
    // The frame lies two pixels in from the sides and the bottom, so its last pixels are 500 - 2 -
    // 1 = 497 across and 225 - 2 - 1 = 222 down.
    EXPECT_EQ(img.pixelColor(2, 23), QColor(Qt::white));    // top-left of the frame
    EXPECT_EQ(img.pixelColor(497, 222), QColor(Qt::black)); // bottom-right of the frame
    EXPECT_EQ(img.pixelColor(10, 10), clrFace);             // no tab drawn in the strip
}

TEST_F(CoolTabTest, CurrentTabMergesWithThePageAndOthersSitLower) {
    AddBoth();
    m_pTab->RecalcLayout();
    const QImage img = m_pTab->grab().toImage();
    const TabRect& rc0 = m_pTab->GetTab(0)->rcTab;
    const TabRect& rc1 = m_pTab->GetTab(1)->rcTab;
    const QColor clrFace = m_pTab->palette().color(QPalette::Button);
    EXPECT_EQ(img.pixelColor(rc0.left + 4, rc0.top), QColor(Qt::white)); // current: top line at 0
    EXPECT_EQ(img.pixelColor(rc1.left + 4, 2), QColor(Qt::white));       // others: 2 lower
    EXPECT_EQ(img.pixelColor(rc0.left + 4, 23), clrFace);                // frame line hidden under it
    EXPECT_EQ(img.pixelColor(rc1.left + 4, 23), QColor(Qt::white));
}

TEST_F(CoolTabTest, TabsTooWideForTheStripArePlacedAgainWithTheAverageWidth) {
    AddBoth();
    m_pTab->resize(60, 225); // strip from 2 to 54: 52 pixels
    m_pTab->RecalcLayout();
    const QFontMetrics fm(m_pTab->font());
    const int nQueue = fm.horizontalAdvance("作业") + 9;
    const int nHistory = fm.horizontalAdvance("历史记录") + 9;
    // Text widths depend on the font. The rectangles below hold only if the tabs overflow the
    // strip and the second is the wider, so any other font stops the test here.
    ASSERT_GT(nQueue + nHistory, 52);
    ASSERT_GT(nHistory, nQueue);
    // The first keeps its width (the last tab's is not smaller); the second, wider than the
    // first, gets the average.
    EXPECT_EQ(m_pTab->GetTab(0)->rcTab, (TabRect{2, 0, 2 + nQueue, 23}));
    // The average is 52 / 2 = 26. These rectangles lack the -1 of the ordinary layout: with a
    // first text 24 wide, nQueue is 33, the first tab runs from 2 to 35 and the second from 36 to
    // 62.
    EXPECT_EQ(m_pTab->GetTab(1)->rcTab, (TabRect{3 + nQueue, 0, 3 + nQueue + 26, 23}));
}

TEST_F(CoolTabTest, IconsThatLoadWidenTheirTab) {
    CCoolTabCtrl::SetIconLoader([](int nId) {
        QPixmap pix;
        if (nId == 7) {
            pix = QPixmap(16, 16);
            pix.fill(Qt::red);
        }
        return pix;
    });
    m_pTab->AddTab(m_pQueue, "作业", 7);
    m_pTab->AddTab(m_pHistory, "作业", 8);
    // The loader is static, so left in place it would serve later tests too. Clearing it before
    // the layout also shows that AddTab fetches the icon: the first tab still has one.
    CCoolTabCtrl::SetIconLoader(nullptr);
    m_pTab->RecalcLayout();
    EXPECT_FALSE(m_pTab->GetTab(0)->icon.isNull());
    EXPECT_TRUE(m_pTab->GetTab(1)->icon.isNull());
    // Both captions are the same, so the icon alone makes the difference: its 16 pixels and 2
    // more.
    EXPECT_EQ(m_pTab->GetTab(0)->rcTab.Width(), m_pTab->GetTab(1)->rcTab.Width() + 18);
}

TEST_F(CoolTabTest, NotificationsOfPagesReachTheHostUnchanged) {
    struct CCatcher : QObject {
        // The cast is valid only after the type check. Returning false lets the event go on to the
        // host, so the filter watches without changing the delivery.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == CWndNotifyEvent::Type())
                pSeen = static_cast<CWndNotifyEvent*>(e);
            return false;
        }
        CWndNotifyEvent* pSeen = nullptr;
    } catcher;
    m_host.installEventFilter(&catcher);
    AddBoth();
    int nData = 0;
    CWndNotifyEvent notify(8033, -2, &nData);
    EXPECT_TRUE(QCoreApplication::sendEvent(m_pTab, &notify));
    // Compares addresses: the host must receive the very event sent to the tab control, not a copy
    // with equal values.
    ASSERT_EQ(catcher.pSeen, &notify);
    EXPECT_EQ(catcher.pSeen->CtrlId(), 8033);
    EXPECT_EQ(catcher.pSeen->Code(), -2);
    EXPECT_EQ(catcher.pSeen->Data(), &nData);
}

TEST_F(CoolTabTest, PagesOutliveTheTabControl) {
    AddBoth();
    m_pTab->RecalcLayout();
    // A QPointer turns null when its widget is deleted, so the check after the delete does not
    // touch a freed page.
    QPointer<QWidget> pQueue = m_pQueue;
    // Once the control is gone the pages have no parent to delete them, so these pointers do it at
    // the end of the test.
    std::unique_ptr<QWidget> pOwnedQueue(m_pQueue), pOwnedHistory(m_pHistory);
    delete m_pTab;
    ASSERT_FALSE(pQueue.isNull());
    EXPECT_EQ(pQueue->parentWidget(), nullptr);
}

// ---- bitmap button ----

QPixmap Face(QColor clr) {
    // One flat colour, so a single pixel tells which face was painted. The size differs from the
    // button's first 10 by 10, which makes the effect of SizeToBitmap visible.
    QPixmap pix(60, 57);
    pix.fill(clr);
    return pix;
}

class BitmapButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_host.resize(300, 100);
        m_pButton = new CNvBitmapButton(&m_host);
        m_pButton->setGeometry(20, 5, 10, 10);
        m_host.show();
    }
    void SetAllFaces() {
        m_pButton->SetFaces(Face(Qt::blue), Face(Qt::green), Face(Qt::red), Face(Qt::gray));
    }
    QColor Shown() const {
        return m_pButton->grab().toImage().pixelColor(m_pButton->width() / 2, m_pButton->height() / 2);
    }
    // Sent straight to the button: the platform drops a move to where the cursor already is.
    void MoveTo(QPoint pt) {
        QMouseEvent move(QEvent::MouseMove, pt, m_pButton->mapToGlobal(pt), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_pButton, &move);
    }
    void Leave() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_pButton, &leave);
    }

    QWidget m_host;
    CNvBitmapButton* m_pButton = nullptr;
};

TEST_F(BitmapButtonTest, FaceFollowsTheMouse) {
    SetAllFaces();
    m_pButton->SizeToBitmap();
    EXPECT_EQ(m_pButton->geometry(), QRect(20, 5, 60, 57)); // sized, not moved
    using F = CNvBitmapButton::Face;
    EXPECT_EQ(m_pButton->CurrentFace(), F::Normal);
    MoveTo(QPoint(30, 30));
    EXPECT_EQ(m_pButton->CurrentFace(), F::Hover);
    QTest::mousePress(m_pButton, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(m_pButton->CurrentFace(), F::Pressed);
    EXPECT_EQ(Shown(), QColor(Qt::red));
    // The pointer is still over the button after the release, so the face goes back to Hover; it
    // takes the Leave to reach Normal.
    QTest::mouseRelease(m_pButton, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(m_pButton->CurrentFace(), F::Hover);
    Leave();
    EXPECT_EQ(m_pButton->CurrentFace(), F::Normal);
    EXPECT_EQ(Shown(), QColor(Qt::blue));
}

TEST_F(BitmapButtonTest, DisabledFaceOnlyWhenThereIsOne) {
    using F = CNvBitmapButton::Face;
    SetAllFaces();
    m_pButton->setEnabled(false);
    EXPECT_EQ(m_pButton->CurrentFace(), F::Disabled);
    // With an empty fourth picture the disabled button takes its face from the mouse state
    // instead, and the change shows without enabling it again.
    m_pButton->SetFaces(Face(Qt::blue), Face(Qt::green), Face(Qt::red), QPixmap());
    EXPECT_EQ(m_pButton->CurrentFace(), F::Normal);
    m_pButton->setEnabled(true);
    MoveTo(QPoint(5, 5));
    m_pButton->setEnabled(false);
    EXPECT_EQ(m_pButton->CurrentFace(), F::Hover); // as if enabled
}

TEST_F(BitmapButtonTest, FaceIsStretchedAndMissingFacesDrawNothing) {
    SetAllFaces();
    // Twice the picture's size both ways, so the pixel at (115, 110) would lie outside a 60 by 57
    // picture that was not stretched.
    m_pButton->resize(120, 114);
    EXPECT_EQ(m_pButton->grab().toImage().pixelColor(115, 110), QColor(Qt::blue));

    // A missing hover picture is not replaced by the normal one: the face becomes None.
    m_pButton->SetFaces(Face(Qt::blue), QPixmap(), Face(Qt::red), Face(Qt::gray));
    MoveTo(QPoint(5, 5));
    EXPECT_EQ(m_pButton->CurrentFace(), CNvBitmapButton::Face::None);
    // The mouse is still over the button and a hover picture exists, yet without a normal picture
    // the face is None as well.
    m_pButton->SetFaces(QPixmap(), Face(Qt::green), Face(Qt::red), Face(Qt::gray));
    EXPECT_EQ(m_pButton->CurrentFace(), CNvBitmapButton::Face::None);
    m_pButton->SizeToBitmap(); // without a normal picture the size stays
    EXPECT_EQ(m_pButton->size(), QSize(120, 114));
}

TEST_F(BitmapButtonTest, SetBitmapsLoadsByResourceId) {
    // The id becomes the red value, so a painted pixel tells which id was loaded.
    CNvBitmapButton::SetFaceLoader(
        [](int nId) { return nId == 999 ? QPixmap() : Face(QColor::fromRgb(nId, 0, 0)); });
    m_pButton->SetBitmaps(132, 999, 131, 0);
    CNvBitmapButton::SetFaceLoader(nullptr);
    m_pButton->SizeToBitmap();
    EXPECT_EQ(Shown(), QColor::fromRgb(132, 0, 0));
    MoveTo(QPoint(5, 5));
    EXPECT_EQ(m_pButton->CurrentFace(), CNvBitmapButton::Face::None); // 999 is not a picture
    // This loader would give a black picture for 0 and the face would be Disabled. None shows that
    // 0 counts as no picture, so the hover state decides, and its picture is missing.
    m_pButton->setEnabled(false);                                     // 0: no disabled picture
    EXPECT_EQ(m_pButton->CurrentFace(), CNvBitmapButton::Face::None);
}

} // namespace
