#include "JobSender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBatchBytes = 1 << 20;

// Owns one descriptor and closes it on destruction; -1 means empty. Copying is deleted because two
// owners would close the same number twice, and the second close could hit a descriptor opened in
// between.
class CFd {
public:
    explicit CFd(int nFd = -1) : m_nFd(nFd) {}
    ~CFd() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_nFd; }
    void Reset(int nFd) {
        if (m_nFd >= 0)
            ::close(m_nFd);
        m_nFd = nFd;
    }

private:
    int m_nFd;
};

std::string ErrnoText(int nErr) {
    return std::strerror(nErr);
}

std::string Endpoint(const SendOptions& o) {
    return o.strHost + ":" + std::to_string(o.nPort);
}

Status ReadExact(int nFd, std::uint8_t* p, std::size_t n, const std::string& strPath) {
    while (n > 0) {
        const ssize_t nDone = ::read(nFd, p, n);
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone < 0)
            return Status::Fail("cannot read " + strPath + ": " + ErrnoText(errno));
        // A return of 0 is the end of the file with bytes still owed, which can happen when the
        // file shrinks after CheckJobFile measured it.
        if (nDone == 0)
            return Status::Fail(strPath + " ended before its last row (was it truncated while sending?)");
        p += nDone;
        n -= std::size_t(nDone);
    }
    return Status::Ok();
}

// Until the console has taken the whole job, every end of ours is a reset: a close on an error
// or a time-out, and the kernel's close when we are killed (Ctrl-C, SIGTERM). An orderly end
// would tell the console the job is complete although we report it as not sent; a RIP that
// then sends it again would get it printed twice.
Status SetLinger(int nFd, bool bReset) {
    const linger value{bReset ? 1 : 0, 0};
    if (::setsockopt(nFd, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
        return Status::Fail("socket option SO_LINGER: " + ErrnoText(errno));
    return Status::Ok();
}

Status ConnectOne(const addrinfo& ai, int nTimeoutMs, CFd& sock) {
    sock.Reset(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
    if (sock.Get() < 0)
        return Status::Fail(ErrnoText(errno));
    VTRY(SetLinger(sock.Get(), true));
    if (::connect(sock.Get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return Status::Fail(ErrnoText(errno));
        pollfd pfd{sock.Get(), POLLOUT, 0};
        int nReady;
        do
            nReady = ::poll(&pfd, 1, nTimeoutMs);
        while (nReady < 0 && errno == EINTR);
        if (nReady == 0)
            return Status::Fail("no answer within " + std::to_string(nTimeoutMs / 1000) + " s");
        int nErr = 0;
        socklen_t nLen = sizeof nErr;
        if (nReady < 0 || ::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &nErr, &nLen) != 0)
            return Status::Fail(ErrnoText(errno));
        if (nErr != 0)
            return Status::Fail(ErrnoText(nErr));
    }
    // Back to blocking: while the console holds back, the sender simply waits in send().
    ::fcntl(sock.Get(), F_SETFL, ::fcntl(sock.Get(), F_GETFL) & ~O_NONBLOCK);
    // Keep-alive finds a console that vanished while nothing is in flight.
    const int nOn = 1, nIdle = 30, nInterval = 10, nCount = 6;
    ::setsockopt(sock.Get(), SOL_SOCKET, SO_KEEPALIVE, &nOn, sizeof nOn);
    ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_KEEPIDLE, &nIdle, sizeof nIdle);
    ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_KEEPINTVL, &nInterval, sizeof nInterval);
    ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_KEEPCNT, &nCount, sizeof nCount);
    return Status::Ok();
}

// Tries the resolved addresses in order and keeps the first that connects; if none does, the
// message gives the reason of the last one. The timeout holds per address, so a name with two
// silent addresses and 10000 ms can take about 20 s.
Status Connect(const SendOptions& o, CFd& sock) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    const std::string strPort = std::to_string(o.nPort);
    const int nGai = ::getaddrinfo(o.strHost.c_str(), strPort.c_str(), &hints, &pList);
    if (nGai != 0)
        return Status::Fail("cannot resolve host " + o.strHost + ": " + ::gai_strerror(nGai));
    std::string strWhy = "no address";
    for (const addrinfo* p = pList; p; p = p->ai_next) {
        Status s = ConnectOne(*p, o.nConnectTimeoutMs, sock);
        if (s) {
            ::freeaddrinfo(pList);
            return Status::Ok();
        }
        strWhy = s.Error();
    }
    ::freeaddrinfo(pList);
    return Status::Fail("cannot connect to the console at " + Endpoint(o) + ": " + strWhy +
                        " (is the console running and listening on that port?)");
}

// nErr 0 means the close came without a socket error, and the system text is then left out.
// nRowsSent counts rows handed to the kernel, which the console may not have received.
std::string EarlyCloseText(const SendOptions& o, std::int64_t nRowsSent, std::int64_t nRows, int nErr) {
    const std::string strSent =
        nRowsSent == nRows ? "all " + std::to_string(nRows) + " rows were sent, not all taken"
                           : std::to_string(nRowsSent) + " of " + std::to_string(nRows) + " rows sent";
    return "the console at " + Endpoint(o) + " closed the connection before it took the whole job (" +
           strSent + (nErr ? std::string(": ") + ErrnoText(nErr) : std::string()) +
           "); a console refuses jobs longer than its machine can print and jobs larger than its free spool "
           "space";
}

// A console never writes to a job connection: a peer that does is something else (an HTTP
// server, often the console's own status page), however many bytes it took.
std::string NotAConsoleText(const SendOptions& o, const char* pBytes, std::size_t nBytes) {
    std::string strStart;
    for (std::size_t i = 0; i < nBytes && i < 48 && pBytes[i] != '\r' && pBytes[i] != '\n'; ++i)
        strStart += pBytes[i] >= 0x20 && pBytes[i] < 0x7f ? pBytes[i] : '.';
    return "the peer at " + Endpoint(o) + " is not a Vantrel console: it answered (\"" + strStart +
           "\"), and a console sends nothing on its job port; is this the status page's port? The job was "
           "not "
           "sent";
}

// What the peer has said so far, without waiting; empty while it said nothing.
std::string PeerBytes(int nSock) {
    char buffer[256];
    const ssize_t n = ::recv(nSock, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

Status PeerSilent(int nSock, const SendOptions& o) {
    const std::string strBytes = PeerBytes(nSock);
    if (!strBytes.empty())
        return Status::Fail(NotAConsoleText(o, strBytes.data(), strBytes.size()));
    return Status::Ok();
}

std::string StallText(const SendOptions& o, std::int64_t nRowsSent, std::int64_t nRows) {
    return "the console at " + Endpoint(o) + " took no bytes for " + std::to_string(o.nStallTimeoutS) +
           " s (" + std::to_string(nRowsSent) + " of " + std::to_string(nRows) +
           " rows sent); a paused print holds a job back, --timeout 0 waits for ever";
}

Status SendAll(int nSock, const std::uint8_t* p, std::size_t n, const SendOptions& o, std::int64_t nRowsSent,
               std::int64_t nRows) {
    while (n > 0) {
        const ssize_t nDone = ::send(nSock, p, n, MSG_NOSIGNAL);
        if (nDone < 0 && errno == EINTR)
            continue;
        // A peer that answered and closed (or stopped reading) is no console: said as such.
        if (nDone < 0)
            VTRY(PeerSilent(nSock, o));
        if (nDone < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Status::Fail(StallText(o, nRowsSent, nRows));
        if (nDone < 0) {
            if (errno == EPIPE || errno == ECONNRESET)
                return Status::Fail(EarlyCloseText(o, nRowsSent, nRows, errno));
            return Status::Fail("sending to " + Endpoint(o) + " failed after " + std::to_string(nRowsSent) +
                                " rows: " + ErrnoText(errno));
        }
        p += nDone;
        n -= std::size_t(nDone);
    }
    return Status::Ok();
}

// Bytes in the send queue that the peer's kernel has not acknowledged yet. The failure value -1
// differs from 0, so a failed query cannot pass for an empty queue.
int UnacknowledgedBytes(int nSock) {
    int nOutq = 0;
    if (::ioctl(nSock, SIOCOUTQ, &nOutq) != 0)
        return -1;
    return nOutq;
}

// The console closes once it has the last row. Data still in flight when it closes means it
// stopped early: its kernel answers with a reset, or our bytes stay unacknowledged. Our side
// stays open until then: were our end sent first, a console that reads the job only later (we
// waited in its backlog) would find it complete even after we gave up.
Status WaitForConsoleClose(int nSock, const SendOptions& o, const SendProgressFn& fnProgress,
                           SendProgress progress) {
    progress.bAllSent = true;
    // Progress is the console taking our last bytes; it may hold them back while it prints.
    int nLastOutq = UnacknowledgedBytes(nSock);
    auto tLastProgress = std::chrono::steady_clock::now();
    for (;;) {
        pollfd pfd{nSock, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, 250);
        if (nReady < 0 && errno != EINTR)
            return Status::Fail("waiting for the console failed: " + ErrnoText(errno));
        if (nReady <= 0) {
            if (fnProgress)
                fnProgress(progress);
            const auto tNow = std::chrono::steady_clock::now();
            if (const int nOutq = UnacknowledgedBytes(nSock); nOutq != nLastOutq) {
                nLastOutq = nOutq;
                tLastProgress = tNow;
            } else if (o.nStallTimeoutS > 0 &&
                       tNow - tLastProgress >= std::chrono::seconds(o.nStallTimeoutS)) {
                return Status::Fail(StallText(o, progress.nRows, progress.nRows));
            }
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(nSock, buffer, sizeof buffer, 0);
        if (n > 0)
            return Status::Fail(NotAConsoleText(o, buffer, std::size_t(n)));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            if (errno == ECONNRESET || errno == EPIPE)
                return Status::Fail(EarlyCloseText(o, progress.nRows, progress.nRows, errno));
            return Status::Fail("waiting for the console failed: " + ErrnoText(errno));
        }
        break;
    }
    // The console's orderly end: every byte we sent must have been acknowledged.
    for (int i = 0; i < 40; ++i) {
        int nErr = 0;
        socklen_t nLen = sizeof nErr;
        if (::getsockopt(nSock, SOL_SOCKET, SO_ERROR, &nErr, &nLen) == 0 && nErr != 0)
            return Status::Fail(EarlyCloseText(o, progress.nRows, progress.nRows, nErr));
        if (UnacknowledgedBytes(nSock) == 0)
            return Status::Ok();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Status::Fail(EarlyCloseText(o, progress.nRows, progress.nRows, 0));
}

} // namespace

Result<JobFileInfo> CheckJobFile(const std::string& strPath) {
    CFd file(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return Result<JobFileInfo>::Fail("cannot open " + strPath + ": " + ErrnoText(errno));
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        return Result<JobFileInfo>::Fail("cannot read " + strPath + ": " + ErrnoText(errno));
    if (S_ISDIR(st.st_mode))
        return Result<JobFileInfo>::Fail("cannot read " + strPath + ": " + ErrnoText(EISDIR));
    if (!S_ISREG(st.st_mode))
        return Result<JobFileInfo>::Fail(strPath + " is not a regular file");
    unsigned char bytes[kPrnHeaderSize];
    if (st.st_size < std::int64_t(kPrnHeaderSize))
        return Result<JobFileInfo>::Fail(strPath + " is shorter than a job header (" +
                                         std::to_string(st.st_size) + " of 48 bytes)");
    VTRY(ReadExact(file.Get(), bytes, sizeof bytes, strPath));
    JobFileInfo info;
    info.header = DecodePrnHeader(bytes);
    info.nFileBytes = st.st_size;
    if (!HasPrnMark(info.header)) {
        char szMark[16];
        std::snprintf(szMark, sizeof szMark, "0x%08X", std::uint32_t(info.header.dwMagic));
        return Result<JobFileInfo>::Fail(strPath + " is not a job file: its mark is " + szMark +
                                         ", not 0x00005555 or 0x11111111");
    }
    Result<PrnGeometry> geometry = CheckPrnHeader(info.header);
    if (!geometry)
        return Result<JobFileInfo>::Fail(strPath + ": " + geometry.Error());
    info.geometry = *geometry;
    if (info.nFileBytes < info.geometry.nFileSize)
        return Result<JobFileInfo>::Fail(
            strPath + " is truncated: its header announces " + std::to_string(info.header.nLines) +
            " rows (" + std::to_string(info.geometry.nFileSize) + " bytes) but the file has " +
            std::to_string(info.nFileBytes) + " bytes");
    return info;
}

Status SendJobFile(const SendOptions& o, const SendProgressFn& fnProgress) {
    Result<JobFileInfo> info = CheckJobFile(o.strPath);
    if (!info)
        return Status::Fail(info.Error());
    CFd file(::open(o.strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return Status::Fail("cannot open " + o.strPath + ": " + ErrnoText(errno));
    ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    CFd sock;
    if (Status s = Connect(o, sock); !s)
        return s;
    if (o.nStallTimeoutS > 0) {
        // A send that can place no byte for this long fails with EAGAIN.
        const timeval tv{o.nStallTimeoutS, 0};
        ::setsockopt(sock.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }

    const std::int64_t nRowSize = info->geometry.nRowSize;
    const std::int64_t nRows = info->header.nLines;
    const bool bThrottled = o.dLinesPerSecond > 0;
    const std::int64_t nRowsPerBatch =
        bThrottled ? 1 : std::max<std::int64_t>(1, std::int64_t(kBatchBytes) / nRowSize);
    std::vector<std::uint8_t> buffer(
        std::size_t(std::min<std::int64_t>(nRowSize * nRowsPerBatch, kBatchBytes)));

    SendProgress progress;
    progress.nRows = nRows;
    std::uint8_t header[kPrnHeaderSize];
    if (Status s = ReadExact(file.Get(), header, sizeof header, o.strPath); !s)
        return s;
    if (Status s = SendAll(sock.Get(), header, sizeof header, o, 0, nRows); !s)
        return s;

    const auto tStart = std::chrono::steady_clock::now();
    while (progress.nRowsSent < nRows) {
        const std::int64_t nBatch = std::min(nRowsPerBatch, nRows - progress.nRowsSent);
        if (bThrottled)
            std::this_thread::sleep_until(
                tStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(double(progress.nRowsSent) / o.dLinesPerSecond)));
        // A row larger than the buffer goes out in pieces; the console reassembles rows itself.
        std::int64_t nLeft = nBatch * nRowSize;
        while (nLeft > 0) {
            const std::size_t nPiece =
                std::size_t(std::min<std::int64_t>(nLeft, std::int64_t(buffer.size())));
            if (Status s = ReadExact(file.Get(), buffer.data(), nPiece, o.strPath); !s)
                return s;
            if (Status s = SendAll(sock.Get(), buffer.data(), nPiece, o, progress.nRowsSent, nRows); !s)
                return s;
            nLeft -= std::int64_t(nPiece);
        }
        progress.nRowsSent += nBatch;
        if (fnProgress)
            fnProgress(progress);
        VTRY(PeerSilent(sock.Get(), o));
    }
    VTRY(WaitForConsoleClose(sock.Get(), o, fnProgress, progress));
    // The job is the console's: only now an orderly end of ours.
    return SetLinger(sock.Get(), false);
}
