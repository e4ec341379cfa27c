// The API keys dialog at the console: a new key is shown once and only its hash is kept, the
// list shows names and roles (never a key), a bad name is refused with a message, and revoking
// asks first. The settings dialog opens it.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ApiKeysDlg.h"
#include "IniFile.h"
#include "SendAndSaveFile.h"
#include "StringIds.h"
#include "StringTableQt.h"

namespace fs = std::filesystem;

namespace {

// Answers for the operator: both message hooks record their text and return at once, so OnCreate
// and OnRevoke can be called directly without a modal box waiting for a click.
class CTestKeysDlg : public CApiKeysDlg {
public:
    using CApiKeysDlg::CApiKeysDlg;
    // Starts as no, so a revoke goes through only in a test that sets this to true first.
    bool m_bAnswer = false;
    std::vector<QString> m_questions, m_errors;

protected:
    bool AskYesNo(const QString& strText, const QString&) override {
        m_questions.push_back(strText);
        return m_bAnswer;
    }
    void ShowError(const QString& strText, const QString&) override { m_errors.push_back(strText); }
};

class ApiKeysDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char sz[] = "/tmp/vantrel-keysdlg-XXXXXX";
        m_home = ::mkdtemp(sz);
    }
    void TearDown() override { fs::remove_all(m_home); }
    std::string FileText() const {
        std::ifstream in(CApiKeyStore::PathInHome(m_home.string()));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_home;
};

} // namespace

TEST_F(ApiKeysDlgTest, ANewKeyIsShownOnceAndTheListNeverShowsOne) {
    CTestKeysDlg dlg(m_home.string());
    EXPECT_EQ(dlg.KeyList()->topLevelItemCount(), 0);
    // The dialog is never shown here, so isVisible would be false either way. isVisibleTo tells
    // whether the field would appear once the dialog did.
    EXPECT_FALSE(dlg.NewKeyEdit()->isVisibleTo(&dlg));

    dlg.NameEdit()->setText("office");
    // The role is looked up by its item data, so the test depends neither on the order of the
    // entries nor on the language of their text.
    dlg.RoleCombo()->setCurrentIndex(dlg.RoleCombo()->findData(int(EApiRole::Operator)));
    dlg.OnCreate();
    ASSERT_TRUE(dlg.m_errors.empty()) << dlg.m_errors[0].toStdString();
    const QString strKey = dlg.NewKeyEdit()->text();
    EXPECT_TRUE(strKey.startsWith("vk_")) << strKey.toStdString();
    EXPECT_TRUE(dlg.NewKeyEdit()->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.NewKeyEdit()->isReadOnly());
    dlg.OnCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), strKey);
    QApplication::clipboard()->clear();

    ASSERT_EQ(dlg.KeyList()->topLevelItemCount(), 1);
    const QTreeWidgetItem* pItem = dlg.KeyList()->topLevelItem(0);
    EXPECT_EQ(pItem->text(0), "office");
    EXPECT_EQ(pItem->text(1), Res(kStrApiRoleOperator));
    // mid(3, 16) skips the three characters of "vk_" and takes the next 16, so a column showing a
    // shortened key is caught as well as a whole one.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pItem->text(i).contains(strKey.mid(3, 16)));
    // Searched without the prefix, because a store that dropped "vk_" but kept the rest would
    // still be holding the key.
    EXPECT_EQ(FileText().find(strKey.mid(3).toStdString()), std::string::npos) << "only its hash";
    EXPECT_TRUE(dlg.NameEdit()->text().isEmpty());

    // The next dialog lists it and has no key to show.
    CTestKeysDlg again(m_home.string());
    EXPECT_EQ(again.KeyList()->topLevelItemCount(), 1);
    EXPECT_TRUE(again.NewKeyEdit()->text().isEmpty());
}

TEST_F(ApiKeysDlgTest, BadNamesAndTakenNamesAreRefusedWithAMessage) {
    CTestKeysDlg dlg(m_home.string());
    for (const char* pszName : {"", "two words", "a/b"}) {
        // Emptied on each round so that the count of one belongs to this name and not to the one
        // before.
        dlg.m_errors.clear();
        dlg.NameEdit()->setText(QString::fromUtf8(pszName));
        dlg.OnCreate();
        EXPECT_EQ(dlg.m_errors.size(), 1u) << pszName;
        EXPECT_TRUE(dlg.NewKeyEdit()->text().isEmpty());
    }
    dlg.NameEdit()->setText("office");
    dlg.OnCreate();
    // Drops anything the first, accepted "office" may have recorded. The name is then typed again
    // because a successful create empties the field.
    dlg.m_errors.clear();
    dlg.NameEdit()->setText("office");
    dlg.OnCreate();
    ASSERT_EQ(dlg.m_errors.size(), 1u);
    // Just the fixed opening of the message is compared; the reason that follows it is left open.
    EXPECT_TRUE(dlg.m_errors[0].startsWith(Res(kStrApiKeyNotSaved)));
    EXPECT_EQ(dlg.KeyList()->topLevelItemCount(), 1);
}

TEST_F(ApiKeysDlgTest, RevokingAsksFirst) {
    // The keys are added before the dialog is built, since its list is expected to be filled on
    // construction. The two share nothing but the file path.
    CApiKeyStore store(CApiKeyStore::PathInHome(m_home.string()));
    ASSERT_TRUE(store.Add("office", EApiRole::Viewer));
    ASSERT_TRUE(store.Add("mis", EApiRole::Operator));
    CTestKeysDlg dlg(m_home.string());
    ASSERT_EQ(dlg.KeyList()->topLevelItemCount(), 2);
    dlg.KeyList()->topLevelItem(0)->setSelected(true);
    dlg.OnRevoke();
    ASSERT_EQ(dlg.m_questions.size(), 1u);
    EXPECT_TRUE(dlg.m_questions[0].contains("office"));
    EXPECT_EQ(dlg.KeyList()->topLevelItemCount(), 2) << "answered no";
    dlg.m_bAnswer = true;
    // Selected again so that the second attempt does not depend on the selection surviving the
    // refused one.
    dlg.KeyList()->topLevelItem(0)->setSelected(true);
    dlg.OnRevoke();
    ASSERT_EQ(dlg.KeyList()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.KeyList()->topLevelItem(0)->text(0), "mis");
    // The dialog was given the home folder and not this object, so the store has to be refreshed
    // before it can show the revocation.
    store.Refresh();
    ASSERT_EQ(store.Keys().size(), 1u);
    EXPECT_EQ(store.Keys()[0].strName, "mis");
}

TEST_F(ApiKeysDlgTest, TheNetworkSettingsOpenIt) {
    CIniFile profile((m_home / "vantrel.ini").string());
    CSendAndSaveFile settings(m_home.string() + "/", 0, profile);
    auto* pButton = settings.findChild<QPushButton*>("apiKeys");
    ASSERT_TRUE(pButton);
    EXPECT_EQ(pButton->text(), Res(kStrApiKeysButton));
    bool bOpened = false;
    // click() does not return while the modal dialog is open, so the timer is queued first and
    // fires inside that dialog's event loop. It closes the dialog, which lets click() return; if
    // no such dialog is active, bOpened stays false.
    QTimer::singleShot(0, [&] {
        if (auto* pDlg = qobject_cast<CApiKeysDlg*>(QApplication::activeModalWidget())) {
            bOpened = true;
            pDlg->reject();
        }
    });
    pButton->click();
    EXPECT_TRUE(bOpened);
}
