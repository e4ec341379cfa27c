// The calibration dialog: each pattern prints on the machine and lands on its page; the
// library's pages live in the tab control and go when the dialog closes.
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <vector>

#include "AdjustSetDlg.h"
#include "MachineTestEnv.h"
#include "palvo.h"
#include "zentrix.h"

namespace {

// Adds nothing to the base fixture except a suite name; the temporary home, the short patterns and
// the simulator reset come from there.
class AdjustSetDlgTest : public CMachineTestEnv {};

// Takes weak pointers while the pages still exist. Each turns null when its widget is destroyed,
// so a test can check for deletion without touching freed memory.
std::vector<QPointer<QWidget>> Guard(const std::vector<QWidget*>& vecPages) {
    return {vecPages.begin(), vecPages.end()};
}

TEST_F(AdjustSetDlgTest, EachPatternPrintsAndShowsItsPage) {
    CAdjustSetDlg dlg;
    dlg.show();
    // The cases below reach page 4, so fewer than five pages would index past the end.
    ASSERT_GE(dlg.Pages().size(), 5u);
    EXPECT_EQ(dlg.PatternList()->currentIndex(), 0);

    // Rows follow the order of the combo box. The first two patterns share page 0, so from row 1
    // on the page is the row less one: row 5 lands on page 4.
    const struct {
        const char* pszText;
        const char* pszPattern;
        int nPage;
    } kCases[] = {
        {"喷头状态图", "ParamStateAdjustPicture", 0},
        {"垂直校准图", "ParamPrintPrintHeaderVertAdjustPicture", 0},
        {"同色校准图", "ParamPrintTongHeadAdjustPicture", 1},
        {"各色校准图", "ParamPrintGeHeadAdjustPicture", 2},
        {"双向校准图", "ParamHorzAdjustPicture", 3},
        {"步进校准图", "ParamVertAdjustPicture", 4},
    };
    ASSERT_EQ(dlg.PatternList()->count(), 6);
    // Start from another page so that landing on page 0 is seen.
    dlg.TabCtrl()->TabBar()->setCurrentIndex(2);
    // Counting down makes the first five prints each change the tab, from 2 to 4, 3, 2, 1 and 0;
    // the last one has to stay on 0.
    for (int i = 5; i >= 0; --i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.pszPattern);
        EXPECT_EQ(dlg.PatternList()->itemText(i), QString::fromUtf8(c.pszText));
        const long long nBefore = SimStatus().nPatterns;
        dlg.PatternList()->setCurrentIndex(i);
        // click() runs the connected slots before it returns, so the machine's status can be read
        // straight away.
        dlg.PrintButton()->click();
        const ZxSimStatus status = SimStatus();
        EXPECT_EQ(status.nPatterns, nBefore + 1);
        EXPECT_STREQ(status.szLastPattern, c.pszPattern);
        EXPECT_EQ(dlg.TabCtrl()->TabBar()->currentIndex(), c.nPage);
        EXPECT_EQ(dlg.CurrentPage(), c.nPage);
        for (size_t n = 0; n < dlg.Pages().size(); ++n)
            EXPECT_EQ(dlg.Pages()[n]->isVisible(), int(n) == c.nPage) << "page " << n;
        // The machine refuses a pattern while the previous one still prints.
        ASSERT_TRUE(QTest::qWaitFor([] { return (GetCurrentFlag() & 0x1) == 0; }, 10000));
    }
}

TEST_F(AdjustSetDlgTest, PagesSitInTheTabAreaAndFollowTheTabs) {
    CAdjustSetDlg dlg;
    dlg.show();
    const int nPages = GetPropertyPageCount();
    ASSERT_GT(nPages, 1);
    ASSERT_EQ(int(dlg.Pages().size()), nPages);
    ASSERT_EQ(dlg.TabCtrl()->TabBar()->count(), nPages);
    for (int i = 0; i < nPages; ++i) {
        // The library's own list is the reference: the dialog must hold the same widgets in the
        // same order, not copies.
        EXPECT_EQ(dlg.Pages()[i], GetPropertyPage(i));
        EXPECT_EQ(dlg.Pages()[i]->parentWidget(), dlg.TabCtrl());
        EXPECT_EQ(dlg.Pages()[i]->geometry(), dlg.TabCtrl()->PageArea());
        EXPECT_EQ(dlg.TabCtrl()->TabBar()->tabText(i), QString::fromUtf8(GetPropertyCaption(i)));
        EXPECT_EQ(dlg.Pages()[i]->isVisible(), i == 0);
    }
    // Changing the tab alone has to swap the pages, with no printing involved.
    dlg.TabCtrl()->TabBar()->setCurrentIndex(nPages - 1);
    EXPECT_FALSE(dlg.Pages()[0]->isVisible());
    EXPECT_TRUE(dlg.Pages()[nPages - 1]->isVisible());

    // A larger dialog gives the pages the larger area.
    dlg.resize(dlg.width() + 100, dlg.height() + 80);
    // Lets queued layout events run before the geometry is compared; PageArea is read again
    // because the resize changes it.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.Pages()[0]->geometry(), dlg.TabCtrl()->PageArea());
}

TEST_F(AdjustSetDlgTest, EveryWayOfClosingDestroysThePages) {
    enum Way { Enter, Escape, CloseBox };
    // A new dialog for each way of closing also shows that the pages can be created again after
    // the previous round destroyed them.
    for (Way way : {Enter, Escape, CloseBox}) {
        SCOPED_TRACE(int(way));
        CAdjustSetDlg dlg;
        dlg.show();
        // Taken before closing, because Pages() is empty afterwards.
        auto vecPages = Guard(dlg.Pages());
        ASSERT_FALSE(vecPages.empty());
        const long long nPatterns = SimStatus().nPatterns;
        if (way == Enter) {
            // Focus on a field, not on the print button: Enter closes, it prints nothing.
            dlg.PatternList()->setFocus();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dlg, &key);
        } else if (way == Escape) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&dlg, &key);
        } else {
            dlg.close();
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), way == Enter ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(SimStatus().nPatterns, nPatterns);
        EXPECT_EQ(GetPropertyPageCount(), 0);
        EXPECT_TRUE(dlg.Pages().empty());
        // The library's page count drops at once, but the widgets wait for their deferred deletes.
        // No event loop runs here, so these are delivered by hand before the pointers are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& pPage : vecPages)
            EXPECT_TRUE(pPage.isNull());
    }
}

TEST_F(AdjustSetDlgTest, DialogDestroyedWithoutClosingLeavesNoPages) {
    // Declared outside the block so that the weak pointers outlive the dialog, which is neither
    // shown nor closed: its destructor alone has to give the pages back.
    std::vector<QPointer<QWidget>> vecPages;
    {
        CAdjustSetDlg dlg;
        vecPages = Guard(dlg.Pages());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetPropertyPageCount(), 0);
    for (const auto& pPage : vecPages)
        EXPECT_TRUE(pPage.isNull());
}

} // namespace
