// The console as a program: command line, and SIGTERM ending it like its exit button.
#include <QCryptographicHash>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "TestPort.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

QString ConsolePath() {
    return QString(VANTREL_BIN_DIR) + "/vantrel";
}

// The process id keeps test processes running side by side apart. The folder is removed but not
// created, so a test that puts files into it must create it first.
fs::path FreshHome(const char* pszName) {
    const fs::path home =
        fs::temp_directory_path() / (std::string(pszName) + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    return home;
}

// "Key=Value" lines of a profile, by key; section lines are left out.
std::map<std::string, std::string> ProfileKeys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    // The search for '=' comes first, so front() is never called on an empty line. Only the first
    // '=' splits the line, and a repeated key keeps its last value.
    for (std::string strLine; std::getline(in, strLine);)
        if (const auto nEq = strLine.find('='); nEq != std::string::npos && strLine.front() != '[')
            keys[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
    return keys;
}

} // namespace

TEST(ConsoleProcess, HelpAndVersion) {
    // Each option has to print to stdout and end the program by itself; if one went on to run the
    // console, the wait below would time out.
    for (const char* pszOption : {"--help", "--version"}) {
        QProcess console;
        console.start(ConsolePath(), {pszOption});
        ASSERT_TRUE(console.waitForFinished(30000));
        EXPECT_EQ(console.exitCode(), 0) << pszOption;
        EXPECT_FALSE(console.readAllStandardOutput().isEmpty()) << pszOption;
    }
}

TEST(ConsoleProcess, RunsUntilSigtermThenExitsCleanly) {
    const fs::path home = FreshHome("vantrel-sigterm");
    fs::create_directories(home / "Preview");
    {
        // An empty file is enough: the test only checks at the end that the console has removed
        // it.
        std::FILE* f = std::fopen((home / "Preview" / "temp.bmp").c_str(), "w");
        std::fclose(f);
    }
    // A port of its own, never the default 9100 that a console on this machine may hold.
    const std::string strPort = std::to_string(testsupport::UnusedListenPort());
    // The temporary stream closes at the end of the statement, so the profile is complete on disk
    // before the console starts.
    std::ofstream(home / "vantrel.ini") << "[Setup NetFile]\nTcpPort=" << strPort << "\n";

    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    console.setProcessEnvironment(env);
    console.start(ConsolePath(), {"--home", QString::fromStdString(home.string())});
    ASSERT_TRUE(console.waitForStarted(30000));
    // A first start writes the default passes per resolution, and nothing else.
    const std::map<std::string, std::string> wanted = {{"TcpPort", strPort}, {"DPI360", "2"},
                                                       {"DPI540", "3"},      {"DPI720", "4"},
                                                       {"DPI1080", "6"},     {"DPI1440", "8"}};
    // The console writes its defaults some time after the start, so the file is read again every
    // 50 ms for up to 20 s. The comparison after the loop then shows what differs if time ran out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ProfileKeys(home / "vantrel.ini") != wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The whole map is compared, so an extra key fails the test as well as a missing one.
    EXPECT_EQ(ProfileKeys(home / "vantrel.ini"), wanted);
    EXPECT_FALSE(fs::exists(home / "system.ini"));
    // Still running a while later: only a signal or the exit button ends it.
    EXPECT_FALSE(console.waitForFinished(1500));
    ::kill(pid_t(console.processId()), SIGTERM);
    ASSERT_TRUE(console.waitForFinished(30000));
    // QProcess reports a process killed by an unhandled signal as CrashExit, so NormalExit shows
    // that the console caught SIGTERM and ended by itself.
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0) << console.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(home / "Preview" / "temp.bmp")); // as the exit button leaves it
    fs::remove_all(home);
}

TEST(ConsoleProcess, SigtermEndsItWhileAStartUpBoxIsOpen) {
    const fs::path home = FreshHome("vantrel-sigterm-box");
    fs::create_directories(home);
    std::ofstream(home / "vantrel.ini")
        << "[Setup NetFile]\nTcpPort=" << testsupport::UnusedListenPort() << "\n";
    // Unreadable panel pictures: "Read error" once the window is up and the job port listens.
    std::ofstream(home / "logo.bmp") << "not a picture";
    // Two unreadable pictures, because the log is checked below for exactly two messages.
    std::ofstream(home / "logo2.bmp") << "nor this";

    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    console.setProcessEnvironment(env);
    console.start(ConsolePath(), {"--home", QString::fromStdString(home.string())});
    ASSERT_TRUE(console.waitForStarted(30000));
    // The signal handler is in place once the start is logged.
    QByteArray err;
    // Both loops below share this deadline: if "starting" takes 15 s to appear, 5 s are left for
    // the port and the window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // No Qt event loop runs here, so output arrives only through the wait calls. It is collected
    // in err because one read may end in the middle of a word and each read empties the buffer.
    while (!err.contains("starting") && std::chrono::steady_clock::now() < deadline) {
        console.waitForReadyRead(100);
        err += console.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("starting")) << err.toStdString();
    // Both messages are awaited together, so the test does not depend on which one comes first.
    while (!(err.contains("listening on") && err.contains("window ready")) &&
           std::chrono::steady_clock::now() < deadline) {
        console.waitForReadyRead(100);
        err += console.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("listening on")) << "the box held the job port: " << err.toStdString();
    EXPECT_TRUE(err.contains("window ready")) << err.toStdString();
    EXPECT_EQ(err.count("cannot be read"), 2) << "each picture is logged: " << err.toStdString();
    EXPECT_FALSE(console.waitForFinished(1000)) << "a box waits for its OK";
    ::kill(pid_t(console.processId()), SIGTERM);
    // The result is kept instead of asserted, so that a console that hangs is still killed before
    // the test ends.
    const bool bEnded = console.waitForFinished(30000);
    if (!bEnded)
        console.kill();
    EXPECT_TRUE(bEnded) << "the box held the stop off";
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0) << console.readAllStandardError().toStdString();
    // After kill() this waits for the process to be gone before its home is removed; for a console
    // that has already ended it returns at once.
    console.waitForFinished(30000);
    fs::remove_all(home);
}

namespace {

// A console started offscreen on a home; its stderr is kept.
struct CConsoleRun {
    QProcess process;
    // start() does not wait for the program, so tests call waitForStarted or waitForFinished next.
    // With bOffscreen false the platform is whatever the test's own environment gives.
    explicit CConsoleRun(const QStringList& args, bool bOffscreen = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (bOffscreen)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(ConsolePath(), args);
    }
    // A failed ASSERT leaves the test early, and this still ends the console. SIGTERM gives it the
    // chance to clean up; one that is still running after 30 s is killed by QProcess's own
    // destructor.
    ~CConsoleRun() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            process.waitForFinished(30000);
        }
    }
};

// A missing file reads as an empty string, which lets the polling below begin before the console
// has written its status.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for the console's status file to name its own process.
std::string WaitForListenLine(const fs::path& home, qint64 nPid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The spaces make the id match as a whole: " 123 " is not found in "listening 41234 ...". A
    // status file left by another process is passed over in the same way.
    const std::string strPid = " " + std::to_string(nPid) + " ";
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string strLine = ReadText(home / "vantrel.listen");
        if (strLine.find(strPid) != std::string::npos)
            return strLine;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Empty means that the time ran out; callers test for it or compare the whole line.
    return {};
}

} // namespace

TEST(ConsoleProcess, ListenOnTheCommandLineOverridesTheProfile) {
    std::vector<std::string> addresses = {"127.0.0.1"};
    // An IPv6 loopback is tried only where the host has one.
    if (const int fd = ::socket(AF_INET6, SOCK_STREAM, 0); fd >= 0) {
        // The port stays 0, which lets the system pick one: the bind only asks whether the
        // loopback address exists. A socket alone does not prove that, as IPv6 may be present
        // without an address.
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_loopback;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            addresses.push_back("[::1]");
        ::close(fd);
    }
    for (const std::string& strAddress : addresses) {
        SCOPED_TRACE(strAddress);
        const fs::path home = FreshHome("vantrel-listen");
        fs::create_directories(home);
        const int nProfilePort = testsupport::UnusedListenPort();
        // The profile names a different port from the command line, so the checks below can tell
        // which of the two was used.
        std::ofstream(home / "vantrel.ini") << "[Setup NetFile]\nTcpPort=" << nProfilePort << "\n";
        const std::string strWhere = strAddress + ":" + std::to_string(testsupport::UnusedListenPort());
        CConsoleRun console({"--home", QString::fromStdString(home.string()), "--listen",
                             QString::fromStdString(strWhere), "--log-file",
                             QString::fromStdString((home / "console.log").string())});
        ASSERT_TRUE(console.process.waitForStarted(30000));
        EXPECT_EQ(WaitForListenLine(home, console.process.processId()),
                  "listening " + std::to_string(console.process.processId()) + " " + strWhere + "\n");
        EXPECT_LT(testsupport::ConnectToLoopback(nProfilePort), 0) << "the profile's port is not used";
        // The override holds for this run only: the profile must still name its own port.
        EXPECT_NE(ReadText(home / "vantrel.ini").find("TcpPort=" + std::to_string(nProfilePort)),
                  std::string::npos);
        EXPECT_NE(ReadText(home / "console.log").find("INFO  receiver: listening on " + strWhere),
                  std::string::npos);
        ::kill(pid_t(console.process.processId()), SIGTERM);
        ASSERT_TRUE(console.process.waitForFinished(30000));
        EXPECT_EQ(console.process.exitCode(), 0);
        EXPECT_FALSE(fs::exists(home / "vantrel.listen")) << "removed at the end";
        fs::remove_all(home);
    }
}

TEST(ConsoleProcess, ASecondConsoleOnTheSameHomeSaysWhoHoldsItAndExits) {
    const fs::path home = FreshHome("vantrel-lock");
    fs::create_directories(home);
    std::ofstream(home / "vantrel.ini")
        << "[Setup NetFile]\nTcpPort=" << testsupport::UnusedListenPort() << "\n";
    const QStringList args = {"--home", QString::fromStdString(home.string())};
    std::ofstream(home / "vantrel.lock") << "\x01\x02garbage a power cut left"; // never stops a start
    CConsoleRun first(args);
    ASSERT_TRUE(first.process.waitForStarted(30000));
    // The first console must be fully up before the second starts; otherwise either of them could
    // get the lock.
    ASSERT_FALSE(WaitForListenLine(home, first.process.processId()).empty());

    CConsoleRun second(args);
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 1);
    const std::string strErr = second.process.readAllStandardError().toStdString();
    EXPECT_NE(strErr.find("ERROR console: the home " + home.string() + "/ is in use by process " +
                          std::to_string(first.process.processId())),
              std::string::npos)
        << strErr;
    EXPECT_EQ(first.process.state(), QProcess::Running) << "the first one goes on";

    // Another home is another console; the first one's lock goes with it.
    const fs::path other = FreshHome("vantrel-lock-other");
    fs::create_directories(other);
    std::ofstream(other / "vantrel.ini")
        << "[Setup NetFile]\nTcpPort=" << testsupport::UnusedListenPort() << "\n";
    {
        CConsoleRun third({"--home", QString::fromStdString(other.string())});
        ASSERT_TRUE(third.process.waitForStarted(30000));
        EXPECT_FALSE(WaitForListenLine(other, third.process.processId()).empty());
        ::kill(pid_t(first.process.processId()), SIGKILL); // a crash leaves a lock file behind
        // Besides waiting, this reaps the killed child. Until then its process id still exists,
        // and the lock's holder would not look dead.
        first.process.waitForFinished(30000);
        std::ofstream(home / "vantrel.lock", std::ios::trunc).flush(); // and a power cut, an empty one
        // Same arguments and so the same profile port, which the killed console has given up.
        CConsoleRun again(args);
        ASSERT_TRUE(again.process.waitForStarted(30000));
        EXPECT_FALSE(WaitForListenLine(home, again.process.processId()).empty())
            << "a dead holder's lock is taken over";
    } // both consoles end here, before their homes go: they write into them until they exit
    // With an error code a failed removal does not throw. The consoles declared outside the block
    // need no stop here: the first was killed and the second exited by itself.
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove_all(other, ec);
}

TEST(ConsoleProcess, UsageErrorsAndNoDisplay) {
    struct Case {
        QStringList args;
        bool bOffscreen;
        int nExit;
        const char* pszMessage;
    };
    // Code 2 stands for a command line that cannot be used, 1 for a start that fails for lack of a
    // display. "::1:9100" lacks the brackets an IPv6 address needs before a port, and 70000 is
    // above the highest port, 65535.
    const Case cases[] = {
        {{"extra-arg"}, true, 2, "unexpected argument 'extra-arg'"},
        {{"--bogus"}, true, 2, "bogus"},
        {{"--listen", "::1:9100"}, true, 2, "::1:9100"},
        {{"--listen", "70000"}, true, 2, "70000"},
        {{"--lang", "xx"}, true, 2, "--lang: unknown language 'xx' (known: zh, en)"},
        {{"--lang", ""}, true, 2, "unknown language"},
        {{"--home", "/tmp/vantrel-nodisplay"}, false, 1, "no display"},
    };
    for (const Case& c : cases) {
        QProcess console;
        // Starts empty instead of from the system's environment, so that a tester's own desktop
        // session does not supply a display to the last case.
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", QString::fromStdString(fs::temp_directory_path().string()));
        if (c.bOffscreen)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        console.setProcessEnvironment(env);
        console.start(ConsolePath(), c.args);
        ASSERT_TRUE(console.waitForFinished(30000));
        const std::string strErr = console.readAllStandardError().toStdString();
        // Qt aborts when it finds no usable platform, which would count as CrashExit. The console
        // has to notice the missing display first and end with its own message.
        EXPECT_EQ(console.exitStatus(), QProcess::NormalExit) << strErr;
        EXPECT_EQ(console.exitCode(), c.nExit) << strErr;
        EXPECT_NE(strErr.find(c.pszMessage), std::string::npos) << strErr;
    }
    EXPECT_FALSE(fs::exists("/tmp/vantrel-nodisplay")) << "nothing made without a display";
}

// --verify-runs checks the run log's chain as the README defines it, without a display, without
// the home's lock and without writing anything.
TEST(ConsoleProcess, VerifyRunsSaysOkOrNamesTheBrokenLine) {
    const fs::path home = FreshHome("vantrel-verify");
    fs::create_directories(home);
    std::string strLog = "start\tjob\thash\tlater\n";
    std::string strHash;
    for (const char* pszJob : {"a.prn", "b.prn", "c.prn"}) {
        const std::string strText = std::string("2026-12-01 08:00:00\t") + pszJob + "\t";
        // Each hash covers the previous run's hash as hex text, then this line's time and job with
        // their tabs, then the last column. For b.prn that is a.prn's 64 hex digits, "2026-12-01
        // 08:00:00", tab, "b.prn", tab, "x". The line's own hash column is left out.
        strHash = QCryptographicHash::hash(QByteArray::fromStdString(strHash + strText + "x"),
                                           QCryptographicHash::Sha256)
                      .toHex()
                      .toStdString();
        strLog += strText + strHash + "\tx\n";
    }
    const auto verify = [&](const std::string& strContent) {
        // Empty content writes no file, which is how the last call below tests a home without a
        // log.
        if (!strContent.empty())
            std::ofstream(home / "PrintRuns.tsv", std::ios::trunc) << strContent;
        QProcess console;
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        console.setProcessEnvironment(env); // no display
        console.start(ConsolePath(), {"--home", QString::fromStdString(home.string()), "--verify-runs"});
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a lambda that
        // returns a pair cannot do.
        EXPECT_TRUE(console.waitForFinished(30000));
        return std::make_pair(console.exitCode(), console.readAllStandardOutput().toStdString() +
                                                      console.readAllStandardError().toStdString());
    };
    auto [nExit, strOut] = verify(strLog);
    EXPECT_EQ(nExit, 0) << strOut;
    // rfind from position 0 tests only the beginning of the output, so more text may follow the
    // count.
    EXPECT_EQ(strOut.rfind("OK: 3 runs", 0), 0u) << strOut;

    std::string strChanged = strLog;
    strChanged[strChanged.find("b.prn")] = 'B';
    std::tie(nExit, strOut) = verify(strChanged);
    EXPECT_EQ(nExit, 1) << strOut;
    EXPECT_NE(strOut.find("PrintRuns.tsv:3: "), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("PrintRuns.tsv:4"), std::string::npos) << strOut;

    fs::remove(home / "PrintRuns.tsv");
    std::tie(nExit, strOut) = verify("");
    // A missing log has its own code, 2, apart from the 1 of a broken chain.
    EXPECT_EQ(nExit, 2) << strOut;
    // Only the log was removed before this, so anything the two earlier runs had left in the home
    // would show up here too.
    EXPECT_TRUE(fs::is_empty(home)) << "no lock, no profile, nothing written";
    fs::remove_all(home);
}

TEST(ConsoleProcess, TemporaryFilesOfInterruptedWritesGoAtStartUnderTheLock) {
    const fs::path home = FreshHome("vantrel-debris");
    fs::create_directories(home / "Preview");
    std::ofstream(home / "vantrel.ini")
        << "[Setup NetFile]\nTcpPort=" << testsupport::UnusedListenPort() << "\n";
    // Debris is a file name followed by ".tmp" and six more characters, in the home and in
    // Preview. "notes.tmp" ends at ".tmp" and "job.bmp" is a finished file, so both have to stay.
    const std::vector<fs::path> debris = {home / "vantrel.ini.tmpAbC123", home / "Printed.dat.tmpXXXXXX",
                                          home / "Preview" / "job.bmp.tmpQwErTy"};
    const std::vector<fs::path> kept = {home / "notes.tmp", home / "Preview" / "job.bmp"};
    for (const fs::path& file : debris)
        std::ofstream(file) << "half";
    for (const fs::path& file : kept)
        std::ofstream(file) << "keep";
    const QStringList args = {"--home", QString::fromStdString(home.string())};
    std::ofstream(home / "vantrel.lock") << "\x01\x02garbage a power cut left"; // never stops a start
    CConsoleRun first(args);
    ASSERT_TRUE(first.process.waitForStarted(30000));
    // The status file is the signal that the start has got far enough for the debris to be gone.
    ASSERT_FALSE(WaitForListenLine(home, first.process.processId()).empty());
    for (const fs::path& file : debris)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;

    // A console refused by the lock leaves the running one's writes alone.
    const fs::path writing = home / "vantrel.ini.tmpZz9Zz9";
    // Named like debris on purpose: a console that cleaned up before asking for the lock would
    // delete it.
    std::ofstream(writing) << "being written";
    CConsoleRun second(args);
    // The second console has to be finished before the file is checked, or it might not yet have
    // had its chance to delete it.
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 1);
    EXPECT_TRUE(fs::exists(writing));
    ::kill(pid_t(first.process.processId()), SIGTERM);
    // The console may write into its home until it exits, so the folder is removed only
    // afterwards.
    first.process.waitForFinished(30000);
    fs::remove_all(home);
}
