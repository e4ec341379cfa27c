#pragma once
// CPrintQueue: the job queue and its print run without any window. Every rule lives here:
// adding, the start with its checks and the ink question, the next waiting job, pause, resume,
// stop, deletion, the end of a run with its history record and run-log line, the hand-over
// of network jobs from the receiver, the progress texts and the saved list of recent jobs.
// It runs on one owner thread; the print threads reach it only through IOwnerThread.
#include <memory>
#include <string>
#include <vector>

#include "IniFile.h"
#include "JobList.h"
#include "Machine.h"
#include "NetJobRegistry.h"
#include "PrintRun.h"
#include "QueuePorts.h"

struct SQueueSettings {
    int nNetCopies = 1;
    bool bDeleteAfterPrint = false; // a network job leaves with its spool folder once printed
    bool bShowInkDialog = false;
};

class CPrintQueue {
public:
    CPrintQueue(std::string strHome, CIniFile& profile, IMachine& machine, IQueuePrompts& prompts,
                IQueueHost& host, IOwnerThread& owner);
    ~CPrintQueue();
    CPrintQueue(const CPrintQueue&) = delete;
    CPrintQueue& operator=(const CPrintQueue&) = delete;

    const CJobList& Jobs() const { return m_jobs; }
    void SetObserver(IJobListObserver* pObserver) { m_jobs.SetObserver(pObserver); }
    CNetJobRegistry& NetJobs() { return m_netJobs; }
    const CNetJobRegistry& NetJobs() const { return m_netJobs; }
    void SetSettings(const SQueueSettings& settings) { m_settings = settings; }
    const SQueueSettings& Settings() const { return m_settings; }
    const std::string& Home() const { return m_strHome; }
    const CIniFile& Profile() const { return m_profile; }

    // A ready job at the end unless its path is listed (ignoring case). Passes 0 are derived
    // from the header and the machine model. Saves the list.
    JobId AddJob(const std::string& strPath, bool bBuildPreview, int nCopies, int nPasses,
                 const SJobOrigin& origin = {});
    void SetCopies(JobId nJob, int nCopies);
    void SetPasses(JobId nJob, int nPasses);
    // The recent-job list in one write of the profile.
    void Save();
    // Reads the list once; saves only when a job had to be dropped. Returns the jobs restored.
    int LoadRecent();

    // The operator's commands on the jobs selected when the command was given.
    void Start(const std::vector<JobId>& selected);
    void Stop(const std::vector<JobId>& selected);
    void Pause(const std::vector<JobId>& selected);
    void Resume();
    void Delete(const std::vector<JobId>& selected);

    // Progress of the printing job, every status tick.
    void Tick();

    // The receiver's hand-over: a job announced (with its sender and accept time), a job whose
    // arrival broke off.
    void OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin);
    void OnNetJobAborted(const std::string& strPath);

    // Shutdown: the job on the machine is cancelled and its row made ready.
    void CancelRunningJob();
    // Stops everything and joins the print threads; runs whose end was not handled yet get
    // their history record and run-log line here. The destructor calls it.
    void Shutdown();

    // Flags the main window reads.
    bool IsPrinting() const { return m_run.State() == ERunState::Printing; }
    bool IsPaused() const { return m_run.State() == ERunState::Paused; }
    ERunState RunState() const { return m_run.State(); }
    JobId MachineJob() const { return m_run.CurrentJob(); }
    // The run on the machine (copies done, geometry, start tick) for read-only views; null when idle.
    std::shared_ptr<const SRunContext> CurrentRun() const { return m_run.Current(); }
    bool PrintThreadsRunning() const { return m_run.ThreadsRunning(); }
    // Any thread, lock-free: true while this path is the job on the machine (printing or
    // paused). The receiver's paths are the ones it announced, so the comparison is exact.
    bool IsPathOnMachine(const std::string& strPath) const;
    // The job being started, as the ink question reads it.
    const std::string& StartingPath() const { return m_strStartingPath; }

    // Enabled rules of the commands for the selected jobs (connection and main-window
    // business are the caller's).
    bool CanStart(const std::vector<JobId>& selected) const;
    bool CanStop(const std::vector<JobId>& selected) const;
    bool CanPause(const std::vector<JobId>& selected) const;
    bool CanResume(const std::vector<JobId>& selected) const;
    bool CanDelete(const std::vector<JobId>& selected) const;
    bool CanEdit(JobId nJob) const; // copies and passes in place

    int BasePassCount(const std::string& strPath) const;
    // Starts the first waiting job (lowest row) when nothing is on the machine; a job whose
    // file is gone is marked missing and the next one is tried.
    void StartNextWaitingJob();

    // While held (a machine test or a pattern print drives the carriage) jobs that arrive or
    // are started wait and nothing starts; lifting the hold starts the first waiting job.
    void SetHold(bool bHold);
    bool IsHeld() const { return m_bHeld; }

private:
    friend class CPrintJobWndTest;
    friend class CPrintQueueTest;
    // Builds a run for a job from its header; false (with the reason logged) when the file
    // cannot be read.
    std::shared_ptr<SRunContext> PrepareRun(const SQueueJob& job, std::string& strError);
    bool LaunchRun(const std::shared_ptr<SRunContext>& pContext);
    // Starts a job at once with the defaults: the network announcement and the next waiting job.
    bool StartNow(JobId nJob);
    void ResumeFirstPausedJob();
    void OnRunEnded(const std::shared_ptr<SRunContext>& pContext);
    void FinishRun(const std::shared_ptr<SRunContext>& pContext); // history and run log
    void RemoveJobWithFolder(JobId nJob);
    void DeleteReady(const std::vector<JobId>& selected);
    void DeleteActive(const std::vector<JobId>& selected);
    bool AnyWaiting() const { return m_jobs.First(EJobState::Waiting) != nullptr; }
    std::vector<const SQueueJob*> Resolve(const std::vector<JobId>& ids) const;

    std::string m_strHome; // ends with a separator
    CIniFile& m_profile;
    IMachine& m_machine;
    IQueuePrompts& m_prompts;
    IQueueHost& m_host;
    IOwnerThread& m_owner;
    SQueueSettings m_settings;
    CJobList m_jobs;
    CNetJobRegistry m_netJobs;
    CPrintRun m_run;
    std::string m_strStartingPath;
    bool m_bRestoring = false;
    // Network jobs announced while the ink question was open.
    bool m_bArrivedDuringQuestion = false;
    bool m_bShutDown = false;
    bool m_bHeld = false;
};
