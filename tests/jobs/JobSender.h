#pragma once
// A RIP for end-to-end tests: sends job bytes to 127.0.0.1, and the hash the simulated
// machine's print log gives the raster bytes it took.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "TestPort.h"

namespace testsupport {

inline std::uint64_t Fnv1a(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Sends bytes as a RIP does; after nPauseAfter bytes it waits until fnGo says so.
inline bool SendJob(int nPort, const std::string& bytes, std::size_t nPauseAfter = std::string::npos,
                    const std::function<bool()>& fnGo = {}) {
    const int fd = ConnectToLoopback(nPort);
    if (fd < 0)
        return false;
    std::size_t nSent = 0;
    bool bOk = true;
    while (nSent < bytes.size() && bOk) {
        if (nSent == nPauseAfter && fnGo)
            while (!fnGo())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::size_t nChunk = std::min<std::size_t>(
            bytes.size() - nSent, nSent < nPauseAfter ? nPauseAfter - nSent : std::size_t(65536));
        const ssize_t n = ::send(fd, bytes.data() + nSent, nChunk, MSG_NOSIGNAL);
        bOk = n > 0;
        if (bOk)
            nSent += std::size_t(n);
    }
    ::close(fd);
    return bOk;
}

// Lets a held sender go and joins it however the test ends.
struct CJoinOnExit {
    std::thread& thread;
    std::atomic<bool>& bGo;
    ~CJoinOnExit() {
        bGo = true;
        if (thread.joinable())
            thread.join();
    }
};

} // namespace testsupport
