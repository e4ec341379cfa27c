/*
 * Tracks each announced network job from arriving to arrived, behind one mutex shared by the queue
 * and the receive thread. Giving up takes two steps: the queue sets a flag, and the receiver
 * removes the entry when it next asks or reports the arrival.
 */
#include "NetJobRegistry.h"

#include "QueueJob.h"

// The caller must hold m_mutex, and the iterator is valid only while it does. Locking here would
// deadlock, as the mutex is not recursive.
std::vector<CNetJobRegistry::SEntry>::iterator CNetJobRegistry::FindLocked(const std::string& strPath) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (SameJobPath(it->strPath, strPath))
            return it;
    return m_entries.end();
}

void CNetJobRegistry::Add(const std::string& strPath) {
    std::lock_guard lock(m_mutex);
    if (FindLocked(strPath) == m_entries.end())
        m_entries.push_back({strPath});
}

ENetJobState CNetJobRegistry::State(const std::string& strPath) const {
    std::lock_guard lock(m_mutex);
    for (const SEntry& e : m_entries)
        if (SameJobPath(e.strPath, strPath))
            return e.bArrived ? ENetJobState::Arrived : ENetJobState::Arriving;
    return ENetJobState::NotNetwork;
}

void CNetJobRegistry::Remove(const std::string& strPath) {
    std::lock_guard lock(m_mutex);
    if (auto it = FindLocked(strPath); it != m_entries.end())
        m_entries.erase(it);
}

void CNetJobRegistry::RequestGiveUp(const std::string& strPath) {
    std::lock_guard lock(m_mutex);
    if (auto it = FindLocked(strPath); it != m_entries.end())
        it->bGiveUp = true;
}

bool CNetJobRegistry::TakeGiveUpRequest(const std::string& strPath) {
    std::lock_guard lock(m_mutex);
    auto it = FindLocked(strPath);
    if (it == m_entries.end() || !it->bGiveUp)
        return false;
    m_entries.erase(it);
    return true;
}

bool CNetJobRegistry::MarkArrived(const std::string& strPath) {
    std::lock_guard lock(m_mutex);
    auto it = FindLocked(strPath);
    if (it == m_entries.end())
        return true;
    // Checked under the same lock that sets bArrived, so a request made just before the end still
    // wins.
    if (it->bGiveUp) {
        m_entries.erase(it);
        return false;
    }
    it->bArrived = true;
    return true;
}
