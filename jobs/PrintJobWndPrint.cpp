// The print run of the queue: start, the print thread, progress, stop, pause and resume.
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "FileUtil.h"
#include "SettingsStore.h"
#include "WindowThread.h"
#include "IDrawJobHandle.h"
#include "IPrintedJobHandle.h"
#include "PreviewPath.h"
#include "PrintJobWnd.h"
#include "PrintProgress.h"
#include "PrnHeader.h"
#include "SpoolLayout.h"
#include "InkSelectDlg.h"
#include "zentrix.h"
#include "StringTable.h"
#include "UIInterface.h"

struct CPrintJobWnd::PrintThread {
    std::thread thread;
    std::atomic<bool> bDone{false};
};

void CPrintJobWnd::PrintThreadDeleter::operator()(PrintThread* p) const {
    delete p;
}

// What one run hands the machine, copied when it starts.
struct CPrintJobWnd::PrintParams {
    std::string strPath;
    int nCopies, nPasses, bApplySettings, bFlipVertical, bFlipHorizontal;
    int nStartByte, nStartLine, nEndByte, nEndLine;
    int nInk[6];
    int bContinue, nCopiesAcross, nCopySpacing;
};

namespace {

long long TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Why a job did not print, for the operator's or a service script's eyes; there is no log file.
void LogLine(const std::string& strLine) {
    std::fprintf(stderr, "vantrel: print: %s\n", strLine.c_str());
}

constexpr const char* kHeadSetupRefused = "the machine's head set-up does not allow printing";

// A network job that leaves with its spool folder takes its preview picture along: no row
// would show it again.
void RemovePreviewBitmap(const std::string& strHome, const std::string& strJob) {
    std::error_code ec;
    std::filesystem::remove(PreviewBitmapPath(strHome, strJob), ec);
}

std::string LocalTimeText(const char* pszFormat) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char sz[64];
    std::strftime(sz, sizeof sz, pszFormat, &local);
    return sz;
}

} // namespace

std::string CPrintJobWnd::PrintFile() const {
    std::lock_guard lock(m_csPrintFile);
    return m_strPrintFile;
}

void CPrintJobWnd::WriteDefaults(int nRow) {
    QTableWidgetItem* pPasses = item(nRow, kColPasses);
    m_nPasses = pPasses ? pPasses->text().toInt() : 1;
    m_bApplySettings = 0;
    m_bContinue = 0;
    SetInkAndArea(100);
}

void CPrintJobWnd::SetInkAndArea(int nInkPercent) {
    for (int& n : m_nInkPercent)
        n = nInkPercent;
    m_nStartByte = m_nStartLine = m_nEndByte = m_nEndLine = 0;
    m_bFlipVertical = m_bFlipHorizontal = 0;
    m_nCopiesAcross = 1;
    m_nCopySpacing = 0;
}

bool CPrintJobWnd::TakeGeometryFromHeader(const std::string& strPath) {
    auto header = ReadPrnHeader(strPath);
    if (!header) {
        LogLine("cannot start " + strPath + ": " + header.Error());
        ShowMessageBox(this, "File Not Exist", "ERROR");
        return false;
    }
    m_nTotalLines = header->nLines;
    m_nAreaLines = header->nLines;
    m_nWidthPixels = header->nWidthPixels;
    m_nXDpi = header->nXDpi;
    m_nYDpi = header->nYDpi;
    m_nColors = header->nColors;
    return true;
}

void CPrintJobWnd::StartPrinting() {
    if (!AdjustPrintHeaderNum()) {
        LogLine(std::string("start refused: ") + kHeadSetupRefused);
        return;
    }
    if ((GetCurrentFlag() & 0x20) && !m_bPaused)
        ResumePrint();
    int nBusyRow = -1;
    for (int r = 0; r < rowCount() && nBusyRow < 0; ++r)
        if (RowState(r) == JobState::Printing || RowState(r) == JobState::Paused)
            nBusyRow = r;
    const std::vector<int> rows = SelectedRows();
    for (int r : rows)
        if (r != nBusyRow)
            SetRowState(r, 41);
    if (nBusyRow >= 0 || rows.empty())
        return;

    int nRow = rows.front();
    m_nCopies = std::max(1, item(nRow, kColCopies)->text().toInt());
    m_nPrintRow = nRow;
    const std::string strPath = RowPath(nRow);
    auto header = ReadPrnHeader(strPath);
    if (!header) {
        LogLine("cannot start " + strPath + ": " + header.Error());
        ShowMessageBox(this, "File Not Exist", "ERROR");
        return;
    }
    m_nTotalLines = header->nLines;
    const double dLongestM = GetBoardMachineMode2Length();
    if (dLongestM * 1000.0 < PrnWidthMm(*header)) {
        LogLine("cannot start " + strPath + ": the job is " + std::to_string(PrnWidthMm(*header)) +
                " mm long, the machine prints at most " + std::to_string(dLongestM * 1000.0) + " mm");
        ShowMessageBox(nullptr, QString::asprintf(LoadResString(46), dLongestM), "Error");
        return;
    }
    WriteDefaults(nRow);
    {
        std::lock_guard lock(m_csPrintFile);
        m_strPrintFile = strPath;
    }
    m_nWidthPixels = header->nWidthPixels;
    m_nXDpi = header->nXDpi;
    m_nYDpi = header->nYDpi;
    m_nColors = header->nColors;
    m_nAreaLines = header->nLines;

    m_bContinue = AdjustFileIsContinue(
        strPath.c_str(), m_nPasses, &m_nStartByte, &m_nEndByte, &m_nStartLine, &m_nEndLine, &m_bFlipVertical,
        &m_bFlipHorizontal, &m_nInkPercent[0], &m_nInkPercent[1], &m_nInkPercent[2], &m_nInkPercent[3],
        &m_nInkPercent[4], &m_nInkPercent[5], &m_nCopiesAcross, &m_nCopySpacing);
    if (m_bContinue) {
        m_bApplySettings = 1;
        ShowJobPreview("temp");
    } else if (m_bShowInkDialog) {
        CInkSelectDlg dlg(m_strHome, strPath, this);
        m_bStartInProgress = true;
        m_arrJobsArrivedDuringStart.clear();
        const bool bAccepted = dlg.exec() == QDialog::Accepted;
        m_bStartInProgress = false;
        std::vector<std::string> arrived;
        arrived.swap(m_arrJobsArrivedDuringStart);
        // Rows may have gone while the dialog was open (an arrival broken off).
        nRow = FindRow(strPath);
        if (!bAccepted || nRow < 0) {
            SetInkAndArea(0);
            SetRowState(nRow, 38);
            // A job that arrived meanwhile starts now, as it would have on an idle queue.
            for (const std::string& strArrived : arrived)
                if (const int nArrived = FindRow(strArrived);
                    nArrived >= 0 && RowState(nArrived) == JobState::Waiting) {
                    StartRowNow(nArrived, strArrived);
                    break;
                }
            return;
        }
        m_nPrintRow = nRow;
        m_bApplySettings = 1;
        const int inks[6] = {dlg.GetInkK(), dlg.GetInkC(),  dlg.GetInkM(),
                             dlg.GetInkY(), dlg.GetInkLC(), dlg.GetInkLM()};
        std::copy(std::begin(inks), std::end(inks), m_nInkPercent);
        m_nStartByte = dlg.GetStartByte();
        m_nStartLine = dlg.GetStartLine();
        m_nEndByte = dlg.GetEndByte();
        m_nEndLine = dlg.GetEndLine();
        m_bFlipVertical = dlg.GetFlipVertical();
        m_bFlipHorizontal = dlg.GetFlipHorizontal();
        m_nCopiesAcross = dlg.GetCopiesAcross();
        m_nCopySpacing = dlg.GetCopySpacing();
        ShowJobPreview("temp");
    } else {
        // Without the ink and area question the job prints with the machine's own settings.
        m_bApplySettings = 0;
        SetInkAndArea(0);
    }
    m_nAreaLines = m_nEndLine - m_nStartLine;
    if (m_nAreaLines == 0)
        m_nAreaLines = m_nTotalLines.load();
    if (StartPrintThread())
        SetRowState(nRow, 39);
}

bool CPrintJobWnd::StartPrintThread() {
    JoinFinishedPrintThreads();
    const int nRow = m_nPrintRow;
    {
        std::lock_guard lock(m_csPrintFile);
        m_strPrintingPath = RowPath(nRow);
    }
    // The flags are set before the thread runs, so a copy that ends at once cannot be
    // overwritten by them.
    m_bPrintFinished = 0;
    m_bPrinting = 1;
    m_bPaused = 0;
    m_bStopRequest = false;
    PrintParams params{m_strPrintingPath, m_nCopies,         m_nPasses,    m_bApplySettings,
                       m_bFlipVertical,   m_bFlipHorizontal, m_nStartByte, m_nStartLine,
                       m_nEndByte,        m_nEndLine,        {},           m_bContinue,
                       m_nCopiesAcross,   m_nCopySpacing};
    std::copy(std::begin(m_nInkPercent), std::end(m_nInkPercent), params.nInk);
    const int nRun = ++m_nRunId;
    std::unique_ptr<PrintThread, PrintThreadDeleter> pThread(new PrintThread);
    PrintThread* pRaw = pThread.get();
    try {
        pThread->thread = std::thread([this, pRaw, params, nRun] {
            PrintThreadMain(params, nRun);
            pRaw->bDone = true;
        });
    } catch (const std::system_error& e) {
        LogLine("cannot start " + params.strPath + ": no print thread: " + e.what());
        m_bPrinting = 0;
        return false;
    }
    m_printThreads.push_back(std::move(pThread));
    return true;
}

void CPrintJobWnd::PrintThreadMain(const PrintParams& p, int nRun) {
    std::lock_guard run(m_csPrint);
    const auto isCurrent = [&] { return m_nRunId.load() == nRun; };
    PrintedJobRecord record;
    record.strFile = p.strPath;
    record.strStartTime = LocalTimeText("%Y%m%d, %H:%M:%S");
    record.nCount = p.nCopies;
    m_dwStartTick = TickMs();
    SetUVLightNum(settings::ReadInt(settings::AppProfile(), settings::kUVLamp));

    const auto addToHistory = [&] {
        record.strFinishTime = LocalTimeText("%Y%m%d,%H:%M:%S");
        m_gate.Call([&] {
            if (IPrintedJobHandle* pHistory = GetPrintedJobHandle())
                pHistory->AddPrintedJob(record);
        });
    };
    const auto markEnded = [&] {
        if (!isCurrent())
            return;
        m_bPrintFinished = 1;
        m_bPaused = 0;
        m_bPrinting = 1;
        m_nCopyIndex = 0;
    };

    for (int nCopy = 0; nCopy < p.nCopies; ++nCopy) {
        if (isCurrent())
            m_nCopyIndex = nCopy;
        // A run stopped or replaced while it waited for the run before it prints nothing: the
        // cancel it got was spent on that run's copy.
        const bool bGivenUp = m_bStopRequest || !isCurrent();
        const int nResult =
            bGivenUp ? 0
                     : TestPrint(p.strPath.c_str(), p.nPasses, 100, p.bApplySettings, p.bFlipVertical,
                                 p.bFlipHorizontal, p.nStartByte, p.nStartLine, p.nEndByte, p.nEndLine,
                                 p.nInk[0], p.nInk[1], p.nInk[2], p.nInk[3], p.nInk[4], p.nInk[5],
                                 p.bContinue, p.nCopiesAcross, p.nCopySpacing);
        if (nResult == 0) {
            if (!bGivenUp && !m_bStopRequest && isCurrent()) {
                LogLine("copy " + std::to_string(nCopy + 1) + " of " + std::to_string(p.nCopies) + " of " +
                        p.strPath + " ended without completing; the remaining copies are skipped");
                m_nFailedRun = nRun;
            }
            markEnded();
            addToHistory();
            return; // the next progress update does the final handling
        }
        if (m_bStopRequest || !isCurrent())
            break;
    }
    // The pane's picture is replaced on the window thread, never under a paint.
    m_gate.Call([this] {
        const std::vector<int> rows = SelectedRows();
        if (rows.size() == 1)
            if (IDrawJobHandle* pDraw = GetDrawJobHandle())
                pDraw->ShowPreviewBitmap(PreviewBitmapPath(m_strHome, RowPath(rows[0])).c_str());
    });
    if (isCurrent())
        m_bStopRequest = false;
    markEnded();
    addToHistory();
    if (!isCurrent())
        return;
    m_gate.Call([this] { UpdatePrintProgress(); });
    m_gate.Call([this] { StartNextWaitingJob(); });
}

void CPrintJobWnd::JoinFinishedPrintThreads() {
    for (auto it = m_printThreads.begin(); it != m_printThreads.end();) {
        if ((*it)->bDone) {
            (*it)->thread.join();
            it = m_printThreads.erase(it);
        } else {
            ++it;
        }
    }
}

bool CPrintJobWnd::PrintThreadsRunning() const {
    for (const auto& pThread : m_printThreads)
        if (!pThread->bDone)
            return true;
    return false;
}

void CPrintJobWnd::JoinAllPrintThreads() {
    for (auto& pThread : m_printThreads)
        pThread->thread.join();
    m_printThreads.clear();
}

void CPrintJobWnd::UpdatePrintProgress() {
    if (!m_bPrinting || m_bPaused)
        return;
    const int nSent = GetSendLine();
    const int nRow = m_nPrintRow;
    const std::vector<int> rows = SelectedRows();

    PrintProgressInput in;
    in.nSentLines = nSent;
    in.nTotalLines = m_nTotalLines;
    in.nCopies = m_nCopies;
    in.nCopyIndex = m_nCopyIndex;
    in.nWidthPixels = m_nWidthPixels;
    in.nXDpi = m_nXDpi;
    in.nYDpi = m_nYDpi;
    in.nAreaLines = m_nAreaLines;
    m_dwLastTick = TickMs();
    in.nElapsedMs = m_dwLastTick - m_dwStartTick;
    const PrintProgressTexts texts = ComputePrintProgress(in);
    // A start that failed its checks has moved the print row already; the ending run's figures
    // must not land in that row.
    const bool bRunsRow = nRow >= 0 && nRow < rowCount() && RowPath(nRow) == m_strPrintingPath;
    if (IDrawJobHandle* pDraw = GetDrawJobHandle())
        pDraw->SetPrintProgress(bRunsRow && rows.size() == 1 && rows[0] == nRow ? float(texts.dFraction)
                                                                                : 0.0f);
    if (bRunsRow) {
        item(nRow, kColProgress)->setText(QString::fromStdString(texts.strProgress));
        item(nRow, kColRemaining)->setText(QString::fromStdString(texts.strRemaining));
    }
    if (m_bPrintFinished)
        FinalHandling();
}

void CPrintJobWnd::FinalHandling() {
    const int nRow = m_nPrintRow;
    m_bPrinting = 0;
    // A print the machine broke off is not done: the row keeps how far it got, and a network
    // job stays, with its spool folder, to be printed again.
    const bool bFailed = m_nFailedRun.load() == m_nRunId.load();
    // The row may be gone (stopped network job, deletion): then only the flags are cleared.
    if (nRow >= 0 && nRow < rowCount() && RowPath(nRow) == m_strPrintingPath) {
        item(nRow, kColRemaining)->setText("00:00:00");
        const std::string strPath = RowPath(nRow);
        bool bRemove = false;
        if (m_bDeleteAfterPrint && !bFailed) {
            std::lock_guard lock(m_csNetJobs);
            const int nIndex = FindNetJobLocked(strPath);
            bRemove = nIndex >= 0;
            EraseNetJobLocked(nIndex);
        }
        if (bRemove) {
            DeleteRow(nRow);
            DeleteFolderTree(FolderOfPath(strPath));
            RemovePreviewBitmap(m_strHome, strPath);
            SaveRecentJobs();
        } else {
            if (!bFailed)
                item(nRow, kColProgress)->setText(QString::fromStdString(FinishedProgressText(m_nCopies)));
            SetRowState(nRow, 38);
        }
    }
    m_nPrintRow = -1;
    ResumeFirstPausedJob();
}

void CPrintJobWnd::StartNextWaitingJob() {
    if (m_bStartInProgress) // that start's run starts the waiting rows when it ends
        return;
    int nRow = -1;
    for (int r = 0; r < rowCount(); ++r) {
        const JobState s = RowState(r);
        // The operator may have started a job between the end of the last run and this call;
        // its run starts the waiting rows when it ends.
        if (s == JobState::Printing || s == JobState::Paused)
            return;
        if (s == JobState::Waiting && nRow < 0)
            nRow = r;
    }
    if (!AdjustPrintHeaderNum()) {
        if (nRow >= 0)
            LogLine("waiting jobs not started: " + std::string(kHeadSetupRefused));
        return;
    }
    if (nRow >= 0)
        StartRowNow(nRow, RowPath(nRow));
}

void CPrintJobWnd::StartRowNow(int nRow, const std::string& strPath) {
    m_nCopies = std::max(1, item(nRow, kColCopies)->text().toInt());
    m_nPrintRow = nRow;
    WriteDefaults(nRow);
    if (!TakeGeometryFromHeader(strPath))
        return;
    {
        std::lock_guard lock(m_csPrintFile);
        m_strPrintFile = strPath;
    }
    if (StartPrintThread())
        SetRowState(nRow, 39);
}

void CPrintJobWnd::ResumeFirstPausedJob() {
    int nPaused = -1;
    for (int r = 0; r < rowCount(); ++r) {
        const JobState s = RowState(r);
        if (s == JobState::Printing)
            return;
        if (s == JobState::Paused && nPaused < 0)
            nPaused = r;
    }
    if (nPaused < 0 || !ResumePrint())
        return;
    m_bPaused = 0;
    m_bPrinting = 1;
    m_nPrintRow = nPaused;
    SetRowState(nPaused, 39);
}

void CPrintJobWnd::StopPrinting() {
    std::vector<int> rowsToDelete;
    for (int r : SelectedRows()) {
        const JobState s = RowState(r);
        if (s == JobState::Printing || s == JobState::Paused) {
            m_bStopRequest = true;
            CancelPrint();
            m_bPrinting = 0;
            m_bPaused = 0;
            const int nTarget = s == JobState::Printing && m_nPrintRow >= 0 ? m_nPrintRow.load() : r;
            if (nTarget < rowCount())
                item(nTarget, kColProgress)->setText("100 %");
            SetRowState(r, 45);
            if (s != JobState::Printing)
                continue;
            const std::string strPath = RowPath(r);
            std::unique_lock lock(m_csNetJobs);
            const int nIndex = FindNetJobLocked(strPath);
            if (nIndex < 0)
                continue;
            if (m_arrNetJobFlags[std::size_t(nIndex)] & 2u) {
                EraseNetJobLocked(nIndex);
                lock.unlock();
                // The machine lets go of the chunks within its cancel time.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                DeleteFolderTree(FolderOfPath(strPath));
                RemovePreviewBitmap(m_strHome, strPath);
            } else {
                m_arrNetJobFlags[std::size_t(nIndex)] |= 0x40u; // the receiver gives it up
                lock.unlock();
                NotifyReceiverGiveUp();
            }
            rowsToDelete.push_back(r);
        } else if (s == JobState::Waiting) {
            SetRowState(r, 45);
        }
    }
    for (auto it = rowsToDelete.rbegin(); it != rowsToDelete.rend(); ++it)
        DeleteRow(*it);
    if (!rowsToDelete.empty())
        SaveRecentJobs();
    ResumeFirstPausedJob();
}

void CPrintJobWnd::PausePrinting() {
    for (int r : SelectedRows())
        if (RowState(r) == JobState::Printing && PausePrint()) {
            m_bPaused = 1;
            m_bPrinting = 0;
            SetRowState(r, 42);
            return;
        }
}

void CPrintJobWnd::ResumePrinting() {
    if (!ResumePrint())
        return;
    for (int r = 0; r < rowCount(); ++r)
        if (RowState(r) == JobState::Paused) {
            SetRowState(r, 39);
            m_bPaused = 0;
            m_bPrinting = 1;
            m_nPrintRow = r;
            return;
        }
}

void CPrintJobWnd::CancelRunningJob() {
    if (!m_bPrinting && !m_bPaused)
        return;
    m_bStopRequest = true;
    CancelPrint();
    m_bPrinting = 0;
    m_bPaused = 0;
    for (int r = 0; r < rowCount(); ++r)
        if (RowState(r) == JobState::Printing || RowState(r) == JobState::Paused)
            SetRowState(r, 45);
}
