// vantrel-fleet: every printer of the shop on one page. It finds the consoles by DNS-SD, from a
// list or on an MQTT broker, reads them, and serves the page and its API; it keeps nothing of
// its own, so it may be restarted at any time.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "Fleet.h"
#include "FleetServer.h"
#include "FleetSettings.h"
#include "Language.h"
#include "Log.h"
#include "SystemMessages.h"

namespace {

// Carries a signal into the event loop: the handler writes to [1], the notifier in main reads from
// [0]. Both are -1 until InstallTerminateHandlers has made the pipe.
int g_nSignalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, and write is one, while logging or
// quitting the application from here is not allowed. If the pipe is full the write fails without
// harm, because a byte that wakes the loop is already waiting.
void OnTerminateSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_nSignalPipe[1], &c, 1);
}

void InstallTerminateHandlers() {
    // O_NONBLOCK serves both ends: the handler can never hang in write, and the reading loop in
    // main ends once the pipe is empty. Without a pipe no handler is installed, so SIGTERM and
    // SIGINT keep their default action and still end the process.
    if (::pipe2(g_nSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that the signal interrupts resume, where the system supports it, instead
    // of failing with EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Exit status 2 stands for a wrong command line; main returns 1 when the settings cannot be read
// or the fleet or its server does not start.
int UsageError(const std::string& strText) {
    std::fprintf(stderr, "vantrel-fleet: %s (see --help)\n", strText.c_str());
    return 2;
}

QString DefaultConfig() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("vantrel/fleet.ini");
}

} // namespace

int main(int argc, char** argv) {
    UseEnglishSystemMessages();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vantrel-fleet");
    QCoreApplication::setApplicationVersion(VANTREL_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription("Every Vantrel print console of the shop on one page");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version({"v", "version"}, "Show the version.");
    const QCommandLineOption config(
        "config", "Read the [Fleet] section of FILE (default " + DefaultConfig() + ").", "FILE");
    const QCommandLineOption console(
        "console", "Read the console whose page is at URL (http://HOST:PORT); may be given again and again.",
        "URL");
    const QCommandLineOption noBrowse("no-browse", "Do not look for consoles by their DNS-SD announcements.");
    const QCommandLineOption mqtt(
        "mqtt", "Read the consoles' retained topics on the MQTT broker HOST[:PORT].", "HOST:PORT");
    const QCommandLineOption http("http", "Serve the page at [ADDR:]PORT (default *:9190).", "[ADDR:]PORT");
    const QCommandLineOption unreachable(
        "unreachable-seconds",
        "Show a console unreachable after it has not answered for N seconds (default 10).", "N");
    const QCommandLineOption keys(
        "keys", "Send consoles the keys of FILE (\"URL = key\" or \"NAME = key\"; 0600).", "FILE");
    const QCommandLineOption language("lang",
                                      "Show the page in LANG (" + lang::Available().join(", ") +
                                          ") when the browser asks for none of them.",
                                      "LANG");
    const QCommandLineOption logFile("log-file", "Append the log lines to FILE as well as to stderr.",
                                     "FILE");
    parser.addOptions(
        {help, version, config, console, noBrowse, mqtt, http, unreachable, keys, language, logFile});
    // parse() only reports, whereas process() would print and exit by itself. So errors go out
    // through UsageError, and --help and --version are answered below.
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument '" + parser.positionalArguments().first().toStdString() + "'");
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "vantrel-fleet")), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("vantrel-fleet %s\n", VANTREL_VERSION);
        return 0;
    }
    // Set before the settings are read, so that errors found there reach the file too, but after
    // --help and --version, which need no log.
    if (parser.isSet(logFile))
        if (Status status = SetLogFile(parser.value(logFile).toStdString()); !status)
            return UsageError(status.Error());

    const QString strConfig = parser.isSet(config) ? parser.value(config) : DefaultConfig();
    // Only a file named with --config must exist; the default path goes to ReadFleetSettings
    // whether or not there is a file.
    if (parser.isSet(config) && !QFile::exists(strConfig))
        return UsageError("--config: no file " + strConfig.toStdString());
    Result<SFleetSettings> read = ReadFleetSettings(strConfig.toStdString());
    if (!read) {
        LogError("fleet", read.Error());
        return 1;
    }
    // The file's settings are the base and the options below change this copy, so the command line
    // wins. It has to be complete before CFleet and CFleetServer get it.
    SFleetSettings settings = *read;
    for (const QString& strConsole : parser.values(console)) {
        Result<QString> url = NormalConsoleUrl(strConsole);
        if (!url)
            return UsageError("--console: " + url.Error());
        // --console adds to the file's list and does not replace it. The comparison uses the
        // normal form, so a console given twice is listed once.
        if (!settings.consoles.contains(*url))
            settings.consoles << *url;
    }
    if (parser.isSet(noBrowse))
        settings.bBrowse = false;
    if (parser.isSet(mqtt))
        settings.strMqttBroker = parser.value(mqtt);
    if (parser.isSet(http))
        if (Status status = ApplyListenText(settings, parser.value(http)); !status)
            return UsageError("--http: " + status.Error());
    if (parser.isSet(unreachable)) {
        bool bOk = false;
        // toInt clears bOk for text such as "abc" or "2.5"; "0" and "-5" do parse and are caught
        // by the test for less than 1.
        settings.nUnreachableSeconds = parser.value(unreachable).toInt(&bOk);
        if (!bOk || settings.nUnreachableSeconds < 1)
            return UsageError("--unreachable-seconds: a whole number of at least 1");
    }
    if (parser.isSet(keys))
        settings.strKeysFile = parser.value(keys);
    if (parser.isSet(language)) {
        if (!lang::IsAvailable(parser.value(language)))
            return UsageError("--lang: unknown language '" + parser.value(language).toStdString() + "'");
        settings.strLanguage = parser.value(language);
    }

    // Installed before anything starts: a signal that arrives during start-up leaves its byte in
    // the pipe, and the notifier finds it once the event loop runs.
    InstallTerminateHandlers();
    CFleet fleet(settings);
    if (Status status = fleet.Start(); !status) {
        LogError("fleet", status.Error());
        return 1;
    }
    // Built on the fleet, so it is declared after it: locals are destroyed in reverse order, and
    // the server goes while the fleet still exists.
    CFleetServer server(fleet);
    if (Result<int> port = server.Start(settings); !port) {
        LogError("fleet", port.Error());
        return 1;
    }
    LogInfo("fleet",
            "consoles unreachable after " + std::to_string(settings.nUnreachableSeconds) + " s silent");
    QSocketNotifier notifier(g_nSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[16];
        // Empties the pipe, so that several signals lead to one ending; the read that finds
        // nothing returns -1 and stops the loop.
        while (::read(g_nSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        LogInfo("fleet", "ending");
        // Only makes exec() return. The server and the fleet are then destroyed in the normal way
        // as main ends, which does not happen when a signal kills the process.
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
