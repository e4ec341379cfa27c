/*
 * LogLine builds the complete line first and takes the lock only to write it, to stderr and then
 * to the log file if one is set. The same lock guards the descriptor, so lines from several
 * threads do not mix and SetLogFile cannot close the file during a write.
 */
#include "Log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_csLog;
int g_fdLogFile = -1;

// Every name is five characters wide, so the components line up in the log.
const char* LevelName(ELogLevel eLevel) {
    switch (eLevel) {
    case ELogLevel::Debug:
        return "DEBUG";
    case ELogLevel::Info:
        return "INFO ";
    case ELogLevel::Warning:
        return "WARN ";
    case ELogLevel::Error:
        return "ERROR";
    }
    return "?    ";
}

std::string TimeStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const int nMs = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    // localtime_r fills the caller's own struct; this runs outside the lock, where localtime's
    // shared buffer could be overwritten by another thread.
    localtime_r(&t, &local);
    char sz[40];
    const std::size_t n = std::strftime(sz, sizeof sz, "%Y-%m-%d %H:%M:%S", &local);
    // Starts at the terminator strftime wrote; 7 ms is padded to ".007".
    std::snprintf(sz + n, sizeof sz - n, ".%03d", nMs);
    return sz;
}

void WriteAll(int fd, const std::string& strLine) {
    const char* p = strLine.data();
    std::size_t nLeft = strLine.size();
    while (nLeft > 0) {
        // write may take only part of the line, so the loop goes on with the rest.
        const ssize_t n = ::write(fd, p, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        // Any other failure drops the rest of the line, and the caller is not told.
        if (n <= 0)
            return;
        p += n;
        nLeft -= std::size_t(n);
    }
}

} // namespace

void LogLine(ELogLevel eLevel, std::string_view strComponent, std::string_view strText) {
    std::string strLine = TimeStamp();
    strLine += ' ';
    strLine += LevelName(eLevel);
    strLine += ' ';
    strLine += strComponent;
    strLine += ": ";
    // One event, one line: a path with a line break must not forge a second entry.
    for (char c : strText)
        strLine += (c == '\n' || c == '\r') ? ' ' : c;
    strLine += '\n';
    std::lock_guard lock(g_csLog);
    WriteAll(STDERR_FILENO, strLine);
    if (g_fdLogFile >= 0)
        WriteAll(g_fdLogFile, strLine);
}

Status SetLogFile(const std::string& strPath) {
    int fd = -1;
    if (!strPath.empty()) {
        // Opened before the old file is closed, so a failure leaves the current log in use. An
        // empty path skips this, and logging goes on to stderr alone.
        fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return Status::Fail("cannot open log file " + strPath + ": " + std::strerror(errno));
    }
    std::lock_guard lock(g_csLog);
    if (g_fdLogFile >= 0)
        ::close(g_fdLogFile);
    g_fdLogFile = fd;
    return Status::Ok();
}
