#pragma once
// The job queue window: the queue core's jobs as rows, with the in-place editors, the clicks,
// the tool-bar rules and the operator's questions. The rules themselves live in CPrintQueue;
// this window only shows its jobs and passes the operator's commands on, with the jobs that
// were selected when the command was given. It also owns the network receiver
// (PrintJobWndNet.cpp) and answers the print run's questions (PrintJobWndPrint.cpp).
#include <QTableWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IPrintJobHandle.h"
#include "JobList.h"
#include "PrintQueue.h"
#include "Result.h"
#include "WindowCallGate.h"
#include "WndControl.h"

class CNvEdit;
class CMyComboBox;
class CQueueReceiverHost;

// Whether the receiver can take jobs, for the status bar.
struct SReceiverReport {
    bool bListening = false; // on nPort
    int nPort = 0;
    bool bSpoolWritable = true; // strSpool exists and takes new job folders
    std::string strSpool;
};

// What the queue reads of the main window for its enabled states.
struct MainWndFlags {
    std::function<bool()> fnIsCleaningBusy;
    std::function<int()> fnManualMotion;
    std::function<bool()> fnIsMachineOff; // switched off by its panel
};

class CPrintJobWnd : public QTableWidget,
                     public IPrintJobHandle,
                     public IWndEventHandler,
                     private IJobListObserver,
                     private IQueuePrompts,
                     private IQueueHost {
    Q_OBJECT
public:
    enum Column { kColPath = 0, kColStatus, kColProgress, kColCopies, kColPasses, kColRemaining };
    using JobState = EJobState;

    // strHome: the console's home (spool, Preview). The receiver starts listening here.
    CPrintJobWnd(const std::string& strHome, QWidget* pParent = nullptr);
    ~CPrintJobWnd() override;

    void SetMainWndFlags(MainWndFlags flags) { m_mainFlags = std::move(flags); }
    // Starts a preview build for a job; unset, no previews are built.
    // Builds asked for before it was set (the restore of spool jobs) start then.
    void SetPreviewBuilder(std::function<void(const std::string&)> fn);

    // IPrintJobHandle
    void AddJob(const std::string& strPath, bool bPreviewA, bool bPreviewB, int nCopies, int nPasses,
                int nReserved1, int nReserved2) override;
    void SaveRecentJobs() override;
    void DeleteSelectedJobs() override;
    void StartPrinting() override;
    void StopPrinting() override;
    void PausePrinting() override;
    void ResumePrinting() override;
    // The machine's panel keys and ink alarm act on the job on the machine, whatever is selected.
    void StopMachineJob();
    void PauseMachineJob();

    // IWndEventHandler: the tool-bar buttons the queue was registered with.
    void OnControlEvent(const WndEvent& event) override;
    void OnControlUpdate(const WndEvent& event) override;

    // While held (the carriage is driven by a service dialog) jobs wait instead of starting.
    void SetHold(bool bHold) { m_pQueue->SetHold(bHold); }
    // Shutdown: the job on the machine is cancelled and its row made ready.
    void CancelRunningJob();
    // True while a print thread has not ended (it may still be recording its job's history).
    bool PrintThreadsRunning() const;
    // The list's click: shows the single selected job's preview and details.
    void OnListClick();
    // Selects the job's row alone and shows it as a click would.
    void SelectJob(const std::string& strPath);
    int GetBasePassCount(const std::string& strPath) const;
    bool ShowJobPreview(const char* pszPath);
    void ShowJobDetails(const char* pszPath);
    // A job's drop counts were just kept: the details of the one selected job show them.
    void OnDotCountsReady(const std::string& strPath);
    // The main timer's progress update.
    void UpdatePrintProgress();

    // Flags the main window reads.
    bool IsPrinting() const { return m_pQueue->IsPrinting(); }
    bool IsPaused() const { return m_pQueue->IsPaused(); }
    // The job being started, as the ink question reads it.
    std::string PrintFile() const { return m_pQueue->StartingPath(); }

    JobState RowState(int nRow) const;
    std::vector<int> SelectedRows() const;
    std::vector<JobId> SelectedJobs() const;
    std::string RowPath(int nRow) const;
    const CPrintQueue& Core() const { return *m_pQueue; }

    // The receiver's address and the spool's free space, for the status bar.
    std::string HostAddress() const;
    long long GetSpoolFreeMB() const;

    // Receiver settings, as the network settings dialog changes them.
    int TcpPort() const { return m_nTcpPort; }
    int ListeningPort() const;
    // Moves the listener; the receive thread takes the new socket at its next accept.
    Status SetTcpPort(int nPort);
    // A port that cannot be listened on or a spool that cannot be written is tried again this
    // often (and logged when that changes) until it works.
    static constexpr int kReceiverCheckMs = 5000;
    SReceiverReport ReceiverReport() const;

signals:
    // The job port moved (SetTcpPort succeeded); what announces it follows.
    void ListeningPortChanged(int nPort);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;

private:
    friend class CPrintJobWndTest;
    friend class CQueueReceiverHost;
    class COwnerGate;

    // IJobListObserver: the rows follow the core's jobs.
    void OnJobInserted(int nIndex) override;
    void OnJobRemoved(int nIndex, JobId nId) override;
    void OnJobChanged(int nIndex) override;
    void FillRow(int nRow);

    // IQueuePrompts (PrintJobWndPrint.cpp)
    std::optional<SInkAndArea> AskInkAndArea(const std::string& strPath) override;
    bool ConfirmDeleteReady(bool& bDeleteRipFile) override;
    bool ConfirmDeleteActive() override;
    void ShowError(const std::string& strText, const std::string& strCaption, bool bOwned) override;
    // IQueueHost (PrintJobWndPrint.cpp)
    void BuildPreview(const std::string& strPath) override;
    void ShowAreaPreview() override;
    void ReloadSelectedPreview() override;
    void ClearShownJob() override;
    void AddHistoryRecord(const PrintedJobRecord& record) override;
    void NotifyReceiverGiveUp() override;
    void OnPrintProgress(JobId nJob, double dFraction) override;

    // Queue
    void CreateColumns();
    void CreateEditors();
    void CloseEditorsOf(JobId nJob);
    void OnListDoubleClick(int nRow, int nColumn);
    void EndCopiesEdit();
    void EndPassesEdit();
    bool IsConnected() const;
    bool IsMainWndBusy() const;
    void OpenNetSettings();
    // Runs a command on the job on the machine, or on the selection when none is.
    void OnMachineJob(const std::function<void(const std::vector<JobId>&)>& fn);

    // Receiver (PrintJobWndNet.cpp)
    void StartReceiver();
    void StopReceiver();
    void CheckReceiver();
    void ApplyNetSettings(int nNetCopies, bool bDeleteAfterPrint, bool bShowInkDialog);

    std::string m_strHome;
    MainWndFlags m_mainFlags;
    std::function<void(const std::string&)> m_fnBuildPreview;
    std::vector<std::string> m_arrPreviewsAsked; // before the builder was set
    CWindowCallGate m_gate;
    std::unique_ptr<COwnerGate> m_pOwner;
    std::unique_ptr<IMachine> m_pMachine;
    std::unique_ptr<CPrintQueue> m_pQueue;

    // Queue
    std::string m_strShownJob;
    bool m_bReshowPending = false; // a refresh of preview and details is queued
    CNvEdit* m_editCopies = nullptr;
    CMyComboBox* m_comboPasses = nullptr;
    int m_nEditColumn = -1;
    JobId m_nEditJob = kNoJob; // the job whose cell is being edited

    // Receiver
    mutable std::mutex m_csSettings; // the receive thread reads the settings below
    int m_nPassByStep[9] = {};
    int m_nTcpPort = 9100;
    std::string m_strSpoolPath;
    bool m_bDeleteAfterPrint = false;
    struct Receiver;
    struct ReceiverDeleter {
        void operator()(Receiver* p) const;
    };
    std::unique_ptr<Receiver, ReceiverDeleter> m_pReceiver;
};
