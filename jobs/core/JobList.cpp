/*
 * Keeps the queue's rows in a vector, with a hash index from folded paths to job ids beside it.
 * Append and Remove change both before Notify runs, so an observer that looks a job up finds the
 * list already consistent. The index stores ids and not row numbers, because removing a row shifts
 * those after it; IndexOf turns an id back into a row by binary search. That search rests on ids
 * that ascend with the rows, which is why Update puts the id back after a change.
 */
#include "JobList.h"

#include <algorithm>

void CJobList::AddObserver(IJobListObserver* pObserver) {
    VERIFY_OWNER(m_owner);
    // A null pointer or an observer already listed is ignored, so each is told of a change once.
    if (pObserver && std::find(m_observers.begin(), m_observers.end(), pObserver) == m_observers.end())
        m_observers.push_back(pObserver);
}

void CJobList::RemoveObserver(IJobListObserver* pObserver) {
    VERIFY_OWNER(m_owner);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), pObserver), m_observers.end());
}

template <class Fn> void CJobList::Notify(Fn fn) {
    // Raised before the calls, so an observer that reads Revision sees the number that belongs to
    // the new state.
    ++m_nRevision;
    if (m_observers.size() == 1) {
        fn(*m_observers.front());
        return;
    }
    // A copy: an observer may go (and remove itself) in reaction to the change.
    const std::vector<IJobListObserver*> observers = m_observers;
    // Each one is looked up again before its call, since an earlier observer may have removed it,
    // and perhaps destroyed it, in this round. One added during the round first hears of the next
    // change.
    for (IJobListObserver* p : observers)
        if (std::find(m_observers.begin(), m_observers.end(), p) != m_observers.end())
            fn(*p);
}

int CJobList::IndexOf(JobId nId) const {
    // Rows come only at the end, each with a larger id than any before, so the ids ascend.
    const auto it = std::lower_bound(m_jobs.begin(), m_jobs.end(), nId,
                                     [](const SQueueJob& job, JobId n) { return job.nId < n; });
    if (it != m_jobs.end() && it->nId == nId)
        return int(it - m_jobs.begin());
    // Reached when the search misses. With ascending ids that means the job isn't queued, and the
    // scan ends in -1.
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        if (m_jobs[i].nId == nId)
            return int(i);
    return -1;
}

int CJobList::IndexOfPath(const std::string& strPath) const {
    // Jobs whose folded paths hash alike; equal hashes of different paths are told apart here.
    int nFound = -1;
    const auto [first, last] = m_pathKeys.equal_range(PathKey(strPath));
    for (auto it = first; it != last; ++it)
        if (const int nIndex = IndexOf(it->second); nIndex >= 0 && (nFound < 0 || nIndex < nFound) &&
                                                    SameJobPath(m_jobs[std::size_t(nIndex)].strPath, strPath))
            nFound = nIndex;
    return nFound;
}

std::size_t CJobList::PathKey(const std::string& strPath) {
    // A hash (FNV-1a) of the folded path. ASCII paths, the usual ones, are folded while hashed,
    // without a copy; folding leaves no upper-case ASCII, so the two ways agree.
    const auto Hash = [](const std::string& str, bool bStopAtNonAscii, bool& bNonAscii) {
        std::uint64_t nHash = 14695981039346656037ull;
        for (const char c : str) {
            if (bStopAtNonAscii && static_cast<unsigned char>(c) >= 0x80) {
                bNonAscii = true;
                break;
            }
            nHash = (nHash ^ std::uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * 1099511628211ull;
        }
        return std::size_t(nHash);
    };
    // The first pass stops at the first byte outside ASCII. Its partial hash is then dropped and
    // the whole path is folded and hashed anew.
    bool bNonAscii = false;
    const std::size_t nHash = Hash(strPath, true, bNonAscii);
    return bNonAscii ? Hash(FoldedJobPath(strPath), false, bNonAscii) : nHash;
}

bool CJobList::ContainsPath(const std::string& strPath) const {
    return IndexOfPath(strPath) >= 0;
}

const SQueueJob* CJobList::Find(JobId nId) const {
    const int nIndex = IndexOf(nId);
    // The pointer leads into the vector: it holds only until a row is added or removed.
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
    if (IndexOfPath(strPath) >= 0)
        return kNoJob;
    SQueueJob job;
    // Ids start at 1 and are not given again after a removal, so an old id can't come to mean
    // another job.
    job.nId = ++m_nLastId;
    job.strPath = strPath;
    job.nCopies = nCopies;
    job.nPasses = nPasses;
    job.origin = origin;
    m_jobs.push_back(std::move(job));
    m_pathKeys.emplace(PathKey(strPath), m_jobs.back().nId);
    const int nIndex = Count() - 1;
    Notify([nIndex](IJobListObserver& o) { o.OnJobInserted(nIndex); });
    // Read back after the observers ran, which is right only as long as none of them changes the
    // list from inside its call.
    return m_jobs.back().nId;
}

void CJobList::Reserve(std::size_t nRows) {
    m_jobs.reserve(nRows);
    m_pathKeys.reserve(nRows);
}

void CJobList::Remove(JobId nId) {
    VERIFY_OWNER(m_owner);
    const int nIndex = IndexOf(nId);
    if (nIndex < 0)
        return;
    // The key is computed while the row still exists. Other jobs may share the hash, so the entry
    // to erase is picked by id.
    const auto [first, last] = m_pathKeys.equal_range(PathKey(m_jobs[std::size_t(nIndex)].strPath));
    for (auto it = first; it != last; ++it)
        if (it->second == nId) {
            m_pathKeys.erase(it);
            break;
        }
    m_jobs.erase(m_jobs.begin() + nIndex);
    Notify([nIndex, nId](IJobListObserver& o) { o.OnJobRemoved(nIndex, nId); });
}

bool CJobList::Update(JobId nId, const std::function<void(SQueueJob&)>& fnChange) {
    VERIFY_OWNER(m_owner);
    const int nIndex = IndexOf(nId);
    if (nIndex < 0)
        return false;
    SQueueJob& job = m_jobs[std::size_t(nIndex)];
    // fnChange gets a reference into the vector and so must not add or remove rows. The path is
    // saved because m_pathKeys still files the job under it: a changed path would leave the row
    // unfindable by either name.
    const std::string strPath = job.strPath;
    fnChange(job);
    // The identity stays whatever the change did.
    job.nId = nId;
    job.strPath = strPath;
    Notify([nIndex](IJobListObserver& o) { o.OnJobChanged(nIndex); });
    return true;
}

bool CJobList::SetState(JobId nId, EJobState eState) {
    // Any state may follow any other here; observers are told even when the state is the same as
    // before.
    return Update(nId, [eState](SQueueJob& job) { job.eState = eState; });
}

std::vector<JobId> CJobList::IdsOfRows(const std::vector<int>& rows) const {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // Repeated rows count once: rows 3, 1, 3, 9 of a list of four give the ids of rows 1 and 3.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<JobId> ids;
    for (int nRow : sorted)
        if (nRow >= 0 && nRow < Count())
            ids.push_back(At(nRow).nId);
    return ids;
}

std::vector<JobId> CJobList::StillQueued(const std::vector<JobId>& ids) const {
    std::vector<JobId> still;
    if (ids.empty())
        return still;
    // A few ids are looked up; many (a whole selection) are matched in one pass over the rows.
    if (ids.size() * 16 < m_jobs.size()) {
        // In a queue of 100 rows, 6 ids come here (96 is below 100) and 7 go to the pass below.
        // Sorting by index restores the row order, and unique drops an id given twice.
        std::vector<std::pair<int, JobId>> rows;
        for (JobId nId : ids)
            if (const int nIndex = IndexOf(nId); nIndex >= 0)
                rows.emplace_back(nIndex, nId);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (const auto& [nIndex, nId] : rows)
            still.push_back(nId);
        return still;
    }
    // Sorted for the binary search. Walking the rows gives row order by itself, and each job once
    // even when its id was given twice.
    std::vector<JobId> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    for (const SQueueJob& job : m_jobs)
        if (std::binary_search(sorted.begin(), sorted.end(), job.nId))
            still.push_back(job.nId);
    return still;
}
