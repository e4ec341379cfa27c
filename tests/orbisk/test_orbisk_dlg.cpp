// The window with its questions answered by a script instead of modal dialogs.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ConfigText.h"
#include "OrbiskDlg.h"
#include "OrbiskStrings.h"
#include "OrbiskTestUtil.h"

namespace {

// Creates the one QApplication on first use, since Qt allows no widget before it exists.
QApplication& App() {
    // QApplication keeps referring to argc and argv after its constructor, so they need static
    // storage.
    static int s_nArgc = 1;
    static char s_szName[] = "test_orbisk_window";
    static char* s_apArgv[] = {s_szName, nullptr};
    // Kept for the whole process: destroying it among the static destructors crashes Qt.
    static QApplication* s_pApp = new QApplication(s_nArgc, s_apArgv);
    return *s_pApp;
}

QString Q(const std::string& str) {
    return QString::fromStdString(str);
}
std::string S(const QString& str) {
    return str.toStdString();
}

// Takes the place of the modal dialogs. A test queues file names beforehand, the window takes them
// in order, and messages and confirmations are recorded for later comparison. An empty queue
// returns an empty name, which the window treats as a cancelled dialog.
class CScriptedPrompts : public IOrbiskPrompts {
public:
    std::deque<QString> m_openAnswers;
    std::deque<QString> m_saveAnswers;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_confirmations;
    // The answer given to each confirmation until a test changes it.
    bool m_bConfirm = true;
    int m_nDescriptionDialogs = 0;
    std::function<void(CConfigText&)> m_fnInDescription; // default: cancel at once

    QString ChooseOpenFile(QWidget*, const QString&) override { return Next(m_openAnswers); }
    QString ChooseSaveFile(QWidget*, const QString&, const QString&) override { return Next(m_saveAnswers); }
    void ShowMessage(QWidget*, const QString& strText) override { m_messages.push_back(S(strText)); }
    bool Confirm(QWidget*, const QString& strText) override {
        m_confirmations.push_back(S(strText));
        return m_bConfirm;
    }
    // Builds the real description dialog without running it modally. The callback works on its
    // widgets directly and everything is over when this returns, so a click that leads here has
    // had its full effect by its end.
    void EditDescription(QWidget* pParent, const QString& strTextFile) override {
        ++m_nDescriptionDialogs;
        CConfigText dialog(strTextFile, this, pParent);
        if (m_fnInDescription)
            m_fnInDescription(dialog);
        else
            dialog.reject();
    }
    // Counts messages, confirmations and description dialogs together, so that a test can show
    // that a click led to none of them.
    int Total() const { return int(m_messages.size() + m_confirmations.size()) + m_nDescriptionDialogs; }

private:
    static QString Next(std::deque<QString>& answers) {
        if (answers.empty())
            return QString();
        QString strAnswer = answers.front();
        answers.pop_front();
        return strAnswer;
    }
};

// The window gets a plain pointer to m_prompts. Tests keep the window in a local variable, so it
// is gone before the fixture's members are destroyed.
class OrbiskWindow : public testing::Test {
protected:
    void SetUp() override {
        App();
        // The folders are made here so that a test can put files into them before Open() creates
        // the window that reads them.
        mkdir((m_home / "ConfigData").c_str(), 0755);
        mkdir((m_home / "TextData").c_str(), 0755);
    }
    std::unique_ptr<COrbiskDlg> Open() { return std::make_unique<COrbiskDlg>(Q(m_home.Path()), &m_prompts); }
    // Widgets are found by object name, which is the control's number as text. The expectation
    // names the number that was not found.
    template <class T> static T* Child(COrbiskDlg& dlg, const char* pszId) {
        T* pWidget = dlg.findChild<T*>(pszId);
        EXPECT_NE(pWidget, nullptr) << pszId;
        return pWidget;
    }
    static void Click(COrbiskDlg& dlg, const char* pszId) { Child<QPushButton>(dlg, pszId)->click(); }
    // Joins the stored stamp, the modified stamp and the text with bars, so "||" means that all
    // three are empty.
    static std::string Panel(COrbiskDlg& dlg) {
        return S(Child<QLabel>(dlg, "1020")->text() + "|" + Child<QLabel>(dlg, "1021")->text() + "|" +
                 Child<QPlainTextEdit>(dlg, "1012")->toPlainText());
    }
    static std::vector<std::string> Items(COrbiskDlg& dlg) {
        std::vector<std::string> items;
        auto* pList = Child<QListWidget>(dlg, "1003");
        for (int i = 0; i < pList->count(); ++i)
            items.push_back(S(pList->item(i)->text()));
        return items;
    }
    // Processes events by hand, because no event loop runs in the test. It waits up to 120000 ms,
    // two minutes, for a message. Earlier messages must be cleared first, or it returns at once.
    void WaitForMessage(COrbiskDlg& dlg) {
        QElapsedTimer timer;
        timer.start();
        while (m_prompts.m_messages.empty() && timer.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The message must come after the conversion has ended, so that the user can start the
        // next one.
        EXPECT_FALSE(dlg.IsConverting());
    }

    CTempDir m_home;
    CTempDir m_outside;
    CScriptedPrompts m_prompts;
};

TEST_F(OrbiskWindow, FirstStartShowsTheDefaultTargetAndAnEmptyArchive) {
    auto pDlg = Open();
    EXPECT_EQ(S(Child<QLabel>(*pDlg, "1007")->text()), m_home / "config.ini");
    EXPECT_TRUE(Items(*pDlg).empty());
    EXPECT_EQ(Panel(*pDlg), "||");
    EXPECT_FALSE(Child<QCheckBox>(*pDlg, "1006")->isChecked());
    EXPECT_TRUE(Child<QPushButton>(*pDlg, "1005")->isEnabled());
}

TEST_F(OrbiskWindow, ImportsWithCancelledDescriptionsAreListedAndDescribed) {
    WriteBytes(m_outside / "a.ini", "[a]");
    auto pDlg = Open();
    for (int i = 0; i < 3; ++i) {
        m_prompts.m_openAnswers.push_back(Q(m_outside / "a.ini"));
        Click(*pDlg, "1008");
    }
    // New imports are added at the end, so the window shows them in import order and not in the
    // sorted order of ListArchives.
    EXPECT_EQ(Items(*pDlg), (std::vector<std::string>{"a.ini", "0a.ini", "1a.ini"}));
    // Each import brings up the description dialog once. Cancelling it still leaves a complete
    // description on disk, which the loop below reads.
    EXPECT_EQ(m_prompts.m_nDescriptionDialogs, 3);
    EXPECT_TRUE(Child<QListWidget>(*pDlg, "1003")->selectedItems().isEmpty()); // selection left as it was
    for (const char* pszText : {"a.text", "0a.text", "1a.text"}) {
        const DescriptionFields fields = ParseDescription(ReadBytes(m_home / "TextData/" + pszText));
        EXPECT_EQ(fields.strText, "请添加描述") << pszText;
        ASSERT_EQ(fields.strStored.rfind("储存时间", 0), 0u);
        // Both labels have four characters of three bytes each, so 12 bytes are skipped to reach
        // the time.
        EXPECT_EQ(fields.strStored.substr(12), fields.strModified.substr(12)); // same time after the label
    }
}

TEST_F(OrbiskWindow, PanelShowsTheFieldsOrThePlaceholder) {
    WriteBytes(m_home / "ConfigData/a.ini", "x");
    WriteBytes(m_home / "ConfigData/b.ini", "x");
    WriteBytes(m_home / "TextData/a.text",
               "储存时间2024年1月2日3 : 4 : 5#t修改时间2024年2月3日4 : 5 : 6#tthe line");
    auto pDlg = Open();
    // The first archive is selected at start.
    EXPECT_EQ(Panel(*pDlg), "储存时间2024年1月2日3 : 4 : 5|修改时间2024年2月3日4 : 5 : 6|the line");
    // b.ini has no description yet; merely selecting it writes the placeholder file that is
    // checked below.
    Child<QListWidget>(*pDlg, "1003")->setCurrentRow(1);
    EXPECT_EQ(Panel(*pDlg), "||手动添加后请设置描述");
    EXPECT_EQ(ReadBytes(m_home / "TextData/b.text"), ManualPlaceholderBytes());
}

TEST_F(OrbiskWindow, DeletingTheFirstItemLeavesNoSelection) {
    WriteBytes(m_home / "ConfigData/a.ini", "x");
    WriteBytes(m_home / "ConfigData/b.ini", "x");
    auto pDlg = Open();
    // No row is chosen first: a.ini is already selected when the window opens.
    Click(*pDlg, "1010");
    EXPECT_EQ(m_prompts.m_confirmations, (std::vector<std::string>{"确认删除a.ini?"}));
    EXPECT_EQ(Items(*pDlg), (std::vector<std::string>{"b.ini"}));
    EXPECT_FALSE(FileExists(m_home / "ConfigData/a.ini"));
    EXPECT_FALSE(FileExists(m_home / "TextData/a.text"));
    // b.ini does not move up into the selection, so a second click on delete cannot remove it by
    // accident.
    EXPECT_TRUE(Child<QListWidget>(*pDlg, "1003")->selectedItems().isEmpty());
    EXPECT_EQ(Panel(*pDlg), "||");

    // Delete, export and the third button each ask for a selection, which makes the same message
    // three times.
    Click(*pDlg, "1010");
    Click(*pDlg, "1013");
    Click(*pDlg, "1022");
    EXPECT_EQ(m_prompts.m_messages, std::vector<std::string>(3, "请在列表中选择一个文件"));
    // Total is compared instead of the messages, so a confirmation or a description dialog would
    // be noticed too.
    const int nBefore = m_prompts.Total();
    Click(*pDlg, "1009"); // edit with nothing selected: nothing at all
    EXPECT_EQ(m_prompts.Total(), nBefore);
}

TEST_F(OrbiskWindow, ExportWithToolFolderIgnoresTheShownTarget) {
    WriteBytes(m_home / "ConfigData/a.ini", "archived");
    auto pDlg = Open();
    m_prompts.m_saveAnswers.push_back(Q(m_outside / "soft.ini"));
    Click(*pDlg, "1005");
    EXPECT_EQ(S(Child<QLabel>(*pDlg, "1007")->text()), m_outside / "soft.ini");
    // While the box is ticked the target is fixed to the home folder, so the button for choosing
    // one is disabled.
    Child<QCheckBox>(*pDlg, "1006")->click();
    EXPECT_FALSE(Child<QPushButton>(*pDlg, "1005")->isEnabled());
    Click(*pDlg, "1013");
    EXPECT_EQ(m_prompts.m_confirmations, (std::vector<std::string>{"确认使用a.ini替换原来配置文件?"}));
    EXPECT_EQ(ReadBytes(m_home / "config.ini"), "archived");
    // The chosen target was shown but not written. A successful export also stays silent, as the
    // next line checks.
    EXPECT_FALSE(FileExists(m_outside / "soft.ini"));
    EXPECT_TRUE(m_prompts.m_messages.empty());

    m_prompts.m_bConfirm = false;
    // Different content is written first, so an export that ran in spite of the refusal would be
    // visible as "archived".
    WriteBytes(m_home / "config.ini", "current");
    Click(*pDlg, "1013");
    EXPECT_EQ(ReadBytes(m_home / "config.ini"), "current");
}

TEST_F(OrbiskWindow, FailedExportIsReported) {
    WriteBytes(m_home / "ConfigData/a.ini", "archived");
    auto pDlg = Open();
    // The missing folder is accepted when the target is chosen; the failure comes with the export
    // below.
    m_prompts.m_saveAnswers.push_back(Q(m_outside / "missing-folder/config.ini"));
    Click(*pDlg, "1005");
    Click(*pDlg, "1013");
    ASSERT_EQ(m_prompts.m_messages.size(), 1u);
    // Only the start is compared, since the cause follows the fixed text.
    EXPECT_EQ(m_prompts.m_messages[0].rfind(OrbiskString(IDS_EXPORT_FAILED), 0), 0u);
}

TEST_F(OrbiskWindow, ChoosingNoPathWithNoneKnownFallsBackToTheToolFolder) {
    (void)DeleteFolderTree(m_home / "ConfigData");
    // A plain file under this name keeps the folder from being created, so there is no path store
    // and no target is known.
    WriteBytes(m_home / "ConfigData", "a file where the folder should be");
    auto pDlg = Open();
    EXPECT_EQ(S(Child<QLabel>(*pDlg, "1007")->text()), "");
    // With no target to keep, cancelling ticks the box for the home folder, and the archive then
    // reports its config.ini as the target.
    Click(*pDlg, "1005"); // cancelled
    EXPECT_TRUE(Child<QCheckBox>(*pDlg, "1006")->isChecked());
    EXPECT_FALSE(Child<QPushButton>(*pDlg, "1005")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(*pDlg, "1007")->isEnabled());
    EXPECT_EQ(pDlg->Archive().TargetConfig(), m_home / "config.ini");
}

TEST_F(OrbiskWindow, EnterInTheDescriptionTypesALineBreakAndOkSavesIt) {
    WriteBytes(m_home / "ConfigData/a.ini", "x");
    auto pDlg = Open();
    // Must be set before the click on 1009, because the dialog is created and finished within that
    // click.
    m_prompts.m_fnInDescription = [](CConfigText& dialog) {
        dialog.SetDescriptionText("first");
        auto* pEdit = dialog.findChild<QPlainTextEdit*>("1012");
        // The keys act at the cursor, so it has to stand behind the preset text.
        pEdit->moveCursor(QTextCursor::End);
        // Return is sent plain and with Ctrl. Each must add one line break, hence the two between
        // "first" and "third".
        for (Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers, "\r");
            QApplication::sendEvent(pEdit, &press);
        }
        pEdit->insertPlainText("third");
        // Still 0, so neither key pressed the OK button.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(S(dialog.DescriptionText()), "first\n\nthird");
        dialog.findChild<QPushButton*>("1019")->click();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    };
    Click(*pDlg, "1009");
    const DescriptionFields fields = ParseDescription(ReadBytes(m_home / "TextData/a.text"));
    // The edit field works with LF alone; the file gets CR LF, and the panel below shows LF again.
    EXPECT_EQ(fields.strText, "first\r\n\r\nthird");
    // Cuts off the two stamps in front of the last bar, since they depend on the current time.
    EXPECT_EQ(Panel(*pDlg).substr(Panel(*pDlg).rfind('|') + 1), "first\n\nthird");
}

std::string FourColourJob(std::int32_t n, std::int32_t nLines) {
    std::string strJob(48, '\0');
    PutLe32(strJob, 0, 0x5555);
    PutLe32(strJob, 12, n);
    PutLe32(strJob, 16, nLines);
    PutLe32(strJob, 20, n * 2);
    PutLe32(strJob, 28, 4);
    // The size_t comes first so that the whole product is computed in that type instead of int32.
    return strJob + std::string(std::size_t(4) * n * nLines, '\x33');
}

TEST_F(OrbiskWindow, ConverterAppearsOnceASourceIsChosenAndConvertsOnAWorker) {
    WriteBytes(m_outside / "in.prn", FourColourJob(3, 7));
    auto pDlg = Open();
    auto* pConvert = Child<QPushButton>(*pDlg, "1025");
    auto* pProgress = Child<QProgressBar>(*pDlg, "1024");
    // isHidden reports the widget's own state, so the check does not depend on the window being on
    // screen, which these tests do not bring about.
    EXPECT_TRUE(pConvert->isHidden());
    EXPECT_TRUE(pProgress->isHidden());
    Click(*pDlg, "1023"); // cancelled: still hidden
    EXPECT_TRUE(pConvert->isHidden());
    m_prompts.m_openAnswers.push_back(Q(m_outside / "in.prn"));
    Click(*pDlg, "1023");
    // The queue is empty again, so this is a cancelled choice, and it must not clear the source.
    Click(*pDlg, "1023"); // cancelled: the first source stays
    EXPECT_EQ(pDlg->ConvertSource(), m_outside / "in.prn");
    EXPECT_FALSE(pConvert->isHidden());
    EXPECT_FALSE(pProgress->isHidden());

    m_prompts.m_saveAnswers.push_back(Q(m_outside / "out.prn"));
    pConvert->click();
    WaitForMessage(*pDlg);
    EXPECT_EQ(m_prompts.m_messages, (std::vector<std::string>{"转换完成!"}));
    // The bar counts lines, so its maximum is the 7 lines of the job.
    EXPECT_EQ(pProgress->maximum(), 7);
    EXPECT_EQ(pProgress->value(), 7);
    // With 3 bytes per plane an output line is 16 * 3 = 48 bytes, which makes 384 in all.
    EXPECT_EQ(ReadBytes(m_outside / "out.prn").size(), 48u + 7 * 48);
    EXPECT_TRUE(pConvert->isEnabled());

    // Without this WaitForMessage would find the old message and return before the second
    // conversion has ended.
    m_prompts.m_messages.clear();
    m_prompts.m_saveAnswers.push_back(Q(m_outside / "in.prn"));
    pConvert->click();
    WaitForMessage(*pDlg);
    EXPECT_EQ(m_prompts.m_messages, (std::vector<std::string>{OrbiskString(IDS_OUTPUT_IS_SOURCE)}));
}

TEST_F(OrbiskWindow, ClosingDuringAConversionJoinsTheWorkerAndLeavesNoHalfFile) {
    // The source raster is 8 MB and the output 32 MB, so the close below is likely to come while
    // the worker is busy.
    WriteBytes(m_outside / "in.prn", FourColourJob(4096, 512));
    auto pDlg = Open();
    m_prompts.m_openAnswers.push_back(Q(m_outside / "in.prn"));
    Click(*pDlg, "1023");
    m_prompts.m_saveAnswers.push_back(Q(m_outside / "out.prn"));
    Click(*pDlg, "1025");
    pDlg->reject();
    // No events are processed in between, so reject itself must have waited for the worker.
    EXPECT_FALSE(pDlg->IsConverting());
    // The window is destroyed before the folder is examined, so nothing can still be writing
    // there.
    pDlg.reset();
    // Either the whole output made it before the close, or none of it did.
    if (FileExists(m_outside / "out.prn")) {
        // 512 lines of 16 * 4096 bytes behind the header; a shorter file would be a half-written
        // output.
        EXPECT_EQ(ReadBytes(m_outside / "out.prn").size(), 48u + 512u * 16 * 4096);
    }
    // The source and at most the finished output.
    EXPECT_LE(FolderEntries(m_outside.Path()).size(), 2u);
}

} // namespace
