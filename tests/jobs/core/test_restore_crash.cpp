// A console killed at any moment of its start-up restore keeps its whole job list.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "PreviewPath.h"
#include "PrintQueue.h"
#include "QueueFakes.h"
#include "SettingsStore.h"

namespace fs = std::filesystem;

// Forks a child that runs the start-up restore over and over, kills it at a random moment and then
// checks that the profile still holds the whole job list. The parent writes 300 jobs with their
// previews and keys once, so all 50 rounds start from whatever the earlier kills left behind.
// Parent and child share only the files under the temporary home.
TEST(RestoreCrash, AKillDuringTheRestoreLosesNoJob) {
    const fs::path home = fs::temp_directory_path() / ("vantrel-restore-kill-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "Preview");
    CIniFile profile((home / "vantrel.ini").string());
    constexpr int kJobs = 300;
    std::vector<std::pair<std::string, std::string>> values{{"File Count", std::to_string(kJobs)}};
    const std::string bytes = JobBytes(MakeHeader(720, 720, 10, 10, 4));
    for (int i = 0; i < kJobs; ++i) {
        const std::string strPath = (home / ("job" + std::to_string(i) + ".prn")).string();
        WriteBytes(strPath, bytes);
        WriteBytes(PreviewBitmapPath(home.string() + "/", strPath), "BM");
        values.emplace_back(settings::RecentFileKey(i), strPath);
        values.emplace_back(settings::RecentPassnumKey(i), "2");
    }
    // The count and all the job keys go in with one call, before any child exists.
    ASSERT_TRUE(profile.WriteStrings(settings::kRecentFiles, values));

    // The fixed seed gives the same series of delays on each run.
    std::mt19937 random(42);
    for (int nRound = 0; nRound < 50; ++nRound) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child never leaves this loop, so it cannot return into the test runner and report
        // results of its own.
        if (pid == 0) {
            // The restore as the console runs it; the child is killed somewhere in it.
            for (;;) {
                CFakeMachine machine;
                CFakePrompts prompts;
                CFakeHost host;
                CTestOwner owner;
                CPrintQueue queue(home.string(), profile, machine, prompts, host, owner);
                queue.LoadRecent();
            }
        }
        // Between 0 and 29999 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        ::kill(pid, SIGKILL);
        // Waiting for the child's end means nobody is writing when the profile is read.
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        ASSERT_EQ(profile.GetInt(settings::kRecentFiles, "File Count", 0), kJobs) << "round " << nRound;
        // The last key would be the first to go if the list were cut short.
        ASSERT_EQ(profile.GetString(settings::kRecentFiles, settings::RecentFileKey(kJobs - 1), ""),
                  (home / ("job" + std::to_string(kJobs - 1) + ".prn")).string());
    }
    fs::remove_all(home);
}
