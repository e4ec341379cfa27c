// vantrel-send: sends a job file to a Vantrel console over TCP, exactly as a RIP does.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include "JobSender.h"
#include "ToolArgs.h"

namespace {

const char* const g_pszUsage =
    "Usage: vantrel-send FILE [--host H] [--port P] [--lines-per-second N] [--timeout S]\n"
    "Sends a job file to a Vantrel console as a RIP does: the 48-byte header, then the raster\n"
    "row by row. The file is checked first; a bad or truncated job is not sent.\n"
    "\n"
    "  --host H               console address or name, IPv4 or IPv6 (default 127.0.0.1)\n"
    "  --port P               console job port (default 9100)\n"
    "  --lines-per-second N   send at most N rows per second (for demonstrations)\n"
    "  --timeout S            give up when the console takes no bytes for S seconds\n"
    "                         (default 60; 0 waits for ever, e.g. for a long paused print)\n"
    "  --quiet                no progress output\n"
    "  --help                 this text\n"
    "  --version              program version\n"
    "\n"
    "Exit code 0 when the console took the whole job, 1 when it could not be sent, 2 for bad arguments.\n"
    "A job given up (an error, the time-out, Ctrl-C) ends the connection with a reset, so the\n"
    "console drops it; it is never printed on its own later. A console never answers on its job\n"
    "port: a peer that sends anything back (an HTTP server, the console's status page) is not\n"
    "one, and the job is given up the same way.\n";

// Returns 2, the code the usage text gives for bad arguments, for main to pass on.
int UsageError(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel-send: %s\nTry 'vantrel-send --help'.\n", strMessage.c_str());
    return 2;
}

// Progress on stderr, a few times per second: one updated line on a terminal, plain lines otherwise.
class CProgressPrinter {
public:
    explicit CProgressPrinter(bool bQuiet) : m_bQuiet(bQuiet), m_bTerminal(::isatty(STDERR_FILENO) == 1) {}

    // During the run a report is dropped when it comes too soon after the last printed one. A
    // final report ignores the time and is dropped only if it would repeat what was last printed.
    // So the end state is shown even when it arrived 10 ms after another line.
    void Report(const SendProgress& p, bool bFinal = false) {
        if (m_bQuiet)
            return;
        const auto tNow = std::chrono::steady_clock::now();
        // A terminal line is overwritten in place and can change often; otherwise each report adds
        // a line to a log, so they come at most once a second.
        const auto tMinGap = m_bTerminal ? std::chrono::milliseconds(250) : std::chrono::milliseconds(1000);
        const bool bSame = m_bPrinted && p.nRowsSent == m_nLastRows && p.bAllSent == m_bLastAllSent;
        if (bFinal ? bSame : (m_bPrinted && tNow - m_tLast < tMinGap))
            return;
        m_nLastRows = p.nRowsSent;
        m_bLastAllSent = p.bAllSent;
        m_tLast = tNow;
        m_bPrinted = true;
        // Rounds down, so 999 of 1000 rows show 99% and 100% appears only when all rows are out. A
        // job without rows counts as 100%, which also avoids dividing by zero.
        const int nPercent = p.nRows > 0 ? int(p.nRowsSent * 100 / p.nRows) : 100;
        // On a terminal the carriage return goes back to the start of the line, and the closing
        // escape sequence erases what a longer earlier text left behind.
        std::fprintf(stderr, "%svantrel-send: %3d%%  %lld/%lld rows%s%s", m_bTerminal ? "\r" : "", nPercent,
                     (long long)p.nRowsSent, (long long)p.nRows,
                     p.bAllSent ? ", waiting for the console to take the last rows" : "",
                     m_bTerminal ? "\033[K" : "\n");
        std::fflush(stderr);
    }
    // The terminal line was left without a line break; this adds it, so that a following message
    // starts on a line of its own. Nothing is added if no progress was printed.
    void End() {
        if (!m_bQuiet && m_bTerminal && m_bPrinted)
            std::fputc('\n', stderr);
    }

private:
    bool m_bQuiet;
    bool m_bTerminal;
    // While this is false the other remembered values, m_tLast included, mean nothing, so the
    // first report passes without a time check.
    bool m_bPrinted = false;
    std::int64_t m_nLastRows = 0;
    bool m_bLastAllSent = false;
    std::chrono::steady_clock::time_point m_tLast;
};

} // namespace

int main(int argc, char** argv) {
    // A console that closes early must give an error message, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    SendOptions options;
    bool bQuiet = false;
    bool bHaveFile = false;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        // --opt=value as well as --opt value.
        std::optional<std::string> inlineValue;
        if (const std::size_t nEq = strArg.find('=');
            strArg.rfind("--", 0) == 0 && nEq != std::string::npos) {
            inlineValue = strArg.substr(nEq + 1);
            strArg.resize(nEq);
        }
        // Gives the text after '=' if there was one, otherwise takes the next argument and moves i
        // past it. It returns false only when no argument is left. "--host=" succeeds with an
        // empty text, which is why --host also checks for that.
        auto value = [&](std::string& strOut) {
            if (inlineValue) {
                strOut = *std::exchange(inlineValue, std::nullopt);
                return true;
            }
            if (i + 1 >= argc)
                return false;
            strOut = argv[++i];
            return true;
        };
        std::string strValue;
        if (strArg == "--help" || strArg == "-h") {
            std::fputs(g_pszUsage, stdout);
            return 0;
        }
        if (strArg == "--version") {
            std::printf("vantrel-send %s\n", VANTREL_VERSION);
            return 0;
        }
        if (strArg == "--quiet" || strArg == "-q") {
            bQuiet = true;
        } else if (strArg == "--host") {
            if (!value(strValue) || strValue.empty())
                return UsageError("--host needs an address");
            options.strHost = strValue;
        } else if (strArg == "--port") {
            if (!value(strValue))
                return UsageError("--port needs a number");
            // Port 0 is refused and the upper bound is the largest TCP port, so the conversion to
            // int below cannot lose anything.
            Result<std::int64_t> port = ParseIntArg("port", strValue, 1, 65535);
            if (!port)
                return UsageError(port.Error());
            options.nPort = int(*port);
        } else if (strArg == "--lines-per-second") {
            if (!value(strValue))
                return UsageError("--lines-per-second needs a number");
            // The lower bound is above 0 because a rate of 0 in SendOptions means no limit; that
            // is available only by leaving the option out.
            Result<double> rate = ParseDoubleArg("lines per second", strValue, 0.001, 1e9);
            if (!rate)
                return UsageError(rate.Error());
            options.dLinesPerSecond = *rate;
        } else if (strArg == "--timeout") {
            if (!value(strValue))
                return UsageError("--timeout needs a number of seconds");
            // 0 is accepted and turns the time-out off. The upper bound is one day.
            Result<std::int64_t> seconds = ParseIntArg("timeout", strValue, 0, 86400);
            if (!seconds)
                return UsageError(seconds.Error());
            options.nStallTimeoutS = int(*seconds);
        } else if (strArg.size() > 1 && strArg[0] == '-') {
            // Shows the argument as typed, including any =value already cut from strArg. A single
            // "-" does not come here: it is too short for the test and is taken as a file name.
            return UsageError("unknown option " + std::string(argv[i]));
        } else if (bHaveFile) {
            return UsageError("only one job file can be sent at a time");
        } else {
            options.strPath = strArg;
            bHaveFile = true;
        }
    }
    if (!bHaveFile)
        return UsageError("no job file given");

    CProgressPrinter printer(bQuiet);
    // Keeps the newest progress even when the printer drops it, so that the last state can be
    // printed after the call and the row count is at hand for the final message.
    SendProgress last;
    Status status = SendJobFile(options, [&](const SendProgress& p) {
        last = p;
        printer.Report(p);
    });
    // If no progress was reported, last still has its defaults and no progress line appears before
    // the error.
    if (last.nRows > 0 || last.bAllSent)
        printer.Report(last, true);
    // Must come before the error message, which would otherwise continue the progress line on a
    // terminal.
    printer.End();
    if (!status) {
        std::fprintf(stderr, "vantrel-send: %s\n", status.Error().c_str());
        return 1;
    }
    // The result goes to standard output, the progress and the errors to standard error.
    if (!bQuiet)
        std::printf("vantrel-send: sent %s (%lld rows) to %s:%d\n", options.strPath.c_str(),
                    (long long)last.nRows, options.strHost.c_str(), options.nPort);
    return 0;
}
