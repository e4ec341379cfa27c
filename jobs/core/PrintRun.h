#pragma once
// CPrintRun: the print run as a state machine, idle -> asking for inks -> printing <-> paused
// -> idle, with the threads that hand a job's copies to the machine. Each run has its own
// context; a run that was stopped or replaced keeps writing only into that context, never into
// the run after it. State changes happen on the owner thread only (checked).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Machine.h"
#include "OwnerThread.h"
#include "PrnHeader.h"
#include "QueueJob.h"
#include "RunLog.h"

enum class ERunState { Idle, AskingInks, Printing, Paused };

// One run: what it prints and how far it got. The print thread writes the atomics and, before
// it reports its end, eResult and the finish time.
struct SRunContext {
    int nRunId = 0;
    JobId nJob = kNoJob;
    SPrintParams params;
    std::string strJobName; // what its sender called the job; empty: its file's name
    int nCopies = 1;
    int nUVLamp = 0;
    PRNHEADER header; // as read when the run was prepared
    // Geometry for the progress texts.
    int nTotalLines = 0, nAreaLines = 0, nWidthPixels = 0, nXDpi = 0, nYDpi = 0;
    double dJobWidthMm = 0;           // for the machine's length check
    SInkEstimateSettings inkSettings; // as the profile gave them when the run was prepared

    std::atomic<int> nCopyIndex{0};
    std::atomic<int> nCopiesDone{0};
    // Lines the machine took of a copy it did not complete, set when the run ends.
    std::atomic<int> nCutCopyLines{0};
    std::atomic<bool> bStop{false};
    // Set on the owner thread when the job's arrival broke off under the run.
    std::atomic<bool> bArrivalBrokeOff{false};
    std::atomic<long long> nStartTickMs{0};
    std::atomic<bool> bThreadDone{false};

    ERunResult eResult = ERunResult::Printed;
    std::string strStartTime, strFinishTime; // history texts
    std::string strLogStart, strLogFinish;   // run-log texts

    // Owner thread: when the status ticks last kept the lines of the copy in the journal.
    long long nJournalTickMs = 0;
    int nJournalLines = 0;

    // Owner thread: what is left to do once the thread has ended.
    bool bEndHandled = false;
    std::string strStoppedBy;           // who stopped it (kStoppedByOperator, ..., a key's name)
    bool bRemoveFolderWhenDone = false; // a stopped network job that had arrived whole
    bool bStartNextWhenDone = false;    // an arrival that broke off under the run
};

class CPrintRun {
public:
    using FnEnded = std::function<void(const std::shared_ptr<SRunContext>&)>;

    explicit CPrintRun(IMachine& machine) : m_machine(machine) {}
    ~CPrintRun() { JoinAll(); }

    ERunState State() const { return m_eState; }
    void SetState(ERunState eState);
    // The run the queue is working on (printing or paused), else null.
    const std::shared_ptr<SRunContext>& Current() const { return m_pCurrent; }
    JobId CurrentJob() const { return m_pCurrent ? m_pCurrent->nJob : kNoJob; }
    // Any thread, without a lock: whether this job is the one the current run prints. The
    // receiver asks it for every read of a job it spools.
    bool IsCurrentJob(JobId nJob) const {
        return nJob != kNoJob && m_nCurrentJob.load(std::memory_order_acquire) == nJob;
    }

    // Starts a thread for the context; fnEnded is run on its end by the thread (through the
    // owner). False when no thread could be made; the state is then unchanged.
    bool Start(std::shared_ptr<SRunContext> pContext, FnEnded fnEnded);
    // The current run lets go of the queue: stopped (the machine is told to cancel) or broken
    // off. Its thread goes on to its end and reports into its own context.
    void Abandon(bool bCancelMachine);

    bool ThreadsRunning() const;
    void JoinFinished();
    void JoinAll();
    // Called on the print thread when a run begins and after each copy it completed, before the
    // next one; set before the first run.
    using FnRecord = std::function<void(const SRunContext&)>;
    void SetRecorder(FnRecord fn) { m_fnRecord = std::move(fn); }
    // Contexts whose end was never handled (the owner closed first), for a last record.
    std::vector<std::shared_ptr<SRunContext>> Unhandled() const;

private:
    friend class CPrintQueueTest;
    struct SThread {
        std::thread thread;
        std::shared_ptr<SRunContext> pContext;
    };
    void ThreadMain(const std::shared_ptr<SRunContext>& pContext, const FnEnded& fnEnded);

    IMachine& m_machine;
    FnRecord m_fnRecord;
    ERunState m_eState = ERunState::Idle;
    std::shared_ptr<SRunContext> m_pCurrent;
    std::atomic<JobId> m_nCurrentJob{kNoJob}; // kNoJob when idle
    std::mutex m_csPrint;                     // held by a print thread for its whole run
    int m_nLastRunId = 0;
    std::vector<SThread> m_threads;
    std::vector<std::shared_ptr<SRunContext>> m_finished; // joined, for Unhandled
    COwnerThreadCheck m_owner;
};
