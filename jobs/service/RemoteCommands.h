#pragma once
// What a remote client with an operator key may do to the queue: the window's own commands on
// one job, with the same rules, each logged with who asked. Nothing here moves the carriage,
// cleans, or touches the heads, the lamps or the machine's parameters. A start from afar is off
// unless [Remote] AllowStart=1, and even then never passes the confirmation before the next job:
// the person at the machine decides what starts on the bed.
#include <string>

#include "QueueJob.h"

class CPrintService;

// Who asked: the key's name and the address it came from.
struct SRemoteActor {
    std::string strKeyName;
    std::string strAddress;
};

// As the API answers it: 200 done, 400 a bad argument, 403 not allowed here, 404 no such job,
// 409 not in a state for it (the message says why).
struct SRemoteOutcome {
    int nStatus = 200;
    std::string strError;
    bool Ok() const { return nStatus == 200; }
};

class CRemoteCommands {
public:
    explicit CRemoteCommands(CPrintService& service);

    // [Remote] AllowStart, read from the profile when asked.
    bool StartAllowed() const;

    // strUntil: empty for a hold by hand, else "HH:MM" (today, or tomorrow once passed).
    SRemoteOutcome Hold(JobId nJob, const std::string& strUntil, const SRemoteActor& who);
    SRemoteOutcome Release(JobId nJob, const SRemoteActor& who);
    SRemoteOutcome Stop(JobId nJob, const SRemoteActor& who);
    SRemoteOutcome Pause(JobId nJob, const SRemoteActor& who);
    SRemoteOutcome Resume(JobId nJob, const SRemoteActor& who);
    SRemoteOutcome Start(JobId nJob, const SRemoteActor& who);
    // bFiles: the RIP file (a network job's first chunk) goes too, as the question's box does.
    SRemoteOutcome Delete(JobId nJob, bool bFiles, const SRemoteActor& who);
    SRemoteOutcome SetStopAfterCurrent(bool bOn, const SRemoteActor& who);

private:
    SRemoteOutcome Refuse(int nStatus, const std::string& strWhy, const std::string& strWhat,
                          const SRemoteActor& who) const;
    void Done(const std::string& strWhat, const SRemoteActor& who) const;
    const SQueueJob* Find(JobId nJob) const;

    CPrintService& m_service;
};
