#pragma once
// A console program on the simulated machine in a fresh home, with its job port and status
// page on 127.0.0.1, and the tools that send it jobs and press its panel keys.
#include <QCoreApplication>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "JobFixtures.h"
#include "TestPort.h"

namespace webtest {

namespace fs = std::filesystem;

inline QString Bin(const char* pszName) {
    return QString(VANTREL_BIN_DIR) + "/" + pszName;
}

inline std::uint64_t Fnv1a64(const std::string& bytes) {
    std::uint64_t nHash = 14695981039346656037ULL;
    for (unsigned char c : bytes)
        nHash = (nHash ^ c) * 1099511628211ULL;
    return nHash;
}

// Runs the event loop until the condition holds; only a hang fails.
inline bool WaitFor(const std::function<bool()>& fnCondition, int nSeconds = 60) {
    QElapsedTimer timer;
    timer.start();
    while (!fnCondition()) {
        if (timer.elapsed() > nSeconds * 1000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class CConsoleRun {
public:
    // strProfile goes into vantrel.ini after the job port; strHttp is the --http value ("" = none).
    // The console is started through launcher (a command and its arguments before the program,
    // none: directly) with env added to the test's own environment.
    CConsoleRun(const std::string& strTag, const std::string& strProfile, const QString& strHttp,
                int nLinesPerSecond = 2000, const QStringList& launcher = {},
                const std::vector<std::pair<QString, QString>>& env = {}) {
        // Short: the machine's control socket lives in the home, and socket paths are short.
        static int nRun = 0;
        m_home = fs::temp_directory_path() /
                 ("vw-" + strTag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++nRun));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        m_nJobPort = testsupport::UnusedListenPort();
        std::ofstream(m_home / "vantrel.ini") << "[Setup NetFile]\nTcpPort=" << m_nJobPort << "\n"
                                              << strProfile;
        std::ofstream(m_home / "zentrix-sim.ini") << "[Print]\nLinesPerSecond=" << nLinesPerSecond << "\n";
        QStringList args{"--home", QString::fromStdString(m_home.string())};
        if (!strHttp.isEmpty())
            args << "--http" << strHttp;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [strName, strValue] : env)
            environment.insert(strName, strValue);
        m_console.setProcessEnvironment(environment);
        QObject::connect(&m_console, &QProcess::readyReadStandardError, [this] {
            const QByteArray text = m_console.readAllStandardError();
            m_log += text;
            std::fwrite(text.data(), 1, std::size_t(text.size()), stderr);
        });
        m_launcher = launcher;
        m_args = args;
        Launch();
    }
    ~CConsoleRun() {
        if (m_console.state() != QProcess::NotRunning) {
            m_console.terminate();
            if (!m_console.waitForFinished(20000))
                m_console.kill();
            m_console.waitForFinished(5000);
        }
        fs::remove_all(m_home);
    }
    // Up to the point where the receiver listens (the page, if any, starts right after it).
    bool WaitJobPort() {
        return WaitFor([&] {
                   return m_log.contains("receiver: listening") || m_console.state() == QProcess::NotRunning;
               }) &&
               m_console.state() == QProcess::Running;
    }
    // Ends the console as a service stop does and starts it again on the same home; the log
    // starts anew.
    bool Restart() { return Stop() && Start(); }
    // The halves of a restart, with the console away between them.
    bool Stop() {
        m_console.terminate();
        return m_console.waitForFinished(30000);
    }
    bool Start() {
        m_log.clear();
        Launch();
        return WaitJobPort();
    }
    const QByteArray& Log() const { return m_log; }
    bool WaitPage(int nPort) {
        return WaitFor([&] { return HttpGet(nPort, "/api/v1/status").nStatus == 200; });
    }
    // Sends a job file as a RIP does; returns once it has gone.
    void Send(const std::string& strFile) {
        auto* pSender = new QProcess;
        QObject::connect(pSender, &QProcess::finished, pSender, &QObject::deleteLater);
        pSender->start(Bin("vantrel-send"),
                       {QString::fromStdString(strFile), "--port", QString::number(m_nJobPort)});
    }
    void PressKey(int nKey) {
        QProcess simctl;
        simctl.start(Bin("vantrel-simctl"),
                     {"--home", QString::fromStdString(m_home.string()), "key", QString::number(nKey)});
        simctl.waitForFinished(20000);
    }
    // A job file of known raster bytes in the home; its raster's hash.
    std::uint64_t MakeJob(const std::string& strName, int nLines) {
        const PRNHEADER h = MakeHeader(360, 360, 100, nLines, 4);
        const std::string bytes = JobBytes(h);
        WriteBytes((m_home / strName).string(), bytes);
        return Fnv1a64(bytes.substr(kPrnHeaderSize));
    }
    std::string PrintLog() const {
        std::ifstream in(m_home / "zentrix-sim-prints.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path& Home() const { return m_home; }
    int JobPort() const { return m_nJobPort; }
    QProcess& Process() { return m_console; }

private:
    void Launch() {
        if (m_launcher.isEmpty())
            m_console.start(Bin("vantrel"), m_args);
        else
            m_console.start(m_launcher[0], m_launcher.mid(1) + QStringList{Bin("vantrel")} + m_args);
    }

    fs::path m_home;
    QStringList m_launcher, m_args;
    int m_nJobPort = 0;
    QProcess m_console;
    QByteArray m_log;
};

} // namespace webtest
