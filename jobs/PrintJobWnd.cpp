// The queue window itself: rows over the core's jobs, in-place editors, clicks and the
// tool-bar rules.
#include "PrintJobWnd.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>

#include "CommandIds.h"
#include "IDetailJobHandle.h"
#include "IDrawJobHandle.h"
#include "InkEstimate.h"
#include "JobDetails.h"
#include "JobListModel.h"
#include "ListenConfig.h"
#include "LocalTime.h"
#include "MyComboBox.h"
#include "NetPrintSettings.h"
#include "NoticeBox.h"
#include "NvEdit.h"
#include "PassTable.h"
#include "PathElide.h"
#include "PreviewPath.h"
#include "PrnHeader.h"
#include "SendAndSaveFile.h"
#include "SettingsStore.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "TanksService.h"
#include "UIInterface.h"
#include "WindowThread.h"

// The order matters. setModel comes before CreateColumns, because widths can only be set on
// columns that exist, and before the selectionChanged connection, because setModel creates the
// selection model. The model counts the jobs already in the list, and AddObserver then delivers
// later changes, so no job is counted twice.
CPrintJobWnd::CPrintJobWnd(CPrintService& service, QWidget* pParent)
    : QTableView(pParent), m_service(service), m_strHome(service.Home()) {
    setObjectName("CPrintJobWnd");
    m_pNotices = std::make_unique<CNoticeBox>(this);
    // Jobs the service holds already are rows; from now on the rows follow its changes.
    m_pModel = new CJobListModel(Core().Jobs(), this);
    setModel(m_pModel);
    CreateColumns();
    CreateEditors();
    CreateQueueActions();
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CPrintJobWnd::UpdateQueueActions);
    Queue().AddObserver(this);
    m_service.SetPrompts(this);
    connect(&m_service, &CPrintService::AreaPreviewWanted, this, &CPrintJobWnd::ShowAreaPreview);
    connect(&m_service, &CPrintService::SelectedPreviewReloadWanted, this,
            &CPrintJobWnd::ReloadSelectedPreview);
    connect(&m_service, &CPrintService::ShownJobCleared, this, &CPrintJobWnd::ClearShownJob);
    connect(&m_service, &CPrintService::PrintProgress, this, &CPrintJobWnd::OnPrintProgress);
    connect(&m_service, &CPrintService::DotCountsReady, this, &CPrintJobWnd::OnDotCountsReady);
    connect(&m_service, &CPrintService::Notice, m_pNotices.get(), &CNoticeBox::Show);
    connect(&m_service, &CPrintService::QueueSwitchChanged, this, &CPrintJobWnd::UpdateQueueActions);
    // A job that did not start by itself says why; a start by hand asks instead.
    connect(
        &m_service, &CPrintService::StartHeld, this, [this](JobId nJob, const QString& strWhy, bool bByHand) {
            if (bByHand)
                return;
            // The job may have left the list by the time the signal arrives; the notice then has
            // an empty name line. Otherwise only the part after the last slash is shown:
            // /spool/a/b.prn becomes b.prn.
            const SQueueJob* pJob = Core().Jobs().Find(nJob);
            const QString strName = pJob ? QString::fromStdString(pJob->strPath).section('/', -1) : QString();
            m_pNotices->Show(
                strName + "\n" +
                    QString::asprintf(LoadResString(kStrHeldBecauseFormat), strWhy.toUtf8().constData()),
                Res(kStrWouldNotFinish));
        });
    connect(
        &m_service.Tanks(), &CServiceTanks::RunWillRunShort, this, [this](JobId nJob, const QString& strWhy) {
            // Looked up by id for the same reason as in the StartHeld handler above.
            const SQueueJob* pJob = Core().Jobs().Find(nJob);
            const QString strName = pJob ? QString::fromStdString(pJob->strPath).section('/', -1) : QString();
            m_pNotices->Show(
                strName + "\n" +
                    QString::asprintf(LoadResString(kStrRunShortFormat), strWhy.toUtf8().constData()),
                Res(kStrWouldNotFinish));
        });
    // The details of the selected job show the tanks it draws on.
    connect(&m_service.Tanks(), &CServiceTanks::TanksChanged, this, [this] {
        // Calls ShowJobDetails directly, because OnListClick skips a job whose path is already in
        // m_strShownJob. With none or several rows selected there is no single job to describe.
        const std::vector<JobId> selected = SelectedJobs();
        if (selected.size() == 1)
            if (const SQueueJob* pJob = Core().Jobs().Find(selected[0]))
                ShowJobDetails(pJob->strPath.c_str());
    });
}

CPrintJobWnd::~CPrintJobWnd() {
    // An editor that loses the focus while the widgets below go would call back into this
    // half-destroyed window.
    if (m_editCopies)
        m_editCopies->disconnect(this);
    if (m_comboPasses)
        m_comboPasses->disconnect(this);
    // Qt drops signal connections together with the object, but these two registrations from the
    // constructor are plain pointers and must be taken back by hand.
    m_service.SetPrompts(nullptr);
    Queue().RemoveObserver(this);
}

void CPrintJobWnd::CreateColumns() {
    // One width per model column, in the order of the Column enum. A new column needs an entry
    // here and a higher loop bound.
    const int widths[] = {260, 70, 110, 60, 60, 60};
    for (int i = 0; i < 6; ++i)
        setColumnWidth(i, widths[i]);
    // Spool jobs differ at the end of their paths: the middle gives way, the file name shows.
    setItemDelegateForColumn(kColPath, new CPathElideDelegate(this));
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The remaining time keeps its width at least, and gets the room to the right so it reads whole.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // SelectedRows depends on this: Qt's selectedRows() lists only rows selected in all their
    // columns.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own cell editing stays off; OnListDoubleClick places the editors instead.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    // A row number is used directly as an index into the core's list, so the view must keep the
    // list's order.
    setSortingEnabled(false);
    setWordWrap(false);
}

void CPrintJobWnd::CreateEditors() {
    // One copies editor and one passes list serve all rows; m_nEditJob and m_nEditColumn say which
    // cell is being edited. They are children of the viewport so that the rectangles from
    // visualRect, which are in viewport coordinates, can be used as their geometry unchanged.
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

// --- rows follow the core -------------------------------------------------------------------

void CPrintJobWnd::SelectJob(const std::string& strPath) {
    const int nRow = Core().Jobs().IndexOfPath(strPath);
    if (nRow < 0)
        return;
    selectRow(nRow);
    // selectRow does not pass through mousePressEvent, so the preview and details are refreshed
    // here.
    OnListClick();
}

void CPrintJobWnd::OnJobInserted(int nIndex) {
    m_pModel->OnJobInserted(nIndex);
}

void CPrintJobWnd::OnJobChanged(int nIndex) {
    m_pModel->OnJobChanged(nIndex);
    // A job can change state while the selection stays the same, and selectionChanged would then
    // not refresh the actions.
    UpdateQueueActions();
}

// Called when the core's list has already lost the job but the model still has its row, so nIndex
// is checked against the model's count. The steps use that gap: the selection is read and the
// editors are closed while the row exists, then the model drops it.
void CPrintJobWnd::OnJobRemoved(int nIndex, JobId nId) {
    if (nIndex < 0 || nIndex >= rowCount())
        return;
    // Has to be read before the model drops the row, because the selection loses it then.
    const bool bWasSelected = selectionModel()->isRowSelected(nIndex, QModelIndex());
    CloseEditorsOf(nId);
    m_pModel->OnJobRemoved(nIndex);
    // An open editor of a job below moves up with its row.
    if (const int nEditRow = Core().Jobs().IndexOf(m_nEditJob); nEditRow >= 0) {
        // visualRect gives the new place only because the model has already dropped the row above.
        // Both editors are moved, whichever is open; a hidden one gets its geometry again when it
        // is next opened.
        const QRect cell = visualRect(model()->index(nEditRow, m_nEditColumn));
        m_editCopies->setGeometry(cell.adjusted(1, 0, 0, 0));
        m_comboPasses->setGeometry(cell);
    }
    // The preview and the details follow the selection that is left, not the job that went;
    // once, after every row of a deletion has gone, not for each of them.
    if (bWasSelected && !m_bReshowPending) {
        // With three selected rows deleted in one go, the first removal queues the refresh and the
        // other two find the flag set. The queued call clears the flag before refreshing, so a
        // later deletion can queue again. As this window is the call's context object, Qt discards
        // the call if the window is destroyed first.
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

// Discards the edit instead of storing it: m_nEditJob is cleared before the editors are hidden, so
// an End method triggered by the lost focus finds kNoJob and writes nothing.
void CPrintJobWnd::CloseEditorsOf(JobId nJob) {
    if (m_nEditJob != nJob || nJob == kNoJob)
        return;
    // Closed while its row is still there: the focus it hands back to the list would
    // otherwise select whichever row is current once this one has gone.
    m_nEditJob = kNoJob;
    // Hiding a focused editor can move the focus to the list and alter the selection, so it is
    // saved first and put back afterwards.
    const QItemSelection kept = selectionModel()->selection();
    m_editCopies->hide();
    m_comboPasses->hide();
    selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
}

// The count the views know. During OnJobRemoved it is still one higher than the core's, which is
// why RowPath and RowState check against the core's list.
int CPrintJobWnd::rowCount() const {
    return m_pModel->rowCount();
}

std::string CPrintJobWnd::RowPath(int nRow) const {
    if (nRow < 0 || nRow >= Core().Jobs().Count())
        return {};
    return Core().Jobs().At(nRow).strPath;
}

// A row outside the list counts as Ready, so a caller that must tell the two apart has to check
// the row itself.
CPrintJobWnd::JobState CPrintJobWnd::RowState(int nRow) const {
    if (nRow < 0 || nRow >= Core().Jobs().Count())
        return JobState::Ready;
    return Core().Jobs().At(nRow).eState;
}

std::vector<int> CPrintJobWnd::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Qt returns the rows in the order of its selection ranges. Sorted, clicking row 4 and then
    // row 1 gives 1, 4, so SelectedJobs hands the queue the jobs in list order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<JobId> CPrintJobWnd::SelectedJobs() const {
    return Core().Jobs().IdsOfRows(SelectedRows());
}

bool CPrintJobWnd::IsConnected() const {
    return m_service.MachineState().bConnected;
}

// A callback that was not set counts as idle, so the window also works without the main window's
// flags.
bool CPrintJobWnd::IsMainWndBusy() const {
    const bool bCleaning = m_mainFlags.fnIsCleaningBusy && m_mainFlags.fnIsCleaningBusy();
    const int nMotion = m_mainFlags.fnManualMotion ? m_mainFlags.fnManualMotion() : 0;
    return bCleaning || nMotion != 0;
}

int CPrintJobWnd::GetBasePassCount(const std::string& strPath) const {
    return Core().BasePassCount(strPath);
}

// --- IPrintJobHandle ------------------------------------------------------------------------

void CPrintJobWnd::AddJob(const std::string& strPath, bool bPreviewA, bool bPreviewB, int nCopies,
                          int nPasses, int /*nReserved1*/, int /*nReserved2*/) {
    // The two preview flags become one that is true only when both are; the reserved arguments are
    // not used.
    Queue().AddJob(strPath, bPreviewA && bPreviewB, nCopies, nPasses);
}

void CPrintJobWnd::SaveRecentJobs() {
    Queue().Save();
}

void CPrintJobWnd::DeleteSelectedJobs() {
    Queue().Delete(SelectedJobs());
}

void CPrintJobWnd::StartPrinting() {
    Queue().Start(SelectedJobs());
}

void CPrintJobWnd::StopPrinting() {
    // The row and the preview's mark keep where printing stopped, not the last tick's share.
    Queue().Tick();
    Queue().Stop(SelectedJobs());
}

void CPrintJobWnd::PausePrinting() {
    Queue().Pause(SelectedJobs());
}

void CPrintJobWnd::ResumePrinting() {
    Queue().Resume();
}

// Chooses the job for commands aimed at the machine: the one the queue reports there or, when
// there is none, the selection. If row 0 is on the machine and row 3 is selected, fn gets only the
// job of row 0.
void CPrintJobWnd::OnMachineJob(const std::function<void(const std::vector<JobId>&)>& fn) {
    const JobId nJob = Queue().MachineJob();
    fn(nJob != kNoJob ? std::vector<JobId>{nJob} : SelectedJobs());
}

void CPrintJobWnd::StopMachineJob(const std::string& strBy) {
    // Ticks first for the same reason as StopPrinting. strBy can be captured by reference because
    // OnMachineJob calls the function before it returns.
    Queue().Tick();
    OnMachineJob([this, &strBy](const std::vector<JobId>& jobs) { Queue().Stop(jobs, strBy); });
}

void CPrintJobWnd::PauseMachineJob(EPausedBy eBy) {
    OnMachineJob([this, eBy](const std::vector<JobId>& jobs) { Queue().Pause(jobs, eBy); });
}

void CPrintJobWnd::CancelRunningJob() {
    Queue().CancelRunningJob();
}

bool CPrintJobWnd::PrintThreadsRunning() const {
    return Queue().PrintThreadsRunning();
}

void CPrintJobWnd::UpdatePrintProgress() {
    Queue().Tick();
}

// --- preview and details --------------------------------------------------------------------

bool CPrintJobWnd::ShowJobPreview(const char* pszPath) {
    IDrawJobHandle* pDraw = GetDrawJobHandle();
    if (!pDraw)
        return false;
    // Sent before the bitmap and also when the preview is cleared, so the drawing side knows the
    // count in both cases.
    pDraw->SetSelectionCount(int(SelectedRows().size()));
    // A null path clears the preview. The result is false because nothing is shown, and
    // OnListClick uses it to decide whether to remember the path.
    if (!pszPath) {
        pDraw->ShowPreviewBitmap(nullptr);
        return false;
    }
    return pDraw->ShowPreviewBitmap(PreviewBitmapPath(m_strHome, pszPath).c_str());
}

// Builds the extra text in a fixed order: job name, ink estimate, tanks. A null path skips all
// three and passes on an empty text. The leading :: in the last call picks the free function,
// which this method's name would otherwise hide.
void CPrintJobWnd::ShowJobDetails(const char* pszPath) {
    std::string strMore;
    if (pszPath) {
        const CJobList& jobs = Core().Jobs();
        // A path that is not in the list is estimated with one copy and one pass, and gets neither
        // a name nor a tanks part.
        const int nIndex = jobs.IndexOfPath(pszPath);
        const int nCopies = nIndex >= 0 ? jobs.At(nIndex).nCopies : 1;
        const int nPasses = nIndex >= 0 ? jobs.At(nIndex).nPasses : 1;
        if (nIndex >= 0)
            strMore = JobNameDetailText(jobs.At(nIndex).origin.strName);
        const CServiceTanks& tanks = m_service.Tanks();
        // May be empty. The ink text is then left out, but a listed job still gets its tanks text,
        // which receives the empty estimate.
        const std::optional<SInkEstimate> estimate = EstimateQueuedJob(
            m_strHome, pszPath, nCopies, nPasses, LoadInkEstimateSettings(Queue().Profile()));
        if (estimate)
            strMore += InkEstimateDetailText(Calibrated(*estimate, tanks.Ratios()));
        if (nIndex >= 0)
            strMore += InkTanksDetailText(estimate, tanks.State(), tanks.Settings(),
                                          tanks.WillFinish(jobs.At(nIndex), estimate));
    }
    ::ShowJobDetails(pszPath, GetDetailJobHandle(), strMore);
}

// Refreshes only when this job is the single selected one; the details of another job are not
// replaced. It bypasses OnListClick, which would skip a path already shown.
void CPrintJobWnd::OnDotCountsReady(JobId nJob) {
    const std::vector<JobId> selected = SelectedJobs();
    if (selected.size() == 1 && selected[0] == nJob)
        if (const SQueueJob* pJob = Core().Jobs().Find(nJob))
            ShowJobDetails(pJob->strPath.c_str());
}

// --- clicks and in-place editing ------------------------------------------------------------

void CPrintJobWnd::mousePressEvent(QMouseEvent* pEvent) {
    // The base class goes first because it updates the selection that OnListClick reads.
    QTableView::mousePressEvent(pEvent);
    OnListClick();
}

// Brings the preview and details in line with the selection. Without a connection it changes
// nothing, so whatever was shown stays.
void CPrintJobWnd::OnListClick() {
    if (!IsConnected())
        return;
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1) {
        ShowJobPreview(nullptr);
        ShowJobDetails(nullptr);
        // Forgotten so that selecting the same job again later loads its preview anew.
        m_strShownJob.clear();
        return;
    }
    const std::string strPath = RowPath(rows[0]);
    const bool bHasSeparator = strPath.find('/') != std::string::npos;
    // A repeated click on the job already shown loads nothing again. A path without a slash goes
    // to the branch below, which clears both panes.
    if (bHasSeparator && !SameJobPath(strPath, m_strShownJob)) {
        const bool bShown = ShowJobPreview(strPath.c_str());
        ShowJobDetails(strPath.c_str());
        // Remembered only if the preview appeared, so after a failure the next click tries again.
        m_strShownJob = bShown ? strPath : std::string();
        // Resets the mark an earlier job may have left in the preview; for a job that is printing
        // it is not touched.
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
    QTableView::mouseDoubleClickEvent(pEvent);
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    // Invalid when the double click landed below the last row or beside the columns.
    if (index.isValid())
        OnListDoubleClick(index.row(), index.column());
}

void CPrintJobWnd::OnListDoubleClick(int nRow, int nColumn) {
    // Checked against the core's list as well as the model, since At() is called with this row
    // next.
    if (rowCount() == 0 || !IsConnected() || nRow < 0 || nRow >= Core().Jobs().Count())
        return;
    const SQueueJob& job = Core().Jobs().At(nRow);
    if ((nColumn != kColCopies && nColumn != kColPasses) || !Queue().CanEdit(job.nId))
        return;
    const QRect cell = visualRect(model()->index(nRow, nColumn));
    // The cell is remembered by job id, not by row, so the edit still reaches the right job after
    // rows above it have gone.
    m_nEditJob = job.nId;
    m_nEditColumn = nColumn;
    if (nColumn == kColCopies) {
        m_editCopies->setGeometry(cell.adjusted(1, 0, 0, 0));
        m_editCopies->setStyleSheet("background: rgb(255,255,0);");
        m_editCopies->setText(QString::number(job.nCopies));
        m_editCopies->show();
        m_editCopies->setFocus();
        m_editCopies->selectAll();
        return;
    }
    m_comboPasses->EmptyList();
    // The choices depend on the vertical resolution, which is read from the job file at each
    // opening. If the header cannot be read, the list does not open.
    auto header = ReadPrnHeader(job.strPath);
    if (!header)
        return;
    const int nBase = BasePassCount(m_service.Machine().PrinterType(), header->nYDpi);
    for (int n : PassChoices(nBase))
        m_comboPasses->addItem(QString::number(n));
    m_comboPasses->setGeometry(cell.x(), cell.y(), cell.width(), cell.height());
    m_comboPasses->show();
    // The first entry that begins with the cell's value, searching from the top. None chosen
    // when none does: leaving the list then keeps the value.
    m_comboPasses->setCurrentIndex(-1);
    const QString strCell = QString::number(job.nPasses);
    for (int i = 0; i < m_comboPasses->count(); ++i)
        if (m_comboPasses->itemText(i).startsWith(strCell)) {
            m_comboPasses->setCurrentIndex(i);
            break;
        }
    m_comboPasses->setFocus();
    m_comboPasses->OpenList();
}

void CPrintJobWnd::EndCopiesEdit() {
    // toInt gives 0 for text that is not a number, and max turns 0 and negative values into one
    // copy: "abc" and "-3" both store 1, "12" stores 12. The column test keeps this editor from
    // writing while the passes cell is the one being edited.
    if (m_nEditColumn == kColCopies && m_nEditJob != kNoJob)
        Queue().SetCopies(m_nEditJob, std::max(1, m_editCopies->text().toInt()));
    m_editCopies->hide();
}

void CPrintJobWnd::EndPassesEdit() {
    // An empty choice list (unusual resolutions) leaves the passes as they were.
    if (m_nEditColumn == kColPasses && m_nEditJob != kNoJob && !m_comboPasses->currentText().isEmpty())
        Queue().SetPasses(m_nEditJob, m_comboPasses->currentText().toInt());
    m_comboPasses->hide();
}

// --- tool-bar buttons -----------------------------------------------------------------------

void CPrintJobWnd::OnControlEvent(const WndEvent& event) {
    if (!event.pSender)
        return;
    // The button's command id selects the same methods other callers use. Whether a command is
    // allowed is not asked here; OnControlUpdate settles that by enabling the buttons.
    switch (event.pSender->GetID()) {
    case kCmdStartPrint:
        StartPrinting();
        break;
    case kCmdStopPrint:
        StopPrinting();
        break;
    case kCmdPausePrint:
        PausePrinting();
        break;
    case kCmdResumePrint:
        ResumePrinting();
        break;
    case kCmdDeleteJobs:
        DeleteSelectedJobs();
        break;
    case kCmdNetSettings:
        OpenNetSettings();
        break;
    default:
        break;
    }
}

void CPrintJobWnd::OpenNetSettings() {
    CSendAndSaveFile dlg(m_strHome, m_service.Machine().PrinterType(), settings::AppProfile(), this);
    // A port given on the command line is only displayed, locked. Otherwise the dialog gets a
    // callback that switches the service to a candidate port while the dialog is still open, and a
    // failure comes back as the Status.
    const bool bPortFromCommandLine = ListenOverride().has_value();
    if (bPortFromCommandLine)
        dlg.LockPort(m_service.ListeningPort());
    else
        dlg.SetPortTrial([this](int nPort) { return m_service.SetTcpPort(nPort); },
                         m_service.ListeningPort());
    dlg.exec();
    const SNetPrintSettings& v = dlg.GetValues();
    // Starts from the current settings, so fields the dialog does not offer keep their values.
    SServiceNetSettings net = m_service.NetSettings();
    net.strSpoolPath = v.strSpoolPath;
    // Maps the dialog's five positions to indexes of nPassByStep: nPasses[0] goes to index 2,
    // nPasses[3] to 6 and nPasses[4] to 8. Indexes not listed are left as they were.
    const int steps[] = {2, 3, 4, 6, 8};
    for (int i = 0; i < 5; ++i)
        net.nPassByStep[std::size_t(steps[i])] = v.nPasses[std::size_t(i)];
    net.nNetCopies = v.nCopies;
    net.bDeleteAfterPrint = v.bDeleteAfterPrint;
    net.bShowInkDialog = v.bShowInkDialog;
    m_service.ApplyNetSettings(net);
    m_service.ReloadIdentity(); // a new name is announced and shown at once
    // A port confirmed by its question takes effect however the dialog closed; one that could
    // not be bound before (taken at start) is tried again. The command line's port stays.
    if (!bPortFromCommandLine && v.nTcpPort != m_service.ListeningPort())
        if (Status status = m_service.SetTcpPort(v.nTcpPort); !status)
            ShowMessageBox(this, QString::fromStdString(status.Error()), "Error");
}

void CPrintJobWnd::OnControlUpdate(const WndEvent& event) {
    CWndControl* pControl = event.pSender;
    if (!pControl)
        return;
    const std::uint32_t nId = pControl->GetID();
    // Only the five queue buttons are governed here; other controls, the network settings button
    // among them, keep their state.
    if (nId != kCmdStartPrint && nId != kCmdStopPrint && nId != kCmdPausePrint && nId != kCmdResumePrint &&
        nId != kCmdDeleteJobs)
        return;
    const bool bMachineOff = m_mainFlags.fnIsMachineOff && m_mainFlags.fnIsMachineOff();
    // Comes before any question to the queue: without a connection, with the machine off, or
    // during cleaning or manual motion, all five are disabled whatever is selected.
    if (!IsConnected() || bMachineOff || IsMainWndBusy()) {
        pControl->Enable(false);
        return;
    }
    // The queue is asked about the same jobs that the start, stop, pause and delete commands would
    // pass to it, so a button's state matches what a click would act on.
    const std::vector<JobId> selected = SelectedJobs();
    bool bEnable = false;
    switch (nId) {
    case kCmdStartPrint:
        bEnable = Queue().CanStart(selected);
        break;
    case kCmdStopPrint:
        bEnable = Queue().CanStop(selected);
        break;
    case kCmdPausePrint:
        bEnable = Queue().CanPause(selected);
        break;
    case kCmdResumePrint:
        bEnable = Queue().CanResume(selected);
        break;
    case kCmdDeleteJobs:
        bEnable = Queue().CanDelete(selected);
        break;
    default:
        break;
    }
    pControl->Enable(bEnable);
}
