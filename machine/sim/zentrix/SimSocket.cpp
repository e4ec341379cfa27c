/*
 * Fills in Unix socket addresses and sends text whole over a connected stream socket, carrying on
 * after partial sends and interrupted calls.
 */
#include "SimSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

bool SimFillAddress(const std::string& strPath, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The test is >= because the terminator needs a byte too: a 108-byte sun_path takes 107
    // characters.
    if (strPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, strPath.c_str(), strPath.size() + 1);
    return true;
}

bool SimSendAll(int nFd, const std::string& text) {
    std::size_t nDone = 0;
    while (nDone < text.size()) {
        // MSG_NOSIGNAL makes a vanished peer an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t n = send(nFd, text.data() + nDone, text.size() - nDone, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += std::size_t(n);
    }
    return true;
}
