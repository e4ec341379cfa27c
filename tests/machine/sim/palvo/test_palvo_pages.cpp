// The calibration pages: what the calibration dialog gets, who deletes them, and that their
// fields are kept.
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "palvo.h"
#include "palvo_sim.h"
#include "palvo_test_env.h"

namespace {

using CPalvoPages = CPalvoTest;

QWidget* Page(int nIndex) {
    return static_cast<QWidget*>(GetPropertyPage(nIndex));
}

// QPointer turns null when its widget is deleted, so a list taken before a destroy can show later
// which pages are really gone.
QList<QPointer<QWidget>> AllPages() {
    QList<QPointer<QWidget>> pages;
    for (int i = 0; i < GetPropertyPageCount(); ++i)
        pages.append(Page(i));
    return pages;
}

// Finds a field by its object name, which is also its key in the ini file. The page must exist; an
// unknown key gives null.
QSpinBox* Field(int nPage, const char* szKey) {
    return Page(nPage)->findChild<QSpinBox*>(szKey);
}

TEST_F(CPalvoPages, FivePagesWithCaptionsOfThePatterns) {
    QWidget parent;
    InitPropertyPage(&parent);
    ASSERT_EQ(GetPropertyPageCount(), 5);
    const char* aszCaptions[] = {"垂直校准", "同色校准", "各色校准", "双向校准", "步进校准"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(GetPropertyCaption(i), aszCaptions[i]);
        ASSERT_NE(Page(i), nullptr);
        EXPECT_EQ(Page(i)->parentWidget(), &parent);
    }
    // An index on either side of the range gives a null page and an empty caption, so callers can
    // print the caption without a null check.
    EXPECT_EQ(GetPropertyPage(-1), nullptr);
    EXPECT_EQ(GetPropertyPage(5), nullptr);
    EXPECT_STREQ(GetPropertyCaption(5), "");
    EXPECT_STREQ(GetPropertyCaption(-1), "");
}

// The pages speak the application's default locale where the library has its language, and
// Chinese, their own bytes, everywhere else.
TEST_F(CPalvoPages, PagesFollowTheDefaultLocale) {
    // The default locale is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QLocale before;
    struct Case {
        QLocale locale;
        const char* pszFirstCaption;
        bool bChinese;
    };
    // The British case shows that the language decides and not the country; the German one has no
    // translation and falls back to Chinese.
    const Case cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "Vertical", false},
                          {QLocale(QLocale::Chinese, QLocale::China), "垂直校准", true},
                          {QLocale(QLocale::English, QLocale::UnitedKingdom), "Vertical", false},
                          {QLocale(QLocale::German, QLocale::Germany), "垂直校准", true}};
    // Matches CJK punctuation, kana and ideographs (3000 to 9fff) and full-width forms (ff00 to
    // ffef), so a full-width colon left in an English label is caught too.
    const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        QWidget parent;
        InitPropertyPage(&parent);
        ASSERT_EQ(GetPropertyPageCount(), 5);
        EXPECT_STREQ(GetPropertyCaption(0), c.pszFirstCaption);
        for (int i = 0; i < GetPropertyPageCount(); ++i) {
            QStringList texts{QString::fromUtf8(GetPropertyCaption(i))};
            for (QLabel* pLabel : Page(i)->findChildren<QLabel*>())
                texts << pLabel->text();
            for (QSpinBox* pSpin : Page(i)->findChildren<QSpinBox*>())
                texts << pSpin->suffix();
            // English is checked text by text, so a failure names the string that was left
            // untranslated.
            for (const QString& str : texts)
                if (!c.bChinese)
                    EXPECT_FALSE(cjk.match(str).hasMatch()) << str.toStdString();
            // Chinese is checked on the joined texts, since a single one, such as a suffix, may
            // hold no Chinese character.
            if (c.bChinese)
                EXPECT_TRUE(cjk.match(texts.join("")).hasMatch()) << "page " << i;
        }
        // Ends this locale's pages while their parent is still alive, before the next round makes
        // a new set.
        DestroyPropertyPage();
        FlushDeletes();
    }
    QLocale::setDefault(before);
}

TEST_F(CPalvoPages, EveryPageHasLabelledFields) {
    InitPropertyPage(nullptr);
    for (int i = 0; i < GetPropertyPageCount(); ++i) {
        const auto spins = Page(i)->findChildren<QSpinBox*>();
        EXPECT_GE(spins.size(), 3) << "page " << i;
        auto* pForm = Page(i)->findChild<QFormLayout*>();
        ASSERT_NE(pForm, nullptr);
        for (QSpinBox* pSpin : spins) {
            // labelForField finds the label through the form layout's rows, so a field placed
            // outside the form fails here.
            auto* pLabel = qobject_cast<QLabel*>(pForm->labelForField(pSpin));
            ASSERT_NE(pLabel, nullptr) << "page " << i;
            EXPECT_FALSE(pLabel->text().isEmpty());
        }
    }
}

TEST_F(CPalvoPages, DestroyDeletesThePages) {
    QWidget parent;
    InitPropertyPage(&parent);
    // Taken before the destroy, because GetPropertyPage returns null afterwards.
    const auto pages = AllPages();
    DestroyPropertyPage();
    FlushDeletes();
    EXPECT_EQ(GetPropertyPageCount(), 0);
    EXPECT_EQ(GetPropertyPage(0), nullptr);
    for (const auto& pPage : pages)
        EXPECT_TRUE(pPage.isNull());
}

TEST_F(CPalvoPages, ParentDestroyedFirstIsNoDoubleDelete) {
    auto pParent = std::make_unique<QWidget>();
    InitPropertyPage(pParent.get());
    // Deleting the parent deletes its child pages at once. The library has to notice, so that page
    // 0 reads as null instead of dangling and the later DestroyPropertyPage skips pages already
    // gone.
    pParent.reset();
    EXPECT_EQ(GetPropertyPage(0), nullptr);
    DestroyPropertyPage();
    FlushDeletes();
    EXPECT_EQ(GetPropertyPageCount(), 0);
}

TEST_F(CPalvoPages, ParentDestroyedAfterDestroyBeforeDeferredDeletion) {
    auto pParent = std::make_unique<QWidget>();
    InitPropertyPage(pParent.get());
    DestroyPropertyPage();
    // The pages still have deferred deletions pending when their parent deletes them. Qt drops the
    // posted events of a destroyed object, so the flush must find nothing left to delete; the test
    // passes by not crashing.
    pParent.reset(); // the dialog goes before the event loop runs again
    FlushDeletes();
}

TEST_F(CPalvoPages, PagesWithoutParentAreTheLibrarys) {
    InitPropertyPage(nullptr);
    const auto first = AllPages();
    for (const auto& pPage : first)
        EXPECT_EQ(pPage->parentWidget(), nullptr);

    // With no parent to delete them, the first five pages would leak unless the library ended them
    // here.
    InitPropertyPage(nullptr); // a second set replaces the first
    FlushDeletes();
    for (const auto& pPage : first)
        EXPECT_TRUE(pPage.isNull());
    ASSERT_EQ(GetPropertyPageCount(), 5);
    EXPECT_NE(Page(0), nullptr);
}

TEST_F(CPalvoPages, SecondSetLeavesTheFirstToItsParent) {
    // The main window makes a set at start-up, the calibration dialog its own later.
    auto pMainWindow = std::make_unique<QWidget>();
    InitPropertyPage(pMainWindow.get());
    const auto mainPages = AllPages();
    {
        QTabWidget tabs;
        InitPropertyPage(&tabs);
        EXPECT_EQ(Page(0)->parentWidget(), &tabs);
        // Ends the set made last, the one in the tabs. The main window's pages must survive this,
        // and go only when their own parent does.
        DestroyPropertyPage();
        FlushDeletes();
    }
    for (const auto& pPage : mainPages)
        EXPECT_FALSE(pPage.isNull());
    pMainWindow.reset();
    for (const auto& pPage : mainPages)
        EXPECT_TRUE(pPage.isNull());
}

TEST_F(CPalvoPages, FieldIsSavedWhenItChanges) {
    InitPropertyPage(nullptr);
    QSpinBox* pSpin = Field(3, "FastOffset");
    ASSERT_NE(pSpin, nullptr);
    // setValue emits valueChanged and the save happens inside that call, so the file can be read
    // on the next line without running any events.
    pSpin->setValue(-17);
    // Written at once, not only when the pages go.
    EXPECT_NE(ReadIni().find("FastOffset=-17"), std::string::npos);

    Restart();
    InitPropertyPage(nullptr);
    EXPECT_EQ(Field(3, "FastOffset")->value(), -17);
}

TEST_F(CPalvoPages, TypedValuesOfEveryPageSurviveARestart) {
    QTabWidget tabs;
    InitPropertyPage(&tabs);
    for (int i = 0; i < GetPropertyPageCount(); ++i) {
        // Page 0 gets 11, 12, 13 and so on, page 1 starts at 22 and page 4 at 55. Neighbouring
        // fields thus differ, and a value stored under another field's key shows up.
        int nValue = 11 * (i + 1);
        for (QSpinBox* pSpin : Page(i)->findChildren<QSpinBox*>()) {
            // Selects the old number so that the typed digits replace it instead of being added to
            // it.
            pSpin->selectAll();
            QTest::keyClicks(pSpin, QString::number(nValue++));
        }
    }
    Restart();

    // The check relies on findChildren giving the fields in the same order as before, which holds
    // as long as both sets are built alike.
    InitPropertyPage(&tabs);
    for (int i = 0; i < GetPropertyPageCount(); ++i) {
        int nValue = 11 * (i + 1);
        for (QSpinBox* pSpin : Page(i)->findChildren<QSpinBox*>())
            EXPECT_EQ(pSpin->value(), nValue++) << "page " << i << " " << pSpin->objectName().toStdString();
    }
}

TEST_F(CPalvoPages, ShowingPagesDoesNotRewriteStoredFields) {
    // A value outside a field's range is shown clamped but stays in the file as it was.
    WriteIni("[HeadVert]\nRow2Offset=5000\n");
    InitPropertyPage(nullptr);
    // The stored 5000 lies above the field's maximum, so the field shows 999.
    EXPECT_EQ(Field(0, "Row2Offset")->value(), 999);
    // The file is read after the pages end, so neither filling the fields nor destroying them may
    // write the clamped 999 back.
    DestroyPropertyPage();
    EXPECT_NE(ReadIni().find("Row2Offset=5000"), std::string::npos);
}

// A calibration dialog as the console builds it: pages in its tabs, DestroyPropertyPage when it
// closes.
class CCalibrationDialog : public QDialog {
public:
    CCalibrationDialog() {
        m_pTabs = new QTabWidget(this);
        // The tab widget is the parent from the start; addTab then moves each page into the tab
        // widget's inner stack, so the pages still go with the dialog.
        InitPropertyPage(m_pTabs);
        for (int i = 0; i < GetPropertyPageCount(); ++i)
            m_pTabs->addTab(Page(i), QString::fromUtf8(GetPropertyCaption(i)));
    }
    // Accepting and rejecting both end here, so the pages are destroyed whichever way the dialog
    // is answered. This can run inside a page's own key handler, which is why the pages' deletion
    // has to be deferred.
    void done(int nResult) override {
        DestroyPropertyPage();
        m_bClosed = true;
        QDialog::done(nResult);
    }
    QTabWidget* m_pTabs;
    bool m_bClosed = false;
};

TEST_F(CPalvoPages, EscapeInAFieldClosesTheDialogAndKeepsTheTypedValue) {
    // The key press is still on its way through the field when the pages are destroyed.
    auto pDialog = std::make_unique<CCalibrationDialog>();
    pDialog->show();
    QSpinBox* pSpin = Field(4, "Pass4Adjust");
    ASSERT_NE(pSpin, nullptr);
    pSpin->setFocus();
    pSpin->selectAll();
    QTest::keyClicks(pSpin, "123");
    // The spin box does not use Escape, so the key passes up to the dialog, whose reject calls
    // done. The typed 123 must be saved by then.
    QTest::keyClick(pSpin, Qt::Key_Escape);
    EXPECT_TRUE(pDialog->m_bClosed);
    // Deletes the pages now that the key event has returned, while the dialog still exists.
    FlushDeletes();
    pDialog.reset();

    // A reload is enough here, since done has already ended the pages; it makes the next set read
    // 123 from the file.
    PalvoSimReload();
    InitPropertyPage(nullptr);
    EXPECT_EQ(Field(4, "Pass4Adjust")->value(), 123);
}

} // namespace
