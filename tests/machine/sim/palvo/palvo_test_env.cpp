/*
 * Builds the one QApplication through a gtest environment and gives each test a temporary folder
 * named by PALVO_HOME. Pages must end before the reload and the folder's removal, so TearDown runs
 * in that order.
 */
#include "palvo_test_env.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "FileUtil.h"
#include "palvo_sim.h"

namespace {

// The QApplication the pages need, made once and ended before the process exits.
class CQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_pApp = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_pApp.reset(); }

private:
    // Declared before m_pApp and so destroyed after it, because QApplication keeps references to
    // argc and argv.
    int m_argc = 1;
    char m_szArg0[16] = "test_palvo";
    char* m_argv[2] = {m_szArg0, nullptr};
    std::unique_ptr<QApplication> m_pApp;
};

// gtest takes ownership of the environment, so nothing here deletes it. Registration happens
// during static initialisation, before the tests run.
const auto* g_pQtEnvironment = ::testing::AddGlobalTestEnvironment(new CQtEnvironment);

} // namespace

void CPalvoTest::SetUp() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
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
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_strRoot, ec);
}

void CPalvoTest::Restart() {
    DestroyPropertyPage();
    FlushDeletes();
    PalvoSimReload();
}

void CPalvoTest::FlushDeletes() {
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
