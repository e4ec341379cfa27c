/*
 * Stands in for everything around a CPrintQueue, so a test decides when copies end, when worker
 * calls run and what the operator says. A print thread blocks in CFakeMachine::PrintCopy while a
 * copy is held, and in CTestOwner::Call until the test runs its call with PumpOne. Questions
 * collect in CFakePrompts until Answer feeds the replies back into the queue, and CFakeHost keeps
 * a record of what it was told. The machine's copy handling and the owner are locked for use from
 * several threads; the prompts and the host have no lock, so their calls and the test's reads must
 * not overlap.
 */
#pragma once
// Fakes around the queue core: a machine whose copies end when the test says so, an owner
// thread the test pumps, operator answers the test gives and a host that records what it was
// told.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Machine.h"
#include "PrintQueue.h"
#include "QueuePorts.h"

// Simulates the printer. The public fields are the answers it gives and are read without the lock,
// so set the plain ones while no other thread reads them; only nSentLines is atomic and may change
// during a copy.
class CFakeMachine : public IMachine {
public:
    // How the next copies end; empty: a copy completes at once.
    enum class ECopy { Complete, BreakOff, Hold };

    bool IsConnected() override { return bConnected; }
    int PrinterType() override { return nPrinterType; }
    bool HeadSetupAllowsPrinting() override { return bHeadsAllow; }
    bool IsPausedOnMachine() override { return bPausedOnMachine; }
    bool Pause() override {
        if (!bAcceptPause)
            return false;
        bPausedOnMachine = true;
        return true;
    }
    bool Resume() override {
        bPausedOnMachine = false;
        return bAcceptResume;
    }
    // The flag stays set until a held copy takes it, so a cancel that arrives just before the copy
    // starts to wait is not lost. ReleaseHeldCopy works the same way.
    void Cancel() override {
        std::lock_guard lock(m_mutex);
        ++m_nCancels;
        m_bCancelled = true;
        m_cv.notify_all();
    }
    double LongestImageMetres() override { return dLongestM; }
    bool ContinuesInterruptedPrint(const std::string&, int, SPrintParams&) override { return false; }
    void SetUVLamp(int) override {}
    // Records the parameters before the outcome is known, so Printed and PrintedPaths also list
    // copies that break off or are cancelled. Each call takes one entry from the front of the
    // plan: after Plan({Complete, Hold}) the first copy returns true at once, the second waits and
    // a third completes again.
    bool PrintCopy(const SPrintParams& params) override {
        std::unique_lock lock(m_mutex);
        m_printed.push_back(params);
        ECopy eCopy = ECopy::Complete;
        if (!m_plan.empty()) {
            eCopy = m_plan.front();
            m_plan.pop_front();
        }
        ++m_nCopiesStarted;
        m_cv.notify_all();
        if (eCopy == ECopy::Hold) {
            // Set under the lock, which is given up only inside the wait below. A thread that
            // WaitHolding lets go therefore finds the copy already waiting.
            m_bHolding = true;
            m_cv.wait(lock, [&] { return m_bCancelled || m_bRelease; });
            m_bHolding = false;
            // Cancel wins when both flags are set: the copy then counts as not done. Both are
            // cleared so that the next held copy waits afresh.
            const bool bDone = m_bRelease && !m_bCancelled;
            m_bRelease = false;
            m_bCancelled = false;
            return bDone;
        }
        return eCopy == ECopy::Complete;
    }
    int SentLines() override { return nSentLines; }
    int StateWord() override { return nStateWord; }
    // Hands a key over once: the exchange leaves 0 for the next call.
    int TakeKeyDown() override { return std::exchange(nKeyDown, 0); }
    bool InkAlarm() override { return bInkAlarm; }
    int StepsCount() override { return 0; }
    int PulseCount() override { return 0; }

    void Plan(std::initializer_list<ECopy> copies) {
        std::lock_guard lock(m_mutex);
        m_plan.insert(m_plan.end(), copies);
    }
    // Waits until a copy is held on the machine.
    bool WaitHolding() {
        std::unique_lock lock(m_mutex);
        // The time limit makes a copy that never starts fail the test instead of hanging it.
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_bHolding; });
    }
    void ReleaseHeldCopy() {
        std::lock_guard lock(m_mutex);
        m_bRelease = true;
        m_cv.notify_all();
    }
    std::vector<std::string> PrintedPaths() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> paths;
        for (const SPrintParams& p : m_printed)
            paths.push_back(p.strPath);
        return paths;
    }
    std::vector<SPrintParams> Printed() {
        std::lock_guard lock(m_mutex);
        return m_printed;
    }

    bool bConnected = true, bHeadsAllow = true, bPausedOnMachine = false, bAcceptPause = true,
         bAcceptResume = true;
    int nPrinterType = 21;
    double dLongestM = 100.0;
    std::atomic<int> nSentLines{0};
    int nStateWord = 0, nKeyDown = 0;
    bool bInkAlarm = false;

private:
    std::mutex m_mutex;
    // Shared by waits for different conditions, so it is signalled with notify_all; notify_one
    // could wake only a thread whose condition is still false.
    std::condition_variable m_cv;
    std::deque<ECopy> m_plan;
    std::vector<SPrintParams> m_printed;
    bool m_bHolding = false, m_bRelease = false, m_bCancelled = false;
    int m_nCancels = 0, m_nCopiesStarted = 0;
};

// The queue's thread is the test's: calls from print threads wait until the test pumps them.
class CTestOwner : public IOwnerThread {
public:
    // Blocks the calling thread until PumpOne has run fn or Close is called; the result tells
    // whether fn was finished. Do not call it from the thread that pumps, which would then wait
    // for itself.
    bool Call(const std::function<void()>& fn) override {
        std::unique_lock lock(m_mutex);
        if (m_bClosed)
            return false;
        // Shared, because after Close this call can return while the list or PumpOne still holds
        // the task.
        auto pTask = std::make_shared<STask>();
        pTask->fn = fn;
        m_tasks.push_back(pTask);
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return pTask->bDone || m_bClosed; });
        return pTask->bDone;
    }
    void Close() override {
        std::lock_guard lock(m_mutex);
        m_bClosed = true;
        m_cv.notify_all();
    }
    // Runs one call from a worker, waiting for it; false when none came.
    bool PumpOne() {
        std::shared_ptr<STask> pTask;
        {
            std::unique_lock lock(m_mutex);
            if (!m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return !m_tasks.empty(); }))
                return false;
            pTask = m_tasks.front();
            m_tasks.pop_front();
        }
        // Runs without the lock, so fn may call Close and other workers can add their calls
        // meanwhile. bDone is set only afterwards, under the lock, which keeps the waiting Call
        // from returning before fn has ended.
        pTask->fn();
        std::lock_guard lock(m_mutex);
        pTask->bDone = true;
        m_cv.notify_all();
        return true;
    }

private:
    struct STask {
        std::function<void()> fn;
        bool bDone = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<STask>> m_tasks;
    bool m_bClosed = false;
};

// The operator's questions wait until the test answers them with Answer, as scripted.
class CFakePrompts : public IQueuePrompts {
public:
    void AskInkAndArea(JobId nJob, const std::string&) override {
        ++nInkQuestions;
        // A single job is stored as a list of one so that all kinds share SQuestion; Answer takes
        // it out again with front().
        m_pending.push_back({EKind::Ink, {nJob}});
    }
    void ConfirmDeleteReady(const std::vector<JobId>& jobs) override {
        ++nReadyQuestions;
        m_pending.push_back({EKind::DeleteReady, jobs});
    }
    void ConfirmDeleteActive(const std::vector<JobId>& jobs) override {
        ++nActiveQuestions;
        m_pending.push_back({EKind::DeleteActive, jobs});
    }
    void ConfirmNextJob(JobId nJob, const std::string&, int) override {
        ++nNextQuestions;
        m_pending.push_back({EKind::ConfirmNext, {nJob}});
    }
    void ConfirmReleaseAndStart(const std::vector<JobId>& jobs) override {
        ++nReleaseQuestions;
        m_pending.push_back({EKind::ReleaseStart, jobs});
    }
    void ConfirmStartAnyway(const std::vector<JobId>& jobs, const std::string& strWhy) override {
        ++nStartAnywayQuestions;
        startAnywayReasons.push_back(strWhy);
        m_pending.push_back({EKind::StartAnyway, jobs});
    }
    void ShowError(const std::string& strText, const std::string& strCaption, bool) override {
        // An error needs no reply, so it is only noted and never becomes an open question.
        errors.push_back(strCaption + ": " + strText);
    }
    // Answers every open question in the order asked (and any asked meanwhile); while the
    // operator thinks, fnDuringQuestion runs.
    void Answer(CPrintQueue& queue) {
        // The list is checked again after each reply, so a question raised by a reply is answered
        // in the same call. If every reply raised another, this would not end.
        while (!m_pending.empty()) {
            // Copied and removed before the queue is called, so the question no longer counts as
            // open in HasOpenQuestion while its reply is handled.
            const SQuestion q = m_pending.front();
            m_pending.pop_front();
            // Runs once per question and before the reply is read, so it can change the jobs asked
            // about or even bAnswer itself.
            if (fnDuringQuestion)
                fnDuringQuestion();
            switch (q.eKind) {
            case EKind::Ink:
                queue.OnInkAnswer(q.jobs.front(), inkAnswer);
                break;
            case EKind::DeleteReady:
                queue.OnDeleteReadyAnswer(q.jobs, bAnswer, bDeleteRip);
                break;
            case EKind::DeleteActive:
                queue.OnDeleteActiveAnswer(q.jobs, bAnswer);
                break;
            case EKind::ConfirmNext:
                queue.OnConfirmNextAnswer(q.jobs.front(), bAnswer);
                break;
            case EKind::ReleaseStart:
                queue.OnReleaseAndStartAnswer(q.jobs, bAnswer);
                break;
            case EKind::StartAnyway:
                queue.OnStartAnywayAnswer(q.jobs, bAnswer);
                break;
            }
        }
    }
    bool HasOpenQuestion() const { return !m_pending.empty(); }

    std::function<void()> fnDuringQuestion; // what happens while the operator thinks
    // Stays empty unless the test sets it, and is passed on to OnInkAnswer as it is.
    std::optional<SInkAndArea> inkAnswer;
    // bAnswer serves all the yes/no questions alike; bDeleteRip goes only with the reply about
    // ready jobs.
    bool bAnswer = true, bDeleteRip = false;
    int nInkQuestions = 0, nReadyQuestions = 0, nActiveQuestions = 0, nNextQuestions = 0,
        nReleaseQuestions = 0, nStartAnywayQuestions = 0;
    std::vector<std::string> startAnywayReasons;
    std::vector<std::string> errors;

private:
    enum class EKind { Ink, DeleteReady, DeleteActive, ConfirmNext, ReleaseStart, StartAnyway };
    struct SQuestion {
        EKind eKind;
        std::vector<JobId> jobs;
    };
    std::deque<SQuestion> m_pending;
};

// Keeps lists in call order and counts of the other calls, and acts on none of them. The two
// preview calls with empty bodies leave no trace.
class CFakeHost : public IQueueHost {
public:
    void BuildPreview(const std::string& strPath) override { previews.push_back(strPath); }
    void ShowAreaPreview() override {}
    void ReloadSelectedPreview() override {}
    void ClearShownJob() override { ++nCleared; }
    void AddHistoryRecord(const PrintedJobRecord& record) override { history.push_back(record); }
    void NotifyReceiverGiveUp() override { ++nGiveUps; }
    // Only noted: the service removes folders elsewhere, so the queue must never count on one
    // being gone.
    void RemoveSpoolFolder(const std::string& strFolder) override { removedFolders.push_back(strFolder); }
    void OnPrintProgress(JobId, double dFraction) override { dLastFraction = dFraction; }
    void OnQueueSwitchChanged() override { ++nSwitchChanges; }
    void OnStartHeld(JobId nJob, const std::string& strWhy, bool bByHand) override {
        held.push_back({nJob, strWhy, bByHand});
    }

    std::vector<std::string> previews, removedFolders;
    std::vector<PrintedJobRecord> history;
    struct SHeld {
        JobId nJob;
        std::string strWhy;
        bool bByHand;
    };
    std::vector<SHeld> held;
    int nCleared = 0, nGiveUps = 0, nSwitchChanges = 0;
    // Starts below 0 so that no report at all can be told from a report of 0.
    double dLastFraction = -1;
};
