// Paths shortened in the middle: what fits stays whole; otherwise the file name (and the folders
// before it that fit) ends the text, the start of the path begins it, and it fits its room.
#include <QApplication>
#include <QFontMetrics>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "PathElide.h"

namespace {

const QString kSpool = QStringLiteral("/home/operator/.local/share/vantrel/spool/");
const QString kFirst = kSpool + QStringLiteral("20270102234712/20270102234712.prn");
const QString kSecond = kSpool + QStringLiteral("20270102234712_1/20270102234712_1.prn");

QString FileName(const QString& strPath) {
    return strPath.mid(strPath.lastIndexOf('/') + 1);
}

TEST(PathElide, TheFileNameStaysAndTheStartTakesWhatIsLeft) {
    const QFontMetrics fm(QApplication::font());
    const int nWhole = fm.horizontalAdvance(kSecond);
    // From roomy to just the file name: always within the room, the end kept.
    for (int nWidth : {nWhole, nWhole - 1, nWhole * 3 / 4, nWhole / 2, 260, 200,
                       fm.horizontalAdvance(QStringLiteral("…/") + FileName(kSecond)) + 2}) {
        SCOPED_TRACE(nWidth);
        const QString strShown = ElidePathMiddle(kSecond, fm, nWidth);
        EXPECT_LE(fm.horizontalAdvance(strShown), nWidth) << strShown.toStdString();
        if (nWidth >= nWhole) {
            EXPECT_EQ(strShown, kSecond);
            continue;
        }
        EXPECT_EQ(strShown.count(QStringLiteral("…")), 1) << strShown.toStdString();
        EXPECT_TRUE(strShown.endsWith(QStringLiteral("/") + FileName(kSecond))) << strShown.toStdString();
        EXPECT_TRUE(kSecond.startsWith(strShown.section(QStringLiteral("…"), 0, 0)))
            << strShown.toStdString();
        // The end is a whole tail of the path, from a separator on.
        EXPECT_TRUE(kSecond.endsWith(strShown.section(QStringLiteral("…"), 1))) << strShown.toStdString();
    }
}

TEST(PathElide, TwoSpoolJobsReadApartInTheQueuesColumn) {
    const QFontMetrics fm(QApplication::font());
    const QString a = ElidePathMiddle(kFirst, fm, 260), b = ElidePathMiddle(kSecond, fm, 260);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(FileName(kFirst))) << a.toStdString();
    EXPECT_TRUE(b.endsWith(FileName(kSecond))) << b.toStdString();
    // Room for more than the file name: its folder joins it before the start gets any.
    const QString strRoomy = ElidePathMiddle(kSecond, fm, fm.horizontalAdvance(kSecond) - 20);
    EXPECT_TRUE(strRoomy.endsWith(QStringLiteral("/spool/20270102234712_1/20270102234712_1.prn")))
        << strRoomy.toStdString();
    EXPECT_TRUE(strRoomy.startsWith(QStringLiteral("/home/"))) << strRoomy.toStdString();
}

TEST(PathElide, NamesWiderThanTheCellKeepBothEnds) {
    const QFontMetrics fm(QApplication::font());
    const QString strLong = QStringLiteral("/jobs/") + QString(60, 'x') + QStringLiteral("_final.prn");
    const QString strShown = ElidePathMiddle(strLong, fm, 150);
    EXPECT_LE(fm.horizontalAdvance(strShown), 150);
    EXPECT_TRUE(strShown.startsWith('x')) << strShown.toStdString();
    EXPECT_TRUE(strShown.endsWith(QStringLiteral(".prn"))) << strShown.toStdString();
    // A bare name the same way; a short one as it is.
    EXPECT_TRUE(ElidePathMiddle(QString(80, 'y') + ".prn", fm, 120).endsWith(".prn"));
    EXPECT_EQ(ElidePathMiddle(QStringLiteral("a.prn"), fm, 120), QStringLiteral("a.prn"));
}

TEST(PathElide, TheDelegateShowsTheShortenedPathTheModelKeepsItWhole) {
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem(kFirst));
    model.setItem(1, 0, new QStandardItem(kSecond));
    QTableView view;
    view.setModel(&model);
    auto* pDelegate = new CPathElideDelegate(&view);
    view.setItemDelegateForColumn(0, pDelegate);
    view.setColumnWidth(0, 260);
    view.resize(400, 200);
    view.show();
    for (int r = 0; r < 2; ++r) {
        const QModelIndex index = model.index(r, 0);
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.widget = &view;
        option.rect = view.visualRect(index);
        const QString strShown = pDelegate->ShownText(option, index);
        EXPECT_LT(view.fontMetrics().horizontalAdvance(strShown), 260) << strShown.toStdString();
        EXPECT_TRUE(strShown.endsWith(FileName(r == 0 ? kFirst : kSecond))) << strShown.toStdString();
        EXPECT_EQ(index.data().toString(), r == 0 ? kFirst : kSecond);
    }
}

} // namespace

namespace {

TEST(PathElide, ALabelShowsWhatFitsAndNeverWidensItsWindow) {
    QWidget window;
    auto* pLayout = new QVBoxLayout(&window);
    auto* pLabel = new CPathLabel(&window);
    pLayout->addWidget(pLabel);
    pLabel->SetPath(kSecond);
    window.resize(300, 60);
    window.show();
    QApplication::processEvents();
    EXPECT_LE(window.minimumSizeHint().width(), 300) << "the path does not set the window's width";
    EXPECT_LE(pLabel->fontMetrics().horizontalAdvance(pLabel->text()), pLabel->contentsRect().width());
    EXPECT_TRUE(pLabel->text().endsWith(FileName(kSecond))) << pLabel->text().toStdString();
    EXPECT_EQ(pLabel->toolTip(), kSecond);
    EXPECT_EQ(pLabel->Path(), kSecond);
    window.resize(2000, 60);
    QApplication::processEvents();
    EXPECT_EQ(pLabel->text(), kSecond); // room enough: whole
}

} // namespace
