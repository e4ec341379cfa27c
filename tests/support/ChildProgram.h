#pragma once
// A program a test runs, started by fork and exec rather than QProcess: ThreadSanitizer loses
// track of the locks of a thread that starts a QProcess, and would see races that are not there.
// Ended (SIGTERM) when it goes, unless it ended first. Its standard output goes to /dev/null, or
// is kept for Output().
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace testsupport {

class CChildProgram {
public:
    enum class EOutput { Dropped, Kept };

    explicit CChildProgram(const QStringList& command, EOutput eOutput = EOutput::Dropped) {
        int fds[2] = {-1, -1};
        if (eOutput == EOutput::Kept && ::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args;
        for (const QString& str : command)
            args.push_back(str.toStdString());
        std::vector<char*> argv;
        for (std::string& str : args)
            argv.push_back(str.data());
        argv.push_back(nullptr);
        m_nPid = ::fork();
        if (m_nPid == 0) {
            ::dup2(fds[1] >= 0 ? fds[1] : ::open("/dev/null", O_WRONLY), 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (fds[0] >= 0) {
            ::close(fds[1]);
            m_fdOut = fds[0];
            ::fcntl(m_fdOut, F_SETFL, O_NONBLOCK);
        }
    }
    ~CChildProgram() {
        Stop();
        if (m_fdOut >= 0)
            ::close(m_fdOut);
    }
    CChildProgram(const CChildProgram&) = delete;
    CChildProgram& operator=(const CChildProgram&) = delete;
    void Stop() {
        if (m_nPid <= 0)
            return;
        ::kill(m_nPid, SIGTERM);
        ::waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }
    // Until it ends; its exit code.
    int Wait() {
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
        m_nPid = -1;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }
    // What it has written to its standard output since the last call (when kept).
    QByteArray Output() {
        QByteArray out;
        char buffer[65536];
        for (ssize_t n; m_fdOut >= 0 && (n = ::read(m_fdOut, buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
        return out;
    }

private:
    pid_t m_nPid = -1;
    int m_fdOut = -1;
};

} // namespace testsupport
