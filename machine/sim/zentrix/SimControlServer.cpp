/*
 * Answers commands on a Unix socket, one client at a time, on a thread of its own. Start binds the
 * socket and launches the thread, Run waits for a connection or a stop request, and Serve reads
 * one line, passes it to the handler and sends back the result. Stop writes a byte to a pipe that
 * both waiting loops poll; the byte is never read, so it ends Serve and then Run. Because Stop
 * joins the thread, it must not be called from the handler or while holding a lock the handler
 * needs.
 */
#include "SimControlServer.h"

#include "SimSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr std::size_t kMaxCommand = 512;
constexpr int kClientTimeoutMs = 2000;

// A connect succeeds only while some process listens, so a file left by a dead one is told apart
// from a live server.
bool SomeoneListens(const sockaddr_un& address) {
    const int nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return false;
    const bool bLive = connect(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(nFd);
    return bLive;
}

} // namespace

Status CSimControlServer::Start(const std::string& strSocketPath, Handler handler) {
    // Lets Start be called again on a running server. If the new start fails, the old server is
    // gone too.
    Stop();
    sockaddr_un address;
    if (!SimFillAddress(strSocketPath, address))
        return Status::Fail("the socket path " + strSocketPath + " is too long for a Unix socket");

    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path counts as something other than
    // a socket and is left alone.
    if (lstat(strSocketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return Status::Fail(strSocketPath + " exists and is not a socket; left alone");
        if (SomeoneListens(address))
            return Status::Fail("another simulated machine already serves " + strSocketPath);
        unlink(strSocketPath.c_str()); // stale: its machine is gone
    }

    m_nListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListen < 0)
        return Status::Fail(std::string("socket: ") + std::strerror(errno));
    // Owner only. (Not through umask: that is process-wide and other threads create files.)
    // Peers are checked on every connection anyway.
    const int nBind = bind(m_nListen, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved at once, because the chmod below may overwrite errno.
    const int nBindErrno = errno;
    if (nBind == 0)
        chmod(strSocketPath.c_str(), 0600);
    if (nBind != 0 || listen(m_nListen, 4) != 0) {
        const std::string strError = std::strerror(nBind != 0 ? nBindErrno : errno);
        // Only a successful bind has created the file; after a failed one, whatever is there
        // belongs to someone else.
        if (nBind == 0)
            unlink(strSocketPath.c_str());
        close(m_nListen);
        m_nListen = -1;
        return Status::Fail("cannot listen on " + strSocketPath + ": " + strError);
    }
    // Device and inode identify our own file, so that Stop does not delete one that has since
    // taken the same path.
    if (lstat(strSocketPath.c_str(), &st) == 0) {
        m_nDev = st.st_dev;
        m_nIno = st.st_ino;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(m_nListen);
        m_nListen = -1;
        unlink(strSocketPath.c_str());
        return Status::Fail(std::string("pipe: ") + std::strerror(errno));
    }
    m_nWakeRead = fds[0];
    m_nWakeWrite = fds[1];
    m_strPath = strSocketPath;
    m_handler = std::move(handler);
    // Started last: the thread reads the handler and the descriptors without a lock, so they must
    // be set by now and stay unchanged until the join.
    m_thread = std::thread([this] { Run(); });
    return Status::Ok();
}

void CSimControlServer::Stop() {
    if (m_thread.joinable()) {
        const char c = 'x';
        // Run polls without a timeout, so if an interrupted write were not repeated, the join
        // could wait forever.
        while (write(m_nWakeWrite, &c, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_nListen >= 0) {
        close(m_nListen);
        m_nListen = -1;
        // Remove the file only if it is still the one we bound.
        struct stat st {};
        if (lstat(m_strPath.c_str(), &st) == 0 && st.st_dev == m_nDev && st.st_ino == m_nIno)
            unlink(m_strPath.c_str());
    }
    for (int* pFd : {&m_nWakeRead, &m_nWakeWrite}) {
        if (*pFd >= 0)
            close(*pFd);
        *pFd = -1;
    }
}

void CSimControlServer::Run() {
    for (;;) {
        pollfd fds[2] = {{m_nListen, POLLIN, 0}, {m_nWakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the listening socket, so a stop request wins over a waiting client.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int nClient = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (nClient >= 0) {
                Serve(nClient);
                close(nClient);
            }
        }
    }
}

void CSimControlServer::Serve(int nClient) {
    ucred cred{};
    socklen_t nLen = sizeof cred;
    // The user must match exactly: even root is refused when the machine runs as another user.
    if (getsockopt(nClient, SOL_SOCKET, SO_PEERCRED, &cred, &nLen) != 0 || cred.uid != geteuid()) {
        SimSendAll(nClient, "error: refused: not the machine's user\n");
        return;
    }
    std::string strLine;
    char buffer[256];
    while (strLine.find('\n') == std::string::npos && strLine.size() <= kMaxCommand) {
        // A stop request must not wait for a slow client.
        pollfd fds[2] = {{nClient, POLLIN, 0}, {m_nWakeRead, POLLIN, 0}};
        const int nReady = poll(fds, 2, kClientTimeoutMs);
        if (nReady < 0 && errno == EINTR)
            continue;
        // A client that stays silent for the timeout is dropped without a reply, as is one caught
        // by a stop.
        if (nReady <= 0 || fds[1].revents)
            return;
        const ssize_t n = recv(nClient, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves the loop without returning, so text that ends without a newline is still handled
        // as a command.
        if (n <= 0)
            break;
        strLine.append(buffer, std::size_t(n));
    }
    // Counts all bytes received, including those after a newline: 512 pass, 513 are refused.
    if (strLine.size() > kMaxCommand) {
        SimSendAll(nClient, "error: command too long\n");
        return;
    }
    // Whatever follows the first newline is dropped, which keeps it to one command per connection.
    if (const auto nEnd = strLine.find('\n'); nEnd != std::string::npos)
        strLine.resize(nEnd);
    SimSendAll(nClient, m_handler(strLine));
}
