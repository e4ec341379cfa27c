#pragma once
// CJobList: the queue's rows in their order, each a job with an identity. It keeps the rows and
// tells its observers what changed; the rules that move jobs live in CPrintQueue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "OwnerThread.h"
#include "QueueJob.h"

// Called on the owner thread, in the order the observers were added, right after the change. An
// observer only records what changed or posts it to its own thread: a slow one would hold the
// window, and it must not change the list from inside the call.
class IJobListObserver {
public:
    virtual ~IJobListObserver() = default;
    virtual void OnJobInserted(int nIndex) = 0;
    virtual void OnJobRemoved(int nIndex, JobId nId) = 0;
    virtual void OnJobChanged(int nIndex) = 0;
};

class CJobList {
public:
    void AddObserver(IJobListObserver* pObserver);
    void RemoveObserver(IJobListObserver* pObserver);
    // Goes up with every change of a row, so that a reader from afar (the status page) can tell
    // whether what it kept is current without being an observer.
    std::uint64_t Revision() const { return m_nRevision; }

    int Count() const { return int(m_jobs.size()); }
    const SQueueJob& At(int nIndex) const { return m_jobs[std::size_t(nIndex)]; }
    const std::vector<SQueueJob>& Jobs() const { return m_jobs; }

    int IndexOf(JobId nId) const;                        // -1 when not queued
    int IndexOfPath(const std::string& strPath) const;   // ignoring case, without a scan
    bool ContainsPath(const std::string& strPath) const; // ignoring case, without a scan
    const SQueueJob* Find(JobId nId) const;
    // The first job (lowest index) in that state.
    const SQueueJob* First(EJobState eState) const;
    const SQueueJob* FirstOnMachine() const;

    // Appends a ready job unless the path is listed already; its id, or kNoJob.
    JobId Append(const std::string& strPath, int nCopies, int nPasses, const SJobOrigin& origin = {});
    void Remove(JobId nId);
    // Room for that many rows, so that a long list grows without spare room or copies.
    void Reserve(std::size_t nRows);
    // Changes a queued job and tells the observer; false when it is not queued.
    bool Update(JobId nId, const std::function<void(SQueueJob&)>& fnChange);
    bool SetState(JobId nId, EJobState eState);

    // Ids of the given rows, in row order; rows out of range are left out.
    std::vector<JobId> IdsOfRows(const std::vector<int>& rows) const;
    // The given ids that are still queued, in row order.
    std::vector<JobId> StillQueued(const std::vector<JobId>& ids) const;

private:
    std::vector<SQueueJob> m_jobs;
    // The queued jobs by the hash of their case-folded paths, so that finding a path in a long
    // queue (or adding to it) is no scan.
    static std::size_t PathKey(const std::string& strPath);
    std::unordered_multimap<std::size_t, JobId> m_pathKeys;
    JobId m_nLastId = 0;
    std::uint64_t m_nRevision = 0;
    std::vector<IJobListObserver*> m_observers;
    COwnerThreadCheck m_owner;
    template <class Fn> void Notify(Fn fn);
};
