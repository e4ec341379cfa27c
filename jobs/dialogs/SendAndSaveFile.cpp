/*
 * Edits the network print settings and writes them to the profile once OK has passed its checks.
 * The constructor reads them into m_values and fills the controls; TakeControls reads the controls
 * back, all or nothing, for OnOK and for the close box. OnOK then handles port, spool folder,
 * settings, identity and language in that order, and a failure in one of them keeps the dialog
 * open. Separate port members keep apart what the profile holds, what is in use and what the
 * operator was last asked about. LockPort and SetPortTrial change how OnOK treats the port, so
 * they belong before the dialog is run.
 */
#include "SendAndSaveFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "ApiKeysDlg.h"
#include "ConsoleIdentity.h"
#include "IniFile.h"
#include "Language.h"
#include "SettingsStore.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "WindowThread.h"

namespace {
std::string Std(const QString& str) {
    return str.toStdString();
}
} // namespace

// The controls are filled before their signals are connected, so opening the dialog asks no
// question and changes no value.
CSendAndSaveFile::CSendAndSaveFile(std::string strHome, int nPrinterType, CIniFile& profile, QWidget* pParent)
    : QDialog(pParent), m_strHome(std::move(strHome)), m_nPrinterType(nPrinterType), m_profile(profile) {
    setWindowTitle(tr("网络打印设置"));

    m_pPortEdit = new QLineEdit(this);
    m_pSpoolEdit = new QLineEdit(this);
    auto* pBrowse = new QPushButton(QStringLiteral("..."), this);
    m_pFreeSpace = new QLabel(tr("缓冲区所在磁盘剩余空间：%d M"), this);
    m_pCopiesEdit = new QLineEdit(this);
    m_pDeleteCheck = new QCheckBox(tr("打印完成后删除缓冲文件"), this);
    m_pInkCheck = new QCheckBox(tr("打印前是否选择墨量或打印位置"), this);
    auto* pEmpty = new QPushButton(tr("清空缓冲区"), this);
    auto* pKeys = new QPushButton(Res(kStrApiKeysButton), this);
    pKeys->setObjectName("apiKeys");

    auto* pGrid = new QGridLayout;
    pGrid->addWidget(new QLabel(tr("设置端口："), this), 0, 0);
    pGrid->addWidget(m_pPortEdit, 0, 1, 1, 2);
    // Stays hidden unless LockPort fills it.
    m_pPortNote = new QLabel(this);
    m_pPortNote->setObjectName("portNote");
    m_pPortNote->setWordWrap(true);
    m_pPortNote->hide();
    pGrid->addWidget(new QLabel(tr("缓冲区路径："), this), 1, 0);
    pGrid->addWidget(m_pSpoolEdit, 1, 1);
    pGrid->addWidget(pBrowse, 1, 2);
    pGrid->addWidget(m_pFreeSpace, 2, 0, 1, 3);
    pGrid->addWidget(new QLabel(tr("打印文件份数："), this), 3, 0);
    auto* pCopiesRow = new QHBoxLayout;
    pCopiesRow->addWidget(m_pCopiesEdit);
    pCopiesRow->addWidget(new QLabel(tr("份"), this));
    pGrid->addLayout(pCopiesRow, 3, 1, 1, 2);
    pGrid->addWidget(m_pDeleteCheck, 4, 0, 1, 3);

    auto* pPassBox = new QGroupBox(tr("默认Pass数"), this);
    auto* pPassGrid = new QGridLayout(pPassBox);
    // The same lists fill the boxes here and choose the entries further down; an index from
    // SelectPassIndex fits only the list it was worked out for.
    const auto lists = BuildPassLists(m_nPrinterType);
    for (int i = 0; i < kPassListCount; ++i) {
        m_pPassLabels[i] = new QLabel(QString::fromStdString(lists[i].strLabel), pPassBox);
        m_pPassLists[i] = new QComboBox(pPassBox);
        // The number is stored as item data too, and TakeControls reads that back, not the text.
        for (int n : lists[i].entries)
            m_pPassLists[i]->addItem(QString::number(n), n);
        // A hidden list keeps its selection, and TakeControls stores it like the visible ones.
        m_pPassLabels[i]->setVisible(lists[i].bVisible);
        m_pPassLists[i]->setVisible(lists[i].bVisible);
        pPassGrid->addWidget(m_pPassLabels[i], i, 0);
        pPassGrid->addWidget(m_pPassLists[i], i, 1);
    }

    auto* pButtons = new QDialogButtonBox(this);
    // Buttons with ActionRole emit neither accepted nor rejected, so emptying the spool or opening
    // the keys leaves this dialog open.
    pButtons->addButton(pEmpty, QDialogButtonBox::ActionRole);
    pButtons->addButton(pKeys, QDialogButtonBox::ActionRole);
    pButtons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    pButtons->addButton(tr("取消"), QDialogButtonBox::RejectRole);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(MakeIdentityRows());
    pLayout->addLayout(pGrid);
    pLayout->addWidget(m_pPortNote);
    pLayout->addWidget(pPassBox);
    pLayout->addWidget(m_pInkCheck);
    pLayout->addLayout(MakeLanguageRow());
    pLayout->addWidget(pButtons);

    // Opening: read, show, and make sure the stored spool folder exists.
    m_values = ReadNetPrintSettings(m_profile, m_strHome);
    // OnEmptySpool works on this path, whatever is typed into the field later.
    m_strOpeningSpoolPath = m_values.strSpoolPath;
    // These start equal and part later: LockPort replaces the others but leaves m_nStoredPort, so
    // that OnOK can write the profile's own port back.
    m_nOpeningPort = m_nConfirmedPort = m_nStoredPort = m_values.nTcpPort;
    (void)CreateSpoolFolder(m_values.strSpoolPath); // not reported: free space then shows 0
    m_nFreeMB = SpoolFreeMB(m_values.strSpoolPath);
    char szFree[128];
    // The resource text serves as the format and has to take exactly one int. A text longer than
    // the buffer is cut, not overrun.
    std::snprintf(szFree, sizeof szFree, LoadResString(23), m_nFreeMB);
    m_pFreeSpace->setText(QString::fromUtf8(szFree));

    m_pPortEdit->setText(QString::number(m_values.nTcpPort));
    m_pSpoolEdit->setText(QString::fromStdString(SpoolFieldText(m_values.strSpoolPath)));
    m_pCopiesEdit->setText(QString::number(m_values.nCopies));
    m_pDeleteCheck->setChecked(m_values.bDeleteAfterPrint);
    m_pInkCheck->setChecked(m_values.bShowInkDialog);
    for (int i = 0; i < kPassListCount; ++i)
        m_pPassLists[i]->setCurrentIndex(
            SelectPassIndex(m_nPrinterType, i, m_values.nPasses[i], lists[i].entries));

    connect(pBrowse, &QPushButton::clicked, this, &CSendAndSaveFile::OnBrowse);
    connect(pEmpty, &QPushButton::clicked, this, &CSendAndSaveFile::OnEmptySpool);
    connect(pKeys, &QPushButton::clicked, this, &CSendAndSaveFile::OnApiKeys);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CSendAndSaveFile::OnOK);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Asked once per edit, not per keystroke: the question is about the finished number.
    connect(m_pPortEdit, &QLineEdit::editingFinished, this, &CSendAndSaveFile::OnPortEdited);
    // m_values follows the tick at once, even if the dialog is then cancelled; the profile changes
    // only through OnOK.
    connect(m_pInkCheck, &QCheckBox::toggled, this, [this](bool bOn) { m_values.bShowInkDialog = bOn; });
}

// Closing the box without an answer counts as no.
bool CSendAndSaveFile::AskYesNo(const QString& strText, const QString& strCaption) {
    return QMessageBox::question(this, strCaption, strText, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void CSendAndSaveFile::ShowError(const QString& strText, const QString& strCaption) {
    ShowMessageBox(this, strText, strCaption);
}

// Checks everything before it writes to v, so v is unchanged when this returns false. The refused
// field gets the focus, and the operator has already been told why.
bool CSendAndSaveFile::TakeControls(SNetPrintSettings& v) {
    int nPort = 0, nCopies = 0;
    if (Status st = CheckPortText(Std(m_pPortEdit->text()), nPort); !st) {
        ShowError(QString::fromStdString(st.Error()), tr("网络打印设置"));
        m_pPortEdit->setFocus();
        m_pPortEdit->selectAll();
        return false;
    }
    if (Status st = CheckCopiesText(Std(m_pCopiesEdit->text()), nCopies); !st) {
        ShowError(QString::fromStdString(st.Error()), tr("网络打印设置"));
        m_pCopiesEdit->setFocus();
        m_pCopiesEdit->selectAll();
        return false;
    }
    const std::string strSpool = SpoolPathFromField(Std(m_pSpoolEdit->text().trimmed()));
    // Only an absolute path passes. A relative one would depend on the directory the program was
    // started in.
    if (strSpool.empty() || strSpool.front() != '/') {
        ShowError(tr("请输入缓冲区所在文件夹的完整路径。"), tr("网络打印设置"));
        m_pSpoolEdit->setFocus();
        return false;
    }
    v.nTcpPort = nPort;
    v.nCopies = nCopies;
    v.bDeleteAfterPrint = m_pDeleteCheck->isChecked();
    v.strSpoolPath = strSpool;
    // A list without entries has no current data and gives 0.
    for (int i = 0; i < kPassListCount; ++i)
        v.nPasses[i] = m_pPassLists[i]->currentData().toInt();
    v.bShowInkDialog = m_pInkCheck->isChecked();
    return true;
}

// Shows the port of this run and makes the field read-only. A read-only edit can still report the
// end of editing, which is why OnPortEdited tests m_bPortLocked as well.
void CSendAndSaveFile::LockPort(int nPortInUse) {
    m_bPortLocked = true;
    m_nOpeningPort = m_nConfirmedPort = m_values.nTcpPort = nPortInUse;
    m_pPortEdit->setText(QString::number(nPortInUse));
    m_pPortEdit->setReadOnly(true);
    m_pPortNote->setText(tr("端口由命令行 --listen 设定，本次运行中不能在此修改。"));
    m_pPortNote->show();
}

// Without a function OnOK stores the port untried. nPortInUse is exempt from the trial: with 9100
// in use, leaving 9100 in the field tries nothing, while 9200 is tried first.
void CSendAndSaveFile::SetPortTrial(std::function<Status(int)> fnTryPort, int nPortInUse) {
    m_fnTryPort = std::move(fnTryPort);
    m_nPortInUse = nPortInUse;
}

// Works on a copy, and m_values takes it only after the last step has succeeded. What an earlier
// step has written stays in the profile when a later one fails; pressing OK again goes through the
// steps anew.
void CSendAndSaveFile::OnOK() {
    SNetPrintSettings v = m_values;
    if (!TakeControls(v))
        return;
    if (m_bPortLocked) {
        v.nTcpPort = m_nStoredPort; // the command line's port is for this run only
    } else if (m_fnTryPort && v.nTcpPort != m_nPortInUse) {
        // A port that cannot be listened on is not stored: the next start would fail silently.
        if (Status st = m_fnTryPort(v.nTcpPort); !st) {
            ShowError(tr("端口 %1 无法使用，设置未保存：").arg(v.nTcpPort) +
                          QString::fromStdString(st.Error()),
                      QStringLiteral("Error"));
            m_pPortEdit->setFocus();
            m_pPortEdit->selectAll();
            return;
        }
        // Remembered at once, because a later step may still fail: the next OK with the same
        // number then skips the trial.
        m_nPortInUse = v.nTcpPort;
    }
    // Comes before the write, so that a path whose folder cannot be created never reaches the
    // profile.
    if (Status st = CreateSpoolFolder(v.strSpoolPath); !st) {
        ShowError(tr("无法创建缓冲区文件夹：") + QString::fromStdString(v.strSpoolPath),
                  QStringLiteral("Error"));
        m_pSpoolEdit->setFocus();
        return;
    }
    if (Status st = WriteNetPrintSettings(m_profile, v); !st) {
        // Closing as if stored would lose the operator's settings without a word.
        ShowError(tr("无法保存设置：") + QString::fromStdString(st.Error()), QStringLiteral("Error"));
        return;
    }
    if (Status st = StoreIdentity(); !st) {
        ShowError(tr("无法保存设置：") + QString::fromStdString(st.Error()), QStringLiteral("Error"));
        return;
    }
    const QString strLanguage = m_pLanguage->currentData().toString();
    // Written only when changed. An empty code stands for following the system.
    if (strLanguage != m_strOpeningLanguage) {
        if (Status st =
                m_profile.WriteString(settings::kSetup, settings::kLanguage, strLanguage.toStdString());
            !st) {
            ShowError(tr("无法保存设置：") + QString::fromStdString(st.Error()), QStringLiteral("Error"));
            return;
        }
    }
    m_values = v;
    accept();
}

// The box keeps the language code as item data and shows its name. A stored code that is not on
// offer gives -1 from findData, which becomes entry 0, follow the system; OK then replaces the
// stored code with an empty one.
QLayout* CSendAndSaveFile::MakeLanguageRow() {
    m_pLanguage = new QComboBox(this);
    m_pLanguage->addItem(tr("跟随系统"), QString());
    for (const QString& strCode : lang::Available())
        m_pLanguage->addItem(lang::DisplayName(strCode), strCode);
    m_strOpeningLanguage =
        QString::fromStdString(m_profile.GetString(settings::kSetup, settings::kLanguage, "")).trimmed();
    m_pLanguage->setCurrentIndex(std::max(0, m_pLanguage->findData(m_strOpeningLanguage)));
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(new QLabel(tr("界面语言："), this));
    pRow->addWidget(m_pLanguage);
    pRow->addWidget(new QLabel(tr("（下次启动时生效）"), this), 1);
    return pRow;
}

// The computer's name appears as the placeholder while the name is empty, but is not stored.
// setMaxLength counts UTF-16 units whereas the limits are in bytes: a Chinese character takes 3
// bytes in UTF-8. StoreIdentity therefore passes the byte limits on again when it cleans the text.
QLayout* CSendAndSaveFile::MakeIdentityRows() {
    m_pNameEdit = new QLineEdit(this);
    m_pNameEdit->setPlaceholderText(QString::fromStdString(LocalHostName()));
    m_pNameEdit->setMaxLength(int(kMaxNameBytes));
    m_pNameEdit->setText(QString::fromStdString(m_profile.GetString(settings::kSetup, settings::kName, "")));
    m_pLocationEdit = new QLineEdit(this);
    m_pLocationEdit->setMaxLength(int(kMaxLocationBytes));
    m_pLocationEdit->setText(
        QString::fromStdString(m_profile.GetString(settings::kSetup, settings::kLocation, "")));
    auto* pGrid = new QGridLayout;
    pGrid->addWidget(new QLabel(tr("设备名称："), this), 0, 0);
    pGrid->addWidget(m_pNameEdit, 0, 1);
    pGrid->addWidget(new QLabel(tr("设备位置："), this), 1, 0);
    pGrid->addWidget(m_pLocationEdit, 1, 1);
    return pGrid;
}

Status CSendAndSaveFile::StoreIdentity() {
    // Kept as cleaned, so that what the profile holds is what the network sees.
    const std::string strName = CleanIdentityText(Std(m_pNameEdit->text()), kMaxNameBytes);
    const std::string strLocation = CleanIdentityText(Std(m_pLocationEdit->text()), kMaxLocationBytes);
    // An absent key reads as empty, so an empty field does not cause a write. When the name cannot
    // be written, the location is not tried.
    if (strName == m_profile.GetString(settings::kSetup, settings::kName, "") &&
        strLocation == m_profile.GetString(settings::kSetup, settings::kLocation, ""))
        return Status::Ok();
    if (Status st = m_profile.WriteString(settings::kSetup, settings::kName, strName); !st)
        return st;
    return m_profile.WriteString(settings::kSetup, settings::kLocation, strLocation);
}

void CSendAndSaveFile::OnPortEdited() {
    if (m_bPortLocked)
        return;
    int nPort = 0;
    if (!CheckPortText(Std(m_pPortEdit->text()), nPort) || nPort == m_nConfirmedPort)
        return; // a bad number is refused by OK
    // Set before the question is asked: the box can take the focus from the edit and so end the
    // editing a second time, and the same number then returns above without a second question.
    m_nConfirmedPort = nPort;
    m_values.nTcpPort = nPort; // in effect with either answer
    if (AskYesNo(Res(49), Res(50)))
        m_pPortEdit->setText(QString::number(nPort));
}

void CSendAndSaveFile::OnApiKeys() {
    CApiKeysDlg dlg(m_strHome, this);
    dlg.exec();
}

// Changes only the field; the folder is created and stored by OK. Cancelling returns an empty path
// and leaves the text alone.
void CSendAndSaveFile::OnBrowse() {
    const QString strDir = QFileDialog::getExistingDirectory(this, tr("缓冲区路径："), m_pSpoolEdit->text());
    if (strDir.isEmpty())
        return;
    QString str = strDir;
    // The root already ends in a slash and must not get a second one.
    if (!str.endsWith('/'))
        str += '/';
    m_pSpoolEdit->setText(str);
}

// The question names the folder as it was at opening, and exactly that one is emptied, so a path
// typed but not yet accepted is not touched.
void CSendAndSaveFile::OnEmptySpool() {
    const QString strText = Res(51) + QString::fromStdString(m_strOpeningSpoolPath) + Res(52);
    if (!AskYesNo(strText, Res(53)))
        return;
    const Result<int> removed = EmptySpoolFolder(m_strOpeningSpoolPath, m_strHome);
    if (!removed) {
        ShowError(QString::fromStdString(removed.Error()), QStringLiteral("Error"));
        return;
    }
    (void)CreateSpoolFolder(m_strOpeningSpoolPath);
}

void CSendAndSaveFile::closeEvent(QCloseEvent* pEvent) {
    // The close box takes the fields as they stand, without storing them.
    SNetPrintSettings v = m_values;
    // When a field is refused the operator sees the message, but the window closes all the same
    // and m_values keeps its earlier contents.
    if (TakeControls(v))
        m_values = v;
    QDialog::closeEvent(pEvent);
}
