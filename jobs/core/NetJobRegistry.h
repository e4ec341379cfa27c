#pragma once
// CNetJobRegistry: the network jobs the receiver has announced, by the id the queue gave each,
// with how far each has come. The receive thread asks it too, so every call takes its lock.
#include <mutex>
#include <vector>

#include "QueueJob.h"

enum class ENetJobState { NotNetwork, Arriving, Arrived };

class CNetJobRegistry {
public:
    void Add(JobId nJob);
    ENetJobState State(JobId nJob) const;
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

private:
    struct SEntry {
        JobId nJob = kNoJob;
        bool bArrived = false;
        bool bGiveUp = false;
    };
    std::vector<SEntry>::iterator FindLocked(JobId nJob);
    mutable std::mutex m_mutex;
    std::vector<SEntry> m_entries;
};
