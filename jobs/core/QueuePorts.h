#pragma once
// What the queue core asks of the world around it: the operator's answers, the other panels,
// and the thread that owns the queue. The window implements them; tests use fakes.
#include <functional>
#include <optional>
#include <string>

#include "IPrintedJobHandle.h"
#include "QueueJob.h"

// The operator's choice in the ink and print-area question.
struct SInkAndArea {
    int nInk[6] = {100, 100, 100, 100, 100, 100};
    int nStartByte = 0, nStartLine = 0, nEndByte = 0, nEndLine = 0;
    int bFlipVertical = 0, bFlipHorizontal = 0;
    int nCopiesAcross = 1, nCopySpacing = 0;
};

class IQueuePrompts {
public:
    virtual ~IQueuePrompts() = default;
    // The ink and print-area question for a job about to start; empty when cancelled.
    virtual std::optional<SInkAndArea> AskInkAndArea(const std::string& strPath) = 0;
    // Deleting ready jobs: OK with the "also delete the RIP file" choice.
    virtual bool ConfirmDeleteReady(bool& bDeleteRipFile) = 0;
    // Deleting jobs that print, wait or are paused: Yes.
    virtual bool ConfirmDeleteActive() = 0;
    // A message box; bOwned: owned by the queue window, else without owner.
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
    // The printing job's share sent of its current copy, at every progress update.
    virtual void OnPrintProgress(JobId nJob, double dFraction) = 0;
};

// The thread the queue lives on. Workers reach it through Call, which runs fn there and waits;
// false when the owner has closed, and then fn never runs.
class IOwnerThread {
public:
    virtual ~IOwnerThread() = default;
    virtual bool Call(const std::function<void()>& fn) = 0;
    // Pending and later calls return false at once; the queue closes it before it joins.
    virtual void Close() = 0;
};
