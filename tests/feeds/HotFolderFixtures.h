#pragma once
// A console home with a hot folder, for the print service with the simulated machine: the
// profile's settings, the service built and started as the application does, the sim's print log.
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "HotFolder.h"
#include "JobFixtures.h"
#include "JobSender.h"
#include "PrintService.h"
#include "SettingsStore.h"
#include "TestPort.h"
#include "zentrix_sim.h"

namespace hotfolder_test {

namespace fs = std::filesystem;

inline std::string FileText(const fs::path& path) {
    Result<std::string> text = ReadWholeFile(path.string());
    return text ? *text : std::string();
}

// Complete copies of these raster bytes in the simulated machine's print log.
inline int CompletePrints(const fs::path& home, const std::string& raster) {
    char szHash[32];
    std::snprintf(szHash, sizeof szHash, "\tfnv1a64=%016llx\t",
                  (unsigned long long)testsupport::Fnv1a(raster));
    const std::string log = FileText(home / "zentrix-sim-prints.log");
    int n = 0;
    for (std::size_t nPos = 0; (nPos = log.find(szHash, nPos)) != std::string::npos; ++nPos) {
        const std::size_t nEnd = log.find('\n', nPos);
        n += log.compare(nPos + std::strlen(szHash), 15, "result=complete") == 0 && nEnd != std::string::npos;
    }
    return n;
}

// A job's spool chunks joined: the bytes it was stored as.
inline std::string StoredBytes(const std::string& strFirstChunk) {
    const std::string strFolder = fs::path(strFirstChunk).parent_path().string() + "/";
    std::string bytes = FileText(strFirstChunk);
    for (int n = 1; fs::exists(strFolder + std::to_string(n) + ".prn"); ++n)
        bytes += FileText(strFolder + std::to_string(n) + ".prn");
    return bytes;
}

// A fresh home whose profile names a hot folder in it; call from SetUp. The simulated machine
// keeps its state and print log there.
inline fs::path MakeHotFolderHome(const std::string& strTag) {
    // A parameterised test's name has a "/": one folder, so that removing it leaves nothing.
    std::string strTest = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(strTest.begin(), strTest.end(), '/', '-');
    const fs::path home =
        fs::temp_directory_path() / ("vantrel-" + strTag + "-" + std::to_string(::getpid()) + "-" + strTest);
    fs::remove_all(home);
    fs::create_directories(home);
    settings::SetProfileFolder(home.string());
    ::setenv("ZENTRIX_SIM_HOME", home.string().c_str(), 1);
    ZxSimReload();
    CIniFile& profile = settings::AppProfile();
    EXPECT_TRUE(profile.WriteInt("Setup NetFile", "TcpPort", testsupport::UnusedListenPort()));
    EXPECT_TRUE(profile.WriteString(kHotFolderSection, "Path", (home / "hot").string()));
    EXPECT_TRUE(profile.WriteInt(kHotFolderSection, "SettleSeconds", 1));
    return home;
}

// The service with its hot folder, built and started as the application builds it.
class CHotConsole {
public:
    explicit CHotConsole(const fs::path& home, std::function<void(const char*)> fnStep = {})
        : m_service(home.string(), settings::AppProfile()) {
        auto pHot = std::make_unique<CHotFolder>(
            m_service, LoadHotFolderSettings(settings::AppProfile(), home.string()));
        pHot->SetStepHook(std::move(fnStep));
        m_pHot = pHot.get();
        m_service.AddJobSource(std::move(pHot));
        m_service.Start();
    }
    CPrintService& Service() { return m_service; }
    CPrintQueue& Queue() { return m_service.Queue(); }
    CHotFolder& Hot() { return *m_pHot; }
    int Count() { return Queue().Jobs().Count(); }
    const SQueueJob& Job(int nRow) { return Queue().Jobs().At(nRow); }
    bool Arrived(int nRow) { return Queue().NetJobs().State(Job(nRow).nId) == ENetJobState::Arrived; }
    bool WaitIdle() {
        return QTest::qWaitFor([&] { return !Queue().IsPrinting() && !Queue().IsPaused(); }, 60000);
    }

private:
    CPrintService m_service;
    CHotFolder* m_pHot = nullptr;
};

} // namespace hotfolder_test
