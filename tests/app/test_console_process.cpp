// The console as a program: command line, and SIGTERM ending it like its exit button.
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

namespace fs = std::filesystem;

namespace {

QString ConsolePath() {
    return QString(VANTREL_BIN_DIR) + "/vantrel";
}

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
    for (std::string strLine; std::getline(in, strLine);)
        if (const auto nEq = strLine.find('='); nEq != std::string::npos && strLine.front() != '[')
            keys[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
    return keys;
}

} // namespace

TEST(ConsoleProcess, HelpAndVersion) {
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
        std::FILE* f = std::fopen((home / "Preview" / "temp.bmp").c_str(), "w");
        std::fclose(f);
    }
    // A port of its own, never the default 9100 that a console on this machine may hold.
    const std::string strPort = std::to_string(testsupport::UnusedListenPort());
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ProfileKeys(home / "vantrel.ini") != wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ProfileKeys(home / "vantrel.ini"), wanted);
    EXPECT_FALSE(fs::exists(home / "system.ini"));
    // Still running a while later: only a signal or the exit button ends it.
    EXPECT_FALSE(console.waitForFinished(1500));
    ::kill(pid_t(console.processId()), SIGTERM);
    ASSERT_TRUE(console.waitForFinished(30000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0) << console.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(home / "Preview" / "temp.bmp")); // as the exit button leaves it
    fs::remove_all(home);
}
