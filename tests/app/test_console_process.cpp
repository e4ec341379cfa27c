// The console as a program: command line, and SIGTERM ending it like its exit button.
#include <QProcess>
#include <QTest>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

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

    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    console.setProcessEnvironment(env);
    console.start(ConsolePath(), {"--home", QString::fromStdString(home.string())});
    ASSERT_TRUE(console.waitForStarted(30000));
    // Still running a while later: only a signal or the exit button ends it.
    EXPECT_FALSE(console.waitForFinished(1500));
    ::kill(pid_t(console.processId()), SIGTERM);
    ASSERT_TRUE(console.waitForFinished(30000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0) << console.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(home / "Preview" / "temp.bmp")); // as the exit button leaves it
    fs::remove_all(home);
}
