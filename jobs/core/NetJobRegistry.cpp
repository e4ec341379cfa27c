/*
 * Keeps one entry for each announced job in a list that the queue's side and the receive thread
 * share under one mutex. An entry is added, gets progress while the job arrives, and is then
 * marked arrived or given up. Giving up takes two steps: RequestGiveUp only sets a flag, and the
 * receiver's next TakeGiveUpRequest or MarkArrived sees it and removes the entry.
 */
#include "NetJobRegistry.h"

#include <algorithm>

// The caller holds m_mutex and keeps it while using the iterator.
std::vector<CNetJobRegistry::SEntry>::iterator CNetJobRegistry::FindLocked(JobId nJob) {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [nJob](const SEntry& e) { return e.nJob == nJob; });
}

void CNetJobRegistry::Add(JobId nJob) {
    std::lock_guard lock(m_mutex);
    // Adding a listed job again changes nothing, so its flags and progress survive.
    if (nJob != kNoJob && FindLocked(nJob) == m_entries.end())
        m_entries.push_back(SEntry{nJob, false, false, std::nullopt});
}

ENetJobState CNetJobRegistry::State(JobId nJob) const {
    std::optional<SNetJobProgress> progress;
    // Takes no lock here: the other State does, and a std::mutex must not be locked twice by one
    // thread.
    return State(nJob, progress);
}

ENetJobState CNetJobRegistry::State(JobId nJob, std::optional<SNetJobProgress>& progress) const {
    std::lock_guard lock(m_mutex);
    for (const SEntry& e : m_entries) {
        if (e.nJob == nJob) {
            progress = e.progress;
            return e.bArrived ? ENetJobState::Arrived : ENetJobState::Arriving;
        }
    }
    // Clears what the caller's variable held from an earlier job.
    progress.reset();
    return ENetJobState::NotNetwork;
}

void CNetJobRegistry::Remove(JobId nJob) {
    std::lock_guard lock(m_mutex);
    if (auto it = FindLocked(nJob); it != m_entries.end())
        m_entries.erase(it);
}

void CNetJobRegistry::RequestGiveUp(JobId nJob) {
    std::lock_guard lock(m_mutex);
    if (auto it = FindLocked(nJob); it != m_entries.end())
        it->bGiveUp = true;
}

bool CNetJobRegistry::TakeGiveUpRequest(JobId nJob) {
    std::lock_guard lock(m_mutex);
    auto it = FindLocked(nJob);
    if (it == m_entries.end() || !it->bGiveUp)
        return false;
    m_entries.erase(it);
    return true;
}

bool CNetJobRegistry::MarkArrived(JobId nJob) {
    std::lock_guard lock(m_mutex);
    auto it = FindLocked(nJob);
    if (it == m_entries.end())
        return true;
    // A request made before the arrival wins, and the caller learns it from false.
    if (it->bGiveUp) {
        m_entries.erase(it);
        return false;
    }
    it->bArrived = true;
    return true;
}

void CNetJobRegistry::SetProgress(JobId nJob, const SNetJobProgress& progress) {
    std::lock_guard lock(m_mutex);
    if (auto it = FindLocked(nJob); it != m_entries.end())
        it->progress = progress;
}
