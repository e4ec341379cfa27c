#pragma once
// IMaintenanceGate: asked by the queue before it launches a run, started by hand or by itself,
// whether maintenance work is due first (a nozzle check, a cleaning). When it is, the gate takes
// the question to the operator and the queue waits, counting as busy, until
// CPrintQueue::OnMaintenanceDone names the job; the run then launches as it was prepared, or,
// when its job no longer waits, the next waiting job starts. The continuation of an interrupted
// print is never held: the machine keeps where it stopped only until its next print.
#include <string>

#include "QueueJob.h"

class IMaintenanceGate {
public:
    virtual ~IMaintenanceGate() = default;
    // On the owner thread. True: the run waits for OnMaintenanceDone(nJob).
    virtual bool HoldsRun(JobId nJob, const std::string& strPath) = 0;
};
