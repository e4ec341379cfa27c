#pragma once
// A queued job as a value: its identity, its typed state and what its row shows.
#include <cstdint>
#include <string>

// Never reused while the program runs; a job keeps it for as long as it is queued.
using JobId = std::uint64_t;
inline constexpr JobId kNoJob = 0;

enum class EJobState {
    Ready,    // in the queue, not printing
    Waiting,  // chosen to print after the job on the machine
    Printing, // the print run works on it
    Paused,   // its print is suspended on the machine
    Missing,  // its file was gone when its turn came; otherwise as ready
    Held,     // kept back by the operator: no automatic start takes it; otherwise as ready
};

// Ready, missing and held jobs are the ones that may be edited or deleted without asking.
inline bool IsIdle(EJobState e) {
    return e == EJobState::Ready || e == EJobState::Missing || e == EJobState::Held;
}
// A job the operator may hold: queued and not on the machine, or held already (a new time).
inline bool CanBeHeld(EJobState e) {
    return e == EJobState::Ready || e == EJobState::Waiting || e == EJobState::Missing ||
           e == EJobState::Held;
}
inline bool IsOnMachine(EJobState e) {
    return e == EJobState::Printing || e == EJobState::Paused;
}

// Where a network job came from: its sender's address and when its connection was accepted.
struct SJobOrigin {
    std::string strSender;        // as the receiver logs it; empty for a job from disk
    std::int64_t nAcceptedMs = 0; // ms since the epoch (UTC); 0 when unknown
    // What the job is called where it came from (a dropped file's name), UTF-8; empty when its
    // source gives none. The path stays the job's identity.
    std::string strName = {};
};

struct SQueueJob {
    JobId nId = kNoJob;
    std::string strPath; // for a network job its first chunk
    EJobState eState = EJobState::Ready;
    int nCopies = 1;
    int nPasses = 1;
    std::string strProgress;               // progress column; empty before printing
    std::string strRemaining = "00:00:00"; // remaining-time column
    SJobOrigin origin;                     // kept while queued; of it, only the name is saved
    // While held: the state a release returns it to, and when it releases itself (ms since the
    // epoch, UTC; 0: only by hand).
    EJobState eReleaseTo = EJobState::Ready;
    std::int64_t nHoldUntilMs = 0;
    // Why a start check held it (it would not finish); empty for a hold by hand.
    std::string strHoldReason = {};
    // The operator said to start it even so: no check is asked at its next start.
    bool bStartAnyway = false;
};

// The state as the operator reads it (UTF-8): the string table's text, or "File Not Exist".
std::string JobStateText(EJobState eState);
// The state's name for programs ("ready", "waiting", "printing", "paused", "missing", "held"),
// as the API, the events and the metrics give it; and every state, in that order.
const char* JobStateName(EJobState eState);
inline constexpr EJobState kAllJobStates[] = {EJobState::Ready,  EJobState::Waiting, EJobState::Printing,
                                              EJobState::Paused, EJobState::Missing, EJobState::Held};

// Paths are compared ignoring case, as the queue has always identified its jobs.
bool SameJobPath(const std::string& a, const std::string& b);
// The key under which SameJobPath paths are equal.
std::string FoldedJobPath(const std::string& strPath);
