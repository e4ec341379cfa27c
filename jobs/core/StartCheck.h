#pragma once
// IStartCheck: what the queue asks before it launches any run, started by hand or by itself,
// with the run as it would print (its copies, area and inks). A reason holds the job instead of
// starting it: its row shows the reason, a start by hand asks the operator whether to start it
// anyway, and RecheckHeldStarts releases it once no check has a reason any more. The checks are
// asked in the order they were added, on the owner thread; the first reason counts.
#include <string>

#include "QueueJob.h"

struct SRunContext;

struct SStartCandidate {
    const SQueueJob& job;
    const SRunContext& run; // prepared: header, copies, and the ink and area chosen
    bool bByHand = false;   // the operator's own start (the queue's Start), not one by itself
    bool bArriving = false; // a network job whose bytes are still coming
};

class IStartCheck {
public:
    virtual ~IStartCheck() = default;
    // Empty when the job may start; else why not, in the operator's language, for its row.
    virtual std::string CheckStart(const SStartCandidate& candidate) = 0;
};
