#pragma once
// A fresh console home for a widget test: the folders, the profiles, and the simulated machine
// and parameter library reloaded from there. Needs vantrel_appui (InitAppPaths).
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QtGlobal>
#include <gtest/gtest.h>

#include "AppPaths.h"
#include "SettingsStore.h"
#include "TestPort.h"
#include "palvo_sim.h"
#include "zentrix_sim.h"

inline std::filesystem::path MakeConsoleHome(const std::string& strTag) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("vantrel-" + strTag + "-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home);
    if (Status status = InitAppPaths(home.string(), "", ""); !status)
        ADD_FAILURE() << status.Error();
    // A port of its own, so parallel tests and a console the developer runs keep theirs.
    if (Status status =
            settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", testsupport::UnusedListenPort());
        !status)
        ADD_FAILURE() << status.Error();
    qputenv("ZENTRIX_SIM_HOME", home.string().c_str());
    qputenv("PALVO_HOME", home.string().c_str());
    PalvoSimReload();
    ZxSimReload();
    return home;
}
