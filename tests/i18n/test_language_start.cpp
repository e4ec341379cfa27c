// The console as a program picks its language: --lang, else the profile's [Setup] Language, else
// the system's.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

#include "TestPort.h"

namespace {

// Starts the console on its own home and returns the language its log names.
std::string StartedLanguage(const QStringList& extraArgs, const char* pszProfileValue,
                            const char* pszLocale) {
    QTemporaryDir home;
    if (pszProfileValue)
        std::ofstream((home.path() + "/vantrel.ini").toStdString())
            << "[Setup]\nLanguage=" << pszProfileValue << "\n";
    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", pszLocale);
    env.remove("LANGUAGE");
    console.setProcessEnvironment(env);
    console.start(VANTREL_BIN_DIR "/vantrel",
                  QStringList{"--home", home.path(), "--listen",
                              "127.0.0.1:" + QString::number(testsupport::UnusedListenPort())} +
                      extraArgs);
    if (!console.waitForStarted(30000))
        return "<not started>";
    std::string strErr, strLanguage;
    // Waited for up to its time; what was read by then is answered either way.
    (void)QTest::qWaitFor(
        [&] {
            console.waitForReadyRead(100);
            strErr += console.readAllStandardError().toStdString();
            const auto n = strErr.find("console: language ");
            if (n == std::string::npos || strErr.find('\n', n) == std::string::npos)
                return false;
            const auto nStart = n + 18;
            strLanguage = strErr.substr(nStart, strErr.find('\n', n) - nStart);
            return true;
        },
        30000);
    console.terminate();
    console.waitForFinished(30000);
    return strLanguage.empty() ? "<no language line> " + strErr : strLanguage;
}

} // namespace

TEST(ConsoleLanguage, OptionThenProfileThenSystem) {
    struct Case {
        QStringList args;
        const char* pszProfile;
        const char* pszLocale;
        const char* pszExpected;
    };
    const Case cases[] = {
        {{}, nullptr, "C.UTF-8", "zh"},
        {{}, nullptr, "en_US.UTF-8", "en"},
        {{}, "en", "C.UTF-8", "en"},
        {{}, "", "en_GB.UTF-8", "en"},
        {{}, "zh", "en_US.UTF-8", "zh"},
        {{}, "fr", "C.UTF-8", "zh"}, // an unknown value follows the system, with a warning
        {{"--lang", "en"}, "zh", "C.UTF-8", "en"},
        {{"--lang", "zh"}, "en", "en_US.UTF-8", "zh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartedLanguage(c.args, c.pszProfile, c.pszLocale), c.pszExpected)
            << c.args.join(' ').toStdString() << " / " << (c.pszProfile ? c.pszProfile : "-") << " / "
            << c.pszLocale;
}
