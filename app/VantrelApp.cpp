#include "VantrelApp.h"

#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "AppPaths.h"
#include "VantrelDlg.h"

namespace {

int g_nSignalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_nSignalPipe[1], &c, 1);
}

void InstallTerminateHandlers() {
    if (::pipe2(g_nSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

CVantrelApp::CVantrelApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {
    QApplication::setApplicationName("vantrel");
    QApplication::setApplicationVersion(VANTREL_VERSION);
}

int CVantrelApp::Run() {
    // The command line is read before the window system is opened, so --help and --version
    // work without a display.
    QStringList arguments;
    for (int i = 0; i < m_argc; ++i)
        arguments << QString::fromLocal8Bit(m_argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription("Vantrel print console");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version({"v", "version"}, "Show the version.");
    const QCommandLineOption home("home", "Keep spool, previews, history and settings in DIR.", "DIR");
    parser.addOptions({help, version, home});
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "vantrel")), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("vantrel %s\n", VANTREL_VERSION);
        return 0;
    }
    m_pApp = std::make_unique<QApplication>(m_argc, m_argv);

    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString strConfig = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + "/vantrel";
    if (Status s =
            InitAppPaths(parser.value(home).toStdString(), strData.toStdString(), strConfig.toStdString());
        !s) {
        std::fprintf(stderr, "vantrel: %s\n", s.Error().c_str());
        return 1;
    }
    // The machine libraries keep their state beside the profiles; they read this at first use.
    ::setenv("ZENTRIX_SIM_HOME", GetAppPaths().strProfileFolder.c_str(), 1);
    ::setenv("PALVO_HOME", GetAppPaths().strProfileFolder.c_str(), 1);

    InstallTerminateHandlers();
    InitInstance();
    return 0;
}

bool CVantrelApp::InitInstance() {
    CVantrelDlg dlg;
    QSocketNotifier notifier(g_nSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &dlg, [&dlg] {
        char buffer[16];
        while (::read(g_nSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        dlg.OnTerminateRequest();
    });
    dlg.exec();
    return false;
}
