#pragma once
// The job queue window: a view and controller of the print service. It shows the queue core's
// jobs as rows, with the in-place editors, the clicks, the tool-bar rules, and asks the
// operator the queue's questions (PrintJobWndPrint.cpp), handing the answers back by job id. The
// rules themselves live in CPrintQueue; this window only shows its jobs and passes the
// operator's commands on, with the jobs that were selected when the command was given.
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IPrintJobHandle.h"
#include "JobList.h"
#include "PrintService.h"
#include "WndControl.h"

class QAction;
class CJobListModel;
class CNvEdit;
class CMyComboBox;
class CNoticeBox;

// What the queue reads of the main window for its enabled states.
struct MainWndFlags {
    std::function<bool()> fnIsCleaningBusy;
    std::function<int()> fnManualMotion;
    std::function<bool()> fnIsMachineOff; // switched off by its panel
};

class CPrintJobWnd : public QTableView,
                     public IPrintJobHandle,
                     public IWndEventHandler,
                     private IJobListObserver,
                     private IQueuePrompts {
    Q_OBJECT
public:
    enum Column { kColPath = 0, kColStatus, kColProgress, kColCopies, kColPasses, kColRemaining };
    using JobState = EJobState;

    // Shows the service's queue and answers its questions from now on; the service outlives it.
    explicit CPrintJobWnd(CPrintService& service, QWidget* pParent = nullptr);
    ~CPrintJobWnd() override;

    CPrintService& Service() const { return m_service; }
    void SetMainWndFlags(MainWndFlags flags) { m_mainFlags = std::move(flags); }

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
    void StopMachineJob(const std::string& strBy = kStoppedByOperator);
    void PauseMachineJob(EPausedBy eBy);

    // IWndEventHandler: the tool-bar buttons the queue was registered with.
    void OnControlEvent(const WndEvent& event) override;
    void OnControlUpdate(const WndEvent& event) override;

    // While held (the carriage is driven by a service dialog) jobs wait instead of starting.
    void SetHold(bool bHold) { Queue().SetHold(bHold); }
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
    void OnDotCountsReady(JobId nJob);
    // The main timer's progress update.
    void UpdatePrintProgress();

    // Flags the main window reads.
    bool IsPrinting() const { return Queue().IsPrinting(); }
    bool IsPaused() const { return Queue().IsPaused(); }
    // The job being started, as the ink question reads it.
    std::string PrintFile() const { return Queue().StartingPath(); }

    int rowCount() const;
    JobState RowState(int nRow) const;
    std::vector<int> SelectedRows() const;
    std::vector<JobId> SelectedJobs() const;
    std::string RowPath(int nRow) const;
    const CPrintQueue& Core() const { return m_service.Queue(); }

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    friend class CPrintJobWndTest;

    CPrintQueue& Queue() const { return m_service.Queue(); }

    // IJobListObserver: the rows follow the core's jobs.
    void OnJobInserted(int nIndex) override;
    void OnJobRemoved(int nIndex, JobId nId) override;
    void OnJobChanged(int nIndex) override;

    // IQueuePrompts (PrintJobWndPrint.cpp): each question is a modal dialog shown on the next
    // turn of the event loop, its answer handed to the queue.
    void AskInkAndArea(JobId nJob, const std::string& strPath) override;
    void ConfirmDeleteReady(const std::vector<JobId>& jobs) override;
    void ConfirmDeleteActive(const std::vector<JobId>& jobs) override;
    void ConfirmNextJob(JobId nJob, const std::string& strPath, int nCopies) override;
    void ConfirmReleaseAndStart(const std::vector<JobId>& jobs) override;
    void ConfirmStartAnyway(const std::vector<JobId>& jobs, const std::string& strWhy) override;
    void ShowError(const std::string& strText, const std::string& strCaption, bool bOwned) override;
    // What the queue asks of its views (PrintJobWndPrint.cpp)
    void ShowAreaPreview();
    void ReloadSelectedPreview();
    void ClearShownJob();
    void OnPrintProgress(JobId nJob, double dFraction);

    // The context menu's actions and keys (PrintJobWndMenu.cpp).
    void CreateQueueActions();
    void UpdateQueueActions();
    void AskHoldUntil();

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

    CPrintService& m_service;
    std::string m_strHome;
    MainWndFlags m_mainFlags;
    CJobListModel* m_pModel = nullptr;      // the rows, read from the core as they are shown
    std::unique_ptr<CNoticeBox> m_pNotices; // the receiver's messages, shown one at a time

    // Queue
    std::string m_strShownJob;
    bool m_bReshowPending = false; // a refresh of preview and details is queued
    CNvEdit* m_editCopies = nullptr;
    CMyComboBox* m_comboPasses = nullptr;
    int m_nEditColumn = -1;
    JobId m_nEditJob = kNoJob; // the job whose cell is being edited
    QAction* m_pActHold = nullptr;
    QAction* m_pActRelease = nullptr;
    QAction* m_pActHoldUntil = nullptr;
    QAction* m_pActStopAfter = nullptr;
    QAction* m_pActTanks = nullptr;
};
