// The console in each language, walked as an operator walks it at 1024 x 768: the main window
// idle, with its history and while printing, every dialog the lower bar and the queue open, the
// questions they ask, and Orbisk. Fails on a visible text without its translation (Chinese in
// the English run) and on a text cut off by its widget, in either language.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "AdjustSetDlg.h"
#include "AppPaths.h"
#include "CaptionWnd.h"
#include "CommandIds.h"
#include "ConfigText.h"
#include "ConsoleHome.h"
#include "CoolTabCtrl.h"
#include "CountersDlg.h"
#include "DelFileDlg.h"
#include "HeadParamDlg.h"
#include "InkSelectDlg.h"
#include "JobFixtures.h"
#include "JobPreviewWnd.h"
#include "Language.h"
#include "MachineTestDlg.h"
#include "MachineTestMotor.h"
#include "MachineTestVert.h"
#include "OrbiskDlg.h"
#include "OrbiskStrings.h"
#include "PrintJobWnd.h"
#include "PrintedJobWnd.h"
#include "QtTranslations.h"
#include "SendAndSaveFile.h"
#include "SettingsStore.h"
#include "TestConsole.h"
#include "TextAudit.h"
#include "UVLampDlg.h"
#include "VantrelDlg.h"
#include "zentrix.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// Chinese that an English console rightly shows, each with its reason. Units, numbers, colour
// names and file names carry no Chinese and need no place here.
const std::map<QString, QString> kChineseInEveryLanguage = {
    {QStringLiteral("中文"),
     QStringLiteral("the language choice names each language in its own words, so that "
                    "an operator who reads only Chinese finds it")},
};

constexpr QSize kSmallestScreen(1024, 768);

// Steps run from the event loop while the console's own loops turn: each waits until its window
// is there, then acts on it from a fresh turn of the loop, where it may open the next window.
// Whatever is still open after the time limit is closed, so that a failure ends the walk.
class CWalk : public QObject {
public:
    using Find = std::function<QWidget*()>;
    using Act = std::function<void(QWidget*)>;

    CWalk() {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(20);
        QTimer::singleShot(60000, this, [this] {
            m_timer.stop();
            while (QWidget* pPopup = QApplication::activePopupWidget())
                pPopup->close();
            while (auto* pModal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                pModal->done(QDialog::Rejected);
        });
    }
    CWalk& Then(const QString& strName, Find find, Act act) {
        m_steps.push_back({strName, std::move(find), std::move(act)});
        return *this;
    }
    bool Done() const { return m_nStep == m_steps.size(); }
    QString Waiting() const { return Done() ? QString() : m_steps[m_nStep].strName; }

private:
    struct Step {
        QString strName;
        Find find;
        Act act;
    };
    void Poll() {
        if (Done())
            return;
        QWidget* pWidget = m_steps[m_nStep].find();
        if (!pWidget || !pWidget->isVisible())
            return;
        Act act = m_steps[m_nStep++].act;
        QTimer::singleShot(0, pWidget, [act, pWidget] { act(pWidget); });
    }

    std::vector<Step> m_steps;
    std::size_t m_nStep = 0;
    QTimer m_timer;
};

// The walk's last window has come and gone: some questions open only once the command that
// asks them has returned.
bool Walked(const CWalk& walk) {
    return QTest::qWaitFor([&] { return walk.Done() && !QApplication::activeModalWidget(); }, 30000);
}

template <class T> CWalk::Find Modal() {
    return []() -> QWidget* { return dynamic_cast<T*>(QApplication::activeModalWidget()); };
}

CWalk::Find OpenMenu() {
    return []() -> QWidget* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
}

void Reject(QWidget* pWidget) {
    static_cast<QDialog*>(pWidget)->reject();
}

// A message box answered with its No, else its OK.
void Answer(QWidget* pWidget) {
    auto* pBox = static_cast<QMessageBox*>(pWidget);
    if (QAbstractButton* pNo = pBox->button(QMessageBox::No))
        pNo->click();
    else if (QAbstractButton* pOk = pBox->button(QMessageBox::Ok))
        pOk->click();
    else
        pBox->reject();
}

class LanguageWalk : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_home = MakeConsoleHome("walk");
        ASSERT_TRUE(lang::Install(GetParam()));
        ASSERT_TRUE(InstallQtTranslations(GetParam() == std::string("en") ? "en" : kDefaultUiLanguage));
        SetOrbiskTranslation(lang::Current() == "en"
                                 ? [](const char* psz) { return lang::Translate("OrbiskStrings", psz); }
                                 : std::function<std::string(const char*)>());
    }
    void TearDown() override {
        SetOrbiskTranslation(nullptr);
        lang::Install(lang::kChinese);
        (void)InstallQtTranslations(kDefaultUiLanguage);
        fs::remove_all(m_home);
    }
    bool English() const { return GetParam() == std::string("en"); }

    // Audits with the rules of this run.
    CTextAudit MakeAudit() const { return CTextAudit(English(), kChineseInEveryLanguage, kSmallestScreen); }

    fs::path m_home;
};

// With VANTREL_SCREENSHOT_DIR set, a window's picture is kept there for review.
void Keep(const QString& strScene, QWidget* pWindow) {
    const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QString strName = strScene;
    strName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    pWindow->grab().save(
        QStringLiteral("%1/walk-%2-%3.png").arg(QString::fromLocal8Bit(dir), lang::Current(), strName));
}

void See(CTextAudit& audit, const QString& strScene, QWidget* pWindow) {
    audit.Check(strScene, pWindow);
    Keep(strScene, pWindow);
}

// The main window's own drawn texts: caption, middle band and the tab strip.
void CheckDrawnPanels(CTextAudit& audit, const QString& strScene, CVantrelDlg& dlg) {
    auto* pCaption = static_cast<CCaptionWnd*>(dlg.Control(30000));
    audit.CheckDrawn(strScene, "caption", pCaption->Title(), pCaption->fontMetrics(), 0);
    auto* pBand = static_cast<CMidInfoWnd*>(dlg.Control(30003));
    audit.CheckDrawn(strScene, "middle band", pBand->Title(), pBand->fontMetrics(), pBand->width());
    auto* pTabs = static_cast<CCoolTabCtrl*>(dlg.Control(kWndTab));
    for (int i = 0; i < pTabs->GetTabCount(); ++i) {
        const TabPageItem* pTab = pTabs->GetTab(i);
        audit.CheckDrawn(strScene, "tab", pTab->strCaption, pTabs->fontMetrics(), 0);
        // The strip shortens a caption that does not fit: what it draws must be the caption.
        const std::function<int(const QString&)> fnWidth = [&](const QString& s) {
            return pTabs->fontMetrics().horizontalAdvance(s);
        };
        EXPECT_EQ(ShortenTabCaption(pTab->strCaption, pTab->rcTab.Width(), fnWidth), pTab->strCaption);
    }
}

void ClickBar(CVantrelDlg& dlg, int nId) {
    dlg.RunIdlePass();
    QTest::mouseClick(dlg.Control(nId), Qt::LeftButton);
}

} // namespace

TEST_P(LanguageWalk, EveryWindowShowsItsTextsWholeAndInItsLanguage) {
    // A printed job in the history, and the ink dialog asked before a print.
    const PRNHEADER h = MakeHeader(720, 720, 250, 3000, 4);
    const auto raster = MakeRaster(PrnRowSize(h) * h.nLines);
    const std::string strJob = (m_home / "poster.prn").string();
    WriteBytes(strJob, HeaderBytes(h) + std::string(raster.begin(), raster.end()));
    std::ofstream(m_home / "Printed.dat", std::ios::binary)
        << strJob << "\r\r\n20260301, 09:15:00\r\r\n20260301,09:40:30\r\r\n2\r\r\n0:25:30\r\r\n";
    ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "DISPLAYDLG", 1));
    ASSERT_TRUE(settings::AppProfile().WriteStrings(
        "Maintenance",
        {{"Task_1", "Clean the capping station"}, {"Every_1", "50 m²"}, {"Before_1", "check-pattern"}}));
    ASSERT_EQ(ZxSimSetLinesPerSecond(100), 1);

    CTextAudit audit = MakeAudit();
    CTestConsole console;
    CVantrelDlg& dlg = console.Dlg();
    dlg.setGeometry(0, 0, kSmallestScreen.width(), kSmallestScreen.height());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.OpenJobFile(QString::fromStdString(strJob));
    ASSERT_EQ(dlg.Queue()->rowCount(), 1);
    dlg.Queue()->selectRow(0);
    dlg.Queue()->OnListClick();
    auto* pPreview = static_cast<CJobPreviewWnd*>(dlg.Control(30005));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pPreview->HasPicture(); }, 30000));
    dlg.OnStatusTick();
    dlg.RunIdlePass();
    See(audit, "main window", &dlg);
    CheckDrawnPanels(audit, "main window", dlg);

    // The pulse counts of a carriage moved from home, as long as the Chinese field shows them
    // whole at this width (its four fields share the bar equally).
    ZxSimSetMotorCounts(-1234, -1230);
    dlg.OnStatusTick();
    See(audit, "main window, carriage moved", &dlg);
    ZxSimSetMotorCounts(0, 0);
    dlg.OnStatusTick();

    auto* pTabs = static_cast<CCoolTabCtrl*>(dlg.Control(kWndTab));
    pTabs->SetCurSel(1);
    auto* pHistory = static_cast<CPrintedJobWnd*>(dlg.Control(kWndHistory));
    ASSERT_EQ(pHistory->rowCount(), 1);
    See(audit, "history", &dlg);
    {
        CWalk walk;
        walk.Then("history menu", OpenMenu(), [&](QWidget* pMenu) {
            audit.CheckMenu("history menu", static_cast<QMenu*>(pMenu));
            Keep("history menu", pMenu);
            pMenu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                pHistory->viewport()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(pHistory->viewport(), &event);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }
    {
        CWalk walk;
        walk.Then("export history", Modal<QFileDialog>(), [&](QWidget* pDlg) {
            See(audit, "export history", pDlg);
            Reject(pDlg);
        });
        pHistory->OnExportRecords();
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }
    pTabs->SetCurSel(0);

    // The network settings and the questions they ask: a new port, emptying the spool, and
    // copies out of range.
    {
        CWalk walk;
        walk.Then("network settings", Modal<CSendAndSaveFile>(),
                  [&](QWidget* pDlg) {
                      See(audit, "network settings", pDlg);
                      auto* pSettings = static_cast<CSendAndSaveFile*>(pDlg);
                      pSettings->PortEdit()->setText(
                          QString::number(pSettings->PortEdit()->text().toInt() + 1));
                      pSettings->OnPortEdited();
                  })
            .Then("port question", Modal<QMessageBox>(),
                  [&](QWidget* pBox) {
                      See(audit, "port question", pBox);
                      Answer(pBox);
                  })
            .Then("network settings again", Modal<CSendAndSaveFile>(),
                  [&](QWidget* pDlg) { static_cast<CSendAndSaveFile*>(pDlg)->OnEmptySpool(); })
            .Then("empty spool question", Modal<QMessageBox>(),
                  [&](QWidget* pBox) {
                      See(audit, "empty spool question", pBox);
                      Answer(pBox);
                  })
            .Then("network settings with bad copies", Modal<CSendAndSaveFile>(),
                  [&](QWidget* pDlg) {
                      auto* pSettings = static_cast<CSendAndSaveFile*>(pDlg);
                      pSettings->CopiesEdit()->setText("101");
                      pSettings->OnOK();
                  })
            .Then("copies refused", Modal<QMessageBox>(),
                  [&](QWidget* pBox) {
                      See(audit, "copies refused", pBox);
                      Answer(pBox);
                  })
            .Then("network settings closed", Modal<CSendAndSaveFile>(), Reject);
        ClickBar(dlg, kCmdNetSettings);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }

    // Calibration: every page of the parameter library.
    {
        CWalk walk;
        walk.Then("calibration", Modal<CAdjustSetDlg>(), [&](QWidget* pDlg) {
            auto* pCalibration = static_cast<CAdjustSetDlg*>(pDlg);
            QTabBar* pBar = pCalibration->findChild<QTabBar*>();
            EXPECT_EQ(pBar->count(), 5);
            for (int i = 0; i < pBar->count(); ++i) {
                pBar->setCurrentIndex(i);
                QApplication::processEvents();
                See(audit, QStringLiteral("calibration page %1").arg(i + 1), pDlg);
            }
            pCalibration->reject();
        });
        ClickBar(dlg, kCmdCalibration);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }

    // The heads in each arrangement, and the 32-head model's dialog.
    {
        CWalk walk;
        walk.Then("heads", Modal<CHeadParamDlg>(), [&](QWidget* pDlg) {
            auto* pHeads = static_cast<CHeadParamDlg*>(pDlg);
            for (int i = 0; i < 4; ++i) {
                QRadioButton* pArrangement = pHeads->ArrangementButton(i);
                if (!pArrangement || !pArrangement->isVisible())
                    continue;
                pArrangement->click();
                QApplication::processEvents();
                See(audit, QStringLiteral("heads, arrangement %1").arg(i + 1), pDlg);
            }
            pHeads->reject();
        });
        ClickBar(dlg, kCmdHeadParams);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }
    {
        CSparyBaseSetup32Dlg heads(GetAppPaths().strHome, &dlg);
        heads.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&heads));
        See(audit, "heads, 32-head model", &heads);
        heads.reject();
    }
    {
        CWalk walk;
        walk.Then("UV lamps", Modal<CUVSettingDlg>(), [&](QWidget* pDlg) {
            See(audit, "UV lamps", pDlg);
            Reject(pDlg);
        });
        ClickBar(dlg, kCmdUVLamps);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }

    // The counters, the maintenance tasks and the acknowledgement of one.
    {
        CWalk walk;
        walk.Then("counters", Modal<CCountersDlg>(),
                  [&](QWidget* pDlg) {
                      See(audit, "counters", pDlg);
                      auto* pTabs = pDlg->findChild<QTabWidget*>();
                      pTabs->setCurrentIndex(1);
                      QApplication::processEvents();
                      See(audit, "maintenance", pDlg);
                      auto* pCounters = static_cast<CCountersDlg*>(pDlg);
                      pCounters->TasksTable()->selectRow(0);
                      QMetaObject::invokeMethod(
                          pCounters, [pCounters] { pCounters->OnDone(); }, Qt::QueuedConnection);
                  })
            .Then("maintenance done", Modal<CMaintenanceDoneDlg>(),
                  [&](QWidget* pDlg) {
                      See(audit, "maintenance done", pDlg);
                      Reject(pDlg);
                  })
            .Then("counters closed", Modal<CCountersDlg>(), Reject);
        ClickBar(dlg, kCmdCounters);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }

    // The machine tests: the chooser, then each test that has a dialog.
    for (const auto& [nTest, pszScene] :
         {std::pair{int(CMachineTestDlg::TEST_TOOTH_SKIP), "tooth-skip test"},
          std::pair{int(CMachineTestDlg::TEST_GEAR_RATIO), "gear-ratio test"}}) {
        CWalk walk;
        walk.Then("machine tests", Modal<CMachineTestDlg>(),
                  [&, nTest = nTest](QWidget* pDlg) {
                      See(audit, "machine tests", pDlg);
                      auto* pChooser = static_cast<CMachineTestDlg*>(pDlg);
                      pChooser->TestList()->setCurrentIndex(nTest);
                      pChooser->accept();
                  })
            .Then(
                pszScene,
                []() -> QWidget* {
                    QWidget* p = QApplication::activeModalWidget();
                    return dynamic_cast<CTestMotor*>(p) || dynamic_cast<VertMotorTestDlg*>(p) ? p : nullptr;
                },
                [&, pszScene = pszScene](QWidget* pDlg) {
                    See(audit, pszScene, pDlg);
                    Reject(pDlg);
                });
        ClickBar(dlg, kCmdMachineTest);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }

    // The queue: deleting a ready job asks with its dialog; starting one asks for inks and area.
    {
        CWalk walk;
        walk.Then("delete ready job", Modal<CDelFileDlg>(), [&](QWidget* pDlg) {
            See(audit, "delete ready job", pDlg);
            Reject(pDlg);
        });
        dlg.Queue()->selectRow(0);
        ClickBar(dlg, kCmdDeleteJobs);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
        ASSERT_EQ(dlg.Queue()->rowCount(), 1);
    }
    {
        CWalk walk;
        walk.Then("inks and area", Modal<CInkSelectDlg>(), [&](QWidget* pDlg) {
            See(audit, "inks and area", pDlg);
            static_cast<QDialog*>(pDlg)->accept();
        });
        dlg.Queue()->selectRow(0);
        ClickBar(dlg, kCmdStartPrint);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return GetSendLine() > 300; }, 30000));
    dlg.OnStatusTick();
    dlg.RunIdlePass();
    See(audit, "main window printing", &dlg);
    CheckDrawnPanels(audit, "main window printing", dlg);
    {
        CWalk walk;
        walk.Then("delete printing job", Modal<QMessageBox>(), [&](QWidget* pBox) {
            See(audit, "delete printing job", pBox);
            Answer(pBox);
        });
        // The bar offers no delete while a job prints; the queue asks all the same.
        dlg.Queue()->selectRow(0);
        dlg.Queue()->DeleteSelectedJobs();
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }
    {
        CWalk walk;
        walk.Then("exit while printing", Modal<QMessageBox>(), [&](QWidget* pBox) {
            See(audit, "exit while printing", pBox);
            Answer(pBox);
        });
        ClickBar(dlg, kCmdExit);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }
    dlg.Queue()->StopMachineJob();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Queue()->IsPrinting(); }, 10000));

    // Opening a job: Qt's own file dialog in the same language.
    {
        CWalk walk;
        walk.Then("open job", Modal<QFileDialog>(), [&](QWidget* pDlg) {
            See(audit, "open job", pDlg);
            Reject(pDlg);
        });
        ClickBar(dlg, kCmdOpenFile);
        EXPECT_TRUE(Walked(walk)) << walk.Waiting().toStdString();
    }

    EXPECT_GT(audit.TextsSeen(), 300);
    EXPECT_TRUE(audit.Findings().empty()) << audit.Findings().size() << " findings:\n" << audit.Report();
    if (English()) {
        for (const auto& [strText, strReason] : kChineseInEveryLanguage)
            EXPECT_TRUE(audit.AllowedSeen().count(strText)) << strText.toStdString() << " is shown nowhere";
    }
}

TEST_P(LanguageWalk, OrbiskShowsItsTextsWholeAndInItsLanguage) {
    CTextAudit audit = MakeAudit();
    // One archive dropped in by hand: its panel shows the placeholder, in the language shown.
    const fs::path tool = m_home / "orbisk";
    fs::create_directories(tool / "ConfigData");
    fs::create_directories(tool / "TextData");
    std::ofstream(tool / "ConfigData" / "shop.ini") << "[Printer]\n";
    COrbiskDlg dlg(QString::fromStdString(tool.string()));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    See(audit, "Orbisk", &dlg);
    {
        CConfigText text(QString::fromStdString((tool / "TextData" / "shop.text").string()), nullptr, &dlg);
        text.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
        See(audit, "Orbisk description", &text);
        text.reject();
    }
    EXPECT_GT(audit.TextsSeen(), 10);
    EXPECT_TRUE(audit.Findings().empty()) << audit.Findings().size() << " findings:\n" << audit.Report();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageWalk, ::testing::Values("zh", "en"),
                         [](const auto& info) { return std::string(info.param); });
