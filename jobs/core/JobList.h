#pragma once
// CJobList: the queue's rows in their order, each a job with an identity. It keeps the rows and
// tells an observer what changed; the rules that move jobs live in CPrintQueue.
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "QueueJob.h"

class IJobListObserver {
public:
    virtual ~IJobListObserver() = default;
    virtual void OnJobInserted(int nIndex) = 0;
    virtual void OnJobRemoved(int nIndex, JobId nId) = 0;
    virtual void OnJobChanged(int nIndex) = 0;
};

class CJobList {
public:
    void SetObserver(IJobListObserver* pObserver) { m_pObserver = pObserver; }

    int Count() const { return int(m_jobs.size()); }
    const SQueueJob& At(int nIndex) const { return m_jobs[std::size_t(nIndex)]; }
    const std::vector<SQueueJob>& Jobs() const { return m_jobs; }

    int IndexOf(JobId nId) const;                        // -1 when not queued
    int IndexOfPath(const std::string& strPath) const;   // ignoring case
    bool ContainsPath(const std::string& strPath) const; // ignoring case, without a scan
    const SQueueJob* Find(JobId nId) const;
    // The first job (lowest index) in that state.
    const SQueueJob* First(EJobState eState) const;
    const SQueueJob* FirstOnMachine() const;

    // Appends a ready job unless the path is listed already; its id, or kNoJob.
    JobId Append(const std::string& strPath, int nCopies, int nPasses, const SJobOrigin& origin = {});
    void Remove(JobId nId);
    // Changes a queued job and tells the observer; false when it is not queued.
    bool Update(JobId nId, const std::function<void(SQueueJob&)>& fnChange);
    bool SetState(JobId nId, EJobState eState);

    // Ids of the given rows, in row order; rows out of range are left out.
    std::vector<JobId> IdsOfRows(const std::vector<int>& rows) const;
    // The given ids that are still queued, in row order.
    std::vector<JobId> StillQueued(const std::vector<JobId>& ids) const;

private:
    std::vector<SQueueJob> m_jobs;
    // Case-folded paths of the queued jobs, so that adding to a long queue is not quadratic.
    std::unordered_multiset<std::string> m_foldedPaths;
    JobId m_nLastId = 0;
    IJobListObserver* m_pObserver = nullptr;
};
