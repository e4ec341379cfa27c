#pragma once
// CPrintQueue: the job queue and its print run without any window. Every rule lives here:
// adding, the start with its checks and the ink question, the next waiting job, pause, resume,
// stop, deletion, the end of a run with its history record and run-log line, the hand-over
// of network jobs from the receiver, the progress texts and the saved list of recent jobs.
// It runs on one owner thread (its mutators check it); the print threads reach it only through
// IOwnerThread, the receive thread only through the lock-free IsJobOnMachine and NetJobs().
//
// Questions are events, never nested loops. A command that needs the operator (the ink and
// area question of a start, the two deletion confirmations) asks IQueuePrompts and returns; the
// answer arrives later through OnInkAnswer, OnDeleteReadyAnswer or OnDeleteActiveAnswer, naming
// the jobs by id, and anything may have happened in between. While the ink question is open the
// run is AskingInks and counts as busy: started and arriving jobs wait behind the rows that
// already wait and nothing starts by itself. On OK the asked job starts if it is still queued;
// on cancel its row is ready again, and a network job that arrived meanwhile starts then. A
// deletion answer deletes only those of the asked jobs that are still queued and still in the
// state the question was about.
//
// Queue control (QueueControl.cpp): a held job keeps its row and is skipped by every automatic
// start (the next waiting job, an arrival on an idle queue); the stop-after-this-job switch keeps
// anything from starting by itself once the job on the machine is done; with ConfirmBeforeNext
// every automatic start first asks the operator (IQueuePrompts::ConfirmNextJob) and the queue
// counts as busy until the answer comes. A start by hand is the operator's own and is not asked.
//
// Start checks (StartCheck.h) are asked before every run is launched, by hand or by itself: a
// job they say would not finish is held with their reason instead. A start by hand then asks
// whether to start it anyway (ConfirmStartAnyway); a start by itself goes on to the next waiting
// job. RecheckHeldStarts releases the jobs whose reason has gone.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IniFile.h"
#include "JobList.h"
#include "Machine.h"
#include "NetJobRegistry.h"
#include "OwnerThread.h"
#include "PrintRun.h"
#include "QueuePorts.h"
#include "Result.h"
#include "RunJournal.h"
#include "StartCheck.h"

struct SQueueSettings {
    int nNetCopies = 1;
    bool bDeleteAfterPrint = false; // a network job leaves with its spool folder once printed
    bool bShowInkDialog = false;
    // Every arriving network job is held, until the next nHoldArrivalsUntil when that is set.
    bool bHoldArrivals = false;
    int nHoldArrivalsUntil = -1; // minutes after midnight; -1: until released by hand
    // No job starts by itself before the operator has said that the bed is ready for it.
    bool bConfirmBeforeNext = false;
};

class CPrintQueue {
public:
    CPrintQueue(std::string strHome, CIniFile& profile, IMachine& machine, IQueuePrompts& prompts,
                IQueueHost& host, IOwnerThread& owner);
    ~CPrintQueue();
    CPrintQueue(const CPrintQueue&) = delete;
    CPrintQueue& operator=(const CPrintQueue&) = delete;

    const CJobList& Jobs() const { return m_jobs; }
    void AddObserver(IJobListObserver* pObserver) { m_jobs.AddObserver(pObserver); }
    void RemoveObserver(IJobListObserver* pObserver) { m_jobs.RemoveObserver(pObserver); }
    // The run's observers: told on the owner thread when the run's state changes and when a run
    // has ended (its history record and run-log line written). Same rules as the list's.
    class IRunObserver {
    public:
        virtual ~IRunObserver() = default;
        virtual void OnRunStateChanged(ERunState eState) = 0;
        virtual void OnRunEnded(const SRunContext& run) = 0;
    };
    void AddRunObserver(IRunObserver* pObserver);
    void RemoveRunObserver(IRunObserver* pObserver);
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
    // strBy: who stops, as the run log's stopped_by names them (RunLog.h).
    void Stop(const std::vector<JobId>& selected, const std::string& strBy = kStoppedByOperator);
    void Pause(const std::vector<JobId>& selected, EPausedBy eBy = EPausedBy::Operator);
    void Resume();
    void Delete(const std::vector<JobId>& selected);

    // The answers to IQueuePrompts' questions (see the header's comment). An answer for a job
    // that is not the one asked about, or after the shutdown, changes nothing.
    void OnInkAnswer(JobId nJob, const std::optional<SInkAndArea>& choice);
    void OnDeleteReadyAnswer(const std::vector<JobId>& jobs, bool bConfirmed, bool bDeleteRipFile);
    void OnDeleteActiveAnswer(const std::vector<JobId>& jobs, bool bConfirmed);
    // The job the ink question is open for, else kNoJob.
    JobId AskedJob() const { return m_nAskedJob; }

    // Progress of the printing job, every status tick.
    void Tick();

    // The receiver's hand-over: a job announced (with its sender and accept time) gets its id,
    // which every later call about it carries (kNoJob when it could not be listed); a job whose
    // arrival broke off.
    JobId OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin);
    void OnNetJobAborted(JobId nJob);

    // Shutdown: the job on the machine is cancelled and its row made ready.
    void CancelRunningJob();
    // Stops everything and joins the print threads; runs whose end was not handled yet get
    // their history record and run-log line here. The destructor calls it.
    void Shutdown();

    // Holds: a queued job not on the machine is held (again, with a new time, when it is held
    // already); nUntilMs is when it releases itself (ms since the epoch; 0: only by hand). A
    // release returns a held job to waiting or ready, as it was, and starts the first waiting
    // row when the queue is idle.
    void Hold(const std::vector<JobId>& selected, std::int64_t nUntilMs = 0);
    void Release(const std::vector<JobId>& selected);
    // Releases the holds whose time has come; cheap when none has. The service calls it every
    // second, the restore once.
    void ReleaseDueHolds();
    // Stop after this job: while on, the job on the machine finishes its copies and no job
    // starts by itself; turning it off starts the first waiting row.
    void SetStopAfterCurrent(bool bOn);
    // Ready jobs become waiting and start as the next waiting job does (asked first when the
    // queue confirms before the next job), never at once as a start by hand does.
    void WaitForTurn(const std::vector<JobId>& selected);
    bool StopAfterCurrent() const { return m_bStopAfterCurrent; }
    bool CanHold(const std::vector<JobId>& selected) const;
    bool CanRelease(const std::vector<JobId>& selected) const;
    // The answers to ConfirmNextJob and ConfirmReleaseAndStart. No to the next job holds it and
    // turns stop-after-this-job on.
    void OnConfirmNextAnswer(JobId nJob, bool bYes);
    void OnReleaseAndStartAnswer(const std::vector<JobId>& jobs, bool bYes);
    // The job the confirmation before the next job is open for, else kNoJob.
    JobId ConfirmingJob() const { return m_nConfirmJob; }
    // The checks asked before every run is launched; not owned, removed before they go.
    void AddStartCheck(IStartCheck* pCheck);
    void RemoveStartCheck(IStartCheck* pCheck);
    // The answer to ConfirmStartAnyway: yes releases those jobs still held by a check and starts
    // them as a start by hand does, without asking the checks.
    void OnStartAnywayAnswer(const std::vector<JobId>& jobs, bool bYes);
    // Asks the checks again about the jobs they held: one that would finish now returns to where
    // a release takes it (a waiting one starts when the queue is idle); the others keep their
    // reason as it reads now. Called when what the checks read has changed, and now and then.
    void RecheckHeldStarts();
    // The wall clock of the holds (ms since the epoch); tests set their own.
    void SetClock(std::function<std::int64_t()> fnNowMs) { m_fnNowMs = std::move(fnNowMs); }
    std::int64_t NowMs() const;

    // Flags the main window reads.
    bool IsPrinting() const { return m_run.State() == ERunState::Printing; }
    bool IsPaused() const { return m_run.State() == ERunState::Paused; }
    ERunState RunState() const { return m_run.State(); }
    // Who paused the job on the machine; None while nothing is paused by the console.
    EPausedBy PausedBy() const { return m_ePausedBy; }
    JobId MachineJob() const { return m_run.CurrentJob(); }
    // The run on the machine (copies done, geometry, start tick) for read-only views; null when idle.
    std::shared_ptr<const SRunContext> CurrentRun() const { return m_run.Current(); }
    bool PrintThreadsRunning() const { return m_run.ThreadsRunning(); }
    // What a run has printed so far as its run-log line; any thread. The feeds tell an ended
    // run's line with it.
    SRunLogEntry RunLogEntryOf(const SRunContext& ctx, ERunResult eResult, const std::string& strEnd,
                               int nCutLines) const;
    // Any thread, lock-free: true while this job is the one on the machine (printing or paused).
    bool IsJobOnMachine(JobId nJob) const { return m_run.IsCurrentJob(nJob); }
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
    friend class CPrintQueueTest;
    // Builds a run for a job from its header; fails when the file cannot be read.
    Result<std::shared_ptr<SRunContext>> PrepareRun(const SQueueJob& job) const;
    bool LaunchRun(const std::shared_ptr<SRunContext>& pContext);
    // Asks the start checks (unless the operator said start anyway), then launches; a job that
    // would not finish is held instead and false returned.
    bool CheckAndLaunch(const std::shared_ptr<SRunContext>& pContext, bool bByHand);
    // What the checks say of a job's prepared run; empty when it may start.
    std::string CheckStart(const SQueueJob& job, const SRunContext& run, bool bByHand) const;
    // The same for a job as it is queued (the whole picture, full inks); empty also when its
    // file cannot be read, which the start that finds it reports.
    std::string CheckQueuedJob(const SQueueJob& job) const;
    // A job that would not finish: held with the reason instead of started; a start by hand
    // asks the operator.
    void HoldForCheck(JobId nJob, const std::string& strWhy, bool bByHand);
    // Starts a job at once with the defaults: the network announcement and the next waiting job.
    bool StartNow(JobId nJob);
    void ResumeFirstPausedJob();
    // The paused row (if any) prints again once the machine has resumed.
    void MarkResumed(const SQueueJob* pPaused);
    // A network job leaves the queue's hands: an arrived one leaves the registry (and its folder
    // with it when bRemoveFolder, once pContext's run has let go of it); one still arriving is
    // given up. Returns the state it had.
    ENetJobState LetGoOfNetJob(const SQueueJob& job, const std::shared_ptr<SRunContext>& pContext,
                               bool bRemoveFolder);
    void SetRunState(ERunState eState);
    // The current run lets go of the queue and the machine is told to cancel it.
    void AbandonRun();
    void OnRunEnded(const std::shared_ptr<SRunContext>& pContext);
    void FinishRun(const std::shared_ptr<SRunContext>& pContext); // history and run log
    // What a run has printed so far as its history record; any thread.
    static PrintedJobRecord HistoryRecordOf(const SRunContext& ctx, const std::string& strFinish);
    // The run so far into the journal, synced: by the print thread when the run begins and after
    // each copy, and now and then by the status ticks with the lines of the copy printing.
    void RecordRun(const SRunContext& ctx, int nCutLines = 0);
    void RecordCopyInProgress(SRunContext& ctx, int nSentLines);
    // Runs a crash cut off go to the run log and the history with the copies they printed.
    void CloseInterruptedRuns();
    void RemoveJobWithFolder(JobId nJob);

    // Nothing on the machine, no question open, no switch or hold that keeps jobs back.
    bool MayStartByItself() const;
    void HoldJob(JobId nJob, std::int64_t nUntilMs);
    bool ReleaseJob(JobId nJob, const char* pszHow);
    // The saved list's keys of the held rows (and blanks where a row no longer is), and a
    // restored row's hold. Writes only update keys, so a hold key once written stays in the file
    // until blanked: the rows that have one are remembered.
    void AddHoldValues(std::vector<std::pair<std::string, std::string>>& values);
    // strWhy: why a check held it, empty for a hold by hand.
    void RestoreHold(JobId nJob, const std::string& strReleaseTo, long long nUntilS,
                     const std::string& strWhy);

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
    CRunJournal m_journal;
    std::mutex m_csRecord; // a run's progress is read and journaled under it, so in its order
    std::string m_strStartingPath;
    // While the ink question is open: the job asked about and its prepared run.
    JobId m_nAskedJob = kNoJob;
    std::shared_ptr<SRunContext> m_pAskedRun;
    bool m_bRestoring = false;
    // Network jobs announced while the ink question was open.
    bool m_bArrivedDuringQuestion = false;
    bool m_bShutDown = false;
    bool m_bHeld = false;
    EPausedBy m_ePausedBy = EPausedBy::None;
    bool m_bStopAfterCurrent = false;
    JobId m_nConfirmJob = kNoJob; // the confirmation before the next job is open for it
    std::function<std::int64_t()> m_fnNowMs;
    // ReleaseDueHolds looks at the rows again only when they changed or the earliest time came.
    std::uint64_t m_nHoldsRevision = ~std::uint64_t(0);
    std::int64_t m_nNextHoldDueMs = 0;
    std::set<int> m_savedHoldRows; // rows whose hold keys the saved list holds
    std::vector<IRunObserver*> m_runObservers;
    std::vector<IStartCheck*> m_startChecks;
    COwnerThreadCheck m_ownerCheck;
};
