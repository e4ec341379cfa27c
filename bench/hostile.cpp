// Hostile viewers for bench/hostile.sh, on 127.0.0.1:PORT: one request whose header never
// ends (at most 400 MB of it), IDLE connections that never send a byte and one connection
// with REQUESTS pipelined requests that never reads an answer. Writes READY_FILE once all
// are open, keeps them going for SECONDS, then prints one line:
// "header_kib header_answer idle_open idle_closed pipelined_kib pipelined_total_kib".
// Plain sockets and poll; its own open-file limit is raised for the idle ones.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int Connect(int nPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Sends what the socket takes now; false once the peer has closed or reset.
bool SendSome(int fd, const std::string& strData, std::size_t& nOffset) {
    while (nOffset < strData.size()) {
        const ssize_t n = ::send(fd, strData.data() + nOffset, strData.size() - nOffset, MSG_NOSIGNAL);
        if (n > 0) {
            nOffset += std::size_t(n);
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: hostile PORT IDLE REQUESTS SECONDS READY_FILE\n");
        return 2;
    }
    const int nPort = std::atoi(argv[1]), nIdle = std::atoi(argv[2]), nRequests = std::atoi(argv[3]);
    const int nSeconds = std::atoi(argv[4]);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < rlim_t(nIdle + 64)) {
        std::fprintf(stderr, "hostile: %d idle connections need more open files than %llu\n", nIdle,
                     static_cast<unsigned long long>(limit.rlim_cur));
        return 2;
    }

    // The endless header: its start, then 'a' for as long as the console takes it.
    const int fdHeader = Connect(nPort);
    std::string strHeader = "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ";
    strHeader += std::string(400u << 20, 'a');
    std::size_t nHeaderSent = 0;
    bool bHeaderOpen = fdHeader >= 0 && SendSome(fdHeader, strHeader, nHeaderSent);

    std::string strFlood;
    for (int i = 0; i < nRequests; ++i)
        strFlood += "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int fdFlood = Connect(nPort);
    std::size_t nFloodSent = 0;
    bool bFloodOpen = fdFlood >= 0 && SendSome(fdFlood, strFlood, nFloodSent);

    std::vector<int> idle;
    for (int i = 0; i < nIdle; ++i)
        if (const int fd = Connect(nPort); fd >= 0)
            idle.push_back(fd);
    const int nIdleOpen = int(idle.size());
    if (FILE* pReady = std::fopen(argv[5], "w"))
        std::fclose(pReady);

    int nIdleClosed = 0;
    std::string strHeaderAnswer = "none";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        if (bHeaderOpen)
            fds.push_back({fdHeader, POLLOUT | POLLIN, 0});
        if (bFloodOpen)
            fds.push_back({fdFlood, short(nFloodSent < strFlood.size() ? POLLOUT : 0), 0});
        for (const int fd : idle)
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 100);
        for (const pollfd& p : fds) {
            if (p.revents == 0)
                continue;
            if (p.fd == fdHeader) {
                char buffer[256];
                const ssize_t n = (p.revents & POLLIN) ? ::recv(p.fd, buffer, sizeof buffer, 0) : 0;
                if (n > 12)
                    strHeaderAnswer = std::string(buffer + 9, 3);
                if ((p.revents & (POLLERR | POLLHUP)) || !SendSome(fdHeader, strHeader, nHeaderSent)) {
                    bHeaderOpen = false;
                    ::close(fdHeader);
                }
            } else if (p.fd == fdFlood) {
                if ((p.revents & (POLLERR | POLLHUP)) || !SendSome(fdFlood, strFlood, nFloodSent))
                    bFloodOpen = false;
            } else {
                char c;
                if (::recv(p.fd, &c, 1, 0) <= 0) {
                    ++nIdleClosed;
                    for (int& fd : idle)
                        if (fd == p.fd)
                            fd = -1;
                    ::close(p.fd);
                }
            }
        }
    }
    std::printf("%zu %s %d %d %zu %zu\n", nHeaderSent >> 10, strHeaderAnswer.c_str(), nIdleOpen, nIdleClosed,
                nFloodSent >> 10, strFlood.size() >> 10);
    return 0;
}
