// The UV lamp dialog reads and writes the machine's four lamp choices.
#include <QCheckBox>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "UVLampDlg.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// Each test calls StartMachine before it opens a dialog, so the simulated machine has known lamps;
// TearDown then resets the machine and removes the folder.
class UVLampTest : public ::testing::Test {
protected:
    void StartMachine(const char* pszLamps) {
        // The process id keeps test processes running side by side out of each other's folder.
        m_home = fs::temp_directory_path() / ("vantrel-uvlamp-" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the reload reads it.
        std::ofstream(m_home / "zentrix-sim.ini") << "[UVLamp]\nLamps=" << pszLamps << "\n";
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
    }
    void TearDown() override {
        // Reconnects first, because one test leaves the machine disconnected.
        ZxSimSetConnected(1);
        ZxSimReset();
        fs::remove_all(m_home);
    }
    static std::array<int, 4> Lamps() {
        std::array<int, 4> lamps{};
        GetUVLampOpenOrClose(&lamps[0], &lamps[1], &lamps[2], &lamps[3]);
        return lamps;
    }
    fs::path m_home;
};

using L = CUVSettingDlg;

// Lamps go in the order left forward, left backward, right forward, right backward.
TEST_F(UVLampTest, OpensWithTheMachineChoicesAndSendsTheBoxes) {
    StartMachine("1,0,0,1");
    CUVSettingDlg dlg;
    EXPECT_TRUE(dlg.LampCheck(L::kLeftForward)->isChecked());
    EXPECT_FALSE(dlg.LampCheck(L::kLeftBackward)->isChecked());
    EXPECT_FALSE(dlg.LampCheck(L::kRightForward)->isChecked());
    EXPECT_TRUE(dlg.LampCheck(L::kRightBackward)->isChecked());

    dlg.LampCheck(L::kLeftForward)->setChecked(false);
    dlg.LampCheck(L::kRightBackward)->setChecked(false);
    dlg.LampCheck(L::kRightForward)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Lamps(), (std::array<int, 4>{0, 0, 1, 0}));
    // A new dialog shows what the machine now holds, not the boxes of the first one.
    CUVSettingDlg again;
    EXPECT_TRUE(again.LampCheck(L::kRightForward)->isChecked());
    EXPECT_FALSE(again.LampCheck(L::kLeftForward)->isChecked());
}

TEST_F(UVLampTest, CancelSendsNothing) {
    StartMachine("1,1,1,1");
    CUVSettingDlg dlg;
    // Clears every box so that a wrongly sent state would show up as four zeros.
    for (int i = 0; i < L::kLamps; ++i)
        dlg.LampCheck(static_cast<L::Lamp>(i))->setChecked(false);
    dlg.reject();
    EXPECT_EQ(Lamps(), (std::array<int, 4>{1, 1, 1, 1}));
}

TEST_F(UVLampTest, SilentMachineOpensWithAllBoxesCleared) {
    StartMachine("1,1,1,1");
    // Cut after loading, so the lamps are on in the machine and the cleared boxes come from its
    // silence.
    ZxSimSetConnected(0);
    CUVSettingDlg dlg;
    for (int i = 0; i < L::kLamps; ++i)
        EXPECT_FALSE(dlg.LampCheck(static_cast<L::Lamp>(i))->isChecked()) << i;
}

} // namespace
