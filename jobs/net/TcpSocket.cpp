/*
 * Runs TCP sockets without blocking, so that a wait for a connection or for bytes can be ended
 * from another thread. A receive tries the socket first and, when nothing is there, goes through
 * Wait to WaitReadable, which polls the socket together with the cancel hook's wake descriptor. A
 * listener is made with Create or CreateV6, then Bind and Listen; Accept hands back a bare
 * descriptor, which an object takes over by Attach. Why a receive ended is left in flags and
 * m_nLastError. The closing calls decide whether the peer sees an orderly end or a reset.
 */
#include "TcpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Reads errno as it stands, so it has to come before any call that may change it, such as close.
std::string ErrnoText(const char* pszWhat) {
    return std::string(pszWhat) + ": " + std::strerror(errno);
}

} // namespace

cancel_no& cancel_no::Shared() {
    static cancel_no s_cancel;
    return s_cancel;
}

// The counter starts at 0, which means not raised. Non-blocking lets Drain return at once when
// nothing was raised.
CWakeSignal::CWakeSignal() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeSignal::~CWakeSignal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Raises add up until someone reads: three raises leave the counter at 3, and one read sets it
// back to 0, so they make a single wake-up. Whatever the waiter checks must be set before the
// raise, or it wakes, finds nothing changed and sleeps on.
void CWakeSignal::Raise() {
    const std::uint64_t nOne = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &nOne, sizeof nOne);
}

void CWakeSignal::Drain() {
    std::uint64_t nCount = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &nCount, sizeof nCount);
}

// A wake-up only makes fnWake be asked again. With nMs 1000 and a raise after 400 ms that fnWake
// does not accept, the next poll waits for the remaining 600 ms.
void CWakeSignal::SleepUnless(int nMs, const std::function<bool()>& fnWake) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!fnWake()) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now())
                .count();
        if (nLeft <= 0)
            return;
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, int(nLeft)) > 0)
            Drain();
    }
}

// A timeout of 0 or less waits without limit. The hook is asked before each poll, so a cancel made
// before the wait began is seen too.
EWaitResult WaitReadable(int fd, const cancel_interface& cancel, int nTimeoutMs) {
    // One deadline for the whole wait: wake-ups that cancel nothing do not extend it.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        if (cancel.IsCancelled())
            return EWaitResult::Cancelled;
        int nPollMs = -1;
        if (nTimeoutMs > 0) {
            const auto nLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now())
                    .count();
            if (nLeft <= 0)
                return EWaitResult::TimedOut;
            nPollMs = int(nLeft);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancel.WakeFd(), POLLIN, 0}};
        // A hook without a wake descriptor gives a negative one. The socket is then polled alone,
        // and a cancel is noticed only when poll returns for another reason.
        const nfds_t nCount = fds[1].fd >= 0 ? 2 : 1;
        const int nReady = ::poll(fds, nCount, nPollMs);
        if (nReady == 0)
            continue; // the deadline is looked at above
        if (nReady < 0) {
            if (errno == EINTR)
                continue;
            return EWaitResult::Failed;
        }
        // The wake-up goes before the data, so a cancel wins when both came together. Data passed
        // over here is not lost: the next poll reports it again.
        if (nCount == 2 && fds[1].revents) {
            // Drained here so the next poll blocks again; the hook decides whether to go on.
            std::uint64_t nValue = 0;
            [[maybe_unused]] const ssize_t n = ::read(fds[1].fd, &nValue, sizeof nValue);
            continue;
        }
        if (fds[0].revents & POLLNVAL)
            return EWaitResult::Failed;
        if (fds[0].revents)
            return EWaitResult::Ready; // readable, hang-up or error: the next call tells which
    }
}

CTcpSocket::~CTcpSocket() {
    Close();
}

Status CTcpSocket::Create() {
    return Create(AF_INET, false);
}

Status CTcpSocket::CreateV6(bool bV6Only) {
    return Create(AF_INET6, bV6Only);
}

// Works on a local descriptor and stores it only once all options are set, so after a failure the
// object holds no socket; the previous one is closed in either case.
Status CTcpSocket::Create(int nFamily, bool bV6Only) {
    Close();
    const int fd = ::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Status::Fail(ErrnoText("socket"));
    const int nOn = 1, nV6Only = bV6Only ? 1 : 0;
    if (nFamily == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &nV6Only, sizeof nV6Only) != 0) {
        // The message is built before close, which may overwrite errno.
        const Status failed = Status::Fail(ErrnoText("socket options"));
        ::close(fd);
        return failed;
    }
    const timeval tvNone{0, 0};
    const int nFlags = ::fcntl(fd, F_GETFL, 0);
    // SO_REUSEADDR lets a listener bind its port again while old connections on it are still in
    // TIME_WAIT. The flags are checked before O_NONBLOCK is added to them, as a failed read gives
    // -1.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn) != 0 || nFlags < 0 ||
        ::fcntl(fd, F_SETFL, nFlags | O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tvNone, sizeof tvNone) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tvNone, sizeof tvNone) != 0) {
        const Status failed = Status::Fail(ErrnoText("socket options"));
        ::close(fd);
        return failed;
    }
    m_fd = fd;
    return Status::Ok();
}

// IPv4 only, with the address in host byte order: 0x7F000001 is 127.0.0.1. Without the range check
// the cast would turn port 65536 into 0, which asks for a free port.
Status CTcpSocket::Bind(std::uint32_t nAddress, int nPort) {
    if (nPort < 0 || nPort > 65535)
        return Status::Fail("port " + std::to_string(nPort) + " is out of range");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(nAddress);
    addr.sin_port = htons(static_cast<std::uint16_t>(nPort));
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return Status::Fail(ErrnoText(("bind to port " + std::to_string(nPort)).c_str()));
    return Status::Ok();
}

Status CTcpSocket::Bind(const sockaddr* pAddress, socklen_t nLength) {
    if (::bind(m_fd, pAddress, nLength) != 0)
        return Status::Fail(ErrnoText("bind"));
    return Status::Ok();
}

Status CTcpSocket::Listen(int nBacklog) {
    if (::listen(m_fd, nBacklog) != 0)
        return Status::Fail(ErrnoText("listen"));
    return Status::Ok();
}

// Asks the system rather than remembering the port, so a bind to port 0 gives the port really
// chosen.
int CTcpSocket::BoundPort() const {
    sockaddr_storage addr{};
    socklen_t nLen = sizeof addr;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0)
        return -1;
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
}

EWaitResult CTcpSocket::Wait(int nTimeoutMs) {
    const EWaitResult result = WaitReadable(m_fd, Cancel(), nTimeoutMs);
    m_bCancelled = result == EWaitResult::Cancelled;
    m_bTimedOut = result == EWaitResult::TimedOut;
    return result;
}

Result<int> CTcpSocket::Accept(sockaddr_storage* pPeer) {
    m_bCancelled = false;
    m_nLastError = 0;
    // poll ignores a negative descriptor, so without this check the wait would go on until a
    // cancel.
    if (m_fd < 0)
        return Result<int>::Fail("no socket");
    if (Wait(0) != EWaitResult::Ready)
        return Result<int>::Fail(m_bCancelled ? "cancelled" : "wait failed");
    socklen_t nPeerLen = sizeof(sockaddr_storage);
    // Linux does not pass O_NONBLOCK on from the listener, so it is asked for here; ReceiveSome
    // needs it to reach its cancellable wait. The caller owns the descriptor returned.
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(pPeer), pPeer ? &nPeerLen : nullptr,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        m_nLastError = errno;
        return Result<int>::Fail(ErrnoText("accept"));
    }
    return fd;
}

// A result of 0 is a success and means the peer has closed its side. Bytes already received are
// handed over even past the deadline, since the time is looked at only when recv finds nothing.
Result<std::size_t> CTcpSocket::ReceiveSome(void* pBuffer, std::size_t n) {
    m_bCancelled = false;
    m_bTimedOut = false;
    m_bDeadlinePassed = false;
    m_nLastError = 0;
    for (;;) {
        if (Cancel().IsCancelled()) {
            m_bCancelled = true;
            return Result<std::size_t>::Fail("cancelled");
        }
        const ssize_t nGot = ::recv(m_fd, pBuffer, n, 0);
        if (nGot >= 0)
            return static_cast<std::size_t>(nGot);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_nLastError = errno;
            return Result<std::size_t>::Fail(ErrnoText("recv"));
        }
        long long nWaitMs = std::min<long long>(std::max(m_nIdleSeconds, 0) * 1000LL, INT_MAX); // 0: for ever
        bool bUntilDeadline = false;
        if (m_tDeadline) {
            const auto tLeft = *m_tDeadline - std::chrono::steady_clock::now();
            // Rounded up, so 0.4 ms left counts as 1 ms and not as a deadline already passed.
            const long long nLeftMs = std::chrono::ceil<std::chrono::milliseconds>(tLeft).count();
            if (nLeftMs <= 0) {
                m_bTimedOut = m_bDeadlinePassed = true;
                return Result<std::size_t>::Fail("past its deadline");
            }
            // The shorter limit wins and is remembered for the message: with 300 s idle time and
            // 10 s to the deadline it waits 10000 ms and reports the deadline. An idle time of 0
            // sets no limit of its own.
            if (nWaitMs == 0 || nLeftMs < nWaitMs) {
                nWaitMs = nLeftMs;
                bUntilDeadline = true;
            }
        }
        if (Wait(int(nWaitMs)) != EWaitResult::Ready) {
            m_bDeadlinePassed = m_bTimedOut && bUntilDeadline;
            return Result<std::size_t>::Fail(m_bCancelled        ? "cancelled"
                                             : m_bDeadlinePassed ? "past its deadline"
                                             : m_bTimedOut
                                                 ? "no byte for " + std::to_string(m_nIdleSeconds) + " s"
                                                 : "wait failed");
        }
    }
}

// The idle time starts anew with each piece, while the deadline covers them all. A close by the
// peer before n bytes is a failure here, with no flag set.
Status CTcpSocket::ReceiveAll(void* pBuffer, std::size_t n) {
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    std::size_t nDone = 0;
    while (nDone < n) {
        const Result<std::size_t> got = ReceiveSome(pBytes + nDone, n - nDone);
        if (!got)
            return Status::Fail(got.Error());
        if (*got == 0)
            return Status::Fail("connection closed after " + std::to_string(nDone) + " of " +
                                std::to_string(n) + " bytes");
        nDone += *got;
    }
    return Status::Ok();
}

// Takes ownership. The descriptor must be non-blocking, or recv would block where no cancel
// reaches it.
void CTcpSocket::Attach(int fd) {
    Close();
    m_fd = fd;
}

int CTcpSocket::Detach() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool CTcpSocket::Close() {
    if (m_fd < 0)
        return false;
    ::close(m_fd);
    // Forgotten at once, because the system may give the same number to another file; a second
    // Close then does nothing.
    m_fd = -1;
    return true;
}

bool CTcpSocket::CloseWithReset() {
    if (m_fd < 0)
        return false;
    // Lingering for zero seconds makes close drop unsent data and send a reset, so the peer sees
    // an error instead of a normal end.
    const linger noLinger{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    return Close();
}

// Sets the reset ahead of time: until DisarmReset, any close of the socket resets the connection,
// even one made by the end of the process.
Status CTcpSocket::ArmReset() {
    const linger noLinger{1, 0};
    if (::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger) != 0)
        return Status::Fail(ErrnoText("arming the reset"));
    return Status::Ok();
}

Status CTcpSocket::DisarmReset() {
    const linger normal{0, 0};
    if (::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &normal, sizeof normal) != 0)
        return Status::Fail(ErrnoText("lifting the reset"));
    return Status::Ok();
}

// Closing with unread bytes would send a reset, which can cost the peer the last answer sent to
// it. So only the sending side is ended first, and what still comes in is thrown away. The byte
// limit is checked between reads: with 20000, two full reads may drop 32768.
bool CTcpSocket::CloseAfterDraining(int nWaitMs, std::size_t nMaxBytes) {
    if (m_fd < 0)
        return false;
    ::shutdown(m_fd, SHUT_WR);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    std::size_t nDropped = 0;
    bool bWatchWake = true;
    char buffer[16384];
    while (nDropped < nMaxBytes) {
        const ssize_t nGot = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (nGot > 0) {
            nDropped += std::size_t(nGot);
            continue;
        }
        if (nGot == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break; // the peer closed too, or the connection is gone
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now())
                .count();
        if (nLeft <= 0)
            break;
        // A stop ends the wait at once; another wake-up (not ours) is left to its owner.
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {bWatchWake ? Cancel().WakeFd() : -1, POLLIN, 0}};
        if (::poll(fds, 2, int(nLeft)) <= 0 || Cancel().IsCancelled())
            break;
        // The signal stays unread, so poll would return at once from now on; the descriptor is
        // therefore left out of later rounds.
        if (fds[1].revents & POLLIN)
            bWatchWake = false;
    }
    return Close();
}

// Reading SO_ERROR also clears it, so a second call gives 0 unless a new error came up. Without a
// socket the answer is EBADF.
int CTcpSocket::TakePendingError() {
    int nError = 0;
    socklen_t nLength = sizeof nError;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0)
        return m_fd < 0 ? EBADF : errno;
    return nError;
}

// A peer that vanished silently is noticed after about nIdleS + nIntervalS * nCount seconds: 60,
// 10 and 5 give 110. A waiting receive then wakes and fails.
Status CTcpSocket::EnableKeepAlive(int nIdleS, int nIntervalS, int nCount) {
    const int nOn = 1;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &nOn, sizeof nOn) != 0 ||
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &nIdleS, sizeof nIdleS) != 0 ||
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &nIntervalS, sizeof nIntervalS) != 0 ||
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPCNT, &nCount, sizeof nCount) != 0)
        return Status::Fail(ErrnoText("keep-alive"));
    return Status::Ok();
}
