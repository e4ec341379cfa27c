#pragma once
// What the queue core asks of the world around it: the operator's answers, the other panels,
// and the thread that owns the queue. The print service and the window implement them; tests
// use fakes.
#include <functional>
#include <string>
#include <vector>

#include "IPrintedJobHandle.h"
#include "Machine.h"
#include "QueueJob.h"

// The operator's questions. Each call only asks and returns at once; the answer comes back
// later, on the owner thread, through the CPrintQueue::On...Answer function named beside it,
// with the job ids the question was about. Meanwhile the queue goes on serving other calls.
class IQueuePrompts {
public:
    virtual ~IQueuePrompts() = default;
    // The ink and print-area question for a job about to start: OnInkAnswer.
    virtual void AskInkAndArea(JobId nJob, const std::string& strPath) = 0;
    // Deleting ready jobs, with the "also delete the RIP file" choice: OnDeleteReadyAnswer.
    virtual void ConfirmDeleteReady(const std::vector<JobId>& jobs) = 0;
    // Deleting jobs that print, wait or are paused: OnDeleteActiveAnswer.
    virtual void ConfirmDeleteActive(const std::vector<JobId>& jobs) = 0;
    // Before a job starts by itself, when the queue asks first: OnConfirmNextAnswer. Only the
    // operator at the window answers it.
    virtual void ConfirmNextJob(JobId nJob, const std::string& strPath, int nCopies) = 0;
    // A start by hand of held jobs, whether to release them: OnReleaseAndStartAnswer.
    virtual void ConfirmReleaseAndStart(const std::vector<JobId>& jobs) = 0;
    // A start by hand of jobs a start check held (strWhy: why they would not finish), whether to
    // start them anyway: OnStartAnywayAnswer. Without an asker they stay held.
    virtual void ConfirmStartAnyway(const std::vector<JobId>& jobs, const std::string& strWhy) {
        (void)jobs;
        (void)strWhy;
    }
    // A message box, nothing to answer; bOwned: owned by the queue window, else without owner.
    virtual void ShowError(const std::string& strText, const std::string& strCaption, bool bOwned) = 0;
};

class IQueueHost {
public:
    virtual ~IQueueHost() = default;
    virtual void BuildPreview(const std::string& strPath) = 0;
    // The capture of the chosen print area replaces the picture.
    virtual void ShowAreaPreview() = 0;
    // A run ended normally: the selected job's bitmap is shown again.
    virtual void ReloadSelectedPreview() = 0;
    // Jobs were deleted: preview and details are emptied.
    virtual void ClearShownJob() = 0;
    virtual void AddHistoryRecord(const PrintedJobRecord& record) = 0;
    // A job still arriving was given up: the receiver should notice at once.
    virtual void NotifyReceiverGiveUp() = 0;
    // A spool job's folder is to go with everything in it; its row has left already. Returns at
    // once: a large job's chunks are removed elsewhere, never on the owner thread.
    virtual void RemoveSpoolFolder(const std::string& strFolder) = 0;
    // The printing job's share sent of its current copy, at every progress update.
    virtual void OnPrintProgress(JobId nJob, double dFraction) = 0;
    // The stop-after-this-job switch changed.
    virtual void OnQueueSwitchChanged() {}
    // A job was held instead of started: a start check says it would not finish (strWhy). A start
    // by hand asks the operator besides (ConfirmStartAnyway); one by itself does not.
    virtual void OnStartHeld(JobId nJob, const std::string& strWhy, bool bByHand) {
        (void)nJob;
        (void)strWhy;
        (void)bByHand;
    }
};

// Who paused the job on the machine, for the status page and the feeds.
enum class EPausedBy { None, Operator, PanelKey, InkAlarm, Machine };

// The thread the queue lives on. Workers reach it through Call, which runs fn there and waits;
// false when the owner has closed, and then fn never runs.
class IOwnerThread {
public:
    virtual ~IOwnerThread() = default;
    virtual bool Call(const std::function<void()>& fn) = 0;
    // Pending and later calls return false at once; the queue closes it before it joins.
    virtual void Close() = 0;
};
