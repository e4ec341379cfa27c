// The head parameter dialogs against the simulated machine, in a temporary home.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Dib.h"
#include "HeadParamDlg.h"
#include "ModalWatcher.h"
#include "SettingsStore.h"
#include "TextColours.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

constexpr int K = 0, C = 1, M = 2, LC = 4, LM = 5;
// Turns a group, counted from 1, and a column, counted from 0, into the index of a dialog field:
// Slot(2, LM) is 1 * 6 + 5 = 11 and Slot(4, 3) is 21. The step stays six even in arrangements that
// show four colours per group.
int Slot(int nGroup, int nColour) {
    return (nGroup - 1) * 6 + nColour;
}

// Gives each test a home folder of its own for the simulated machine, the settings and the label
// files. The tests compare three places: the fields show one decimal, while the machine and the
// settings hold tenths, so 21.5 is stored as 215.
class HeadDialogTest : public ::testing::Test {
protected:
    void SetUp() override { StartMachine(21); }
    // The simulator's state is not part of the fixture, so a connection that a test has cut is
    // restored here for the next one.
    void TearDown() override {
        ZxSimSetConnected(1);
        ZxSimReset();
        fs::remove_all(m_home);
    }

    // Can be called again within a test. The folder name comes from the process id and the test's
    // name, so a second call gets the same folder and wipes it, stored settings included; settings
    // for the new machine have to be stored afterwards.
    void StartMachine(int nPrinterType, const std::string& strHeads = "") {
        m_home =
            fs::temp_directory_path() / ("vantrel-heads-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // ZxSimReload is called.
        std::ofstream(m_home / "zentrix-sim.ini")
            << "[Machine]\nPrinterType=" << nPrinterType << "\n[Heads]\n"
            << strHeads;
        settings::SetProfileFolder(m_home.string());
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
    }

    void Store(const char* pszKey, int nValue) {
        ASSERT_TRUE(settings::SystemProfile().WriteInt(settings::kSparyParamFile, pszKey, nValue));
    }
    // -9999 stands for a key that is not there; tests expect it as proof that a step stored
    // nothing.
    int Stored(const std::string& strKey) {
        return settings::SystemProfile().GetInt(settings::kSparyParamFile, strKey, -9999);
    }
    // Gives the raw text, because GetInt cannot show the order of the keys. A file that does not
    // exist yet gives an empty string, in which no key is found.
    std::string SystemIni() {
        std::ifstream file(settings::SystemProfile().Path());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Asks the machine, not the dialog, so the tests see what has really been sent, in tenths.
    std::vector<int> MachineDrive() {
        std::vector<int> values(64, 0);
        GetPrintHeadParam(values.data());
        return values;
    }

    fs::path m_home;
};

TEST_F(HeadDialogTest, OpensWithFirstArrangementLockedAndReadings) {
    CSparyBaseSetupDlg dlg(m_home.string());
    EXPECT_EQ(dlg.Arrangement(), 0);
    EXPECT_TRUE(dlg.ArrangementButton(0)->isChecked());
    EXPECT_EQ(dlg.ArrangementButton(0)->text(), QStringLiteral("6头6色1组"));
    // The dialog is not shown here, so isVisible() would be false for every field; isVisibleTo()
    // tells whether a field would appear along with the dialog.
    for (int nSlot = 0; nSlot < 24; ++nSlot)
        EXPECT_EQ(dlg.BaseField(nSlot)->isVisibleTo(&dlg), nSlot < 6) << nSlot;
    EXPECT_FALSE(dlg.ApplyButton()->isEnabled());
    EXPECT_FALSE(dlg.BaseField(0)->isEnabled());
    EXPECT_FALSE(dlg.OffsetField(0)->isEnabled());
    EXPECT_EQ(dlg.BaseLabel(Slot(1, LM))->text(), QStringLiteral("LM1"));
    // The simulated heads start at 20.0 with no stored base; voltage follows the drive value.
    EXPECT_EQ(dlg.BaseField(0)->text(), QStringLiteral("20.0"));
    EXPECT_EQ(dlg.VoltageField(Slot(1, LM))->text(), QStringLiteral("20.0"));
    EXPECT_EQ(dlg.VoltageField(Slot(2, K))->text(), QString()); // not in use: untouched
    EXPECT_TRUE(dlg.TimerActive());
    EXPECT_FALSE(dlg.HasPicture());
}

TEST_F(HeadDialogTest, ReadBackUsesStoredBasesAndOffsets) {
    Store("SelectLcLmType", 3);
    Store("ShiftBase_K", 3);
    Store("SprayBase_K", 215);
    Store("ShiftBase_M3", 5);
    // A stored base of 0 counts as none: the field is then the machine's drive value less the
    // offset, 200 - 5 = 195, shown as 19.5. K has a stored base, so its 215 is shown without
    // regard to its offset of 3.
    Store("SprayBase_M3", 0);
    CSparyBaseSetupDlg dlg(m_home.string());
    EXPECT_EQ(dlg.Arrangement(), 3);
    EXPECT_EQ(dlg.OffsetField(0)->text(), QStringLiteral("0.3"));
    EXPECT_EQ(dlg.BaseField(0)->text(), QStringLiteral("21.5"));
    EXPECT_EQ(dlg.BaseField(Slot(3, M))->text(), QStringLiteral("19.5"));
    EXPECT_TRUE(dlg.BaseField(Slot(4, 3))->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.BaseField(Slot(1, LC))->isVisibleTo(&dlg));
}

TEST_F(HeadDialogTest, AcceptedSetSendsTheArrangementLayoutAndStoresKeysInOrder) {
    CSparyBaseSetupDlg dlg(m_home.string());
    dlg.OnSelectArrangement(2);
    // With a real click the box changes before its handler runs, so the tests set the box first
    // and then call the handler.
    dlg.BaseCheck()->setChecked(true);
    dlg.OnToggleBase();
    dlg.OffsetCheck()->setChecked(true);
    dlg.OnToggleOffset();
    ASSERT_TRUE(dlg.ApplyButton()->isEnabled());
    dlg.BaseField(Slot(3, C))->setText("20.0");
    dlg.OffsetField(Slot(3, C))->setText("0.5");
    dlg.OnApply();

    const std::vector<int> drive = MachineDrive();
    // The machine's entries are packed by the arrangement: with four colours per group, C of the
    // third group is entry 2 * 4 + 1 = 9, though its field is slot 13. Base and offset are sent as
    // a sum, 200 + 5, but stored apart. Three groups of four fill entries 0 to 11, so the rest
    // must be zero.
    EXPECT_EQ(drive[9], 205);
    EXPECT_EQ(drive[0], 200);
    for (int i = 12; i < 48; ++i) {
        EXPECT_EQ(drive[static_cast<size_t>(i)], 0) << "entry " << i;
    }
    EXPECT_EQ(Stored("ShiftBase_C3"), 5);
    EXPECT_EQ(Stored("SprayBase_C3"), 200);
    EXPECT_EQ(Stored("SprayBase_LM4"), 200); // every group, in use or not
    EXPECT_EQ(Stored("SelectLcLmType"), 2);
    EXPECT_EQ(Stored("SprayTempreture_K"), -9999); // temperature box not set

    const std::string strIni = SystemIni();
    size_t nLast = 0;
    for (const char* pszKey :
         {"ShiftBase_K=", "ShiftBase_LM=", "SprayBase_K=", "SprayBase_LM=", "ShiftBase_K2=", "SprayBase_LM2=",
          "ShiftBase_K3=", "SprayBase_LM4=", "SelectLcLmType="}) {
        // The equals sign ends the name, so a search for ShiftBase_K= does not stop at
        // ShiftBase_K2=. The rising positions fix the order: a group's offsets, its bases, then
        // the next group, and the arrangement last.
        const size_t nPos = strIni.find(pszKey);
        ASSERT_NE(nPos, std::string::npos) << pszKey;
        EXPECT_GT(nPos, nLast) << pszKey;
        nLast = nPos;
    }
}

TEST_F(HeadDialogTest, RefusedSetStoresNoHeadKeys) {
    CSparyBaseSetupDlg dlg(m_home.string());
    dlg.OnSelectArrangement(1);
    dlg.BaseCheck()->setChecked(true);
    dlg.OnToggleBase();
    dlg.TemperatureCheck()->setChecked(true);
    dlg.OnToggleTemperature();
    dlg.BaseField(0)->setText("25.0");
    dlg.TemperatureField(0)->setText("45.0");
    // The connection is cut for OnApply alone, so the set is refused although the fields hold
    // valid numbers, and the machine can be asked for its values afterwards.
    ZxSimSetConnected(0);
    dlg.OnApply();
    ZxSimSetConnected(1);
    EXPECT_EQ(MachineDrive()[0], 200);
    const std::string strIni = SystemIni();
    EXPECT_EQ(strIni.find("ShiftBase_"), std::string::npos);
    EXPECT_EQ(strIni.find("SprayBase_"), std::string::npos);
    EXPECT_EQ(strIni.find("SprayTempreture_"), std::string::npos);
    // The arrangement is stored even when the machine refuses the set; only the head keys depend
    // on its answer.
    EXPECT_EQ(Stored("SelectLcLmType"), 1);
}

TEST_F(HeadDialogTest, TemperatureSetPointsLoadSendAndStay) {
    Store("SprayTempreture_LM2", 432);
    CSparyBaseSetupDlg dlg(m_home.string());
    dlg.OnSelectArrangement(1);
    dlg.OnTimer();
    EXPECT_EQ(dlg.TemperatureField(Slot(2, LM))->text(), QStringLiteral("40.0")); // measured
    // Ticking the box replaces the measured values with the stored set points, here 432 shown as
    // 43.2.
    dlg.TemperatureCheck()->setChecked(true);
    dlg.OnToggleTemperature();
    EXPECT_TRUE(dlg.ApplyButton()->isEnabled());
    EXPECT_EQ(dlg.TemperatureField(Slot(2, LM))->text(), QStringLiteral("43.2"));
    dlg.TemperatureField(0)->setText("50.5");
    dlg.OnTimer(); // leaves the set points being edited alone
    EXPECT_EQ(dlg.TemperatureField(0)->text(), QStringLiteral("50.5"));
    dlg.OnApply();
    EXPECT_EQ(Stored("SprayTempreture_K"), 505);
    EXPECT_EQ(Stored("SprayTempreture_LM2"), 432);
    std::vector<int> measured(64, 0);
    GetPrintHeadTempreture(measured.data());
    EXPECT_EQ(measured[0], 505);
    EXPECT_EQ(measured[11], 432);
    EXPECT_EQ(measured[12], 0);

    dlg.TemperatureCheck()->setChecked(false);
    dlg.OnToggleTemperature();
    EXPECT_FALSE(dlg.ApplyButton()->isEnabled());
}

TEST_F(HeadDialogTest, OffsetSpinAndBadInput) {
    CModalWatcher watcher;
    CSparyBaseSetupDlg dlg(m_home.string());
    dlg.OffsetField(0)->setText("1.2");
    // The sign runs against the value: -1 raises the offset by 0.1 and +1 lowers it. Three steps
    // take 1.2 to 1.5, and twenty steps back end at -0.5, so an offset may be negative.
    for (int i = 0; i < 3; ++i)
        dlg.OnOffsetSpin(0, -1);
    EXPECT_EQ(dlg.OffsetField(0)->text(), QStringLiteral("1.5"));
    for (int i = 0; i < 20; ++i)
        dlg.OnOffsetSpin(0, +1);
    EXPECT_EQ(dlg.OffsetField(0)->text(), QStringLiteral("-0.5"));

    // A field without a number is reported and nothing is sent or stored.
    dlg.BaseCheck()->setChecked(true);
    dlg.OnToggleBase();
    // Forgets boxes seen so far, so that the single one counted below belongs to OnApply.
    watcher.Clear();
    dlg.BaseField(1)->setText("abc");
    dlg.OnApply();
    ASSERT_EQ(watcher.SeenBoxes().size(), 1u);
    EXPECT_EQ(SystemIni().find("ShiftBase_"), std::string::npos);
}

// Each offset's up-down control stands against its field's right edge and is as tall as the
// field, so the offset rows are as high as the base rows; in both dialogs.
TEST_F(HeadDialogTest, EachSpinButtonStandsBesideItsField) {
    // Takes the common base class so that both dialogs can be passed. A failing ASSERT_TRUE leaves
    // only the lambda, not the whole test.
    const auto Check = [](CHeadParamDlg& dlg) {
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QCoreApplication::processEvents();
        int nChecked = 0;
        for (int nSlot = 0; nSlot < dlg.SlotCount(); ++nSlot) {
            if (!dlg.OffsetField(nSlot)->isVisible())
                continue;
            SCOPED_TRACE(nSlot);
            const QRect field = dlg.OffsetField(nSlot)->geometry();
            const QRect up = dlg.OffsetUp(nSlot)->geometry(), down = dlg.OffsetDown(nSlot)->geometry();
            // QRect::right() is the last column inside the rectangle, so a touching neighbour
            // starts one further: a field at 10 with a width of 50 ends at 59, and its buttons
            // start at 60. bottom() works the same way.
            EXPECT_EQ(up.left(), field.right() + 1);
            EXPECT_EQ(down.left(), field.right() + 1);
            EXPECT_EQ(up.top(), field.top());
            EXPECT_EQ(up.bottom() + 1, down.top());
            EXPECT_EQ(down.bottom(), field.bottom());
            EXPECT_EQ(dlg.OffsetField(nSlot)->parentWidget()->height(),
                      dlg.BaseField(nSlot)->parentWidget()->height());
            ++nChecked;
        }
        EXPECT_GT(nChecked, 0);
        dlg.reject();
    };
    {
        Store("SelectLcLmType", 3);
        CSparyBaseSetupDlg dlg(m_home.string());
        Check(dlg);
    }
    // The first dialog has already been destroyed at the end of its block, before its folder is
    // wiped and the machine is replaced.
    StartMachine(33);
    CSparyBaseSetup32Dlg dlg(m_home.string());
    Check(dlg);
}

// The blocks open locked, and their values (the measured voltages above all) still read: the
// disabled text as drawn keeps 3:1 on its field.
TEST_F(HeadDialogTest, LockedValuesStillRead) {
    CSparyBaseSetupDlg dlg(m_home.string());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QLineEdit* pVoltage = dlg.VoltageField(0);
    ASSERT_FALSE(pVoltage->isEnabled());
    ASSERT_EQ(pVoltage->text(), QStringLiteral("20.0"));
    const QImage image = pVoltage->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRgb darkest = 0xFFFFFF;
    // Skips four pixels along each edge, where a dark frame could be taken for the text.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            if (qGray(image.pixel(x, y)) < qGray(darkest))
                darkest = image.pixel(x, y) & 0xFFFFFF;
    const QRgb base = pVoltage->palette().color(QPalette::Disabled, QPalette::Base).rgb();
    EXPECT_GE(textcolours::ContrastRatio(darkest, base), textcolours::kDisabledRatio);
}

TEST_F(HeadDialogTest, CloseStoresTheArrangementOnly) {
    CSparyBaseSetupDlg dlg(m_home.string());
    dlg.OnSelectArrangement(3);
    dlg.reject();
    EXPECT_EQ(Stored("SelectLcLmType"), 3);
    EXPECT_EQ(SystemIni().find("ShiftBase_"), std::string::npos);
    EXPECT_EQ(MachineDrive()[0], 200);
}

TEST_F(HeadDialogTest, UnknownStoredArrangementFallsBackToTheFirst) {
    Store("SelectLcLmType", 9);
    CSparyBaseSetupDlg dlg(m_home.string());
    EXPECT_EQ(dlg.Arrangement(), 0);
    EXPECT_TRUE(dlg.BaseField(0)->isVisibleTo(&dlg));
}

TEST_F(HeadDialogTest, LabelFileAndPicture) {
    std::string strText;
    // The first 24 lines name the slots and the following ones the arrangement buttons, in order.
    // Without a line of its own the fourth button keeps its built-in caption. The carriage returns
    // must not end up in the labels.
    for (int i = 1; i <= 24; ++i)
        strText += "T" + std::to_string(i) + "\r\n";
    strText += "一组\r\n两组\r\n三组\r\n"; // one caption short
    std::ofstream(m_home / "SparyTongDao.txt", std::ios::binary) << strText;
    const std::uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_TRUE(WriteBmp24((m_home / "Display.bmp").string(), 2, 2, rgb, 6));
    CSparyBaseSetupDlg dlg(m_home.string());
    EXPECT_EQ(dlg.BaseLabel(0)->text(), QStringLiteral("T1"));
    EXPECT_EQ(dlg.BaseLabel(23)->text(), QStringLiteral("T24"));
    EXPECT_EQ(dlg.ArrangementButton(2)->text(), QStringLiteral("三组"));
    EXPECT_EQ(dlg.ArrangementButton(3)->text(), QStringLiteral("16头4色4组"));
    EXPECT_TRUE(dlg.HasPicture());
    dlg.resize(800, 900);
    dlg.grab(); // paints the picture frame
}

TEST_F(HeadDialogTest, ModelSevenHidesTwoButtonsAndRelabels) {
    StartMachine(7);
    CSparyBaseSetupDlg dlg(m_home.string());
    EXPECT_FALSE(dlg.ArrangementButton(0)->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.ArrangementButton(2)->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.ArrangementButton(1)->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.BaseLabel(Slot(1, C))->text(), QStringLiteral("K2"));
    EXPECT_EQ(dlg.BaseLabel(Slot(4, 3))->text(), QStringLiteral("Y4"));
    EXPECT_EQ(dlg.BaseLabel(Slot(1, LC))->text(), QStringLiteral("LC1"));
}

TEST_F(HeadDialogTest, ThirtyTwoHeadsUseSixtyFourEntries) {
    StartMachine(33);
    std::ofstream(m_home / "SparyTongDao_32Head.txt", std::ios::binary) << "黑一\r\n黑二\r\n";
    Store("SprayBase_K5", 180);
    CSparyBaseSetup32Dlg dlg(m_home.string());
    EXPECT_EQ(dlg.SlotCount(), 32);
    EXPECT_EQ(dlg.ColumnCaption(0)->text(), QStringLiteral("黑一"));
    EXPECT_EQ(dlg.ColumnCaption(2)->text(), QStringLiteral("C(1--4)"));
    EXPECT_EQ(dlg.BaseField(1)->text(), QStringLiteral("18.0")); // row 1 of "K(5--8)" is K5
    EXPECT_EQ(dlg.VoltageField(31)->text(), QStringLiteral("20.0"));

    dlg.BaseCheck()->setChecked(true);
    dlg.OnToggleBase();
    dlg.BaseField(31)->setText("22.2"); // row 4 of "Y(5--8)": Y8
    dlg.OnApply();
    const std::vector<int> drive = MachineDrive();
    // Fields run row by row over eight columns, but the machine takes four colours per head
    // number: K5 is (5 - 1) * 4 + 0 = 16, though its field is slot 1. Y8 is 7 * 4 + 3 = 31, which
    // equals its slot.
    EXPECT_EQ(drive[16], 180);
    EXPECT_EQ(drive[31], 222);
    EXPECT_EQ(drive[32], 0);
    EXPECT_EQ(Stored("SprayBase_Y8"), 222);
    const std::string strIni = SystemIni();
    EXPECT_LT(strIni.find("ShiftBase_K1="), strIni.find("SprayBase_K1="));
    EXPECT_LT(strIni.find("SprayBase_Y1="), strIni.find("ShiftBase_K2="));
    dlg.reject();
    // Closing this dialog stores no arrangement, unlike the other one.
    EXPECT_EQ(Stored("SelectLcLmType"), -9999);
}

// On the screen whole, with both buttons inside the dialog, whatever the rows need.
void ExpectFitsTheScreen(CHeadParamDlg& dlg) {
    // availableGeometry() leaves out panels, and frameGeometry() includes the title bar, so the
    // window has to fit with its frame.
    const QRect screen = dlg.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dlg.frameGeometry())) << dlg.frameGeometry().height();
    for (const char* pszButton : {"设置", "关闭"}) {
        QPushButton* pButton = nullptr;
        for (QPushButton* p : dlg.findChildren<QPushButton*>())
            if (p->text() == QString::fromUtf8(pszButton))
                pButton = p;
        ASSERT_NE(pButton, nullptr);
        EXPECT_TRUE(pButton->isVisible()) << pszButton;
        const QRect inDialog(pButton->mapTo(&dlg, QPoint(0, 0)), pButton->size());
        EXPECT_TRUE(dlg.rect().contains(inDialog)) << pszButton;
        EXPECT_FALSE(dlg.RowsArea()->isAncestorOf(pButton)) << pszButton << " scrolls away";
    }
}

} // namespace

TEST_F(HeadDialogTest, BothDialogsFitTheScreenInEveryArrangement) {
    {
        CSparyBaseSetupDlg dlg(m_home.string());
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // Starts away from the corner, so a dialog that grows with the arrangement must still end
        // up wholly on the screen.
        dlg.move(dlg.screen()->availableGeometry().topLeft() + QPoint(200, 200));
        for (int n : {3, 1, 2, 0, 3}) { // the largest last
            SCOPED_TRACE(n);
            dlg.ArrangementButton(n)->click();
            // The scroll area shows or hides its bars on the next turn of the event loop.
            QCoreApplication::processEvents();
            ExpectFitsTheScreen(dlg);
        }
        // All sixteen heads' rows can be reached.
        dlg.RowsArea()->ensureWidgetVisible(dlg.TemperatureField(Slot(4, 3)));
        // Arrangement 3 was chosen last, so this slot is in use. Its rectangle is mapped to the
        // viewport because only those coordinates show whether scrolling has brought the whole
        // field into view.
        const QRect field(dlg.TemperatureField(Slot(4, 3))->mapTo(dlg.RowsArea()->viewport(), QPoint(0, 0)),
                          dlg.TemperatureField(Slot(4, 3))->size());
        EXPECT_TRUE(dlg.RowsArea()->viewport()->rect().contains(field));
        dlg.reject();
    }
    StartMachine(33);
    CSparyBaseSetup32Dlg dlg(m_home.string());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ExpectFitsTheScreen(dlg);
    dlg.reject();
}
