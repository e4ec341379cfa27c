/*
 * Takes an exclusive flock in the constructor, blocking until it is free, and gives it up by
 * closing the descriptor.
 */
#include "FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CFileLock::CFileLock(const std::string& strPath) {
    m_fd = ::open((strPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_strError = "cannot open " + strPath + ".lock: " + std::strerror(errno);
        return;
    }
    // A signal can end the wait early, so EINTR tries again; other errors set m_strError.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_strError = "cannot lock " + strPath + ".lock: " + std::strerror(errno);
            return;
        }
    }
}

CFileLock::~CFileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}
