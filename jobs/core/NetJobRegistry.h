#pragma once
// CNetJobRegistry: the network jobs the receiver has announced, with how far each has come.
// The receive thread asks it too, so every call takes its lock.
#include <mutex>
#include <string>
#include <vector>

enum class ENetJobState { NotNetwork, Arriving, Arrived };

class CNetJobRegistry {
public:
    void Add(const std::string& strPath);
    ENetJobState State(const std::string& strPath) const;
    bool Contains(const std::string& strPath) const { return State(strPath) != ENetJobState::NotNetwork; }
    void Remove(const std::string& strPath);
    // Asks the receiver to give the job up (it is still arriving and its row is gone).
    void RequestGiveUp(const std::string& strPath);

    // Receiver side. True (and the entry removed) when the queue asked to give the job up.
    bool TakeGiveUpRequest(const std::string& strPath);
    // The job has arrived whole: true, unless the queue gave it up meanwhile (entry removed).
    // A job not listed (announced only now, or never) answers true.
    bool MarkArrived(const std::string& strPath);

private:
    struct SEntry {
        std::string strPath;
        bool bArrived = false;
        bool bGiveUp = false;
    };
    std::vector<SEntry>::iterator FindLocked(const std::string& strPath);
    mutable std::mutex m_mutex;
    std::vector<SEntry> m_entries;
};
