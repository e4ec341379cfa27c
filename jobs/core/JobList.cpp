#include "JobList.h"

#include <algorithm>

void CJobList::AddObserver(IJobListObserver* pObserver) {
    VERIFY_OWNER(m_owner);
    if (pObserver && std::find(m_observers.begin(), m_observers.end(), pObserver) == m_observers.end())
        m_observers.push_back(pObserver);
}

void CJobList::RemoveObserver(IJobListObserver* pObserver) {
    VERIFY_OWNER(m_owner);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), pObserver), m_observers.end());
}

template <class Fn> void CJobList::Notify(Fn fn) {
    ++m_nRevision;
    // A copy: an observer may go (and remove itself) in reaction to the change.
    const std::vector<IJobListObserver*> observers = m_observers;
    for (IJobListObserver* p : observers)
        if (std::find(m_observers.begin(), m_observers.end(), p) != m_observers.end())
            fn(*p);
}

int CJobList::IndexOf(JobId nId) const {
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        if (m_jobs[i].nId == nId)
            return int(i);
    return -1;
}

int CJobList::IndexOfPath(const std::string& strPath) const {
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        if (SameJobPath(m_jobs[i].strPath, strPath))
            return int(i);
    return -1;
}

bool CJobList::ContainsPath(const std::string& strPath) const {
    return m_foldedPaths.count(FoldedJobPath(strPath)) > 0;
}

const SQueueJob* CJobList::Find(JobId nId) const {
    const int nIndex = IndexOf(nId);
    return nIndex < 0 ? nullptr : &m_jobs[std::size_t(nIndex)];
}

const SQueueJob* CJobList::First(EJobState eState) const {
    for (const SQueueJob& job : m_jobs)
        if (job.eState == eState)
            return &job;
    return nullptr;
}

const SQueueJob* CJobList::FirstOnMachine() const {
    for (const SQueueJob& job : m_jobs)
        if (IsOnMachine(job.eState))
            return &job;
    return nullptr;
}

JobId CJobList::Append(const std::string& strPath, int nCopies, int nPasses, const SJobOrigin& origin) {
    VERIFY_OWNER(m_owner);
    std::string strFolded = FoldedJobPath(strPath);
    if (m_foldedPaths.count(strFolded) > 0)
        return kNoJob;
    m_foldedPaths.insert(std::move(strFolded));
    SQueueJob job;
    job.nId = ++m_nLastId;
    job.strPath = strPath;
    job.nCopies = nCopies;
    job.nPasses = nPasses;
    job.origin = origin;
    m_jobs.push_back(std::move(job));
    const int nIndex = Count() - 1;
    Notify([nIndex](IJobListObserver& o) { o.OnJobInserted(nIndex); });
    return m_jobs.back().nId;
}

void CJobList::Remove(JobId nId) {
    VERIFY_OWNER(m_owner);
    const int nIndex = IndexOf(nId);
    if (nIndex < 0)
        return;
    if (auto it = m_foldedPaths.find(FoldedJobPath(m_jobs[std::size_t(nIndex)].strPath));
        it != m_foldedPaths.end())
        m_foldedPaths.erase(it);
    m_jobs.erase(m_jobs.begin() + nIndex);
    Notify([nIndex, nId](IJobListObserver& o) { o.OnJobRemoved(nIndex, nId); });
}

bool CJobList::Update(JobId nId, const std::function<void(SQueueJob&)>& fnChange) {
    VERIFY_OWNER(m_owner);
    const int nIndex = IndexOf(nId);
    if (nIndex < 0)
        return false;
    SQueueJob& job = m_jobs[std::size_t(nIndex)];
    const std::string strPath = job.strPath;
    fnChange(job);
    // The identity stays whatever the change did.
    job.nId = nId;
    job.strPath = strPath;
    Notify([nIndex](IJobListObserver& o) { o.OnJobChanged(nIndex); });
    return true;
}

bool CJobList::SetState(JobId nId, EJobState eState) {
    return Update(nId, [eState](SQueueJob& job) { job.eState = eState; });
}

std::vector<JobId> CJobList::IdsOfRows(const std::vector<int>& rows) const {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<JobId> ids;
    for (int nRow : sorted)
        if (nRow >= 0 && nRow < Count())
            ids.push_back(At(nRow).nId);
    return ids;
}

std::vector<JobId> CJobList::StillQueued(const std::vector<JobId>& ids) const {
    std::vector<JobId> still;
    for (const SQueueJob& job : m_jobs)
        if (std::find(ids.begin(), ids.end(), job.nId) != ids.end())
            still.push_back(job.nId);
    return still;
}
