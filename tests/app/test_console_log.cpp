// The console's log as IT reads it: every line on stderr in the log format, Qt's own messages
// included and in the log file too, and in English under a Chinese system, where the C
// library and Qt would give their error texts in Chinese.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TestPort.h"

namespace fs = std::filesystem;

namespace {

// A listener on 127.0.0.1 that holds a port, so that the console cannot take it.
class CHeldPort {
public:
    CHeldPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int n = 0; n < 50 && m_nPort == 0; ++n) {
            const int nPort = testsupport::UnusedListenPort();
            addr.sin_port = htons(std::uint16_t(nPort));
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 1) == 0)
                m_nPort = nPort;
        }
    }
    ~CHeldPort() { ::close(m_fd); }
    int Port() const { return m_nPort; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

// zh_CN.UTF-8 built into a folder of the test's own (LOCPATH), since a test machine has no
// Chinese locale installed; the C library's Chinese messages come with its own package.
bool BuildChineseLocale(const QString& strFolder, std::string& strWhy) {
    if (!fs::exists("/usr/share/i18n/locales/zh_CN")) {
        strWhy = "no locale sources to build zh_CN from (Debian package locales)";
        return false;
    }
    QProcess localedef;
    localedef.start("localedef", {"-i", "zh_CN", "-f", "UTF-8", strFolder + "/zh_CN.UTF-8"});
    if (!localedef.waitForFinished(60000) || !fs::exists((strFolder + "/zh_CN.UTF-8").toStdString())) {
        strWhy = "localedef could not build zh_CN.UTF-8: " + localedef.readAllStandardError().toStdString();
        return false;
    }
    // The fixture only shows something when this system's C library speaks Chinese there.
    ::setenv("LOCPATH", strFolder.toUtf8().constData(), 1);
    const char* pszOld = std::setlocale(LC_MESSAGES, nullptr);
    const std::string strOld = pszOld ? pszOld : "C";
    std::string strChinese;
    if (std::setlocale(LC_MESSAGES, "zh_CN.UTF-8"))
        strChinese = std::strerror(EADDRINUSE);
    std::setlocale(LC_MESSAGES, strOld.c_str());
    ::unsetenv("LOCPATH");
    if (strChinese.empty() || strChinese == "Address already in use") {
        strWhy = "the C library has no Chinese messages here (its zh_CN catalogue is missing)";
        return false;
    }
    return true;
}

} // namespace

TEST(ConsoleLog, EveryLineInTheLogFormatAndInEnglishUnderAChineseSystem) {
    QTemporaryDir locales, home;
    ASSERT_TRUE(locales.isValid() && home.isValid());
    std::string strWhy;
    if (!BuildChineseLocale(locales.path(), strWhy))
        GTEST_SKIP() << strWhy;
    // The job port and the page's port are both taken: each failure is logged with its reason.
    const CHeldPort jobPort, pagePort;
    ASSERT_NE(jobPort.Port(), 0);
    ASSERT_NE(pagePort.Port(), 0);

    // A Chinese desktop session without XDG_RUNTIME_DIR, which Qt warns about on its own.
    QProcessEnvironment env;
    // The sanitizers' settings of the test run hold for the console it starts too.
    for (const char* pszKey : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(pszKey))
            env.insert(pszKey, qEnvironmentVariable(pszKey));
    env.insert("LANG", "zh_CN.UTF-8");
    env.insert("LOCPATH", locales.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus");
    const QString strLog = home.filePath("console.log");
    QProcess console;
    console.setProcessEnvironment(env);
    console.start(QString(VANTREL_BIN_DIR) + "/vantrel",
                  {"--home", home.path(), "--log-file", strLog, "--listen",
                   QString("127.0.0.1:%1").arg(jobPort.Port()), "--http",
                   QString("127.0.0.1:%1").arg(pagePort.Port())});
    ASSERT_TRUE(console.waitForStarted(30000));
    QByteArray err;
    for (int n = 0; n < 600 && !err.contains("window ready"); ++n) {
        console.waitForReadyRead(100);
        err += console.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("window ready")) << err.toStdString();
    ::kill(pid_t(console.processId()), SIGTERM);
    ASSERT_TRUE(console.waitForFinished(30000));
    err += console.readAllStandardError();
    EXPECT_EQ(console.exitCode(), 0) << err.toStdString();

    const QString strErr = QString::fromUtf8(err);
    const QRegularExpression logLine(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (DEBUG|INFO |WARN |ERROR) [a-z][a-z0-9.-]*: \S)");
    const QRegularExpression chinese(R"([\x{3000}-\x{9FFF}\x{FF00}-\x{FFEF}])");
    const QStringList lines = strErr.split('\n', Qt::SkipEmptyParts);
    for (const QString& strLine : lines) {
        EXPECT_TRUE(logLine.match(strLine).hasMatch()) << strLine.toStdString();
        EXPECT_FALSE(chinese.match(strLine).hasMatch()) << strLine.toStdString();
    }
    // Qt's own warning, as a log line; the ports' reasons as the C library and Qt say them in
    // English.
    EXPECT_TRUE(strErr.contains(QRegularExpression(R"(WARN  qt: QStandardPaths: XDG_RUNTIME_DIR not set)")))
        << err.toStdString();
    EXPECT_TRUE(
        strErr.contains(QRegularExpression(R"(ERROR receiver: cannot listen .*Address already in use)")))
        << err.toStdString();
    EXPECT_TRUE(strErr.contains(QRegularExpression(R"(ERROR web: .*The bound address is already in use)")))
        << err.toStdString();

    // The log file holds every line stderr got, from the first.
    std::ifstream file(strLog.toStdString());
    const std::string strFile((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(strFile, err.toStdString());
}
