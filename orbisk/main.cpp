// orbisk: the configuration archive window, or with --convert the converter without a window.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "CalibConverter.h"
#include "Language.h"
#include "OrbiskDlg.h"
#include "OrbiskStrings.h"
#include "QtTranslations.h"

namespace {

std::atomic<bool> g_bStopConversion{false};

extern "C" void OnStopSignal(int) {
    g_bStopConversion.store(true);
}

int RunConversion(const QStringList& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "%s\n", OrbiskText(IDS_CLI_CONVERT_USAGE));
        return 2;
    }
    // Ctrl+C or a TERM gives up cleanly: the temporary output is removed, the old output kept.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    const bool bShowProgress = ::isatty(STDERR_FILENO);
    int nLastPercent = -1;
    ConvertOptions options;
    options.pbStop = &g_bStopConversion;
    if (bShowProgress)
        options.fnProgress = [&nLastPercent](std::int64_t nDone, std::int64_t nTotal) {
            const int nPercent = nTotal > 0 ? int(nDone * 100 / nTotal) : 100;
            if (nPercent != nLastPercent) {
                nLastPercent = nPercent;
                std::fprintf(stderr, "\r%3d%%", nPercent);
            }
        };
    const Status status = ConvertCalibrationFile(QFile::encodeName(args[0]).toStdString(),
                                                 QFile::encodeName(args[1]).toStdString(), options);
    if (bShowProgress && nLastPercent >= 0)
        std::fprintf(stderr, "\r    \r");
    std::fprintf(stderr, "%s\n", status ? OrbiskText(IDS_CONVERT_DONE) : status.Error().c_str());
    return status ? 0 : 1;
}

void SetUpParser(QCommandLineParser& parser) {
    parser.setApplicationDescription(QString::fromUtf8(OrbiskText(IDS_CLI_DESCRIPTION)));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption("home", QString::fromUtf8(OrbiskText(IDS_CLI_HOME)), "DIR"));
    parser.addOption(QCommandLineOption("convert", QString::fromUtf8(OrbiskText(IDS_CLI_CONVERT))));
    parser.addOption(QCommandLineOption("lang",
                                        "Show Orbisk in LANG (" + lang::Available().join(", ") +
                                            "); without it the system's language.",
                                        "LANG"));
    parser.addPositionalArgument("SOURCE", "with --convert: the 4-colour .prn or .prt file");
    parser.addPositionalArgument("OUTPUT", "with --convert: the 8-colour file to write");
}

} // namespace

int main(int argc, char** argv) {
    // Decide first whether a window is wanted: --convert, --help and --version must work
    // where there is no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    bool bWindow = false;
    {
        QCommandLineParser probe;
        SetUpParser(probe);
        bWindow = probe.parse(arguments) && !probe.isSet("convert") && !probe.isSet("help") &&
                  !probe.isSet("help-all") && !probe.isSet("version");
        if (probe.isSet("lang") && !lang::IsAvailable(probe.value("lang"))) {
            std::fprintf(stderr, "orbisk: --lang: unknown language '%s' (known: %s)\n",
                         qPrintable(probe.value("lang")), qPrintable(lang::Available().join(", ")));
            return 2;
        }
    }
    std::unique_ptr<QCoreApplication> pApp;
    if (bWindow)
        pApp = std::make_unique<QApplication>(argc, argv);
    else
        pApp = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName("orbisk");
    QCoreApplication::setApplicationVersion("1.0");

    QCommandLineParser parser;
    SetUpParser(parser);
    parser.process(*pApp);
    lang::Install(parser.isSet("lang") ? parser.value("lang") : lang::FromSystem());
    SetOrbiskTranslation([](const char* psz) { return lang::Translate("OrbiskStrings", psz); });
    if (parser.isSet("convert"))
        return RunConversion(parser.positionalArguments());

    QString strHome = parser.value("home");
    if (strHome.isEmpty())
        strHome = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(strHome)) {
        std::fprintf(stderr, "orbisk: cannot create %s\n", QFile::encodeName(strHome).constData());
        return 1;
    }
    if (const Status status = InstallQtTranslations(lang::Current()); !status)
        std::fprintf(stderr, "orbisk: %s\n", status.Error().c_str());
    COrbiskDlg dialog(QDir(strHome).absolutePath() + "/");
    dialog.exec();
    return 0;
}
