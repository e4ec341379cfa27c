// vantrel-simctl: drives a running simulated machine from outside its process, through the
// control socket in the machine's state folder.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "SimPaths.h"
#include "SimSocket.h"
#include "SystemMessages.h"

namespace {
constexpr int kExitError = 1; // the machine refused the command
constexpr int kExitUsage = 2; // bad command line
constexpr int kExitNoMachine = 3;
// This limits each single wait for data, not the whole exchange: the poll in main starts afresh
// after every chunk and after an interrupting signal.
constexpr int kReplyTimeoutMs = 10000;
// The machine's commands; any other word is refused here, whether a machine runs or not.
constexpr const char* kCommands[] = {"key",   "connect",      "disconnect", "ink-alarm",
                                     "speed", "refuse-pause", "status"};

// Hands back the exit code so that main can report and leave in one return statement.
int UsageError(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel-simctl: %s\nTry 'vantrel-simctl --help'.\n", strMessage.c_str());
    return kExitUsage;
}

void PrintUsage(FILE* pOut) {
    std::fputs("Usage: vantrel-simctl [--home DIR] COMMAND\n"
               "Drives the simulated Zentrix machine that a running console (or test) has loaded.\n"
               "\n"
               "Commands:\n"
               "  key N                     press panel key N\n"
               "  connect | disconnect      plug the board in or out\n"
               "  ink-alarm on|off          raise or clear the ink alarm\n"
               "  speed LINES_PER_SECOND    set the print speed\n"
               "  refuse-pause              make the next pause request fail\n"
               "  status                    show the machine's state\n"
               "\n"
               "Options:\n"
               "  --home DIR   the machine's state folder (default: $ZENTRIX_SIM_HOME,\n"
               "               else $XDG_CONFIG_HOME/vantrel, else ~/.config/vantrel);\n"
               "               also --home=DIR\n"
               "  --help       show this text\n"
               "  --version    show the version\n"
               "\n"
               "Exit code 0 when the machine took the command, 1 when it refused it, 2 for a bad\n"
               "command line, 3 when no machine answers.\n",
               pOut);
}

} // namespace

// Checks the whole command line before it touches the socket, so a usage error gives 2 even when
// no machine runs. After that, the exit code depends on how far the exchange got and how the reply
// begins.
int main(int argc, char** argv) {
    UseEnglishSystemMessages();
    std::string strHome;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        // Acts as soon as it is met, so arguments after it are never looked at.
        if (strArg == "--help" || strArg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (strArg == "--version") {
            std::printf("vantrel-simctl %s\n", VANTREL_VERSION);
            return 0;
        }
        if (strArg == "--home") {
            if (i + 1 >= argc)
                return UsageError("--home needs a folder");
            // The increment consumes the folder, which would otherwise be collected as a command
            // word. When the option is repeated, the last one wins.
            strHome = argv[++i];
        } else if (strArg.rfind("--home=", 0) == 0) {
            strHome = strArg.substr(7);
        } else if (strArg.rfind("--", 0) == 0) {
            // Only a double dash marks an option. A word such as -5 passes through to the machine
            // as an argument.
            return UsageError("unknown option " + strArg);
        } else {
            words.push_back(strArg);
        }
    }
    if (words.empty())
        return UsageError("no command given");
    // Only the first word is checked here; the number and values of the arguments are left to the
    // machine.
    if (std::find(std::begin(kCommands), std::end(kCommands), words.front()) == std::end(kCommands))
        return UsageError("unknown command '" + words.front() + "'");
    std::string strCommand;
    for (const std::string& strWord : words) {
        // The words travel as one line joined by single spaces, so "1 2" given as one argument
        // would arrive as two, and a line break would end the command early.
        if (strWord.find_first_of(" \t\r\n") != std::string::npos)
            return UsageError("bad argument '" + strWord + "'");
        strCommand += (strCommand.empty() ? "" : " ") + strWord;
    }

    // A folder that is not there, or not a folder, is said as such rather than as a missing machine.
    if (!strHome.empty()) {
        struct stat st {};
        // Yields stat's own error, 0 for a folder, or ENOTDIR for anything else that exists.
        const int nError = ::stat(strHome.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        if (nError != 0) {
            std::fprintf(stderr, "vantrel-simctl: cannot use the folder %s: %s\n", strHome.c_str(),
                         std::strerror(nError));
            return kExitNoMachine;
        }
    }
    // With --home=/tmp/sim the socket becomes /tmp/sim/zentrix-sim.sock. An empty --home= counts
    // as not given and selects the default folder.
    const std::string strFolder = strHome.empty() ? SimDefaultStateFolder() : SimWithSeparator(strHome);
    const std::string strSocket = strFolder + kSimSocketName;
    sockaddr_un address{};
    if (!SimFillAddress(strSocket, address)) {
        std::fprintf(stderr, "vantrel-simctl: the path %s is too long for a socket\n", strSocket.c_str());
        return kExitNoMachine;
    }

    const int nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0) {
        std::fprintf(stderr, "vantrel-simctl: socket: %s\n", std::strerror(errno));
        return kExitNoMachine;
    }
    // Fails both when there is no socket file and when one is left over with no listener; the
    // system's message tells the two apart.
    if (connect(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "vantrel-simctl: no simulated machine is running in %s (%s: %s)\n",
                     strFolder.c_str(), strSocket.c_str(), std::strerror(errno));
        close(nFd);
        return kExitNoMachine;
    }
    if (!SimSendAll(nFd, strCommand + "\n")) {
        std::fprintf(stderr, "vantrel-simctl: cannot send to the machine: %s\n", std::strerror(errno));
        close(nFd);
        return kExitNoMachine;
    }
    // Closes only the sending half: the machine sees the end of the input while its reply can
    // still come back.
    shutdown(nFd, SHUT_WR);

    std::string strReply;
    char buffer[4096];
    // The reply carries no length, so it is collected until the machine closes the connection.
    for (;;) {
        pollfd fd{nFd, POLLIN, 0};
        const int nReady = poll(&fd, 1, kReplyTimeoutMs);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady == 0) {
            std::fputs("vantrel-simctl: the machine did not answer\n", stderr);
            close(nFd);
            return kExitNoMachine;
        }
        const ssize_t n = recv(nFd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the normal end of the reply. A receive error also ends the loop, and whatever
        // arrived before it is judged below.
        if (n <= 0)
            break;
        strReply.append(buffer, std::size_t(n));
    }
    close(nFd);

    // The first line is the verdict and is not shown: "ok\nabc" prints abc, and a bare "ok\n"
    // prints nothing.
    if (strReply.rfind("ok\n", 0) == 0) {
        std::fputs(strReply.c_str() + 3, stdout);
        return 0;
    }
    // Must come before the call to back() below, which is undefined on an empty string.
    if (strReply.empty()) {
        std::fputs("vantrel-simctl: the machine closed the connection without an answer\n", stderr);
        return kExitNoMachine;
    }
    std::fprintf(stderr, "vantrel-simctl: %s", strReply.c_str());
    if (strReply.back() != '\n')
        std::fputc('\n', stderr);
    return kExitError;
}
