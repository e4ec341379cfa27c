// Network print settings: pass lists, spool path rules, storing, the dialog's OK and refusals,
// and emptying the spool folder.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ConsoleIdentity.h"
#include "IniFile.h"
#include "Language.h"
#include "NetPrintSettings.h"
#include "SendAndSaveFile.h"
#include "SettingsStore.h"

namespace fs = std::filesystem;

namespace {
// A home folder that lives as long as the object, so it serves both as a local and as a fixture
// member. Its path ends in a slash because callers append names to it directly.
class CTempHome {
public:
    CTempHome() {
        char sz[] = "/tmp/vantrel-netdlg-XXXXXX";
        m_strPath = ::mkdtemp(sz);
        m_strPath += '/';
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the tests can leave
    // links behind, even one that points back at this folder.
    ~CTempHome() { fs::remove_all(m_strPath); }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// The folder must exist already: an ofstream does not create one, and a failure is not reported
// here.
void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

// Answers questions as the test says and records error boxes instead of showing them.
class CTestDlg : public CSendAndSaveFile {
public:
    using CSendAndSaveFile::CSendAndSaveFile;
    // Starts as no, so the spool is emptied only in a test that asks for it.
    bool m_bAnswer = false;
    int m_nQuestions = 0;
    std::vector<QString> m_errors;

protected:
    bool AskYesNo(const QString&, const QString&) override {
        ++m_nQuestions;
        return m_bAnswer;
    }
    void ShowError(const QString& strText, const QString&) override { m_errors.push_back(strText); }
};
} // namespace

TEST(PassLists, SelectionFindsTheStoredCount) {
    struct Case {
        int nType, nList, c, nExpected;
    } cases[] = {
        {7, 2, 6, 6},    // group B, 720 dpi: index trunc(6 / 2 - 1) = 2
        {12, 0, 2, 4},   // type 12 has no 2: its first entry
        {12, 3, 24, 24}, // type 12, 1080 dpi
        {21, 4, 16, 16}, // other types, 1440 dpi
        {21, 0, 0, 2},   // nothing stored yet
        {38, 1, 8, 8},   // group A by value
        {38, 1, 5, 2},   // group A, not offered: first entry
        {21, 0, 999, 12} // beyond the list: its last entry, never none
    };
    for (const Case& c : cases) {
        const auto lists = BuildPassLists(c.nType);
        // The result is a position in the list and not a number of passes. It is checked against
        // both ends before it is used, since an empty choice would be -1.
        const int n = SelectPassIndex(c.nType, c.nList, c.c, lists[c.nList].entries);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, int(lists[c.nList].entries.size()));
        EXPECT_EQ(lists[c.nList].entries[n], c.nExpected) << c.nType << "/" << c.nList << "/" << c.c;
    }
}

TEST(PassLists, GroupsRenameAndHide) {
    const auto a = BuildPassLists(40);
    EXPECT_EQ(a[0].strLabel, "300DPI");
    EXPECT_EQ(a[3].strLabel, "1200DPI");
    // Hidden means just not shown: the list keeps its entries, because its value is stored along
    // with the visible ones.
    EXPECT_FALSE(a[4].bVisible);
    EXPECT_EQ(a[4].entries, (std::vector<int>{8, 16}));
    const auto b = BuildPassLists(13);
    EXPECT_FALSE(b[1].bVisible);
    EXPECT_EQ(b[0].entries.size(), 16u);
    EXPECT_EQ(BuildPassLists(12)[4].entries, (std::vector<int>{16, 32}));
}

TEST(SpoolPath, FieldAndStoredForm) {
    EXPECT_EQ(SpoolFieldText("/e/Jobs/spool/"), "/e/Jobs/");
    // The field hides the last "spool/" and this puts it back, so a stored path survives being
    // shown and saved again.
    EXPECT_EQ(SpoolPathFromField("/e/Jobs/"), "/e/Jobs/spool/");
    EXPECT_EQ(SpoolPathFromField("/e/Print"), "/e/Print/spool/");
    // A last folder already called spool is recognised in either case and left as typed, so a
    // second one is not added.
    EXPECT_EQ(SpoolPathFromField("/e/Print/Spool/"), "/e/Print/Spool/");
    // The whole folder name is compared, not its ending, so "myspool" gets a spool folder of its
    // own.
    EXPECT_EQ(SpoolPathFromField("/e/myspool"), "/e/myspool/spool/");
    // Empty stays empty; adding the folder name to it would turn a missing path into a relative
    // one.
    EXPECT_EQ(SpoolPathFromField(""), "");
}

TEST(NumberFields, RangesAndGarbage) {
    int n = 0;
    // Covers both sides of the range, words, nothing at all, digits with a tail and a number too
    // long for an int, which must be refused and not wrapped into the range.
    for (const char* psz : {"0", "65536", "-1", "abc", "", "12x", "99999999999999999999"})
        EXPECT_FALSE(CheckPortText(psz, n)) << psz;
    EXPECT_TRUE(CheckPortText(" 9100 ", n));
    EXPECT_EQ(n, 9100);
    EXPECT_TRUE(CheckPortText("65535", n));
    // "1.5" must be refused as a whole, not read as 1 up to the point.
    for (const char* psz : {"0", "101", "-3", "1.5"})
        EXPECT_FALSE(CheckCopiesText(psz, n)) << psz;
    EXPECT_TRUE(CheckCopiesText("100", n));
}

TEST(NetSettingsStore, ReadDefaultsAndWriteBack) {
    CTempHome home;
    CIniFile profile(home.Path() + "vantrel.ini");
    // Nothing has been written to the profile yet, so these are the defaults; the spool path is
    // derived from the home passed in.
    SNetPrintSettings s = ReadNetPrintSettings(profile, home.Path());
    EXPECT_EQ(s.nTcpPort, 9100);
    EXPECT_EQ(s.nCopies, 1);
    EXPECT_EQ(s.strSpoolPath, home.Path() + "spool/");
    s.nTcpPort = 9200;
    s.nCopies = 3;
    s.bDeleteAfterPrint = true;
    // One count for each resolution in the order of the lists, so the fourth, 6, is the one found
    // under DPI1080 below.
    s.nPasses = {2, 3, 4, 6, 8};
    s.bShowInkDialog = true;
    s.strSpoolPath = "/data/spool/";
    ASSERT_TRUE(WriteNetPrintSettings(profile, s));
    EXPECT_EQ(ReadNetPrintSettings(profile, home.Path()), s);
    // Reading back through the same code would succeed under any key name. These two lines fix the
    // names in the file, which existing profiles depend on.
    EXPECT_EQ(profile.GetInt("Setup NetFile", "DPI1080", 0), 6);
    EXPECT_EQ(profile.GetString("Setup NetFile", "BufPath", ""), "/data/spool/");
}

class SendAndSaveFileTest : public ::testing::Test {
protected:
    CTempHome m_home;
    // Built from m_home, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    CIniFile m_profile{m_home.Path() + "vantrel.ini"};
};

TEST_F(SendAndSaveFileTest, OkStoresEveryKeyAndReturnsTheValues) {
    // Written before the dialog is built, because its fields are filled from the profile on
    // construction.
    ASSERT_TRUE(m_profile.WriteString("Setup NetFile", "BufPath", m_home.Path() + "Jobs/spool/"));
    ASSERT_TRUE(m_profile.WriteInt("Setup NetFile", "DPI720", 6));
    CTestDlg dlg(m_home.Path(), 7, m_profile); // group B
    EXPECT_EQ(dlg.SpoolEdit()->text().toStdString(), m_home.Path() + "Jobs/");
    EXPECT_EQ(dlg.PassList(2)->currentText(), "6");
    // Opening the dialog already creates the stored spool folder, before OK is pressed.
    EXPECT_TRUE(fs::is_directory(m_home.Path() + "Jobs/spool"));
    EXPECT_TRUE(dlg.FreeSpaceLabel()->text().startsWith(QStringLiteral("剩余缓冲区空间为 ")));

    dlg.PortEdit()->setText("9300");
    dlg.CopiesEdit()->setText("4");
    dlg.DeleteCheck()->setChecked(true);
    dlg.InkDialogCheck()->setChecked(true);
    // Typed without a closing slash and without the spool folder. OK adds both, stores the full
    // path and creates the folder.
    dlg.SpoolEdit()->setText(QString::fromStdString(m_home.Path() + "Print"));
    dlg.PassList(0)->setCurrentIndex(2);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.m_errors.empty());

    const SNetPrintSettings& v = dlg.GetValues();
    EXPECT_EQ(v.nTcpPort, 9300);
    EXPECT_EQ(v.nCopies, 4);
    EXPECT_TRUE(v.bDeleteAfterPrint);
    EXPECT_TRUE(v.bShowInkDialog);
    EXPECT_EQ(v.strSpoolPath, m_home.Path() + "Print/spool/");
    // The first 3 is the entry picked at index 2, and the 6 was stored before the dialog opened.
    // The other three lists were not touched.
    EXPECT_EQ(v.nPasses, (std::array<int, 5>{3, 3, 6, 3, 4}));
    EXPECT_TRUE(fs::is_directory(m_home.Path() + "Print/spool"));
    EXPECT_EQ(ReadNetPrintSettings(m_profile, m_home.Path()), v);
    // A hidden list is stored too.
    EXPECT_EQ(m_profile.GetInt("Setup NetFile", "DPI540", 0), 3);
}

TEST_F(SendAndSaveFileTest, BadNumbersAreRefusedAndNothingStored) {
    // Each pair has one bad field. With a good port and bad copies the port must not be stored
    // either, so both are checked before anything is written.
    for (auto [pszPort, pszCopies] :
         {std::pair{"0", "1"}, {"70000", "1"}, {"abc", "1"}, {"9100", "0"}, {"9100", "101"}, {"9100", ""}}) {
        CTestDlg dlg(m_home.Path(), 21, m_profile);
        dlg.PortEdit()->setText(pszPort);
        dlg.CopiesEdit()->setText(pszCopies);
        dlg.OnOK();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << pszPort << "/" << pszCopies;
        EXPECT_EQ(dlg.m_errors.size(), 1u);
        EXPECT_EQ(m_profile.GetString("Setup NetFile", "TcpPort", ""), "");
    }
}

TEST_F(SendAndSaveFileTest, ChangedPortStaysInEffectWhenAnsweredNoAndCancelled) {
    CTestDlg dlg(m_home.Path(), 21, m_profile);
    dlg.m_bAnswer = false;
    dlg.PortEdit()->setText("9555");
    // Setting the text from code does not count as finished typing, so the handler is called
    // directly, as leaving the field would.
    dlg.OnPortEdited();
    EXPECT_EQ(dlg.m_nQuestions, 1);
    dlg.OnPortEdited(); // the same number is not asked again
    EXPECT_EQ(dlg.m_nQuestions, 1);
    dlg.InkDialogCheck()->setChecked(true);
    dlg.reject();
    // The edited port outlives the cancel, and the opening port is kept beside it, so the caller
    // can tell that the two differ.
    EXPECT_EQ(dlg.GetValues().nTcpPort, 9555);
    EXPECT_EQ(dlg.GetOpeningPort(), 9100);
    EXPECT_TRUE(dlg.GetValues().bShowInkDialog);
    EXPECT_EQ(m_profile.GetString("Setup NetFile", "TcpPort", ""), ""); // cancel stores nothing
}

TEST_F(SendAndSaveFileTest, APortThatCannotBeListenedOnIsNotStored) {
    std::vector<int> tried;
    CTestDlg dlg(m_home.Path(), 21, m_profile);
    // The trial replaces real listening: 9400 fails as a port taken by another program would, and
    // any other number succeeds. The numbers tried are kept for the check at the end.
    dlg.SetPortTrial(
        [&](int nPort) {
            tried.push_back(nPort);
            return nPort == 9400 ? Status::Fail("Address already in use") : Status::Ok();
        },
        9100);
    dlg.PortEdit()->setText("9400");
    dlg.OnOK();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(dlg.m_errors.size(), 1u);
    // The reason from the trial must reach the operator inside the message, not just the fact that
    // it failed.
    EXPECT_TRUE(dlg.m_errors[0].contains("Address already in use"));
    EXPECT_EQ(m_profile.GetString("Setup NetFile", "TcpPort", ""), "");

    dlg.PortEdit()->setText("9401");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_profile.GetInt("Setup NetFile", "TcpPort", 0), 9401);
    // One trial for each OK, and the refused port is not tried again after the number was changed.
    EXPECT_EQ(tried, (std::vector<int>{9400, 9401}));
}

TEST_F(SendAndSaveFileTest, APortSetOnTheCommandLineIsShownAndNotStored) {
    ASSERT_TRUE(m_profile.WriteInt("Setup NetFile", "TcpPort", 9200));
    CTestDlg dlg(m_home.Path(), 21, m_profile);
    // The profile holds 9200, so a field showing 19100 can have it only from the lock.
    dlg.LockPort(19100);
    EXPECT_EQ(dlg.PortEdit()->text(), "19100");
    EXPECT_TRUE(dlg.PortEdit()->isReadOnly());
    dlg.PortEdit()->setText("9300"); // as if typed past the read-only state
    dlg.OnPortEdited();
    // A locked port cannot be changed from here, so the edit is passed over without a question.
    EXPECT_EQ(dlg.m_nQuestions, 0);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_profile.GetInt("Setup NetFile", "TcpPort", 0), 9200) << "the profile keeps its own port";
}

TEST_F(SendAndSaveFileTest, EmptyingRemovesOnlyJobFolders) {
    const fs::path spool = m_home.Path() + "spool";
    fs::create_directories(spool / "20240101120000");
    // One job folder has a file in it and the next is empty: the first proves that removal goes
    // down into the folder, the second that it needs no content.
    Touch(spool / "20240101120000" / "1.prn");
    fs::create_directories(spool / "20240101130000");
    Touch(spool / "keep.txt");
    const fs::path outside = m_home.Path() + "outside";
    fs::create_directories(outside / "inner");
    // A link to a folder passes for a folder when followed. Emptying through it would delete
    // "inner", which lies outside the spool.
    fs::create_directory_symlink(outside, spool / "link");

    CTestDlg dlg(m_home.Path(), 21, m_profile);
    dlg.m_bAnswer = false;
    dlg.OnEmptySpool();
    EXPECT_TRUE(fs::exists(spool / "20240101120000"));

    dlg.m_bAnswer = true;
    dlg.OnEmptySpool();
    EXPECT_TRUE(dlg.m_errors.empty());
    // The spool folder itself stays, so the next job still has a place to go.
    EXPECT_TRUE(fs::is_directory(spool));
    EXPECT_FALSE(fs::exists(spool / "20240101120000"));
    EXPECT_FALSE(fs::exists(spool / "20240101130000"));
    EXPECT_TRUE(fs::exists(spool / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "inner"));
}

TEST(EmptySpool, RefusesDangerousPaths) {
    CTempHome home;
    fs::create_directories(home.Path() + "job");
    fs::create_directories(home.Path() + "data");
    fs::create_directory_symlink(home.Path(), home.Path() + "data/spool"); // a spool that is the home
    // In turn: no path, the root, a relative path that depends on the working folder, the home
    // itself, the home reached through a link called spool, and a folder whose name is not spool.
    // The link shows that the name alone is not enough and that the real target has to be
    // compared.
    for (const std::string& str : {std::string(), std::string("/"), std::string("relative/spool/"),
                                   home.Path(), home.Path() + "data/spool/", home.Path() + "job/"}) {
        EXPECT_FALSE(EmptySpoolFolder(str, home.Path())) << str;
    }
    EXPECT_TRUE(fs::exists(home.Path() + "job"));
    // A spool folder that holds the home.
    CTempHome outer;
    const std::string strHomeInside = outer.Path() + "spool/home/";
    fs::create_directories(strHomeInside + "x");
    // The name is right here, but "home" inside it would look like one more job folder and be
    // deleted with all it holds.
    EXPECT_FALSE(EmptySpoolFolder(outer.Path() + "spool/", strHomeInside));
    EXPECT_TRUE(fs::exists(strHomeInside + "x"));
    // A spool folder that is not there yet is empty already.
    const Result<int> none = EmptySpoolFolder(outer.Path() + "new/spool/", strHomeInside);
    ASSERT_TRUE(none);
    // Success with a count of 0, so an operator emptying a spool that was never used gets no
    // error.
    EXPECT_EQ(*none, 0);
}

// The refusals reach the operator as they are: in the language shown, with the path they name.
TEST(EmptySpool, RefusalsInTheLanguageShown) {
    CTempHome home;
    std::ofstream(home.Path() + "loose") << "x";
    fs::create_directories(home.Path() + "job");
    CTempHome outer;
    fs::create_directories(outer.Path() + "spool/home");
    int n = 0;
    // The errors are held as functions, not as texts, because each message is put together in the
    // language installed at the moment of the call.
    const struct {
        std::function<std::string()> fnError;
        std::string strChinese;
        std::string strEnglish;
    } cases[] = {
        {[&] { return CheckPortText("0", n).Error(); }, "请输入一个介于 1 和 65535 之间的端口号。",
         "Please enter a port number between 1 and 65535."},
        {[&] { return CheckCopiesText("101", n).Error(); }, "请输入一个介于 1 和 100 之间的整数。",
         "Please enter a whole number between 1 and 100."},
        {[] { return EmptySpoolFolder("relative/spool/", "").Error(); }, "缓冲区路径无效：relative/spool/",
         "Invalid spool folder: relative/spool/"},
        {[&] { return EmptySpoolFolder(home.Path() + "loose", "").Error(); },
         "缓冲区路径不是文件夹：" + home.Path() + "loose",
         "The spool path is not a folder: " + home.Path() + "loose"},
        {[&] { return EmptySpoolFolder(home.Path() + "job/", "").Error(); },
         "缓冲区路径不是缓冲区文件夹：" + home.Path() + "job/",
         "The path is not a spool folder: " + home.Path() + "job/"},
        {[&] { return EmptySpoolFolder(outer.Path() + "spool/", outer.Path() + "spool/home/").Error(); },
         "缓冲区路径包含程序文件夹：" + outer.Path() + "spool/",
         "The spool folder holds the console's home folder: " + outer.Path() + "spool/"},
    };
    // English goes first so that the loop ends with Chinese installed, which other tests here
    // compare with.
    for (const char* pszLanguage : {"en", "zh"}) {
        ASSERT_TRUE(lang::Install(pszLanguage));
        for (const auto& c : cases)
            EXPECT_EQ(c.fnError(), lang::Current() == "en" ? c.strEnglish : c.strChinese);
    }
}

// The language is stored for the next start in [Setup] by OK only, and the stored one is shown.
TEST_F(SendAndSaveFileTest, LanguageChoiceIsStoredByOkForTheNextStart) {
    {
        CTestDlg dlg(m_home.Path(), 21, m_profile);
        ASSERT_GE(dlg.LanguageCombo()->count(), 3); // the system's, Chinese, English
        // Empty data stands for following the system's language, and it is the choice when the
        // profile has none.
        EXPECT_EQ(dlg.LanguageCombo()->currentData().toString(), "");
        dlg.LanguageCombo()->setCurrentIndex(dlg.LanguageCombo()->findData("en"));
        dlg.reject();
        // The "unset" default tells a key that is missing from one stored as empty, which is a
        // real choice here.
        EXPECT_EQ(m_profile.GetString("Setup", "Language", "unset"), "unset");
    }
    {
        CTestDlg dlg(m_home.Path(), 21, m_profile);
        dlg.LanguageCombo()->setCurrentIndex(dlg.LanguageCombo()->findData("en"));
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(m_profile.GetString("Setup", "Language", ""), "en");
        // OK writes the whole set of values, so the port lands in the profile as its default 9100
        // although it was not touched.
        EXPECT_EQ(m_profile.GetString("Setup NetFile", "TcpPort", ""), "9100");
    }
    {
        CTestDlg dlg(m_home.Path(), 21, m_profile);
        EXPECT_EQ(dlg.LanguageCombo()->currentData().toString(), "en");
        dlg.LanguageCombo()->setCurrentIndex(0);
        dlg.OnOK();
        // Going back to the system's language stores an empty value over "en"; the "?" default
        // would show if the key had been removed.
        EXPECT_EQ(m_profile.GetString("Setup", "Language", "?"), "");
    }
}

// The console's name and location are stored by OK only, cleaned as the network will see them;
// an empty name stands for the host name, shown as the field's hint.
TEST_F(SendAndSaveFileTest, NameAndLocationAreStoredByOkAsTheNetworkSeesThem) {
    {
        CTestDlg dlg(m_home.Path(), 21, m_profile);
        EXPECT_TRUE(dlg.NameEdit()->text().isEmpty());
        // The host name is a placeholder and not text, so an untouched field is still read as
        // empty and the name keeps following the host.
        EXPECT_EQ(dlg.NameEdit()->placeholderText().toStdString(), LocalHostName());
        dlg.NameEdit()->setText("  Press 7\t");
        dlg.reject();
        EXPECT_EQ(m_profile.GetString("Setup", "Name", "unset"), "unset");
    }
    {
        CTestDlg dlg(m_home.Path(), 21, m_profile);
        dlg.NameEdit()->setText("  Press 7\t");
        dlg.LocationEdit()->setText(QString::fromUtf8("车间 B "));
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // Blanks and the tab go from both ends, while the space inside the name stays.
        EXPECT_EQ(m_profile.GetString("Setup", "Name", ""), "Press 7");
        EXPECT_EQ(m_profile.GetString("Setup", "Location", ""), "车间 B");
    }
    CTestDlg dlg(m_home.Path(), 21, m_profile);
    // A new dialog shows the cleaned text, so what the operator sees next time is what was stored
    // and not what was typed.
    EXPECT_EQ(dlg.NameEdit()->text(), "Press 7");
    EXPECT_EQ(dlg.LocationEdit()->text(), QString::fromUtf8("车间 B"));
}
