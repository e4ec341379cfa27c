// vantrel-preview: writes the preview bitmap of a job file, as the console's previews are made.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "quorra.h"

namespace {

const char* const g_pszUsage =
    "Usage: vantrel-preview JOB OUT.bmp [--max PIXELS] [--threads N]\n"
    "Writes a 24-bit BMP picture of a job file (a plain job, or the first chunk of a spool job,\n"
    "whose further chunks are waited for). The picture keeps the job's physical proportions.\n"
    "\n"
    "  --max PIXELS   longest side of the picture (default 1024, at most 8192)\n"
    "  --threads N    threads reading a plain job file (default: one per core)\n"
    "  --help, --version\n";

// Returns 2, so a script can tell a bad command line from a failed rendering, for which main
// returns 1.
int UsageError(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel-preview: %s\nTry 'vantrel-preview --help'.\n", strMessage.c_str());
    return 2;
}

// Accepts a decimal number only when the whole text is used: "12x" leaves pEnd on the x, and ""
// leaves it at psz. On failure nOut keeps its value.
bool ParseInt(const char* psz, int nMin, int nMax, int& nOut) {
    char* pEnd = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old value
    // would reject a good number.
    errno = 0;
    const long n = std::strtol(psz, &pEnd, 10);
    if (errno != 0 || pEnd == psz || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nOut = int(n);
    return true;
}

// Shows the progress only once a job takes a while, and only when the figure changes.
struct ProgressLine {
    std::chrono::steady_clock::time_point tStart = std::chrono::steady_clock::now();
    bool bTerminal = isatty(STDERR_FILENO) != 0;
    bool bShown = false;
    int nLastPercent = -1;

    void Show(double dFraction) {
        using namespace std::chrono;
        // The half-second delay holds back only the first line; once something was shown, later
        // changes pass at once.
        if (!bShown && steady_clock::now() - tStart < milliseconds(500))
            return;
        const int nPercent = int(dFraction * 100);
        // A log gets a line every ten per cent, a terminal one line rewritten in place.
        if (nPercent == nLastPercent || (!bTerminal && nPercent / 10 == nLastPercent / 10 && bShown))
            return;
        // In a log, 14% after 10% is skipped because both divide to 1, and 20% is printed. bShown
        // is part of that test because the starting value -1 also divides to 0, which would hide a
        // first figure below 10%.
        nLastPercent = nPercent;
        bShown = true;
        // The fixed width of the figure lets each rewrite on a terminal cover the one before it.
        std::fprintf(stderr, bTerminal ? "\rvantrel-preview: %3d%%" : "vantrel-preview: %3d%%\n", nPercent);
        std::fflush(stderr);
    }
    // Closes the line rewritten in place, so it has to run before main prints an error. A log line
    // already has its own line end.
    void End() {
        if (bShown && bTerminal)
            std::fputc('\n', stderr);
    }
};

int OnProgress(double dFraction, void* pUserData) {
    static_cast<ProgressLine*>(pUserData)->Show(dFraction);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string strJob, strBmp;
    int nMax = QUORRA_DEFAULT_MAX_PIXELS;
    // Zero stands for "not given": ParseInt demands at least 1, so the option itself cannot set
    // it.
    int nThreads = 0;
    int nPositional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--help" || strArg == "-h") {
            std::fputs(g_pszUsage, stdout);
            return 0;
        }
        if (strArg == "--version") {
            std::printf("vantrel-preview %s\n", VANTREL_VERSION);
            return 0;
        }
        if (strArg == "--max" || strArg == "--threads") {
            if (i + 1 >= argc)
                return UsageError(strArg + " needs a value");
            const bool bMax = strArg == "--max";
            // The increment consumes the value, so the loop does not take it for a path or, with a
            // minus sign, for an unknown option. The condition also picks which variable ParseInt
            // fills.
            if (!ParseInt(argv[++i], 1, bMax ? QUORRA_LIMIT_MAX_PIXELS : 1024, bMax ? nMax : nThreads))
                return UsageError(bMax ? "--max takes 1 to " + std::to_string(QUORRA_LIMIT_MAX_PIXELS) +
                                             " pixels"
                                       : std::string("--threads takes 1 to 1024"));
            continue;
        }
        // A lone "-" has size 1 and therefore counts as a path.
        if (strArg.size() > 1 && strArg[0] == '-')
            return UsageError("unknown option " + strArg);
        if (nPositional == 0)
            strJob = strArg;
        else if (nPositional == 1)
            strBmp = strArg;
        else
            return UsageError("too many arguments");
        ++nPositional;
    }
    if (nPositional != 2)
        return UsageError("a job file and a bitmap path are needed");

    ProgressLine progress;
    char szError[1024];
    const int nOk = DataToBmpEx(strJob.c_str(), strBmp.c_str(), nMax, nThreads, OnProgress, &progress,
                                szError, sizeof szError);
    progress.End();
    if (!nOk) {
        std::fprintf(stderr, "vantrel-preview: %s\n", szError);
        return 1;
    }
    return 0;
}
