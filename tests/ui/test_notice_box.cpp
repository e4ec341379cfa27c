// The non-modal notice box: one box at a time, repeats counted, others shown in turn.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "NoticeBox.h"
#include "StringTable.h"

namespace {

// Counts what is on screen: a message box that still exists but is hidden adds 0, a visible one
// adds 1.
int OpenMessageBoxes() {
    int n = 0;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        n += qobject_cast<QMessageBox*>(pWidget) && pWidget->isVisible();
    return n;
}

} // namespace

TEST(NoticeBox, RepeatsAreCountedAndOtherTextsWaitTheirTurn) {
    QWidget owner;
    owner.show();
    CNoticeBox notices(&owner);
    notices.Show("A", "Error");
    ASSERT_NE(notices.Box(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing waits for the operator";
    // The repeats arrive mixed with other texts, so counting only against the latest message would
    // fail: A has to reach 3 with B coming in between.
    notices.Show("B", "Error");
    notices.Show("A", "Error");
    notices.Show("B", "Error");
    notices.Show("A", "Error");
    notices.Show("A", "Hint"); // another caption is another message
    EXPECT_EQ(OpenMessageBoxes(), 1);
    EXPECT_EQ(notices.Box()->text().toStdString(), "A（共3次）");
    EXPECT_EQ(notices.Box()->windowTitle(), "Error");
    // Waiting counts different messages behind the open box, not calls: B with "Error" came twice
    // but is one entry, and A with "Hint" is the other.
    EXPECT_EQ(notices.Waiting(), 2u);

    struct Next {
        const char* pszText;
        const char* pszCaption;
    };
    for (const Next& next : {Next{"B（共2次）", "Error"}, Next{"A", "Hint"}}) {
        notices.Box()->button(QMessageBox::Ok)->click();
        // The next box need not exist right after the click, so the wait runs the event loop until
        // Box() is set again; the checks below would otherwise use a null pointer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return notices.Box() != nullptr; })) << next.pszText;
        EXPECT_EQ(notices.Box()->text().toStdString(), next.pszText);
        EXPECT_EQ(notices.Box()->windowTitle(), next.pszCaption);
        EXPECT_EQ(OpenMessageBoxes(), 1);
    }
    notices.Box()->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return OpenMessageBoxes() == 0; }));
    EXPECT_EQ(notices.Box(), nullptr);
    // Read and closed: the same text again is a new message, counted afresh.
    notices.Show("A", "Error");
    ASSERT_NE(notices.Box(), nullptr);
    EXPECT_EQ(notices.Box()->text(), "A");
}
