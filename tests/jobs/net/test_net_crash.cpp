// A console that dies while a job arrives: the sender must never hear "stored" for it.
#include <csignal>
#include <sys/wait.h>

#include "NetFixtures.h"

namespace {

// Runs a receiver in a child process that kills itself when the job's last chunk is renamed,
// before the job is listed; answers the sender's view of the end.
CSender::EPeerEnd EndSeenWhenKilledAtTheEnd(const std::string& strSpool, const std::string& strJob) {
    int fds[2];
    if (::pipe(fds) != 0)
        return CSender::EPeerEnd::None;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        CFakeHost host(strSpool);
        host.SetOnReady([](const std::string&) { ::kill(::getpid(), SIGKILL); });
        CNetReceiver receiver(host);
        int nPort = receiver.StartListening(0).IsOk() ? receiver.ListeningPort() : -1;
        if (::write(fds[1], &nPort, sizeof nPort) != sizeof nPort)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    int nPort = -1;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1 || ::read(fds[0], &nPort, sizeof nPort) != sizeof nPort)
        nPort = -1;
    ::close(fds[0]);
    CSender::EPeerEnd end = CSender::EPeerEnd::None;
    if (nPort > 0) {
        CSender sender(nPort, strJob);
        end = sender.PeerEnd();
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return end;
}

} // namespace

TEST_F(NetReceiverTest, ADeathBeforeTheJobIsListedResetsTheConnection) {
    // One chunk: the last rename comes right before the job is listed and the connection ends.
    const TestJob job = MakeJob(8, 2, 10);
    EXPECT_EQ(EndSeenWhenKilledAtTheEnd(m_strSpool, job.FileBytes()), CSender::EPeerEnd::Reset)
        << "an orderly end would tell the sender its job was stored";
}
