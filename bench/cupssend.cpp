// A sender with the write pattern of the CUPS socket backend, for bench/cups.sh: the file is read
// and written to 127.0.0.1:PORT in pieces of BLOCK bytes (8192, the backend's buffer), one write
// per piece; then our side is shut and the console's end is awaited, as the backend does. Exits
// 0 on the console's orderly close, 1 when it reset or closed early.
//
//   cupssend FILE PORT [BLOCK]
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: cupssend FILE PORT [BLOCK]\n");
        return 2;
    }
    const int nPort = std::atoi(argv[2]);
    const std::size_t nBlock = argc > 3 ? std::size_t(std::atol(argv[3])) : 8192;
    const int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (file < 0 || sock < 0 || nBlock == 0) {
        std::perror("cupssend");
        return 2;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("cupssend: connect");
        return 2;
    }
    std::vector<char> buffer(nBlock);
    for (;;) {
        const ssize_t nRead = ::read(file, buffer.data(), buffer.size());
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            std::perror("cupssend: read");
            return 2;
        }
        if (nRead == 0)
            break;
        for (ssize_t nDone = 0; nDone < nRead;) {
            const ssize_t n = ::send(sock, buffer.data() + nDone, std::size_t(nRead - nDone), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                std::perror("cupssend: send");
                return 1;
            }
            nDone += n;
        }
    }
    ::shutdown(sock, SHUT_WR);
    char c;
    for (;;) {
        const ssize_t n = ::recv(sock, &c, 1, 0);
        if (n == 0)
            return 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::perror("cupssend: the console ended the job");
            return 1;
        }
    }
}
