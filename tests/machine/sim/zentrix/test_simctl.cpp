// vantrel-simctl against the machine loaded in this test process, over its control socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SimFixture.h"

namespace {
struct RunResult {
    int nExit = -1;
    std::string strOutput; // stdout and stderr together
};

// Environment changes for the tool only: a null value removes the variable.
using EnvChanges = std::vector<std::pair<std::string, const char*>>;

RunResult RunSimctl(const std::vector<std::string>& args, const EnvChanges& env = {}) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [strName, pszValue] : env) {
            if (pszValue)
                setenv(strName.c_str(), pszValue, 1);
            else
                unsetenv(strName.c_str());
        }
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<std::string> argv = {std::string(VANTREL_BIN_DIR) + "/vantrel-simctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& strArg : argv)
            pointers.push_back(strArg.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(fds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.strOutput.append(buffer, std::size_t(n));
    close(fds[0]);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return result;
}
} // namespace

using SimctlTest = SimTest;

TEST_F(SimctlTest, CommandsReachTheRunningMachine) {
    ASSERT_EQ(AdjustUsbDeviceIn(), 1); // the machine is up, its control socket too

    RunResult key = RunSimctl({"--home", m_strHome, "key", "7"});
    EXPECT_EQ(key.nExit, 0) << key.strOutput;
    EXPECT_EQ(GetKeyDown(), 7);

    EXPECT_EQ(RunSimctl({"--home", m_strHome, "disconnect"}).nExit, 0);
    EXPECT_EQ(AdjustUsbDeviceIn(), 0);
    EXPECT_EQ(RunSimctl({"--home", m_strHome, "connect"}).nExit, 0);
    EXPECT_EQ(AdjustUsbDeviceIn(), 1);

    EXPECT_EQ(RunSimctl({"--home", m_strHome, "ink-alarm", "on"}).nExit, 0);
    int nInk = 0;
    GetInkState(&nInk);
    EXPECT_EQ(nInk, 1);
    EXPECT_EQ(RunSimctl({"--home", m_strHome, "ink-alarm", "off"}).nExit, 0);
    GetInkState(&nInk);
    EXPECT_EQ(nInk, 0);

    EXPECT_EQ(RunSimctl({"--home", m_strHome, "speed", "1234.5"}).nExit, 0);
    EXPECT_EQ(RunSimctl({"--home", m_strHome, "refuse-pause"}).nExit, 0);
    ZxSimStatus status{};
    ZxSimGetStatus(&status);
    EXPECT_DOUBLE_EQ(status.dLinesPerSecond, 1234.5);
    EXPECT_EQ(status.nRefusePauses, 1);

    // Without --home the tool finds the machine the same way the library does.
    RunResult shown = RunSimctl({"status"});
    EXPECT_EQ(shown.nExit, 0) << shown.strOutput;
    EXPECT_NE(shown.strOutput.find("connected=1"), std::string::npos) << shown.strOutput;
    EXPECT_NE(shown.strOutput.find("lines-per-second=1234.5"), std::string::npos) << shown.strOutput;
}

TEST_F(SimctlTest, WithoutHomeItLooksWhereTheConsoleKeepsItsProfiles) {
    // A console started without --home runs its machine in $XDG_CONFIG_HOME/vantrel.
    const std::string strConsoleFolder = m_strHome + "vantrel/";
    std::filesystem::create_directories(strConsoleFolder);
    setenv("ZENTRIX_SIM_HOME", strConsoleFolder.c_str(), 1);
    ZxSimReload();
    const RunResult key =
        RunSimctl({"key", "9"}, {{"ZENTRIX_SIM_HOME", nullptr}, {"XDG_CONFIG_HOME", m_strHome.c_str()}});
    EXPECT_EQ(key.nExit, 0) << key.strOutput;
    EXPECT_EQ(GetKeyDown(), 9);
}

TEST_F(SimctlTest, BadCommandsAreRefusedWithAReason) {
    ASSERT_EQ(AdjustUsbDeviceIn(), 1);
    const std::vector<std::vector<std::string>> bad = {
        {"key"},          {"key", "x"},           {"key", "0"},       {"speed", "-1"},
        {"speed", "nan"}, {"ink-alarm", "maybe"}, {"connect", "now"},
    };
    for (const auto& args : bad) {
        std::vector<std::string> full = {"--home", m_strHome};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult result = RunSimctl(full);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(result.nExit, 1) << result.strOutput;
        EXPECT_NE(result.strOutput.find("error"), std::string::npos) << result.strOutput;
    }
    EXPECT_EQ(GetKeyDown(), 0) << "nothing was pressed";
}

TEST_F(SimctlTest, NoMachineUsageAndHelp) {
    char szTemplate[] = "/tmp/zentrix-empty-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    const RunResult none = RunSimctl({"--home", szTemplate, "status"});
    EXPECT_EQ(none.nExit, 3);
    EXPECT_NE(none.strOutput.find("no simulated machine is running"), std::string::npos) << none.strOutput;
    // An unknown command is a usage error whether a machine runs or not, and nothing is sent.
    for (const std::string& strHome : {std::string(szTemplate), m_strHome}) {
        const RunResult unknown = RunSimctl({"--home", strHome, "fly", "7"});
        EXPECT_EQ(unknown.nExit, 2) << strHome;
        EXPECT_NE(unknown.strOutput.find("unknown command 'fly'"), std::string::npos) << unknown.strOutput;
    }
    rmdir(szTemplate);

    EXPECT_EQ(RunSimctl({"--home", m_strHome}).nExit, 2);
    EXPECT_EQ(RunSimctl({"--bogus", "status"}).nExit, 2);
    const RunResult help = RunSimctl({"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.strOutput.find("refuse-pause"), std::string::npos);
    const RunResult version = RunSimctl({"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOutput, std::string("vantrel-simctl ") + VANTREL_VERSION + "\n");
}

TEST_F(SimctlTest, StaleSocketFileIsReplaced) {
    const std::string strSocket = m_strHome + "zentrix-sim.sock";
    // Leave a socket file behind as a crashed machine would.
    ZxSimReset();
    std::filesystem::path other = m_strHome + "other/";
    std::filesystem::create_directories(other);
    setenv("ZENTRIX_SIM_HOME", other.c_str(), 1);
    ZxSimReload(); // our own socket file is removed on the way
    EXPECT_FALSE(std::filesystem::exists(strSocket));

    const int nFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", strSocket.c_str());
    ASSERT_EQ(bind(nFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(nFd); // bound, never listened: stale

    setenv("ZENTRIX_SIM_HOME", m_strHome.c_str(), 1);
    ZxSimReload();
    const RunResult key = RunSimctl({"--home", m_strHome, "key", "254"});
    EXPECT_EQ(key.nExit, 0) << key.strOutput;
    EXPECT_EQ(GetKeyDown(), 254);
}
