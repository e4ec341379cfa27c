#pragma once
// The job queue: a list of job files with their state, copies and passes. The same window
// carries the network receiver (PrintJobWndNet.cpp) and the print run (PrintJobWndPrint.cpp).
#include <QTableWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Result.h"
#include "WindowCallGate.h"
#include "IPrintJobHandle.h"
#include "WndControl.h"

class CNvEdit;
class CQueueReceiverHost;
class CMyComboBox;

// What the queue reads of the main window for its enabled states.
struct MainWndFlags {
    std::function<bool()> fnIsCleaningBusy;
    std::function<int()> fnManualMotion;
};

class CPrintJobWnd : public QTableWidget, public IPrintJobHandle, public IWndEventHandler {
    Q_OBJECT
public:
    enum Column { kColPath = 0, kColStatus, kColProgress, kColCopies, kColPasses, kColRemaining };
    enum class JobState { Ready, Printing, Waiting, Paused, Unknown };

    // strHome: the console's home (spool, Preview). The receiver starts listening here.
    CPrintJobWnd(const std::string& strHome, QWidget* pParent = nullptr);
    ~CPrintJobWnd() override;

    void SetMainWndFlags(MainWndFlags flags) { m_mainFlags = std::move(flags); }
    // Starts a preview build for a job; unset, no previews are built.
    void SetPreviewBuilder(std::function<void(const std::string&)> fn) { m_fnBuildPreview = std::move(fn); }

    // IPrintJobHandle
    void AddJob(const std::string& strPath, bool bPreviewA, bool bPreviewB, int nCopies, int nPasses,
                int nReserved1, int nReserved2) override;
    void SaveRecentJobs() override;
    void DeleteSelectedJobs() override;
    void StartPrinting() override;
    void StopPrinting() override;
    void PausePrinting() override;
    void ResumePrinting() override;

    // IWndEventHandler: the tool-bar buttons the queue was registered with.
    void OnControlEvent(const WndEvent& event) override;
    void OnControlUpdate(const WndEvent& event) override;

    void LoadRecentJobs();
    // Shutdown: the job on the machine is cancelled and its row made ready.
    void CancelRunningJob();
    // True while a print thread has not ended (it may still be recording its job's history).
    bool PrintThreadsRunning() const;
    // The list's click: shows the single selected job's preview and details.
    void OnListClick();
    int GetBasePassCount(const std::string& strPath) const;
    bool ShowJobPreview(const char* pszPath);
    void ShowJobDetails(const char* pszPath);
    int FindNetJob(const std::string& strPath); // takes the registry lock
    // The same with the registry lock already held; EraseNetJobLocked ignores -1.
    int FindNetJobLocked(const std::string& strPath) const;
    void EraseNetJobLocked(int nIndex);
    // The main timer's progress update; also the final handling of a finished run.
    void UpdatePrintProgress();

    // Flags the main window reads.
    bool IsPrinting() const { return m_bPrinting.load(); }
    bool IsPaused() const { return m_bPaused.load(); }
    std::string PrintFile() const;

    // The row's state from its status text; row texts are the state, as the operator sees them.
    JobState RowState(int nRow) const;
    std::vector<int> SelectedRows() const;
    std::string RowPath(int nRow) const;

    // The receiver's address and the spool's free space, for the status bar.
    std::string HostAddress() const;
    long long GetSpoolFreeMB() const;

    // Receiver settings, as the network settings dialog changes them.
    int TcpPort() const { return m_nTcpPort; }
    int ListeningPort() const;
    // Moves the listener; the receive thread takes the new socket at its next accept.
    Status SetTcpPort(int nPort);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;

private:
    friend class CPrintJobWndTest;
    friend class CQueueReceiverHost;
    friend class CQueueDeletionHost;
    struct PrintThread;
    struct PrintParams;

    // Queue
    void CreateColumns();
    void CreateEditors();
    void OnListDoubleClick(int nRow, int nColumn);
    void EndCopiesEdit();
    void EndPassesEdit();
    void SetRowState(int nRow, int nStringId);
    bool IsConnected() const;
    bool IsMainWndBusy() const;
    void DeleteRow(int nRow);
    int FindRow(const std::string& strPath) const; // ignoring case; -1 if not listed
    void OpenNetSettings();

    // Receiver (PrintJobWndNet.cpp)
    void StartReceiver();
    void StopReceiver();
    void OnNetJobReady(const std::string& strPath, int nPasses);
    // Starts a row at once with its copies and passes: a network job on its announcement when
    // the queue is idle, or the next waiting job.
    void StartRowNow(int nRow, const std::string& strPath);
    void OnNetJobAborted(const std::string& strPath);
    void NotifyReceiverGiveUp();

    // Print run (PrintJobWndPrint.cpp)
    void WriteDefaults(int nRow);
    // Every ink at nInkPercent, the whole job, no flips, one copy across.
    void SetInkAndArea(int nInkPercent);
    bool TakeGeometryFromHeader(const std::string& strPath);
    bool StartPrintThread();
    void PrintThreadMain(const PrintParams& params, int nRun);
    void FinalHandling();
    void StartNextWaitingJob();
    void ResumeFirstPausedJob();
    void JoinFinishedPrintThreads();
    void JoinAllPrintThreads();

    std::string m_strHome;
    MainWndFlags m_mainFlags;
    std::function<void(const std::string&)> m_fnBuildPreview;
    CWindowCallGate m_gate;

    // Queue
    std::string m_strShownJob;
    bool m_bReshowPending = false; // a refresh of preview and details is queued
    std::mutex m_csNetJobs; // guards the two registry arrays
    std::vector<unsigned> m_arrNetJobFlags;
    std::vector<std::string> m_arrNetJobPaths;
    CNvEdit* m_editCopies = nullptr;
    CMyComboBox* m_comboPasses = nullptr;
    int m_nEditColumn = -1;
    int m_nEditRow = -1;

    // Receiver
    std::mutex m_csSettings; // the receive thread reads the settings below
    int m_nPassByStep[9] = {};
    int m_bShowInkDialog = 0;
    int m_nTcpPort = 9100;
    std::string m_strSpoolPath;
    int m_nNetCopies = 1;
    int m_bDeleteAfterPrint = 0;
    struct Receiver;
    struct ReceiverDeleter {
        void operator()(Receiver* p) const;
    };
    std::unique_ptr<Receiver, ReceiverDeleter> m_pReceiver;

    // Print run
    std::atomic<int> m_bPrinting{0};
    std::atomic<int> m_bPrintFinished{0};
    std::atomic<int> m_bPaused{0};
    std::atomic<int> m_nCopies{1};
    std::atomic<int> m_nPrintRow{-1};
    std::atomic<int> m_nTotalLines{0};
    int m_nPasses = 0;
    int m_bApplySettings = 0;
    int m_nInkPercent[6] = {100, 100, 100, 100, 100, 100};
    int m_nStartByte = 0, m_nStartLine = 0, m_nEndByte = 0, m_nEndLine = 0;
    int m_bFlipVertical = 0, m_bFlipHorizontal = 0;
    int m_bContinue = 0;
    int m_nCopiesAcross = 1, m_nCopySpacing = 0;
    std::string m_strPrintFile;
    mutable std::mutex m_csPrintFile;
    int m_nWidthPixels = 0, m_nAreaLines = 0, m_nXDpi = 0, m_nYDpi = 0, m_nColors = 0;
    std::atomic<long long> m_dwStartTick{0};
    long long m_dwLastTick = 0;
    std::mutex m_csPrint; // held by a print thread for its whole run
    std::atomic<int> m_nCopyIndex{0};
    std::atomic<bool> m_bStopRequest{false};
    std::atomic<int> m_nRunId{0}; // a run's late writes must not touch the run after it
    // The run whose copy the machine broke off without being asked to: its end is no success.
    std::atomic<int> m_nFailedRun{0};
    // While the start command waits for the ink dialog, nothing else may start a run; network
    // jobs announced meanwhile wait, and start at once if the dialog is cancelled.
    bool m_bStartInProgress = false;
    std::vector<std::string> m_arrJobsArrivedDuringStart;
    // The job the run prints, so the final handling finds its row even after deletions above it.
    std::string m_strPrintingPath;
    struct PrintThreadDeleter {
        void operator()(PrintThread* p) const;
    };
    std::vector<std::unique_ptr<PrintThread, PrintThreadDeleter>> m_printThreads;
};
