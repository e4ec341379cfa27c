// A console that dies while a job arrives: the sender must never hear "stored" for it.
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "NetFixtures.h"

namespace {

constexpr const char* kChildSpool = "VANTREL_CRASH_CHILD_SPOOL";
constexpr const char* kChildPortFile = "VANTREL_CRASH_CHILD_PORT_FILE";

// Runs a receiver in a process of its own (this program again, so that it inherits no lock a
// thread of this one held) that kills itself when the job's last chunk is renamed, before the
// job is listed; answers the sender's view of the end.
CSender::EPeerEnd EndSeenWhenKilledAtTheEnd(const std::string& strSpool, const std::string& strJob) {
    const std::string strPortFile = strSpool + "../child.port";
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p)
        env.emplace_back(*p);
    env.push_back(std::string(kChildSpool) + "=" + strSpool);
    env.push_back(std::string(kChildPortFile) + "=" + strPortFile);
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string strFilter = "--gtest_filter=CrashChild.ReceiverThatDiesWhenItsJobIsReady";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), strFilter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
        return CSender::EPeerEnd::None;
    int nPort = -1;
    WaitUntil([&] {
        const std::string strPort = FileText(strPortFile);
        if (!strPort.empty())
            nPort = std::atoi(strPort.c_str());
        return !strPort.empty();
    });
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

// The child of the test below, started with the spool folder and a file for its port.
TEST(CrashChild, ReceiverThatDiesWhenItsJobIsReady) {
    const char* pszSpool = std::getenv(kChildSpool);
    const char* pszPortFile = std::getenv(kChildPortFile);
    if (!pszSpool || !pszPortFile)
        GTEST_SKIP() << "the child of ADeathBeforeTheJobIsListedResetsTheConnection";
    CFakeHost host(pszSpool);
    host.SetOnReady([](const std::string&) { ::kill(::getpid(), SIGKILL); });
    CNetReceiver receiver(host);
    const int nPort = receiver.StartListening(0).IsOk() ? receiver.ListeningPort() : -1;
    const std::string strTemp = std::string(pszPortFile) + ".new";
    WriteFile(strTemp, std::to_string(nPort));
    fs::rename(strTemp, pszPortFile); // the parent reads the whole number or nothing
    for (;;)
        ::pause();
}

TEST_F(NetReceiverTest, ADeathBeforeTheJobIsListedResetsTheConnection) {
    // One chunk: the last rename comes right before the job is listed and the connection ends.
    const TestJob job = MakeJob(8, 2, 10);
    EXPECT_EQ(EndSeenWhenKilledAtTheEnd(m_strSpool, job.FileBytes()), CSender::EPeerEnd::Reset)
        << "an orderly end would tell the sender its job was stored";
}
