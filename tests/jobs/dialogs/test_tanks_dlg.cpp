// The ink tanks dialog at the console: the rows of each ink (level, warning, note), a refill
// recorded into the home's tanks file for the running console to take, and one it cannot
// record refused with why and nothing written. The ink dialog opens it.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "IniFile.h"
#include "InkSelectDlg.h"
#include "SettingsStore.h"
#include "TanksDlg.h"

namespace fs = std::filesystem;

namespace {

// ShowError is overridden to keep each refusal's text, so a test can look at it after OnRecord
// returns.
class CTestTanksDlg : public CInkTanksDlg {
public:
    using CInkTanksDlg::CInkTanksDlg;
    std::vector<QString> m_errors;

protected:
    void ShowError(const QString& strText, const QString&) override { m_errors.push_back(strText); }
};

// Each test gets its own folder, with a profile that names four inks and sets a warning level for
// C alone.
class TanksDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char sz[] = "/tmp/vantrel-tanksdlg-XXXXXX";
        m_home = ::mkdtemp(sz);
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
        // The rows of the list follow this order, which is why the test finds C in row 1.
        ASSERT_TRUE(m_pProfile->WriteString("Ink Estimate", "Planes4", "K,C,M,Y"));
        ASSERT_TRUE(m_pProfile->WriteString("Ink Tanks", "WarnMl_C", "100"));
    }
    void TearDown() override { fs::remove_all(m_home); }
    // The row must exist: topLevelItem returns null past the end, and it is used unchecked.
    QStringList Row(CInkTanksDlg& dlg, int nRow) {
        QStringList cells;
        for (int c = 0; c < dlg.TankList()->columnCount(); ++c)
            cells << dlg.TankList()->topLevelItem(nRow)->text(c);
        return cells;
    }
    // Sets both edits on every call, so no text from an earlier refill slips into the next one.
    void Record(CTestTanksDlg& dlg, const QString& strInk, const QString& strAdded,
                const QString& strFilledTo) {
        dlg.InkCombo()->setCurrentText(strInk);
        dlg.AddedEdit()->setText(strAdded);
        dlg.FilledToEdit()->setText(strFilledTo);
        dlg.OnRecord();
    }
    fs::path m_home;
    std::unique_ptr<CIniFile> m_pProfile;
};

} // namespace

TEST_F(TanksDlgTest, ARefillIsRecordedForTheConsoleAndOneThatCannotBeIsRefused) {
    CTestTanksDlg dlg(m_home.string(), *m_pProfile);
    ASSERT_EQ(dlg.TankList()->topLevelItemCount(), 4);
    EXPECT_EQ(Row(dlg, 1)[0], "C");
    EXPECT_EQ(Row(dlg, 1)[1], "-");
    EXPECT_EQ(Row(dlg, 1)[2], "100");

    Record(dlg, "C", "", "60,5");
    Record(dlg, "K", "", "1000");
    // An added amount and a level may be given together; this is the third refill accepted.
    Record(dlg, "K", "25", "1000");
    EXPECT_TRUE(dlg.m_errors.empty());
    EXPECT_EQ(Row(dlg, 1)[1], "60.5") << "read with a comma for the point as well";
    EXPECT_TRUE(dlg.AddedEdit()->text().isEmpty());
    // A separate CInkTanks reads the folder, so these checks see what reached the file and not the
    // dialog's own state.
    CInkTanks file(m_home.string());
    ASSERT_NE(file.State().Find("C"), nullptr);
    EXPECT_EQ(file.State().Find("C")->dLevelMl, 60.5);
    EXPECT_EQ(file.State().refills.back().strSource, "console");

    // M has no recorded level that 40 ml could be added to, and K comes with both fields empty.
    Record(dlg, "M", "40", "");
    Record(dlg, "K", "", "");
    ASSERT_EQ(dlg.m_errors.size(), 2u);
    EXPECT_TRUE(dlg.m_errors[0].contains("never recorded")) << dlg.m_errors[0].toStdString();
    EXPECT_TRUE(dlg.m_errors[1].contains("needs the ml added or the level")) << dlg.m_errors[1].toStdString();
    // This object was loaded before the two refusals, so it must read again. Three refills remain:
    // one of C and two of K.
    file.Refresh();
    EXPECT_EQ(file.State().refills.size(), 3u) << "nothing refused was written";
}

// The ink dialog, where the inks of a job are chosen, opens the tanks.
TEST_F(TanksDlgTest, TheInkDialogOpensTheTanks) {
    settings::SetProfileFolder(m_home.string());
    CInkSelectDlg ink(m_home.string(), (m_home / "none.prn").string());
    auto* pButton = ink.findChild<QPushButton*>("inkTanksButton");
    ASSERT_NE(pButton, nullptr);
    bool bOpened = false;
    // Queued before the click, because the click may not return until the dialog closes. The timer
    // then fires in the dialog's own event loop, notes that it is visible and rejects it.
    QTimer::singleShot(0, [&bOpened] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDialog = qobject_cast<CInkTanksDlg*>(pWidget); pDialog && pDialog->isVisible()) {
                bOpened = true;
                pDialog->reject();
            }
    });
    pButton->click();
    EXPECT_TRUE(bOpened);
}
