/*
 * Holds a non-blocking flock on a file whose three lines describe the holder. Take() either gets
 * the lock, writes its own lines and keeps the descriptor, or reads the other holder's lines into
 * m_holder and closes. The lock lasts while m_fd stays open.
 */
#include "HomeLock.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// An error ends the reading just as the end of the file does, since the text is only informative.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    for (off_t nAt = 0; text.size() < 4096;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, nAt);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
        nAt += n;
    }
    return text;
}

std::string HostName() {
    char sz[256] = {};
    if (::gethostname(sz, sizeof sz - 1) != 0)
        return "unknown";
    return sz;
}

} // namespace

CHomeLock::~CHomeLock() {
    if (m_fd >= 0)
        ::close(m_fd); // the kernel lets the lock go with the descriptor
}

// Each of the three lines needs its line break, and the first must be wholly a positive number:
// "42" passes, "42x" and "0" do not.
std::optional<CHomeLock::SHolder> CHomeLock::ParseHolder(std::string_view text) {
    std::string_view lines[3];
    for (std::string_view& line : lines) {
        const std::size_t nEnd = text.find('\n');
        if (nEnd == std::string_view::npos)
            return std::nullopt;
        line = text.substr(0, nEnd);
        text.remove_prefix(nEnd + 1);
    }
    SHolder holder;
    const auto [pEnd, ec] = std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), holder.nPid);
    if (ec != std::errc() || pEnd != lines[0].data() + lines[0].size() || holder.nPid <= 0)
        return std::nullopt;
    holder.strProgram = std::string(lines[1]);
    holder.strHost = std::string(lines[2]);
    return holder;
}

Result<bool> CHomeLock::Take(const std::string& strPath, const std::string& strProgram) {
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Status::Fail("cannot open " + strPath + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept because ReadAll and close may change errno.
        const int nError = errno;
        m_holder = ParseHolder(ReadAll(fd));
        ::close(fd);
        if (nError == EWOULDBLOCK)
            return Status::Fail("held by another process");
        return Status::Fail("cannot lock " + strPath + ": " + std::strerror(nError));
    }
    // Ours now, whatever the file said before: it names this process from here on.
    const std::string strText = std::to_string(::getpid()) + "\n" + strProgram + "\n" + HostName() + "\n";
    // Truncating first keeps the tail of a longer old text from following the new one.
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, strText.data(), strText.size(), 0) != ssize_t(strText.size())) {
        // The lock holds all the same; only who holds it cannot be told.
    }
    // An earlier lock is let go only once the new one is held.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_holder.reset();
    return true;
}
