#pragma once
// An exclusive lock of a file that is replaced by atomic writes, taken on a lock file beside it
// (its path and ".lock"): the file itself changes its inode with every write, its lock must not.
// Processes on the same home take turns through it; the lock goes with the object or the process.
#include <string>

class CFileLock {
public:
    // Waits until the lock is taken; Error() says why it could not be.
    explicit CFileLock(const std::string& strPath);
    ~CFileLock();
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;
    const std::string& Error() const { return m_strError; }

private:
    int m_fd = -1;
    std::string m_strError;
};
