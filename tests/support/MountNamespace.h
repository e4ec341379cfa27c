#pragma once
// A test that mounts (a small tmpfs as the spool) runs itself again inside a user and mount
// namespace of its own, `unshare -rm`, which allows that without privileges. The outer run
// waits for the inner one and checks that its one test passed.
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "FileUtil.h"

namespace testsupport {

enum class EMountNamespace {
    Inside,      // this is the inner run: the test goes on
    RanInside,   // the outer run: the inner one ran and was checked
    Unavailable, // no namespace to be had here: the test is skipped
};

// The inner run's output goes to logDir/inner.log.
inline EMountNamespace RunInOwnMountNamespace(const std::filesystem::path& logDir) {
    if (std::getenv("VANTREL_TEST_MOUNT_NS"))
        return EMountNamespace::Inside;
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        return EMountNamespace::Unavailable;
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string strLog = (logDir / "inner.log").string();
    const std::string strCommand =
        "VANTREL_TEST_MOUNT_NS=1 unshare -rm '" + std::filesystem::read_symlink("/proc/self/exe").string() +
        "' --gtest_filter=" + pInfo->test_suite_name() + "." + pInfo->name() + " >'" + strLog + "' 2>&1";
    const int nStatus = std::system(strCommand.c_str());
    const Result<std::string> output = ReadWholeFile(strLog);
    const std::string strOutput = output ? *output : output.Error();
    EXPECT_EQ(nStatus, 0) << strOutput;
    EXPECT_NE(strOutput.find("[  PASSED  ] 1 test"), std::string::npos) << strOutput;
    return EMountNamespace::RanInside;
}

// In a test's body: skips it where no namespace is to be had, returns once the inner run has
// been checked, and goes on inside.
#define VANTREL_RUN_IN_OWN_MOUNT_NAMESPACE(logDir)                                                           \
    switch (testsupport::RunInOwnMountNamespace(logDir)) {                                                   \
    case testsupport::EMountNamespace::Unavailable:                                                          \
        GTEST_SKIP() << "no user and mount namespace to be had (unshare -rm)";                               \
    case testsupport::EMountNamespace::RanInside:                                                            \
        return;                                                                                              \
    case testsupport::EMountNamespace::Inside:                                                               \
        break;                                                                                               \
    }

// A tmpfs of that size mounted on where (made if missing) for the test's lifetime; fnBefore
// runs before it is let go (whatever watches it stops first). Ok() says whether it mounted.
class CTmpfsMount {
public:
    CTmpfsMount(const std::filesystem::path& where, const char* pszSize, std::function<void()> fnBefore = {})
        : m_where(where), m_fnBefore(std::move(fnBefore)) {
        std::filesystem::create_directories(where);
        const std::string strOptions = std::string("size=") + pszSize;
        m_bMounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, strOptions.c_str()) == 0;
        m_strError = m_bMounted ? "" : std::strerror(errno);
    }
    ~CTmpfsMount() {
        if (m_fnBefore)
            m_fnBefore();
        if (m_bMounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    CTmpfsMount(const CTmpfsMount&) = delete;
    CTmpfsMount& operator=(const CTmpfsMount&) = delete;
    bool Ok() const { return m_bMounted; }
    const std::string& Error() const { return m_strError; }
    // Gives it another size, as a disk that grew.
    bool Resize(const char* pszSize) const {
        const std::string strOptions = std::string("size=") + pszSize;
        return ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT, strOptions.c_str()) == 0;
    }

private:
    std::filesystem::path m_where;
    std::function<void()> m_fnBefore;
    bool m_bMounted = false;
    std::string m_strError;
};

} // namespace testsupport
