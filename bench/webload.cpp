// Load for bench/web.sh: N GET requests to the status API on 127.0.0.1:PORT, P at a time,
// one connection each (N = 0: until SIGTERM, so the load spans a transfer of unknown length;
// PATH: that path only, for a peer that serves one file); prints "answered failed median p99
// max" (ms). Plain sockets and
// threads, so the client costs little beside the server it measures.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// True only for an answer that starts with status 200; a failed connect, a short send or another
// status counts as a failure. Each call has its own socket, so threads can run it side by side.
bool OneRequest(int nPort, const std::string& strPath) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bOk = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string strRequest =
            "GET " + strPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // Without MSG_NOSIGNAL, a connection the server has already closed could end the whole
        // program with SIGPIPE.
        if (::send(fd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) == ssize_t(strRequest.size())) {
            std::string strAnswer;
            char buffer[16384];
            // The request asks for "Connection: close", so the server's closing ends the loop with
            // 0. An error ends it too, and what came until then is still judged.
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                strAnswer.append(buffer, std::size_t(n));
            bOk = strAnswer.rfind("HTTP/1.1 200", 0) == 0;
        }
    }
    ::close(fd);
    return bOk;
}

} // namespace

volatile std::sig_atomic_t g_bStop = 0;

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: webload PORT REQUESTS PARALLEL [PATH]\n");
        return 2;
    }
    const int nPort = std::atoi(argv[1]), nTotal = std::atoi(argv[2]), nParallel = std::atoi(argv[3]);
    const char* all[] = {"/api/v1/status", "/api/v1/jobs", "/api/v1/runs?limit=50", "/api/v1/labels"};
    const char* one[] = {argc == 5 ? argv[4] : "", "", "", ""};
    const char** paths = argc == 5 ? one : all;
    const int nPaths = argc == 5 ? 1 : 4;
    std::signal(SIGTERM, [](int) { g_bStop = 1; });
    std::atomic<int> nNext{0}, nFailed{0};
    std::mutex mutex;
    std::vector<double> times;
    std::vector<std::thread> threads;
    for (int t = 0; t < nParallel; ++t)
        threads.emplace_back([&] {
            for (int i; !g_bStop && ((i = nNext++) < nTotal || nTotal == 0);) {
                const auto t0 = std::chrono::steady_clock::now();
                const bool bOk = OneRequest(nPort, paths[i % nPaths]);
                const double dMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                std::lock_guard lock(mutex);
                times.push_back(dMs);
                nFailed += !bOk;
            }
        });
    for (std::thread& t : threads)
        t.join();
    if (times.empty())
        times.push_back(0);
    std::sort(times.begin(), times.end());
    auto at = [&](double q) {
        return times[std::min(times.size() - 1, std::size_t(q * double(times.size())))];
    };
    std::printf("%zu %d %.2f %.2f %.2f\n", times.size(), nFailed.load(), at(0.5), at(0.99), times.back());
    return 0;
}
