#include "SpoolRemover.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include "FileUtil.h"

namespace {

std::string WithoutTrailingSeparators(std::string strPath) {
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    return strPath;
}

} // namespace

CSpoolRemover::CSpoolRemover() : CSpoolRemover(DeleteFolderTree) {}

CSpoolRemover::CSpoolRemover(FnRemove fnRemove) : m_fnRemove(std::move(fnRemove)) {}

CSpoolRemover::~CSpoolRemover() {
    Finish();
}

void CSpoolRemover::Remove(const std::string& strFolder) {
    SFolder folder{WithoutTrailingSeparators(strFolder), {}};
    folder.strName = folder.strNow;
    // Never over another folder: one left from an earlier removal stays where it is.
    const std::string strRenamed = folder.strName + kRemovingSuffix;
    if (::renameat2(AT_FDCWD, folder.strName.c_str(), AT_FDCWD, strRenamed.c_str(), RENAME_NOREPLACE) == 0)
        folder.strNow = strRenamed;
    else if (errno == ENOENT)
        return; // gone already
    std::unique_lock lock(m_mutex);
    if (m_bFinished) {
        lock.unlock();
        RemoveOne(folder);
        return;
    }
    m_pending.push_back(std::move(folder));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Work(); });
    m_wake.notify_one();
}

void CSpoolRemover::Finish() {
    {
        std::lock_guard lock(m_mutex);
        m_bFinished = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CSpoolRemover::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_bFinished || !m_pending.empty(); });
        if (m_pending.empty())
            return; // finished, and nothing left
        const SFolder folder = std::move(m_pending.front());
        m_pending.pop_front();
        lock.unlock();
        RemoveOne(folder);
        lock.lock();
    }
}

void CSpoolRemover::RemoveOne(const SFolder& folder) {
    if (m_fnRemove(folder.strNow) || folder.strNow == folder.strName)
        return;
    // Something in it was kept: what stays has its job's name back, unless a new job has it now.
    (void)::renameat2(AT_FDCWD, folder.strNow.c_str(), AT_FDCWD, folder.strName.c_str(), RENAME_NOREPLACE);
}
