// The assembled console at two screen sizes: every panel where the layout puts it, the bars
// with their buttons, and a job opened from disk showing its picture. With
// VANTREL_SCREENSHOT_DIR set, the screens are also written there as PNG files for review.
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "AppPaths.h"
#include "CommandIds.h"
#include "ConsoleHome.h"
#include "CoolTabCtrl.h"
#include "HeadParamDlg.h"
#include "InkSelectDlg.h"
#include "JobDetailWnd.h"
#include "JobFixtures.h"
#include "JobPreviewWnd.h"
#include "JobSender.h"
#include "Language.h"
#include "MainLayout.h"
#include "NvInfoGrid.h"
#include "PathElide.h"
#include "PrintJobWnd.h"
#include "PrintedJobWnd.h"
#include "QtTranslations.h"
#include "StringIds.h"
#include "StringTable.h"
#include "TestConsole.h"
#include "VantrelDlg.h"
#include "WndControl.h"
#include "palvo_sim.h"
#include "zentrix.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// One parameter set of the suite. Width and height serve twice: as the window's size and as the
// input of ComputeMainLayout, so the expected rectangles belong to the size under test.
struct ScreenCase {
    int nWidth;
    int nHeight;
    const char* pszLanguage;
};

// "" for Chinese, whose pictures keep the names they always had; "-en" and so on.
QString ShotSuffix() {
    // Chinese gives "console-1024x768.png", English "console-en-1024x768.png", so the pictures of
    // the two languages never overwrite each other in one folder.
    return lang::Current() == lang::kChinese ? QString() : "-" + lang::Current();
}

class ConsoleScreens : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        m_home = MakeConsoleHome("screens");
        // Installed before a test body builds its window. A fatal failure here skips the body,
        // while TearDown still runs and cleans up.
        ASSERT_TRUE(lang::Install(GetParam().pszLanguage));
    }
    void TearDown() override {
        // The language outlives the test in this process, so it is set back here for whatever test
        // runs next.
        lang::Install(lang::kChinese);
        fs::remove_all(m_home);
    }
    // The Qt translation the console loads for the language, as it starts.
    static QString QtLanguage() {
        return lang::Current() == lang::kChinese ? kDefaultUiLanguage : lang::Current();
    }
    fs::path m_home;
};

// QRect takes a width and a height. Passing the right and bottom edges instead would invite an
// off-by-one, because QRect::right() is left + width - 1.
QRect ToQRect(const LayoutRect& r) {
    return QRect(r.nLeft, r.nTop, r.Width(), r.Height());
}

} // namespace

TEST_P(ConsoleScreens, EveryPanelInPlaceAndAJobWithItsPicture) {
    const auto [nWidth, nHeight, pszLanguage] = GetParam();
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.setGeometry(0, 0, nWidth, nHeight);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    const MainLayout l = ComputeMainLayout(nWidth, nHeight);
    const std::pair<int, LayoutRect> panels[] = {
        {30000, l.caption},     {30006, l.mainToolBar}, {8032, l.tab},      {30003, l.midBand},
        {30007, l.leftToolBar}, {30005, l.preview},     {30002, l.details}, {30008, l.lowerToolBar},
        {30009, l.logo},        {30004, l.statusBar}};
    for (const auto& [nId, rect] : panels) {
        QWidget* pPanel = dlg.Control(nId);
        ASSERT_NE(pPanel, nullptr) << nId;
        EXPECT_EQ(pPanel->geometry(), ToQRect(rect)) << nId;
        EXPECT_TRUE(pPanel->isVisible()) << nId;
    }
    // Every button of the three bars is there, inside its bar, at its picture's size.
    for (int nId : {8000, 8001, 8003, 8004, 8005, 8006, 8007, 8008, 8036, 8009, 8010, 8011,
                    8012, 8013, 8014, 8015, 8016, 8017, 8035, 8020, 8021, 8022, 8023}) {
        QWidget* pButton = dlg.Control(nId);
        ASSERT_NE(pButton, nullptr) << nId;
        const bool bSmall = nId == 8009 || nId == 8036;
        EXPECT_EQ(pButton->size(), bSmall ? QSize(55, 53) : QSize(60, 57)) << nId;
        EXPECT_TRUE(pButton->parentWidget()->rect().contains(pButton->geometry())) << nId;
    }

    // A job opened from disk joins the queue and, once selected, shows its picture.
    const PRNHEADER h = MakeHeader(720, 720, 250, 1500, 4);
    const auto raster = MakeRaster(PrnRowSize(h) * h.nLines);
    const std::string strJob = (m_home / "poster.prn").string();
    WriteBytes(strJob, HeaderBytes(h) + std::string(raster.begin(), raster.end()));
    dlg.OpenJobFile(QString::fromStdString(strJob));
    ASSERT_EQ(dlg.Queue()->rowCount(), 1);
    dlg.Queue()->selectRow(0);
    dlg.Queue()->OnListClick();
    auto* pPreview = static_cast<CJobPreviewWnd*>(dlg.Control(30005));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pPreview->HasPicture(); }, 30000));
    dlg.RunIdlePass();
    EXPECT_TRUE(dlg.BarControl(8003)->IsEnabled()); // one ready row selected: start is offered
    EXPECT_FALSE(dlg.BarControl(8006)->IsEnabled());

    if (const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(600);
        dlg.grab().save(
            QString("%1/console%2-%3x%4.png").arg(QString(dir), ShotSuffix()).arg(nWidth).arg(nHeight));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleScreens,
                         ::testing::Values(ScreenCase{1024, 768, "zh"}, ScreenCase{1920, 1080, "zh"},
                                           ScreenCase{1024, 768, "en"}, ScreenCase{1920, 1080, "en"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, hence "1024x768" and "1024x768_en" and not the hyphen
                             // the picture files use.
                             const std::string strLanguage = info.param.pszLanguage;
                             return std::to_string(info.param.nWidth) + "x" +
                                    std::to_string(info.param.nHeight) +
                                    (strLanguage == "zh" ? "" : "_" + strLanguage);
                         });

namespace {

// Does nothing unless the variable names a folder, so tests can call it at every state. "idle" in
// English at 1024 by 768 becomes "idle-en-1024x768.png".
void SaveShot(const QImage& image, const char* pszName, int nWidth, int nHeight) {
    if (const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR"); !dir.isEmpty())
        image.save(
            QString("%1/%2%3-%4x%5.png").arg(QString(dir), pszName, ShotSuffix()).arg(nWidth).arg(nHeight));
}

// The console with a dialog over it, where the dialog stands on the screen.
QImage WithDialog(CVantrelDlg& dlg, QWidget& dialog) {
    // Grabbing the window renders only that widget and its children, not another top-level window
    // above it. The dialog is therefore grabbed separately and painted at the difference of the
    // two global positions.
    QImage screen = dlg.grab().toImage();
    QPainter painter(&screen);
    painter.drawPixmap(dialog.frameGeometry().topLeft() - dlg.geometry().topLeft(), dialog.grab());
    return screen;
}

// Gives an empty string when the control is missing or is no text box, so a comparison with the
// expected text fails instead of crashing.
QString Field(CVantrelDlg& dlg, int nId) {
    auto* pBox = dynamic_cast<CWndTextBox*>(dlg.BarControl(nId));
    return pBox ? QString::fromStdString(pBox->GetText()) : QString();
}

} // namespace

TEST_P(ConsoleScreens, TheStatesAnOperatorSeesAndTheServiceDialogs) {
    const auto [nWidth, nHeight, pszLanguage] = GetParam();
    ASSERT_TRUE(InstallQtTranslations(QtLanguage())); // as the console starts
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.setGeometry(0, 0, nWidth, nHeight);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const PRNHEADER h = MakeHeader(720, 720, 250, 3000, 4);
    const auto raster = MakeRaster(PrnRowSize(h) * h.nLines);
    const std::string strJob = (m_home / "poster.prn").string();
    WriteBytes(strJob, HeaderBytes(h) + std::string(raster.begin(), raster.end()));
    ASSERT_EQ(ZxSimSetLinesPerSecond(100), 1);
    dlg.OpenJobFile(QString::fromStdString(strJob));
    auto* pPreview = static_cast<CJobPreviewWnd*>(dlg.Control(30005));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pPreview->HasPicture(); }, 30000));
    dlg.OnStatusTick();
    SaveShot(dlg.grab().toImage(), "idle", nWidth, nHeight);

    dlg.Queue()->StartPrinting();
    ASSERT_TRUE(QTest::qWaitFor([] { return GetSendLine() > 300; }, 30000));
    dlg.OnStatusTick();
    EXPECT_EQ(Field(dlg, 8027), QString::fromUtf8(LoadResString(kStrMachinePrinting)));
    SaveShot(dlg.grab().toImage(), "printing", nWidth, nHeight);

    // A second job held, and stop after this job: the state text says so while it is on.
    const std::string strSecond = (m_home / "banner.prn").string();
    WriteBytes(strSecond, HeaderBytes(h) + std::string(raster.begin(), raster.end()));
    dlg.OpenJobFile(QString::fromStdString(strSecond));
    CPrintQueue& queue = console.Service().Queue();
    ASSERT_EQ(queue.Jobs().Count(), 2);
    queue.Hold({queue.Jobs().At(1).nId});
    queue.SetStopAfterCurrent(true);
    dlg.OnStatusTick();
    EXPECT_EQ(Field(dlg, 8027), QString::fromUtf8(LoadResString(kStrMachinePrinting)) + " · " +
                                    QString::fromUtf8(LoadResString(kStrStopAfterThisJob)));
    SaveShot(dlg.grab().toImage(), "held-stop-after", nWidth, nHeight);
    queue.SetStopAfterCurrent(false);
    dlg.OnStatusTick();
    EXPECT_EQ(Field(dlg, 8027), QString::fromUtf8(LoadResString(kStrMachinePrinting)));

    ZxSimSetInkAlarm(1);
    dlg.OnStatusTick();
    ZxSimSetInkAlarm(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Queue()->IsPaused(); }, 10000));
    dlg.RunIdlePass();
    EXPECT_EQ(Field(dlg, 8027), QString::fromUtf8(LoadResString(kStrMachinePaused)));
    SaveShot(dlg.grab().toImage(), "ink-paused", nWidth, nHeight);

    ZxSimSetConnected(0);
    dlg.OnStatusTick();
    dlg.RunIdlePass();
    EXPECT_EQ(Field(dlg, 8027), QString::fromUtf8(LoadResString(kStrMachineNotConnected)));
    SaveShot(dlg.grab().toImage(), "disconnected", nWidth, nHeight);
    ZxSimSetConnected(1);
    dlg.OnStatusTick();
    dlg.Queue()->StopMachineJob();

    // The service dialogs in their largest arrangement, on the screen they open on.
    const QRect screen = dlg.screen()->availableGeometry();
    {
        CSparyBaseSetupDlg heads(GetAppPaths().strHome, &dlg);
        heads.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&heads));
        heads.ArrangementButton(3)->click(); // 16 heads, 4 colours, 4 groups
        QTest::qWait(100);
        EXPECT_TRUE(screen.contains(heads.frameGeometry()));
        SaveShot(WithDialog(dlg, heads), "heads-six-colour", nWidth, nHeight);
        heads.reject();
    }
    {
        CSparyBaseSetup32Dlg heads(GetAppPaths().strHome, &dlg);
        heads.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&heads));
        QTest::qWait(100);
        EXPECT_TRUE(screen.contains(heads.frameGeometry()));
        SaveShot(WithDialog(dlg, heads), "heads-32", nWidth, nHeight);
        heads.reject();
    }
    QFileDialog files(&dlg, QString(), QString::fromStdString(GetAppPaths().strHome),
                      "prnfiles(*.prn *.prt)");
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&files));
    QTest::qWait(300);
    SaveShot(WithDialog(dlg, files), "file-dialog", nWidth, nHeight);
    files.reject();
    EXPECT_TRUE(InstallQtTranslations("en"));
}

namespace {

// What an operator meets in the first hour at the smallest screen, in one language.
class FirstHourScreens : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_home = MakeConsoleHome("first-hour");
        ASSERT_TRUE(lang::Install(GetParam()));
        ASSERT_TRUE(
            InstallQtTranslations(lang::Current() == lang::kChinese ? kDefaultUiLanguage : lang::Current()));
    }
    void TearDown() override {
        lang::Install(lang::kChinese);
        (void)InstallQtTranslations(kDefaultUiLanguage);
        fs::remove_all(m_home);
    }
    // "<name>-<language>-1024x768.png" in VANTREL_SCREENSHOT_DIR, when it is set.
    static void Keep(const QImage& image, const char* pszName) {
        if (const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR"); !dir.isEmpty())
            image.save(QString("%1/%2-%3-1024x768.png").arg(QString(dir), pszName, lang::Current()));
    }
    fs::path m_home;
};

QString ShownPath(CPrintJobWnd& queue, int nRow) {
    auto* pDelegate = dynamic_cast<CPathElideDelegate*>(queue.itemDelegateForColumn(CPrintJobWnd::kColPath));
    if (!pDelegate)
        return {};
    const QModelIndex index = queue.model()->index(nRow, CPrintJobWnd::kColPath);
    QStyleOptionViewItem option;
    option.initFrom(queue.viewport());
    option.widget = &queue;
    option.rect = queue.visualRect(index);
    return pDelegate->ShownText(option, index);
}

QString FileName(const std::string& strPath) {
    return QString::fromStdString(strPath.substr(strPath.find_last_of('/') + 1));
}

} // namespace

// Two spool jobs of a small six-colour job sent in one second, printed: the queue tells them
// apart, the details of one show every row whole with its ink in millilitres, the history lists
// both prints, the ink dialog moves nothing when a slider moves, and the head dialog reads °C.
TEST_P(FirstHourScreens, QueueDetailsHistoryInkAndHeadsAt1024x768) {
    // Prices as well: the cost row makes the most rows the details panel shows.
    ASSERT_TRUE(
        settings::AppProfile().WriteStrings("Ink Estimate", {{"PricePerLitre", "120"}, {"Currency", "EUR"}}));
    ASSERT_EQ(ZxSimSetLinesPerSecond(200000), 1);
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.setGeometry(0, 0, 1024, 768);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    const PRNHEADER h = MakeHeader(720, 720, 60, 160, 6); // 2 x 5.6 mm
    const auto raster = MakeRaster(PrnRowSize(h) * h.nLines);
    const std::string bytes = HeaderBytes(h) + std::string(raster.begin(), raster.end());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(testsupport::SendJob(console.Service().ListeningPort(), bytes));
    CPrintJobWnd& queue = *dlg.Queue();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return queue.rowCount() == 2 && !queue.IsPrinting() && queue.RowState(0) == EJobState::Ready &&
                   queue.RowState(1) == EJobState::Ready && !queue.PrintThreadsRunning();
        },
        60000));
    auto* pHistory = static_cast<CPrintedJobWnd*>(dlg.Control(kWndHistory));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pHistory->rowCount() == 2; }, 10000));

    // The queue: both paths end in their own file names, the whole path in the tooltip.
    const QString a = ShownPath(queue, 0), b = ShownPath(queue, 1);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(FileName(queue.RowPath(0)))) << a.toStdString();
    EXPECT_TRUE(b.endsWith(FileName(queue.RowPath(1)))) << b.toStdString();
    EXPECT_EQ(queue.model()->index(1, CPrintJobWnd::kColPath).data(Qt::ToolTipRole).toString().toStdString(),
              queue.RowPath(1));

    // The details of the first: every row in view, no scroll bar, ink as the amount it is.
    queue.selectRow(0);
    queue.OnListClick();
    auto* pPreview = static_cast<CJobPreviewWnd*>(dlg.Control(30005));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pPreview->HasPicture(); }, 30000));
    auto* pDetails = static_cast<CJobDetailWnd*>(dlg.Control(30002));
    auto* pGrid = qobject_cast<CNvInfoGrid*>(pDetails->Grid());
    ASSERT_NE(pGrid, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pDetails->DetailText().find("ml") != std::string::npos; }, 10000));
    dlg.OnStatusTick();
    dlg.RunIdlePass();
    QTest::qWait(100);
    EXPECT_EQ(pGrid->rowCount(), 20) << pDetails->DetailText();
    EXPECT_FALSE(pGrid->verticalScrollBar()->isVisible());
    EXPECT_FALSE(pGrid->horizontalScrollBar()->isVisible());
    for (int r = 0; r < pGrid->rowCount(); ++r) {
        EXPECT_TRUE(pGrid->viewport()->rect().contains(pGrid->visualRect(pGrid->model()->index(r, 1)))) << r;
        const QString strName = pGrid->item(r, 0)->text();
        EXPECT_LE(pGrid->fontMetrics().horizontalAdvance(strName) + 8, pGrid->columnWidth(0))
            << strName.toStdString();
    }
    const std::string strInkK = QString(pGrid->item(8, 1)->text()).toStdString();
    EXPECT_TRUE(
        QRegularExpression("^0\\.0+[1-9]\\d\\d ml$").match(QString::fromStdString(strInkK)).hasMatch())
        << strInkK;
    EXPECT_EQ(pDetails->DetailText().find("µ"), std::string::npos);
    Keep(dlg.grab().toImage(), "queue-two-spool-jobs");
    const QImage details = pDetails->grab().toImage();
    Keep(details.scaled(details.size() * 2), "details-small-job-zoomed");

    // The history of the two prints; the full texts in the tooltips.
    auto* pTabs = static_cast<CCoolTabCtrl*>(dlg.Control(kWndTab));
    pTabs->SetCurSel(1);
    QTest::qWait(50);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(pHistory->model()->index(1, c).data(Qt::ToolTipRole),
                  pHistory->model()->index(1, c).data());
    EXPECT_EQ(pHistory->columnWidth(1), 120); // the given widths until the operator sets others
    Keep(dlg.grab().toImage(), "history");
    // The operator double-clicks the dividers after the two times: they show whole.
    QHeaderView* pHeader = pHistory->horizontalHeader();
    for (int c : {1, 2}) {
        QTest::mouseDClick(
            pHeader->viewport(), Qt::LeftButton, {},
            QPoint(pHeader->sectionViewportPosition(c) + pHeader->sectionSize(c) - 1, pHeader->height() / 2));
        const QString strTime = pHistory->model()->index(0, c).data().toString();
        EXPECT_GT(pHistory->columnWidth(c), pHistory->fontMetrics().horizontalAdvance(strTime)) << c;
    }
    QTest::qWait(50);
    Keep(dlg.grab().toImage(), "history-times-fitted");
    pTabs->SetCurSel(0);

    // The ink dialog: "100" until a slider moves, then percentages; nothing shifts.
    {
        CInkSelectDlg ink(GetAppPaths().strHome, queue.RowPath(0), &dlg);
        ink.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ink));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ink.HasPicture(); }, 10000));
        QTest::qWait(50);
        const QRect view = ink.PictureView()->geometry();
        EXPECT_EQ(ink.PercentLabel(6)->text(), "100");
        // A spool job's long path does not widen the dialog past the screen.
        EXPECT_TRUE(dlg.geometry().contains(ink.frameGeometry())) << ink.frameGeometry().width();
        Keep(WithDialog(dlg, ink), "ink-dialog-before-slider");
        ink.Slider(0)->setValue(3);
        QTest::qWait(50);
        EXPECT_EQ(ink.PercentLabel(0)->text(), "70%");
        EXPECT_EQ(ink.PercentLabel(6)->text(), "100%");
        EXPECT_EQ(ink.PictureView()->geometry(), view);
        Keep(WithDialog(dlg, ink), "ink-dialog-after-slider");
        ink.reject();
    }

    // The head dialog: °C in English, the Chinese title as it is; its spin buttons at their fields.
    {
        CSparyBaseSetupDlg heads(GetAppPaths().strHome, &dlg);
        heads.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&heads));
        heads.ArrangementButton(3)->click();
        QTest::qWait(100);
        EXPECT_EQ(heads.TemperatureCheck()->text(), lang::Current() == lang::kChinese
                                                        ? QStringLiteral("喷头的温度(C)")
                                                        : QStringLiteral("Head temperature (°C)"));
        Keep(WithDialog(dlg, heads), "head-dialog");
        heads.reject();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FirstHourScreens, ::testing::Values("zh", "en"),
                         [](const auto& info) { return std::string(info.param); });
