#include "VantrelApp.h"

#include <QCommandLineParser>
#include <QDialog>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "AppPaths.h"
#include "ConsoleAnnounce.h"
#include "ConsoleFeeds.h"
#include "ConsoleWeb.h"
#include "Dib.h"
#include "FileUtil.h"
#include "HomeLock.h"
#include "HotFolder.h"
#include "KeyCommands.h"
#include "Language.h"
#include "ListenConfig.h"
#include "Log.h"
#include "Metrics.h"
#include "PrintService.h"
#include "QtTranslations.h"
#include "RunChain.h"
#include "RunLog.h"
#include "SettingsStore.h"
#include "TanksCommands.h"
#include "VantrelDlg.h"

namespace {

int g_nSignalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_nSignalPipe[1], &c, 1);
}

// Viewers of the page, senders of jobs and the spool's files all take descriptors: the soft
// limit is only a default, the hard one what the system grants.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t nSoft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    const bool bRaised = nSoft < limit.rlim_max && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    auto text = [](rlim_t n) { return n == RLIM_INFINITY ? std::string("unlimited") : std::to_string(n); };
    LogInfo("console", "open files: soft limit " + text(nSoft) +
                           (bRaised ? " raised to " + text(limit.rlim_cur) : std::string()) +
                           ", hard limit " + text(limit.rlim_max));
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

void RejectModalWindows() {
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (!pWidget->isVisible() || !pWidget->isModal())
            continue;
        if (auto* pDialog = qobject_cast<QDialog*>(pWidget))
            pDialog->reject();
        else
            pWidget->close();
    }
}

// Why the window system cannot be opened, or empty. Qt aborts the process when it cannot open
// its platform; that is reported here first, as a clear error.
std::string MissingDisplay() {
    const std::string strPlatform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    const bool bX11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool bWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (strPlatform.empty() && !bX11 && !bWayland)
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (offscreen: "
               "QT_QPA_PLATFORM=offscreen)";
    if (strPlatform.rfind("xcb", 0) == 0 && !bX11)
        return "no display: QT_QPA_PLATFORM is xcb but DISPLAY is not set";
    if (strPlatform.rfind("wayland", 0) == 0 && !bWayland)
        return "no display: QT_QPA_PLATFORM is wayland but WAYLAND_DISPLAY is not set";
    return {};
}

// The console's language: --lang, else the profile's [Setup] Language, else the system's.
void ChooseLanguage(const QString& strOption) {
    QString strWarning;
    const QString strProfile =
        QString::fromStdString(settings::AppProfile().GetString(settings::kSetup, settings::kLanguage, ""));
    const QString strCode = lang::Choose(strOption, strProfile, &strWarning);
    if (!strWarning.isEmpty())
        LogWarning("console", strWarning.toStdString());
    lang::Install(strCode);
    LogInfo("console", "language " + strCode.toStdString());
    if (Status s = InstallQtTranslations(strCode); !s)
        LogWarning("console", s.Error());
}

// Reads the run log and nothing else: it checks the log of a running console too, without a
// display and without the home's lock.
int VerifyRuns(const QString& strHomeOption) {
    const std::string strHome =
        strHomeOption.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()
            : std::filesystem::absolute(strHomeOption.toStdString()).lexically_normal().string();
    const std::string strPath = RunLogPath(strHome);
    const Result<SRunChainCheck> check = CheckRunLogFile(strPath);
    if (!check) {
        std::fprintf(stderr, "vantrel: %s\n", check.Error().c_str());
        return 2;
    }
    std::fputs(RunChainReport(*check, strPath).c_str(), stdout);
    return check->Intact() ? 0 : 1;
}

int UsageError(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel: %s\nTry 'vantrel --help'.\n", strMessage.c_str());
    return 2;
}

} // namespace

CVantrelApp::~CVantrelApp() = default;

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
    const QCommandLineOption home(
        "home", "Keep spool, previews, history and settings in DIR (one console per DIR).", "DIR");
    const QCommandLineOption listen(
        "listen",
        "Take jobs at [ADDR:]PORT for this run instead of the profile's TcpPort and "
        "BindAddress; ADDR is an IPv4 address, [IPv6] or *.",
        "[ADDR:]PORT");
    const QCommandLineOption logFile("log-file", "Append the log lines to FILE as well as to stderr.",
                                     "FILE");
    const QCommandLineOption language(
        "lang",
        "Show the console in LANG (" + lang::Available().join(", ") +
            "); without it the profile's [Setup] Language, else the system's language.",
        "LANG");
    const QCommandLineOption http("http", "Show the status page at [ADDR:]PORT for this run, or \"off\".",
                                  "[ADDR:]PORT");
    const QCommandLineOption verifyRuns(
        "verify-runs",
        "Check the hash chain of the home's run log (PrintRuns.tsv) and exit: 0 when it is whole, 1 "
        "naming the lines where it breaks, 2 when it cannot be read. Works beside a running console.");
    const QCommandLineOption addKey(
        "add-key",
        "Make an API key NAME with --role, print it once on standard output and end; "
        "a console running on the home takes it at once.",
        "NAME");
    const QCommandLineOption role("role", "The role of --add-key: viewer (reads) or operator (also changes).",
                                  "ROLE");
    const QCommandLineOption listKeys("list-keys",
                                      "List the home's API keys (name, role, created; never a key) and end.");
    const QCommandLineOption revokeKey("revoke-key", "Revoke the API key NAME and end.", "NAME");
    const QCommandLineOption refill(
        "refill",
        "Record ML ml of ink added to the tank of INK (such as K=500) and end; "
        "may be given for several inks. A console running on the home takes it at once.",
        "INK=ML");
    const QCommandLineOption fill(
        "fill",
        "Record that the tank of INK is filled to ML ml (such as K=1000) and end; with "
        "--refill of the same ink, a fill that says how much it put in, which calibrates "
        "the ink estimate.",
        "INK=ML");
    const QCommandLineOption listTanks(
        "tanks", "List the ink tanks (ink, level ml, warning ml, estimate/real, note) and end.");
    parser.addOptions({help, version, home, listen, logFile, language, http, verifyRuns, addKey, role,
                       listKeys, revokeKey, refill, fill, listTanks});
    if (!parser.parse(arguments))
        return UsageError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument '" + parser.positionalArguments().first().toStdString() + "'");
    if (parser.isSet(language) && !lang::IsAvailable(parser.value(language)))
        return UsageError("--lang: unknown language '" + parser.value(language).toStdString() +
                          "' (known: " + lang::Available().join(", ").toStdString() + ")");
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "vantrel")), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("vantrel %s\n", VANTREL_VERSION);
        return 0;
    }
    if (parser.isSet(verifyRuns))
        return VerifyRuns(parser.value(home));
    if (parser.isSet(listen)) {
        const Result<SListenAddress> where = ParseListenSpec(parser.value(listen).toStdString());
        if (!where)
            return UsageError("--listen: " + where.Error());
        SetListenOverride(*where);
    }
    if (parser.isSet(http)) {
        const Result<SHttpOption> option = ParseHttpOption(parser.value(http));
        if (!option)
            return UsageError("--http: " + option.Error());
        SetHttpOverride(*option);
    }
    if (parser.isSet(logFile)) {
        if (Status s = SetLogFile(parser.value(logFile).toStdString()); !s) {
            LogError("console", s.Error());
            return 1;
        }
    }
    const bool bRefill = parser.isSet(refill) || parser.isSet(fill);
    const int nKeyCommands = int(parser.isSet(addKey)) + int(parser.isSet(listKeys)) +
                             int(parser.isSet(revokeKey)) + int(bRefill) + int(parser.isSet(listTanks));
    if (nKeyCommands > 1)
        return UsageError(
            "one of --add-key, --list-keys, --revoke-key, --refill/--fill and --tanks at a time");
    if (parser.isSet(role) && !parser.isSet(addKey))
        return UsageError("--role goes with --add-key");
    if (nKeyCommands == 1) {
        // Only the keys or the tanks file of the home: no window, no lock, beside a console that
        // runs there.
        const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString strConfig =
            QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + "/vantrel";
        if (Status s = InitAppPaths(parser.value(home).toStdString(), strData.toStdString(),
                                    strConfig.toStdString());
            !s) {
            std::fprintf(stderr, "vantrel: %s\n", s.Error().c_str());
            return 1;
        }
        const std::string strHome = GetAppPaths().strHome;
        const auto values = [&parser](const QCommandLineOption& option) {
            std::vector<std::string> list;
            for (const QString& strValue : parser.values(option))
                list.push_back(strValue.toStdString());
            return list;
        };
        if (bRefill)
            return RefillCommand(strHome, settings::AppProfile(), values(refill), values(fill));
        if (parser.isSet(listTanks))
            return ListTanksCommand(strHome, settings::AppProfile());
        if (parser.isSet(addKey))
            return AddKeyCommand(strHome, parser.value(addKey).toStdString(),
                                 parser.value(role).toStdString());
        if (parser.isSet(listKeys))
            return ListKeysCommand(strHome);
        return RevokeKeyCommand(strHome, parser.value(revokeKey).toStdString());
    }
    if (const std::string strWhy = MissingDisplay(); !strWhy.empty()) {
        LogError("console", strWhy);
        return 1;
    }

    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString strConfig = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + "/vantrel";
    if (Status s =
            InitAppPaths(parser.value(home).toStdString(), strData.toStdString(), strConfig.toStdString());
        !s) {
        LogError("console", s.Error());
        return 1;
    }
    if (Status s = LockHome(); !s) {
        LogError("console", s.Error());
        return 1;
    }
    RemoveCrashDebris();
    SetListenStatusFile(HomePath("vantrel.listen"));
    InstallTerminateHandlers();
    LogInfo("console", std::string("vantrel ") + VANTREL_VERSION + " starting, home " +
                           GetAppPaths().strHome + ", pid " + std::to_string(::getpid()));
    RaiseOpenFileLimit();
    m_pApp = std::make_unique<QApplication>(m_argc, m_argv);
    ChooseLanguage(parser.value(language));
    // The machine libraries keep their state beside the profiles; they read this at first use.
    ::setenv("ZENTRIX_SIM_HOME", GetAppPaths().strProfileFolder.c_str(), 1);
    ::setenv("PALVO_HOME", GetAppPaths().strProfileFolder.c_str(), 1);

    InitInstance();
    LogInfo("console", "ended");
    return 0;
}

void CVantrelApp::RemoveCrashDebris() {
    // Under the home's lock nothing else writes these folders: a temporary file of an atomic
    // write found now is what a crash left.
    const AppPaths& paths = GetAppPaths();
    std::vector<std::string> folders = {paths.strHome, paths.strHome + "Preview/"};
    if (paths.strProfileFolder != paths.strHome)
        folders.push_back(paths.strProfileFolder);
    for (const std::string& strFolder : folders)
        RemoveStaleTempFiles(strFolder);
}

Status CVantrelApp::LockHome() {
    // Two consoles on one home would share its spool, profile and history and overwrite each
    // other's files. The lock goes with the process: a crashed console leaves none behind.
    const std::string strLock = HomePath("vantrel.lock");
    const std::string strHome = GetAppPaths().strHome;
    m_pHomeLock = std::make_unique<CHomeLock>();
    if (auto taken = m_pHomeLock->Take(strLock, "vantrel"); taken)
        return Status::Ok();
    else if (const auto& holder = m_pHomeLock->Holder())
        return Status::Fail("the home " + strHome + " is in use by process " + std::to_string(holder->nPid) +
                            " (" + holder->strProgram + " on " + holder->strHost +
                            "); one console per home: give a second printer its own --home DIR");
    else
        return Status::Fail("cannot lock the home " + strHome + " (" + strLock + "): " + taken.Error() +
                            "; one console per home: give a second printer its own --home DIR");
}

bool CVantrelApp::InitInstance() {
    // Signals are taken from the first moment: the window's set-up may already wait in a
    // message box (an unreadable logo) that nobody answers on a service stop.
    CVantrelDlg* pDlg = nullptr;
    bool bRequested = false;
    QTimer closeBoxes; // and the boxes the set-up shows after the signal
    QObject::connect(&closeBoxes, &QTimer::timeout, [] { RejectModalWindows(); });
    QSocketNotifier notifier(g_nSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[16];
        while (::read(g_nSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (pDlg) {
            pDlg->OnTerminateRequest();
            return;
        }
        bRequested = true;
        RejectModalWindows();
        closeBoxes.start(20);
    });
    // The print service comes first and goes last: the window and the page are views of it, and
    // once they have gone it stops the receiver, saves the recent jobs and ends its print threads.
    // A panel picture that cannot be read is logged now and said once the window is up and the
    // job port listens: a box here would hold the start until someone clicks it.
    int nUnreadPictures = 0;
    SetDibMessageHook([&nUnreadPictures](const char*) { ++nUnreadPictures; });
    CPrintService service(GetAppPaths().strHome, settings::AppProfile());
    // A hot folder, when one is set, takes its files once the service has started.
    if (SHotFolderSettings hot = LoadHotFolderSettings(settings::AppProfile(), GetAppPaths().strHome);
        !hot.strPath.empty())
        service.AddJobSource(std::make_unique<CHotFolder>(service, std::move(hot)));
    CVantrelDlg dlg(service);
    pDlg = &dlg;
    CConsoleMetrics metrics(service); // outlives the page that serves it
    CConsoleWeb web(service);         // goes before the window
    web.SetMetrics(&metrics);
    CConsoleAnnounce announce(service, web); // and this before the page
    CConsoleFeeds feeds(service, web);       // and the feeds before the page
    SetDibMessageHook({});
    if (nUnreadPictures > 0)
        QTimer::singleShot(0, &dlg, [] { ShowDibMessage("Read error"); });
    closeBoxes.stop();
    if (bRequested)
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.OnTerminateRequest(); });
    // The first turn of the event loop: the window is shown with its rows and takes input, and
    // its first idle pass (buttons and state text) runs at once instead of at the next pace.
    QTimer::singleShot(0, &dlg, [&dlg] {
        if (dlg.IsIdlePassAllowed())
            dlg.RunIdlePass();
        LogInfo("console", "window ready");
    });
    dlg.exec();
    return false;
}
