// The queue itself: rows, in-place editors, clicks, recent jobs and the tool-bar rules.
#include "PrintJobWnd.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "SettingsStore.h"
#include "WindowThread.h"
#include "IDetailJobHandle.h"
#include "IDrawJobHandle.h"
#include "PassTable.h"
#include "PreviewPath.h"
#include "PrnHeader.h"
#include "NetPrintSettings.h"
#include "SendAndSaveFile.h"
#include "DelFileDlg.h"
#include "JobDeletion.h"
#include "JobDetails.h"
#include "zentrix.h"
#include "StringTable.h"
#include "MyComboBox.h"
#include "NvEdit.h"
#include "UIInterface.h"

namespace {

QString Res(int nId) {
    return QString::fromUtf8(LoadResString(nId));
}

bool EqualsIgnoreCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Opened for reading and writing, as the restore requires of both the job and its bitmap.
bool OpensReadWrite(const std::string& strPath) {
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

CPrintJobWnd::CPrintJobWnd(const std::string& strHome, QWidget* pParent)
    : QTableWidget(pParent), m_strHome(strHome), m_gate(this) {
    if (!m_strHome.empty() && m_strHome.back() != '/')
        m_strHome += '/';
    setObjectName("CPrintJobWnd");
    CreateColumns();
    CreateEditors();
    StartReceiver();
    LoadRecentJobs();
}

CPrintJobWnd::~CPrintJobWnd() {
    // An editor that loses the focus while the widgets below go would call back into this
    // half-destroyed window.
    if (m_editCopies)
        m_editCopies->disconnect(this);
    if (m_comboPasses)
        m_comboPasses->disconnect(this);
    // Workers waiting for this window are let go first, so that they can be joined.
    m_gate.Close();
    StopReceiver();
    SaveRecentJobs();
    if (m_bPrinting || m_bPaused) {
        m_bStopRequest = true;
        CancelPrint();
    }
    JoinAllPrintThreads();
}

void CPrintJobWnd::CreateColumns() {
    setColumnCount(6);
    const int widths[] = {260, 70, 110, 60, 60, 60};
    QStringList headers;
    for (int i = 0; i < 6; ++i)
        headers << Res(32 + i);
    setHorizontalHeaderLabels(headers);
    for (int i = 0; i < 6; ++i)
        setColumnWidth(i, widths[i]);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The remaining time keeps its width at least, and gets the room to the right so it reads whole.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setSortingEnabled(false);
    setWordWrap(false);
}

void CPrintJobWnd::CreateEditors() {
    m_editCopies = new CNvEdit(viewport());
    m_editCopies->setObjectName("editCopies");
    m_editCopies->hide();
    connect(m_editCopies, &CNvEdit::EditAccepted, this, &CPrintJobWnd::EndCopiesEdit);
    connect(m_editCopies, &CNvEdit::EditLeft, this, &CPrintJobWnd::EndCopiesEdit);
    m_comboPasses = new CMyComboBox(viewport());
    m_comboPasses->setObjectName("comboPasses");
    m_comboPasses->hide();
    connect(m_comboPasses, &CMyComboBox::ComboAccepted, this, &CPrintJobWnd::EndPassesEdit);
    connect(m_comboPasses, &CMyComboBox::ComboLeft, this, &CPrintJobWnd::EndPassesEdit);
}

// --- rows -----------------------------------------------------------------------------------

std::string CPrintJobWnd::RowPath(int nRow) const {
    const QTableWidgetItem* pItem = item(nRow, kColPath);
    return pItem ? pItem->text().toStdString() : std::string();
}

CPrintJobWnd::JobState CPrintJobWnd::RowState(int nRow) const {
    const QTableWidgetItem* pItem = item(nRow, kColStatus);
    if (!pItem)
        return JobState::Unknown;
    const QString strText = pItem->text();
    if (EqualsIgnoreCase(strText, Res(38)) || EqualsIgnoreCase(strText, Res(45)))
        return JobState::Ready;
    if (EqualsIgnoreCase(strText, Res(39)))
        return JobState::Printing;
    if (EqualsIgnoreCase(strText, Res(41)))
        return JobState::Waiting;
    if (EqualsIgnoreCase(strText, Res(42)))
        return JobState::Paused;
    return JobState::Unknown;
}

void CPrintJobWnd::SetRowState(int nRow, int nStringId) {
    if (nRow < 0 || nRow >= rowCount())
        return;
    item(nRow, kColStatus)->setText(Res(nStringId));
}

std::vector<int> CPrintJobWnd::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CPrintJobWnd::DeleteRow(int nRow) {
    if (nRow < 0 || nRow >= rowCount())
        return;
    const int nPrintRow = m_nPrintRow.load();
    const bool bWasSelected = selectionModel()->isRowSelected(nRow, QModelIndex());
    if (m_nEditRow == nRow) {
        // Closed while its row is still there: the focus it hands back to the list would
        // otherwise select whichever row is current once this one has gone.
        m_nEditRow = -1;
        const QItemSelection kept = selectionModel()->selection();
        m_editCopies->hide();
        m_comboPasses->hide();
        selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
    }
    removeRow(nRow);
    // The run keeps pointing at its own job.
    if (nPrintRow == nRow)
        m_nPrintRow = -1;
    else if (nPrintRow > nRow)
        m_nPrintRow = nPrintRow - 1;
    // So does an open in-place editor: its value must not land in the job that moved up.
    if (m_nEditRow > nRow) {
        --m_nEditRow;
        const QRect cell = visualRect(model()->index(m_nEditRow, m_nEditColumn));
        m_editCopies->setGeometry(cell.adjusted(1, 0, 0, 0));
        m_comboPasses->setGeometry(cell);
    }
    // The preview and the details follow the selection that is left, not the job that went;
    // once, after every row of a deletion has gone, not for each of them.
    if (bWasSelected && !m_bReshowPending) {
        m_bReshowPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bReshowPending = false;
                OnListClick();
            },
            Qt::QueuedConnection);
    }
}

int CPrintJobWnd::FindRow(const std::string& strPath) const {
    const QString strWanted = QString::fromStdString(strPath);
    for (int r = 0; r < rowCount(); ++r)
        if (EqualsIgnoreCase(item(r, kColPath)->text(), strWanted))
            return r;
    return -1;
}

bool CPrintJobWnd::IsConnected() const {
    return AdjustUsbDeviceIn() != 0;
}

bool CPrintJobWnd::IsMainWndBusy() const {
    const bool bCleaning = m_mainFlags.fnIsCleaningBusy && m_mainFlags.fnIsCleaningBusy();
    const int nMotion = m_mainFlags.fnManualMotion ? m_mainFlags.fnManualMotion() : 0;
    return bCleaning || nMotion != 0;
}

int CPrintJobWnd::GetBasePassCount(const std::string& strPath) const {
    auto header = ReadPrnHeader(strPath);
    if (!header)
        return 0;
    return BasePassCount(GetPrinterType(), header->nYDpi);
}

void CPrintJobWnd::AddJob(const std::string& strPath, bool bPreviewA, bool bPreviewB, int nCopies,
                          int nPasses, int /*nReserved1*/, int /*nReserved2*/) {
    const QString strNew = QString::fromStdString(strPath);
    for (int r = 0; r < rowCount(); ++r)
        if (EqualsIgnoreCase(item(r, kColPath)->text(), strNew))
            return;
    const int nRow = rowCount();
    insertRow(nRow);
    if (nPasses == 0) {
        nPasses = GetBasePassCount(strPath);
        if (nPasses == 0)
            nPasses = 1;
    }
    const QString texts[6] = {strNew,
                              Res(38),
                              QString(),
                              QString::number(nCopies),
                              QString::asprintf("%d", nPasses),
                              QStringLiteral("00:00:00")};
    for (int c = 0; c < 6; ++c)
        setItem(nRow, c, new QTableWidgetItem(texts[c]));
    if (bPreviewA && bPreviewB && m_fnBuildPreview)
        m_fnBuildPreview(strPath);
    // Every change of the rows is kept at once: a crash must not lose the queue.
    SaveRecentJobs();
}

void CPrintJobWnd::SaveRecentJobs() {
    // One replace of the profile for the whole list: a crash leaves the old list or the new one.
    const int nRows = rowCount();
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back(settings::kFileCount.pszKey, std::to_string(nRows));
    for (int i = 0; i < nRows; ++i) {
        values.emplace_back(settings::RecentFileKey(i), RowPath(i));
        values.emplace_back(settings::RecentPassnumKey(i),
                            std::to_string(item(i, kColPasses)->text().toInt()));
    }
    (void)settings::AppProfile().WriteStrings(settings::kRecentFiles, values);
}

void CPrintJobWnd::LoadRecentJobs() {
    CIniFile& profile = settings::AppProfile();
    const int nCount = settings::ReadInt(profile, settings::kFileCount);
    struct Entry {
        std::string strPath;
        int nPasses;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < nCount; ++i) {
        const std::string strPath = profile.GetString(settings::kRecentFiles, settings::RecentFileKey(i), "");
        const int nPasses = profile.GetInt(settings::kRecentFiles, settings::RecentPassnumKey(i), 0);
        if (strPath.empty() || !OpensReadWrite(PreviewBitmapPath(m_strHome, strPath)) ||
            !OpensReadWrite(strPath))
            continue;
        auto header = ReadPrnHeader(strPath);
        if (!header || !HasPrnMark(*header))
            continue;
        entries.push_back({strPath, nPasses});
    }
    for (const Entry& e : entries)
        AddJob(e.strPath, true, false, 1, e.nPasses, 100, 1);
}

// The queue's side of job deletion: rows, print run and registry as the deletion rules see them.
class CQueueDeletionHost : public IJobDeletionHost {
public:
    explicit CQueueDeletionHost(CPrintJobWnd& wnd) : m_wnd(wnd) {}

    std::vector<int> SelectedRows() const override { return m_wnd.SelectedRows(); }
    std::string RowPath(int nRow) const override { return m_wnd.RowPath(nRow); }
    EJobRowState RowState(int nRow) const override {
        switch (m_wnd.RowState(nRow)) {
        case CPrintJobWnd::JobState::Printing:
            return EJobRowState::Printing;
        case CPrintJobWnd::JobState::Waiting:
            return EJobRowState::Waiting;
        case CPrintJobWnd::JobState::Paused:
            return EJobRowState::Paused;
        default:
            return EJobRowState::Ready;
        }
    }
    void RemoveRow(int nRow) override { m_wnd.DeleteRow(nRow); }
    bool ConfirmDeleteReadyJobs(bool* pbDeleteRipFile) override {
        CDelFileDlg dlg(&m_wnd);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        *pbDeleteRipFile = dlg.m_bDeleteRipFile != 0;
        return true;
    }
    bool ConfirmDeleteActiveJobs() override {
        return QMessageBox::information(&m_wnd, Res(31), Res(44), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    void CancelPrint() override {
        // As a stop does: a run still waiting for the one before it must not print the job.
        m_wnd.m_bStopRequest = true;
        ::CancelPrint();
    }
    void ClearPrintingFlag() override { m_wnd.m_bPrinting = 0; }
    void ClearPausedFlag() override { m_wnd.m_bPaused = 0; }
    void ResumeFirstPausedJobIfIdle() override { m_wnd.ResumeFirstPausedJob(); }
    ENetJobState NetJobState(const std::string& strPath) const override {
        std::lock_guard lock(m_wnd.m_csNetJobs);
        const int nIndex = m_wnd.FindNetJobLocked(strPath);
        if (nIndex < 0)
            return ENetJobState::NotNetwork;
        return (m_wnd.m_arrNetJobFlags[std::size_t(nIndex)] & 2u) ? ENetJobState::Arrived
                                                                  : ENetJobState::Arriving;
    }
    void RemoveNetJob(const std::string& strPath) override {
        std::lock_guard lock(m_wnd.m_csNetJobs);
        m_wnd.EraseNetJobLocked(m_wnd.FindNetJobLocked(strPath));
    }
    void GiveUpNetJob(const std::string& strPath) override {
        {
            std::lock_guard lock(m_wnd.m_csNetJobs);
            if (const int nIndex = m_wnd.FindNetJobLocked(strPath); nIndex >= 0)
                m_wnd.m_arrNetJobFlags[std::size_t(nIndex)] |= 0x40u;
        }
        m_wnd.NotifyReceiverGiveUp();
    }
    bool DeleteFileSetting() const override { return m_wnd.m_bDeleteAfterPrint != 0; }
    std::string HomeFolder() const override { return m_wnd.m_strHome; }
    void ClearShownJob() override {
        m_wnd.ShowJobPreview(nullptr);
        m_wnd.ShowJobDetails(nullptr);
        m_wnd.m_strShownJob.clear();
    }

private:
    CPrintJobWnd& m_wnd;
};

void CPrintJobWnd::DeleteSelectedJobs() {
    CQueueDeletionHost host(*this);
    ::DeleteSelectedJobs(host);
    SaveRecentJobs();
}

// --- preview and details --------------------------------------------------------------------

bool CPrintJobWnd::ShowJobPreview(const char* pszPath) {
    IDrawJobHandle* pDraw = GetDrawJobHandle();
    if (!pDraw)
        return false;
    pDraw->SetSelectionCount(int(SelectedRows().size()));
    if (!pszPath) {
        pDraw->ShowPreviewBitmap(nullptr);
        return false;
    }
    return pDraw->ShowPreviewBitmap(PreviewBitmapPath(m_strHome, pszPath).c_str());
}

void CPrintJobWnd::ShowJobDetails(const char* pszPath) {
    ::ShowJobDetails(pszPath, GetDetailJobHandle());
}

// --- clicks and in-place editing ------------------------------------------------------------

void CPrintJobWnd::mousePressEvent(QMouseEvent* pEvent) {
    QTableWidget::mousePressEvent(pEvent);
    OnListClick();
}

void CPrintJobWnd::OnListClick() {
    if (!IsConnected())
        return;
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1) {
        ShowJobPreview(nullptr);
        ShowJobDetails(nullptr);
        m_strShownJob.clear();
        return;
    }
    const std::string strPath = RowPath(rows[0]);
    const bool bHasSeparator = strPath.find('/') != std::string::npos;
    if (bHasSeparator &&
        !EqualsIgnoreCase(QString::fromStdString(strPath), QString::fromStdString(m_strShownJob))) {
        const bool bShown = ShowJobPreview(strPath.c_str());
        ShowJobDetails(strPath.c_str());
        m_strShownJob = bShown ? strPath : std::string();
        if (RowState(rows[0]) != JobState::Printing)
            if (IDrawJobHandle* pDraw = GetDrawJobHandle())
                pDraw->SetPrintProgress(0.0f);
    } else if (!bHasSeparator) {
        ShowJobPreview(nullptr);
        ShowJobDetails(nullptr);
        m_strShownJob.clear();
    }
}

void CPrintJobWnd::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    QTableWidget::mouseDoubleClickEvent(pEvent);
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    if (index.isValid())
        OnListDoubleClick(index.row(), index.column());
}

void CPrintJobWnd::OnListDoubleClick(int nRow, int nColumn) {
    if (rowCount() == 0 || !IsConnected() || nRow < 0)
        return;
    if ((nColumn != kColCopies && nColumn != kColPasses) || RowState(nRow) == JobState::Printing)
        return;
    const QRect cell = visualRect(model()->index(nRow, nColumn));
    m_nEditRow = nRow;
    m_nEditColumn = nColumn;
    if (nColumn == kColCopies) {
        m_editCopies->setGeometry(cell.adjusted(1, 0, 0, 0));
        m_editCopies->setStyleSheet("background: rgb(255,255,0);");
        m_editCopies->setText(item(nRow, nColumn)->text());
        m_editCopies->show();
        m_editCopies->setFocus();
        m_editCopies->selectAll();
        return;
    }
    m_comboPasses->EmptyList();
    auto header = ReadPrnHeader(RowPath(nRow));
    if (!header)
        return;
    const int nBase = BasePassCount(GetPrinterType(), header->nYDpi);
    for (int n : PassChoices(nBase))
        m_comboPasses->addItem(QString::number(n));
    m_comboPasses->setGeometry(cell.x(), cell.y(), cell.width(), cell.height());
    m_comboPasses->show();
    // The first entry that begins with the cell's text, searching from the top. None chosen
    // when none does: leaving the list then keeps the cell's value.
    m_comboPasses->setCurrentIndex(-1);
    const QString strCell = item(nRow, nColumn)->text();
    for (int i = 0; i < m_comboPasses->count(); ++i)
        if (m_comboPasses->itemText(i).startsWith(strCell)) {
            m_comboPasses->setCurrentIndex(i);
            break;
        }
    m_comboPasses->setFocus();
    m_comboPasses->OpenList();
}

void CPrintJobWnd::EndCopiesEdit() {
    if (m_nEditColumn == kColCopies && m_nEditRow >= 0 && m_nEditRow < rowCount())
        item(m_nEditRow, kColCopies)->setText(m_editCopies->text());
    m_editCopies->hide();
}

void CPrintJobWnd::EndPassesEdit() {
    if (m_nEditColumn == kColPasses && m_nEditRow >= 0 && m_nEditRow < rowCount()) {
        // An empty choice list (unusual resolutions) leaves the cell as it was.
        if (!m_comboPasses->currentText().isEmpty()) {
            item(m_nEditRow, kColPasses)->setText(m_comboPasses->currentText());
            SaveRecentJobs();
        }
    }
    m_comboPasses->hide();
}

// --- tool-bar buttons -----------------------------------------------------------------------

void CPrintJobWnd::OnControlEvent(const WndEvent& event) {
    if (!event.pSender)
        return;
    switch (event.pSender->GetID()) {
    case 8003:
        StartPrinting();
        break;
    case 8004:
        StopPrinting();
        break;
    case 8005:
        PausePrinting();
        break;
    case 8006:
        ResumePrinting();
        break;
    case 8008:
        DeleteSelectedJobs();
        break;
    case 8035:
        OpenNetSettings();
        break;
    default:
        break;
    }
}

void CPrintJobWnd::OpenNetSettings() {
    CSendAndSaveFile dlg(m_strHome, GetPrinterType(), settings::AppProfile(), this);
    dlg.exec();
    const SNetPrintSettings& v = dlg.GetValues();
    {
        std::lock_guard lock(m_csSettings);
        m_nNetCopies = v.nCopies;
        m_bDeleteAfterPrint = v.bDeleteAfterPrint ? 1 : 0;
        m_strSpoolPath = v.strSpoolPath;
        m_bShowInkDialog = v.bShowInkDialog ? 1 : 0;
        const int steps[] = {2, 3, 4, 6, 8};
        for (int i = 0; i < 5; ++i)
            m_nPassByStep[steps[i]] = v.nPasses[std::size_t(i)];
    }
    // A new port moves the listener; the receive thread takes it at its next accept. A port
    // that could not be bound before (taken at start) is tried again.
    if (v.nTcpPort != ListeningPort())
        if (Status status = SetTcpPort(v.nTcpPort); !status)
            ShowMessageBox(this, QString::fromStdString(status.Error()), "Error");
}

void CPrintJobWnd::OnControlUpdate(const WndEvent& event) {
    CWndControl* pControl = event.pSender;
    if (!pControl)
        return;
    const std::uint32_t nId = pControl->GetID();
    if (nId != 8003 && nId != 8004 && nId != 8005 && nId != 8006 && nId != 8008)
        return;
    if (!IsConnected() || IsMainWndBusy()) {
        pControl->Enable(false);
        return;
    }
    const std::vector<int> rows = SelectedRows();
    const auto count = [&](JobState state) {
        return std::count_if(rows.begin(), rows.end(), [&](int r) { return RowState(r) == state; });
    };
    bool bEnable = false;
    switch (nId) {
    case 8003:
        if (rows.size() == 1) {
            const JobState s = RowState(rows[0]);
            bEnable = !(m_bPrinting || m_bPaused) ||
                      (s != JobState::Paused && s != JobState::Printing && s != JobState::Waiting);
        } else if (rows.size() > 1) {
            bEnable = count(JobState::Ready) > 0;
        }
        break;
    case 8004:
        bEnable = count(JobState::Printing) + count(JobState::Waiting) + count(JobState::Paused) > 0;
        break;
    case 8005:
        bEnable = count(JobState::Printing) > 0;
        break;
    case 8006:
        bEnable = rows.size() == 1 && m_bPaused && RowState(rows[0]) == JobState::Paused;
        break;
    case 8008:
        bEnable = !rows.empty() && count(JobState::Ready) == std::ptrdiff_t(rows.size());
        break;
    default:
        break;
    }
    pControl->Enable(bEnable);
}

int CPrintJobWnd::FindNetJob(const std::string& strPath) {
    std::lock_guard lock(m_csNetJobs);
    return FindNetJobLocked(strPath);
}

int CPrintJobWnd::FindNetJobLocked(const std::string& strPath) const {
    const QString strWanted = QString::fromStdString(strPath);
    for (std::size_t i = 0; i < m_arrNetJobPaths.size(); ++i)
        if (EqualsIgnoreCase(QString::fromStdString(m_arrNetJobPaths[i]), strWanted))
            return int(i);
    return -1;
}

void CPrintJobWnd::EraseNetJobLocked(int nIndex) {
    if (nIndex < 0 || std::size_t(nIndex) >= m_arrNetJobPaths.size())
        return;
    m_arrNetJobPaths.erase(m_arrNetJobPaths.begin() + nIndex);
    m_arrNetJobFlags.erase(m_arrNetJobFlags.begin() + nIndex);
}
