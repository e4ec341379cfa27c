/*
 * Gives each test its own temporary palvo folder and points PALVO_HOME at it, so the library reads
 * and writes there. SetUp and TearDown reload the simulator around the test, while Restart does so
 * in the middle of one and keeps the folder, so stored values can be read back.
 */
#include "tests/machine/palvo/palvo_test_env.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "app/FileUtil.h"
#include "machine/sim/palvo/palvo_sim.h"

void CPalvoTest::SetUpTestSuite() {
    if (!QApplication::instance()) {
        // QApplication holds on to argc and argv by reference, so they are static and outlive this
        // function.
        static int argc = 1;
        static char arg0[] = "test_palvo";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv); // lives for the process, as the console's does
    }
}

void CPalvoTest::SetUp() {
    char szTemplate[] = "/tmp/palvo-test-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_strRoot = szTemplate;
    m_strFolder = m_strRoot + "/home";
    setenv("PALVO_HOME", m_strFolder.c_str(), 1);
    unsetenv("ZENTRIX_SIM_HOME");
    PalvoSimReload();
}

void CPalvoTest::TearDown() {
    DestroyPropertyPage();
    FlushDeletes();
    PalvoSimReload();
    unsetenv("PALVO_HOME");
    std::error_code ec;
    std::filesystem::remove_all(m_strRoot, ec);
}

void CPalvoTest::Restart() {
    DestroyPropertyPage();
    FlushDeletes();
    PalvoSimReload();
}

void CPalvoTest::FlushDeletes() {
    // No event loop runs here, so deleteLater takes effect with this call; nullptr means for all
    // receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string CPalvoTest::ReadIni() const {
    auto text = ReadWholeFile(IniPath());
    return text ? *text : std::string();
}

void CPalvoTest::WriteIni(const std::string& strText) const {
    std::filesystem::create_directories(m_strFolder);
    ASSERT_TRUE(WriteFileAtomically(IniPath(), strText).IsOk());
}
