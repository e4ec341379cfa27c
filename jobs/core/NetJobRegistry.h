#pragma once
// CNetJobRegistry: the network jobs the receiver has announced, by the id the queue gave each,
// with how far each has come. The receive thread asks it too, so every call takes its lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "QueueJob.h"

enum class ENetJobState { NotNetwork, Arriving, Arrived };

// How far a job's bytes have come, as the receiver counted them: what its chunks hold so far.
struct SNetJobProgress {
    std::int64_t nBytes = 0; // header and rows written to its chunks
    std::int64_t nLines = 0;
    int nChunks = 0;            // chunks filled to their size
    std::int64_t nJobBytes = 0; // the whole job, as its header says
    bool operator==(const SNetJobProgress&) const = default;
};

class CNetJobRegistry {
public:
    void Add(JobId nJob);
    ENetJobState State(JobId nJob) const;
    // The state and, once the receiver has counted any, how far the job has come: what the
    // status page shows without looking at the spool.
    ENetJobState State(JobId nJob, std::optional<SNetJobProgress>& progress) const;
    bool Contains(JobId nJob) const { return State(nJob) != ENetJobState::NotNetwork; }
    void Remove(JobId nJob);
    // Asks the receiver to give the job up (it is still arriving and its row is gone).
    void RequestGiveUp(JobId nJob);

    std::size_t Size() const {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

    // Receiver side. True (and the entry removed) when the queue asked to give the job up.
    bool TakeGiveUpRequest(JobId nJob);
    // The job has arrived whole: true, unless the queue gave it up meanwhile (entry removed).
    // A job not listed (never announced, or kNoJob) answers true.
    bool MarkArrived(JobId nJob);
    // What the job's chunks hold now; a job not listed is left alone.
    void SetProgress(JobId nJob, const SNetJobProgress& progress);

private:
    struct SEntry {
        JobId nJob = kNoJob;
        bool bArrived = false;
        bool bGiveUp = false;
        std::optional<SNetJobProgress> progress;
    };
    std::vector<SEntry>::iterator FindLocked(JobId nJob);
    mutable std::mutex m_mutex;
    std::vector<SEntry> m_entries;
};
