#pragma once
// A TCP port for a test's listener. The kernel's "any free port" comes from the
// ephemeral range, which every outgoing connection of the parallel tests draws
// from too, so one could take it between our probe and the console's bind. Ports
// below that range are only ever taken by someone binding them on purpose.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>

namespace testsupport {

inline bool PortIsFree(int nPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int nOn = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bFree = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bFree;
}

// A port held by another program: a listener on every interface; -1 when it cannot be had.
inline int HoldPort(int nPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A stream socket connected to 127.0.0.1:nPort, as a RIP connects; -1 when nobody listens.
inline int ConnectToLoopback(int nPort) {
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
    return fd;
}

// A port that nothing holds now, outside the ephemeral range, spread by process
// id so parallel test programs start far apart.
inline int UnusedListenPort() {
    int nLow = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range)
        range >> nLow;
    const int nFirst = 10000;
    const int nSpan = nLow > nFirst + 1000 ? nLow - nFirst : 20000;
    static std::atomic<int> nNext{int((unsigned(::getpid()) * 2654435761u) % unsigned(nSpan))};
    for (int i = 0; i < nSpan; ++i) {
        const int nPort = nFirst + (nNext++ % nSpan);
        if (PortIsFree(nPort))
            return nPort;
    }
    return 0;
}

} // namespace testsupport
