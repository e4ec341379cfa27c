#pragma once
// A fresh simulated machine and parameter library in a temporary folder for each test, with
// quick motor runs and patterns so that tests wait little.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "palvo_sim.h"
#include "zentrix_sim.h"

class CMachineTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/vantrel-calib-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_strFolder = szTemplate;
        WriteSimIni(0.01);
        setenv("ZENTRIX_SIM_HOME", m_strFolder.c_str(), 1);
        setenv("PALVO_HOME", m_strFolder.c_str(), 1);
        ZxSimReload();
        PalvoSimReload();
    }

    void TearDown() override {
        ZxSimReset();
        // Pages given up by a dialog are deleted on the next pass of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::filesystem::remove_all(m_strFolder);
    }

    // A motor-test run takes dRunSeconds; patterns end almost at once.
    void WriteSimIni(double dRunSeconds) {
        std::ofstream out(m_strFolder + "/zentrix-sim.ini", std::ios::trunc);
        out << "[Print]\nPatternSeconds=0.001\n[Motion]\nMotorTestRunSeconds=" << dRunSeconds
            << "\nHomeSpeedMmPerS=100000\nFeedSpeedMmPerS=100000\nLengthTestSeconds=0.01\n";
    }

    void SetMotorRunSeconds(double dRunSeconds) {
        WriteSimIni(dRunSeconds);
        ZxSimReload();
    }

    static ZxSimStatus SimStatus() {
        ZxSimStatus status{};
        EXPECT_EQ(ZxSimGetStatus(&status), 1);
        return status;
    }

    std::string m_strFolder;
};
