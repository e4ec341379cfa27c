// orbisk: the configuration archive window, or with --convert the converter without a window.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "CalibConverter.h"
#include "Language.h"
#include "OrbiskDlg.h"
#include "OrbiskStrings.h"
#include "QtTranslations.h"

namespace {

// Set by the signal handler and read by the converter through options.pbStop. It is never cleared,
// which fits one conversion per process.
std::atomic<bool> g_bStopConversion{false};

// Does nothing but store the flag: printing, allocating or deleting files is not allowed in a
// signal handler, so the clean-up is left to the converter's normal return path.
extern "C" void OnStopSignal(int) {
    g_bStopConversion.store(true);
}

// The converter's texts stay as they are, with the file they concern added: the output for a
// failed write (unless the text names it) or an output that is the source, else the source.
std::string NamingTheFile(const std::string& strError, const QString& strSource, const QString& strOutput) {
    // Encoded the same way as the paths given to ConvertCalibrationFile, so the search for strOut
    // below compares like with like.
    const std::string strIn = QFile::encodeName(strSource).toStdString();
    const std::string strOut = QFile::encodeName(strOutput).toStdString();
    if (strError == OrbiskString(IDS_CONVERT_CANCELLED))
        return strError;
    // rfind with position 0 is a prefix test: the converter may add details after the fixed text,
    // and if those already hold the output path it is not added twice.
    if (strError.rfind(OrbiskString(IDS_OUTPUT_FAILED), 0) == 0)
        return strError.find(strOut) != std::string::npos ? strError : strError + " " + strOut;
    return strError + " " + (strError == OrbiskString(IDS_OUTPUT_IS_SOURCE) ? strOut : strIn);
}

// The system's reason why the source cannot be converted at all: missing, a folder, ...
std::string SourceReason(const QString& strSource) {
    // Kept in a variable because stat and open both use a pointer into its bytes.
    const QByteArray path = QFile::encodeName(strSource);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return std::strerror(errno);
    // Tested separately because opening a folder read-only succeeds, so the open below would
    // report nothing.
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    // Must come before the open, which would block on a FIFO until something writes to it.
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // stat succeeds without read permission on the file itself; only opening it brings out such an
    // error.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return {};
}

// Exit code 2 marks a wrong command line; failures while running give 1.
int UsageError(const QString& strMessage) {
    std::fprintf(stderr, "orbisk: %s\nTry 'orbisk --help'.\n", qPrintable(strMessage));
    return 2;
}

// Why no window can be opened, or empty: Qt would abort the process instead of saying so.
const char* MissingDisplay() {
    const QString strPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool bX11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool bWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // An explicit platform skips this test, so QT_QPA_PLATFORM=offscreen starts without either
    // variable.
    if (strPlatform.isEmpty() && !bX11 && !bWayland)
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (--convert needs none)";
    // A prefix test, since the value may carry more than the bare name, as in "wayland-egl".
    if (strPlatform.startsWith("xcb") && !bX11)
        return "no display: QT_QPA_PLATFORM is xcb but DISPLAY is not set";
    if (strPlatform.startsWith("wayland") && !bWayland)
        return "no display: QT_QPA_PLATFORM is wayland but WAYLAND_DISPLAY is not set";
    return nullptr;
}

int RunConversion(const QStringList& args) {
    // Tested before the general count check so that the message can name the first surplus
    // argument: for "a b c" it is 'c'.
    if (args.size() > 2)
        return UsageError("unexpected argument '" + args[2] + "'");
    if (args.size() != 2)
        return UsageError(QString::fromUtf8(OrbiskText(IDS_CLI_CONVERT_USAGE)));
    // Ctrl+C or a TERM gives up cleanly: the temporary output is removed, the old output kept.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // Progress is drawn only on a terminal; a redirected stderr receives just the error messages.
    const bool bShowProgress = ::isatty(STDERR_FILENO);
    // -1 means nothing has been drawn yet, so even 0% differs from it and is shown.
    int nLastPercent = -1;
    ConvertOptions options;
    options.pbStop = &g_bStopConversion;
    if (bShowProgress)
        options.fnProgress = [&nLastPercent](std::int64_t nDone, std::int64_t nTotal) {
            // Multiplied in 64 bits before dividing, and rounded down: 2 of 3 gives 200 / 3 = 66.
            // A total of zero counts as finished and avoids the division.
            const int nPercent = nTotal > 0 ? int(nDone * 100 / nTotal) : 100;
            if (nPercent != nLastPercent) {
                nLastPercent = nPercent;
                std::fprintf(stderr, "\r%3d%%", nPercent);
            }
        };
    const Status status = ConvertCalibrationFile(QFile::encodeName(args[0]).toStdString(),
                                                 QFile::encodeName(args[1]).toStdString(), options);
    // Four blanks cover the four characters of "%3d%%", then the cursor returns to the start so
    // that the next message begins on a clean line.
    if (bShowProgress && nLastPercent >= 0)
        std::fprintf(stderr, "\r    \r");
    if (status) {
        std::fprintf(stdout, "%s\n", OrbiskText(IDS_CONVERT_DONE));
        return 0;
    }
    std::string strMessage = NamingTheFile(status.Error(), args[0], args[1]);
    // The status carries only text, so the failure is recognised by comparing it with the table in
    // the current language; the translation must not change between the conversion and this test.
    if (status.Error() == OrbiskString(IDS_SOURCE_UNREADABLE))
        if (const std::string strReason = SourceReason(args[0]); !strReason.empty())
            strMessage += ": " + strReason;
    std::fprintf(stderr, "orbisk: %s\n", strMessage.c_str());
    return 1;
}

// Shared by the probe and the real parser, so both accept the same options.
void SetUpParser(QCommandLineParser& parser) {
    parser.setApplicationDescription(QString::fromUtf8(OrbiskText(IDS_CLI_DESCRIPTION)));
    parser.addOption(QCommandLineOption({"h", "help"}, "Show this help."));
    parser.addOption(QCommandLineOption({"v", "version"}, "Show the version."));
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
        // parse() only reports errors, whereas process() would exit by itself and needs an
        // application object.
        QCommandLineParser probe;
        SetUpParser(probe);
        if (!probe.parse(arguments))
            return UsageError(probe.errorText());
        if (probe.isSet("lang") && !lang::IsAvailable(probe.value("lang")))
            return UsageError("--lang: unknown language '" + probe.value("lang") +
                              "' (known: " + lang::Available().join(", ") + ")");
        // Made before the application exists, the help names the program, not the path it was
        // started by.
        if (probe.isSet("help")) {
            std::fputs(qPrintable(probe.helpText().replace("<executable_name>", "orbisk")), stdout);
            return 0;
        }
        if (probe.isSet("version")) {
            std::printf("orbisk %s\n", VANTREL_VERSION);
            return 0;
        }
        bWindow = !probe.isSet("convert");
        if (bWindow && !probe.positionalArguments().isEmpty())
            return UsageError("unexpected argument '" + probe.positionalArguments().first() +
                              "' (to convert a file: --convert SOURCE OUTPUT)");
        // Comes last, so that usage errors, help and version are answered even without a display.
        if (const char* pszWhy = bWindow ? MissingDisplay() : nullptr) {
            std::fprintf(stderr, "orbisk: %s\n", pszWhy);
            return 1;
        }
    }
    // Declared before the dialog and therefore destroyed after it; widgets need a living
    // QApplication.
    std::unique_ptr<QCoreApplication> pApp;
    if (bWindow)
        pApp = std::make_unique<QApplication>(argc, argv);
    else
        pApp = std::make_unique<QCoreApplication>(argc, argv);
    // Must be set before AppDataLocation is asked for below, because that path contains the
    // application name.
    QCoreApplication::setApplicationName("orbisk");
    QCoreApplication::setApplicationVersion(VANTREL_VERSION);

    QCommandLineParser parser;
    SetUpParser(parser);
    parser.process(*pApp);
    // The language is installed first, since the function handed over on the next line translates
    // through lang.
    lang::Install(parser.isSet("lang") ? parser.value("lang") : lang::FromSystem());
    SetOrbiskTranslation([](const char* psz) { return lang::Translate("OrbiskStrings", psz); });
    // Leaves before the home folder is worked out, so a conversion never creates it.
    if (parser.isSet("convert"))
        return RunConversion(parser.positionalArguments());

    QString strHome = parser.value("home");
    if (strHome.isEmpty())
        strHome = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(strHome)) {
        std::fprintf(stderr, "orbisk: cannot create %s\n", QFile::encodeName(strHome).constData());
        return 1;
    }
    // A failure here is only reported; the window still opens.
    if (const Status status = InstallQtTranslations(lang::Current()); !status)
        std::fprintf(stderr, "orbisk: %s\n", status.Error().c_str());
    // The dialog gets an absolute path with a closing slash: "--home data" started in /work
    // becomes "/work/data/".
    COrbiskDlg dialog(QDir(strHome).absolutePath() + "/");
    dialog.exec();
    return 0;
}
