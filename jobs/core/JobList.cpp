/*
 * Holds the queue's rows in a vector and their folded paths in a set beside it. Append and Remove
 * change both together, and Update keeps a row's path fixed, so the two stay in step. The observer
 * is told after each change, when the list already shows the new state. Pointers from Find and the
 * First methods point into the vector and do not outlive the next Append or Remove.
 */
#include "JobList.h"

#include <algorithm>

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
    std::string strFolded = FoldedJobPath(strPath);
    if (m_foldedPaths.count(strFolded) > 0)
        return kNoJob;
    m_foldedPaths.insert(std::move(strFolded));
    SQueueJob job;
    // Ids count upwards and are not reused after a removal, so an old id cannot come to mean
    // another job.
    job.nId = ++m_nLastId;
    job.strPath = strPath;
    job.nCopies = nCopies;
    job.nPasses = nPasses;
    job.origin = origin;
    m_jobs.push_back(std::move(job));
    if (m_pObserver)
        m_pObserver->OnJobInserted(Count() - 1);
    // Read after the observer has run, so the observer must not add or remove rows from inside its
    // call.
    return m_jobs.back().nId;
}

void CJobList::Remove(JobId nId) {
    const int nIndex = IndexOf(nId);
    if (nIndex < 0)
        return;
    // Must come before the row is erased, as the path is read from it. Erasing by iterator takes
    // out one entry, not every equal one.
    if (auto it = m_foldedPaths.find(FoldedJobPath(m_jobs[std::size_t(nIndex)].strPath));
        it != m_foldedPaths.end())
        m_foldedPaths.erase(it);
    m_jobs.erase(m_jobs.begin() + nIndex);
    if (m_pObserver)
        m_pObserver->OnJobRemoved(nIndex, nId);
}

bool CJobList::Update(JobId nId, const std::function<void(SQueueJob&)>& fnChange) {
    const int nIndex = IndexOf(nId);
    if (nIndex < 0)
        return false;
    SQueueJob& job = m_jobs[std::size_t(nIndex)];
    // Restored after the change, since the folded set would otherwise still hold the old path. The
    // callback must not add or remove rows, because job refers into the vector.
    const std::string strPath = job.strPath;
    fnChange(job);
    // The identity stays whatever the change did.
    job.nId = nId;
    job.strPath = strPath;
    if (m_pObserver)
        m_pObserver->OnJobChanged(nIndex);
    return true;
}

bool CJobList::SetState(JobId nId, EJobState eState) {
    return Update(nId, [eState](SQueueJob& job) { job.eState = eState; });
}

std::vector<JobId> CJobList::IdsOfRows(const std::vector<int>& rows) const {
    // Sorted and freed of duplicates first: rows 3, 1, 3, 9 in a list of four give the ids of rows
    // 1 and 3.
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
    // Walks the rows rather than the ids, which gives row order and names a repeated id once.
    for (const SQueueJob& job : m_jobs)
        if (std::find(ids.begin(), ids.end(), job.nId) != ids.end())
            still.push_back(job.nId);
    return still;
}
