/*
 * Drives an archive store from a window: each button handler asks its questions through an
 * IOrbiskPrompts, calls m_archive and then brings the list and the description panel up to date.
 * The text of a list row, passed through ToPath, is the key that names an archive to the store. A
 * conversion runs on m_convertThread, which shares only atomics and m_convertStatus with the
 * window; a timer in the window's thread polls them, joins the thread and reports. The thread
 * being joinable is the mark of a running conversion, so every path that ends one has to join it.
 */
#include "OrbiskDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "AppIcon.h"
#include "CalibConverter.h"
#include "ConfigText.h"
#include "OrbiskStrings.h"

namespace {

QString Text(EOrbiskString nId) {
    return QString::fromUtf8(OrbiskText(nId));
}
// The list shows what this returns, and ToPath turns it back into the name given to m_archive, so
// the two have to stay a matching pair.
QString FromPath(const std::string& strPath) {
    return QFile::decodeName(QByteArray::fromStdString(strPath));
}
std::string ToPath(const QString& strPath) {
    return QFile::encodeName(strPath).toStdString();
}

QPushButton* MakeButton(const QString& strText, const char* pszId, QWidget* pParent) {
    auto* pButton = new QPushButton(strText, pParent);
    pButton->setObjectName(pszId);
    // Push buttons inside a QDialog are auto-default, so Enter could press one of them; without
    // this a stray Enter might start an import or a delete.
    pButton->setAutoDefault(false);
    return pButton;
}

} // namespace

QString COrbiskQtPrompts::ChooseOpenFile(QWidget* pParent, const QString& strFilter) {
    return QFileDialog::getOpenFileName(pParent, QString(), QString(), strFilter);
}

// Built by hand because the static getSaveFileName takes no default suffix. With the suffix "prn",
// a typed "out" comes back as "out.prn". Cancelling gives an empty string, as the interface asks.
QString COrbiskQtPrompts::ChooseSaveFile(QWidget* pParent, const QString& strFilter,
                                         const QString& strDefaultSuffix) {
    QFileDialog dialog(pParent, QString(), QString(), strFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(strDefaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void COrbiskQtPrompts::ShowMessage(QWidget* pParent, const QString& strText) {
    QMessageBox::information(pParent, Text(IDS_ERROR_TITLE), strText, QMessageBox::Ok);
}

// Cancel is the default button and also what Escape or closing the box yields, so nothing but a
// deliberate OK returns true.
bool COrbiskQtPrompts::Confirm(QWidget* pParent, const QString& strText) {
    return QMessageBox::question(pParent, Text(IDS_ERROR_TITLE), strText,
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

// Blocks in exec() until the dialog closes, which lets callers reread the description straight
// after the call. Whether it was accepted or cancelled is not passed on.
void COrbiskQtPrompts::EditDescription(QWidget* pParent, const QString& strTextFile) {
    CConfigText dialog(strTextFile, this, pParent);
    dialog.exec();
}

// The prompts are set and the widgets built before the archive is opened, because the rest of the
// body writes into them. A pPrompts passed in is not owned and must outlive the dialog.
COrbiskDlg::COrbiskDlg(const QString& strToolDir, IOrbiskPrompts* pPrompts, QWidget* pParent)
    : QDialog(pParent) {
    if (!pPrompts) {
        m_pOwnPrompts = std::make_unique<COrbiskQtPrompts>();
        pPrompts = m_pOwnPrompts.get();
    }
    m_pPrompts = pPrompts;
    BuildWindow();

    m_archive.Open(ToPath(strToolDir));
    m_pTargetPath->setText(FromPath(m_archive.TargetConfig()));
    for (const std::string& strName : m_archive.ListArchives())
        m_listArchives->addItem(FromPath(strName));
    if (m_listArchives->count() > 0)
        SelectRow(0);
    // SelectRow blocks the list's signals, so the panel has to be filled by hand; with an empty
    // list this leaves it blank.
    ShowArchiveDescription();
}

// Covers a window destroyed without passing through done(). A std::thread destroyed while joinable
// ends the process, and the worker writes into this object, so it must be joined before the
// members go.
COrbiskDlg::~COrbiskDlg() {
    StopConversion();
}

// The widgets all have a parent, so Qt deletes them with the window and the raw member pointers
// need no delete.
void COrbiskDlg::BuildWindow() {
    setWindowTitle(Text(IDS_MAIN_TITLE));
    setWindowIcon(MakeLetterIcon('O', QColor(0x1f, 0x5f, 0x9f)));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* pStateGroup = new QGroupBox(Text(IDS_GROUP_STATE), this);
    m_listArchives = new QListWidget(pStateGroup);
    m_listArchives->setObjectName("1003");
    m_listArchives->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pStoredStamp = new QLabel(pStateGroup);
    m_pStoredStamp->setObjectName("1020");
    m_pModifiedStamp = new QLabel(pStateGroup);
    m_pModifiedStamp->setObjectName("1021");
    // Empty stamps keep their row, so the description does not jump between archives.
    for (QLabel* pStamp : {m_pStoredStamp, m_pModifiedStamp})
        pStamp->setMinimumHeight(pStamp->fontMetrics().height());
    m_editDescription = new QPlainTextEdit(pStateGroup);
    m_editDescription->setObjectName("1012");
    m_editDescription->setReadOnly(true);
    m_editDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* pStateLayout = new QGridLayout(pStateGroup);
    pStateLayout->addWidget(m_listArchives, 0, 0, 3, 1);
    pStateLayout->addWidget(m_pStoredStamp, 0, 1);
    pStateLayout->addWidget(m_pModifiedStamp, 1, 1);
    pStateLayout->addWidget(m_editDescription, 2, 1);
    pStateLayout->setColumnStretch(0, 2);
    pStateLayout->setColumnStretch(1, 3);
    // Only row 2 stretches, so extra height goes to the description and the stamps keep their
    // size.
    pStateLayout->setRowStretch(2, 1);

    auto* pPathGroup = new QGroupBox(Text(IDS_GROUP_PATH), this);
    m_pChoosePath = MakeButton(Text(IDS_CHOOSE_SOFTWARE_PATH), "1005", pPathGroup);
    m_pUseToolFolder = new QCheckBox(Text(IDS_USE_TOOL_FOLDER), pPathGroup);
    m_pUseToolFolder->setObjectName("1006");
    m_pTargetPath = new QLabel(pPathGroup);
    m_pTargetPath->setObjectName("1007");
    m_pTargetPath->setFrameShape(QFrame::StyledPanel);
    m_pTargetPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pTargetPath->setWordWrap(true);
    auto* pPathLayout = new QGridLayout(pPathGroup);
    pPathLayout->addWidget(m_pChoosePath, 0, 0);
    pPathLayout->addWidget(m_pUseToolFolder, 0, 1);
    pPathLayout->addWidget(m_pTargetPath, 1, 0, 1, 3);
    // The third column holds no widget of its own in row 0; it takes the slack so that the button
    // and the check box keep their natural width.
    pPathLayout->setColumnStretch(2, 1);

    auto* pActionGroup = new QGroupBox(Text(IDS_GROUP_ACTIONS), this);
    auto* pActionLayout = new QHBoxLayout(pActionGroup);
    // One loop builds and connects these buttons; the array order is their order from left to
    // right.
    const struct {
        EOrbiskString nText;
        const char* pszId;
        void (COrbiskDlg::*pfnHandler)();
    } aActions[] = {{IDS_IMPORT, "1008", &COrbiskDlg::OnImport},
                    {IDS_EXPORT, "1013", &COrbiskDlg::OnExport},
                    {IDS_OVERWRITE, "1022", &COrbiskDlg::OnOverwriteArchive},
                    {IDS_EDIT_DESCRIPTION, "1009", &COrbiskDlg::OnEditDescription},
                    {IDS_DELETE_ARCHIVE, "1010", &COrbiskDlg::OnDeleteArchive}};
    for (const auto& action : aActions) {
        QPushButton* pButton = MakeButton(Text(action.nText), action.pszId, pActionGroup);
        connect(pButton, &QPushButton::clicked, this, action.pfnHandler);
        pActionLayout->addWidget(pButton);
    }

    auto* pConvertGroup = new QGroupBox(Text(IDS_GROUP_CONVERTER), this);
    m_pSelectSource = MakeButton(Text(IDS_SELECT_SOURCE), "1023", pConvertGroup);
    m_pConvert = MakeButton(Text(IDS_CONVERT), "1025", pConvertGroup);
    // Hidden, like the progress bar, until OnSelectConvertSource has a source; a click on Convert
    // therefore finds m_strConvertSource filled.
    m_pConvert->setVisible(false);
    m_pProgress = new QProgressBar(pConvertGroup);
    m_pProgress->setObjectName("1024");
    m_pProgress->setVisible(false);
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    m_pSourceLabel = new QLabel(pConvertGroup);
    m_pSourceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pSourceLabel->setWordWrap(true);
    auto* pConvertLayout = new QGridLayout(pConvertGroup);
    pConvertLayout->addWidget(m_pSelectSource, 0, 0);
    pConvertLayout->addWidget(m_pConvert, 0, 1);
    pConvertLayout->addWidget(m_pProgress, 0, 2);
    pConvertLayout->addWidget(m_pSourceLabel, 1, 0, 1, 3);
    pConvertLayout->setColumnStretch(2, 1);

    // The original's system-menu item; a window manager's menu cannot be extended here.
    auto* pAbout = MakeButton(Text(IDS_ABOUTBOX), "about", this);
    pAbout->setFlat(true);
    connect(pAbout, &QPushButton::clicked, this, &COrbiskDlg::OnAbout);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pStateGroup, 1);
    pLayout->addWidget(pPathGroup);
    pLayout->addWidget(pActionGroup);
    pLayout->addWidget(pConvertGroup);
    pLayout->addWidget(pAbout, 0, Qt::AlignLeft);
    resize(640, 560);

    connect(m_listArchives, &QListWidget::itemSelectionChanged, this, &COrbiskDlg::ShowArchiveDescription);
    connect(m_pChoosePath, &QPushButton::clicked, this, &COrbiskDlg::OnChooseSoftwarePath);
    // clicked is emitted for the user's own click but not for setChecked, which is why
    // OnChooseSoftwarePath calls OnUseToolFolder itself.
    connect(m_pUseToolFolder, &QCheckBox::clicked, this, &COrbiskDlg::OnUseToolFolder);
    connect(m_pSelectSource, &QPushButton::clicked, this, &COrbiskDlg::OnSelectConvertSource);
    connect(m_pConvert, &QPushButton::clicked, this, &COrbiskDlg::OnConvert);

    m_pConvertTimer = new QTimer(this);
    // About twenty looks a second. The timer is not started here; it runs from OnConvert until the
    // conversion ends.
    m_pConvertTimer->setInterval(50);
    connect(m_pConvertTimer, &QTimer::timeout, this, &COrbiskDlg::PollConversion);
}

// Returns -1 when nothing is selected. It asks for the selected items rather than the current row,
// because a list can keep a current item after its selection was cleared.
int COrbiskDlg::SelectedRow() const {
    const QList<QListWidgetItem*> selected = m_listArchives->selectedItems();
    return selected.isEmpty() ? -1 : m_listArchives->row(selected.first());
}

// Selects without emitting itemSelectionChanged, so the caller refreshes the panel once, when it
// is ready. A negative row leaves nothing selected.
void COrbiskDlg::SelectRow(int nRow) {
    const QSignalBlocker blocker(m_listArchives);
    m_listArchives->clearSelection();
    m_listArchives->setCurrentRow(nRow);
    if (nRow < 0)
        m_listArchives->clearSelection();
}

// The failure texts end in a colon, so strDetail can follow directly; texts that stand alone use
// the empty default.
void COrbiskDlg::ShowMessageId(int nId, const std::string& strDetail) {
    m_pPrompts->ShowMessage(this, Text(EOrbiskString(nId)) + QString::fromStdString(strDetail));
}

void COrbiskDlg::ShowArchiveDescription() {
    // No selection is turned into a successful empty result, so it takes the same way through the
    // code below and blanks the panel.
    const int nRow = SelectedRow();
    auto fields = nRow < 0 ? Result<DescriptionFields>(DescriptionFields{})
                           : m_archive.ShowArchiveDescription(ToPath(m_listArchives->item(nRow)->text()));
    // A description that cannot be read leaves the panel blank, never another archive's text.
    const DescriptionFields shown = fields ? *fields : DescriptionFields{};
    m_pStoredStamp->setText(QString::fromStdString(shown.strStored));
    m_pModifiedStamp->setText(QString::fromStdString(shown.strModified));
    m_editDescription->setPlainText(QString::fromStdString(FromFileLineBreaks(shown.strText)));
}

void COrbiskDlg::OnChooseSoftwarePath() {
    const QString strChosen = m_pPrompts->ChooseSaveFile(this, Text(IDS_INI_FILTER), "ini");
    // Cancelling keeps the current target, which is then stored and shown again. Only when there
    // is no current target either does the code fall through to the tool folder.
    std::string strTarget = strChosen.isEmpty() ? m_archive.TargetConfig() : ToPath(strChosen);
    if (!strTarget.empty()) {
        const Status stored = m_archive.SetTargetConfig(strTarget);
        m_pTargetPath->setText(FromPath(strTarget));
        if (!stored)
            ShowMessageId(IDS_PATH_STORE_FAILED, stored.Error());
        return;
    }
    m_archive.UseToolFolderTarget();
    m_pUseToolFolder->setChecked(true);
    OnUseToolFolder();
}

// Changes only which widgets are enabled. The path stays visible while greyed out, and OnExport
// reads the check box itself at the moment of the export.
void COrbiskDlg::OnUseToolFolder() {
    const bool bEnable = !m_pUseToolFolder->isChecked();
    m_pChoosePath->setEnabled(bEnable);
    m_pTargetPath->setEnabled(bEnable);
}

void COrbiskDlg::OnImport() {
    const QString strSource = m_pPrompts->ChooseOpenFile(this, Text(IDS_INI_FILTER));
    if (strSource.isEmpty())
        return;
    auto name = m_archive.Import(ToPath(strSource));
    if (!name) {
        ShowMessageId(IDS_IMPORT_FAILED, name.Error());
        return;
    }
    // The description file is found by the name that Import returned, so this can only follow a
    // successful import.
    m_pPrompts->EditDescription(this, FromPath(m_archive.DescriptionFileFor(*name)));
    const QSignalBlocker blocker(m_listArchives);
    // The new name goes to the end of the list and is not selected; the panel goes on showing the
    // archive that was selected before.
    m_listArchives->addItem(FromPath(*name));
}

void COrbiskDlg::OnExport() {
    const int nRow = SelectedRow();
    if (nRow < 0) {
        ShowMessageId(IDS_SELECT_ITEM_FIRST);
        return;
    }
    const QString strName = m_listArchives->item(nRow)->text();
    // The question is put together around the name: for "a.ini" the Chinese text reads
    // 确认使用a.ini替换原来配置文件?
    if (!m_pPrompts->Confirm(this,
                             Text(IDS_CONFIRM_EXPORT_PREFIX) + strName + Text(IDS_CONFIRM_EXPORT_SUFFIX)))
        return;
    // A technician must never believe a configuration was restored when it was not.
    if (Status s = m_archive.Export(ToPath(strName), m_pUseToolFolder->isChecked()); !s)
        ShowMessageId(IDS_EXPORT_FAILED, s.Error());
}

void COrbiskDlg::OnOverwriteArchive() {
    // The row is taken before the file dialog and used after it. That holds as long as the prompts
    // are modal, since the list is changed only by this window's own handlers.
    const int nRow = SelectedRow();
    if (nRow < 0) {
        ShowMessageId(IDS_SELECT_ITEM_FIRST);
        return;
    }
    const QString strSource = m_pPrompts->ChooseOpenFile(this, Text(IDS_INI_FILTER));
    if (strSource.isEmpty())
        return;
    const std::string strName = ToPath(m_listArchives->item(nRow)->text());
    if (Status s = m_archive.OverwriteArchive(strName, ToPath(strSource)); !s) {
        ShowMessageId(IDS_OVERWRITE_FAILED, s.Error());
        return;
    }
    m_pPrompts->EditDescription(this, FromPath(m_archive.DescriptionFileFor(strName)));
    // The row and its name stay the same, so no selection signal would come; the panel has to be
    // reloaded explicitly to show the new stamps and text.
    SelectRow(nRow);
    ShowArchiveDescription();
}

void COrbiskDlg::OnEditDescription() {
    const int nRow = SelectedRow();
    if (nRow < 0)
        return;
    m_pPrompts->EditDescription(
        this, FromPath(m_archive.DescriptionFileFor(ToPath(m_listArchives->item(nRow)->text()))));
    ShowArchiveDescription();
}

void COrbiskDlg::OnDeleteArchive() {
    const int nRow = SelectedRow();
    if (nRow < 0) {
        ShowMessageId(IDS_SELECT_ITEM_FIRST);
        return;
    }
    const QString strName = m_listArchives->item(nRow)->text();
    if (!m_pPrompts->Confirm(this,
                             Text(IDS_CONFIRM_DELETE_PREFIX) + strName + Text(IDS_CONFIRM_DELETE_SUFFIX)))
        return;
    // The item stays listed when its file could not be deleted: it is still there.
    if (Status s = m_archive.DeleteArchive(ToPath(strName)); !s) {
        ShowMessageId(IDS_DELETE_FAILED, s.Error());
        return;
    }
    {
        // Taking the item out can move the selection, and each move would reload the panel before
        // SelectRow has settled on a row.
        const QSignalBlocker blocker(m_listArchives);
        // takeItem hands ownership to the caller, so the item has to be deleted here.
        delete m_listArchives->takeItem(nRow);
    }
    // Moves to the row above: deleting row 2 selects row 1. Deleting row 0 gives -1, which selects
    // nothing and blanks the panel, even if other archives remain.
    SelectRow(nRow - 1);
    ShowArchiveDescription();
}

void COrbiskDlg::OnSelectConvertSource() {
    const QString strChosen = m_pPrompts->ChooseOpenFile(this, Text(IDS_PRN_FILTER));
    if (strChosen.isEmpty())
        return;
    m_strConvertSource = ToPath(strChosen);
    m_pSourceLabel->setText(Text(IDS_CONVERT_SOURCE_LABEL) + strChosen);
    m_pConvert->setVisible(true);
    m_pProgress->setVisible(true);
}

void COrbiskDlg::OnConvert() {
    // Assigning to a std::thread that is still joinable ends the process, so a second start must
    // stop here.
    if (IsConverting())
        return;
    const QString strOutput = m_pPrompts->ChooseSaveFile(this, Text(IDS_PRN_FILTER), "prn");
    if (strOutput.isEmpty())
        return;
    m_pSelectSource->setEnabled(false);
    m_pConvert->setEnabled(false);
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    // The shared state is reset before the thread exists. Starting the thread makes these values
    // visible to it, and a leftover m_bConvertFinished would make the first poll take the new run
    // for a finished one.
    m_bConvertStop = false;
    m_bConvertFinished = false;
    m_nConvertDone = 0;
    m_nConvertTotal = 0;
    m_convertStatus.reset();
    // The worker gets its own copies of both paths and so never reads m_strConvertSource, which
    // belongs to the window's thread.
    const std::string strSource = m_strConvertSource;
    const std::string strTarget = ToPath(strOutput);
    m_convertThread = std::thread([this, strSource, strTarget] {
        ConvertOptions options;
        // Points into this object, as does the captured this; both stay valid only because the
        // thread is joined before the window goes.
        options.pbStop = &m_bConvertStop;
        options.fnProgress = [this](std::int64_t nDone, std::int64_t nTotal) {
            // These counters feed nothing but the progress bar, so relaxed order is enough: a pair
            // from two different moments only draws the bar slightly off until the next poll.
            m_nConvertTotal.store(nTotal, std::memory_order_relaxed);
            m_nConvertDone.store(nDone, std::memory_order_relaxed);
        };
        m_convertStatus = ConvertCalibrationFile(strSource, strTarget, options);
        // Must come after the status is written: the release here and the acquire in
        // PollConversion make m_convertStatus visible to the thread that sees true.
        m_bConvertFinished.store(true, std::memory_order_release);
    });
    m_pConvertTimer->start();
}

void COrbiskDlg::PollConversion() {
    // Without a thread there is nothing to poll, and the code below would join it and read an
    // empty m_convertStatus.
    if (!m_convertThread.joinable()) {
        m_pConvertTimer->stop();
        return;
    }
    // Read once so that the bar and the end case below agree. If the worker sets its total and
    // finishes just after this load, nTotal is still 0 and the bar ends at 1 of 1.
    const std::int64_t nTotal = m_nConvertTotal.load(std::memory_order_relaxed);
    // Loaded before m_nConvertDone, so that once it is true the count read below is the worker's
    // last one.
    const bool bFinished = m_bConvertFinished.load(std::memory_order_acquire);
    if (nTotal > 0) {
        const std::int64_t nDone = m_nConvertDone.load(std::memory_order_relaxed);
        m_pProgress->setRange(0, int(nTotal));
        m_pProgress->setValue(int(nDone));
        // Flushing gigabytes to disk after the last line takes a while; say so.
        if (nDone == nTotal && !bFinished)
            m_pProgress->setFormat(Text(IDS_CONVERT_SAVING));
    }
    if (!bFinished)
        return;
    m_pConvertTimer->stop();
    // Puts the plain percentage back in case the saving text was shown.
    m_pProgress->setFormat("%p%");
    // The worker has already set its flag, so this hardly waits. From here on IsConverting() is
    // false.
    m_convertThread.join();
    if (nTotal <= 0) // a header-only file is complete too; a range of 0..0 would mean "busy"
        m_pProgress->setValue(m_convertStatus->IsOk() ? 1 : 0);
    m_pSelectSource->setEnabled(true);
    m_pConvert->setEnabled(true);
    // The result is copied and the member cleared before the message, because a message box runs
    // its own event loop and the window should by then be ready for another conversion.
    const Status status = *m_convertStatus;
    m_convertStatus.reset();
    m_pPrompts->ShowMessage(this, status ? Text(IDS_CONVERT_DONE) : QString::fromStdString(status.Error()));
}

// Blocks the calling thread until the converter has noticed the stop flag and returned. The result
// is dropped without a message and the buttons stay disabled, since both callers are on the way
// out.
void COrbiskDlg::StopConversion() {
    if (!m_convertThread.joinable())
        return;
    // The output is only put in place when complete, so giving up leaves it as it was.
    m_bConvertStop = true;
    m_convertThread.join();
    m_pConvertTimer->stop();
    m_convertStatus.reset();
}

// Accepting, rejecting, Escape and closing the window all end in done(), so this one override
// stops the worker for each of them.
void COrbiskDlg::done(int nResult) {
    StopConversion();
    QDialog::done(nResult);
}

// The dialog lives on the stack and owns its labels and button, so they are gone when exec() has
// returned and this method ends.
void COrbiskDlg::OnAbout() {
    QDialog about(this);
    about.setWindowTitle(Text(IDS_ABOUT_TITLE));
    auto* pIcon = new QLabel(&about);
    pIcon->setPixmap(windowIcon().pixmap(32, 32));
    auto* pText = new QLabel(Text(IDS_ABOUT_TEXT), &about);
    auto* pOk = new QPushButton(Text(IDS_OK), &about);
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, &about, &QDialog::accept);
    auto* pLayout = new QGridLayout(&about);
    pLayout->addWidget(pIcon, 0, 0);
    pLayout->addWidget(pText, 0, 1);
    pLayout->addWidget(pOk, 0, 2);
    about.exec();
}
