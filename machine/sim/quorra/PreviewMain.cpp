// vantrel-preview: writes the preview picture of a job file, as the console's previews are made,
// as BMP or PNG, to a file or to standard output.
#include <QBuffer>
#include <QImage>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "SystemMessages.h"
#include "quorra.h"

namespace {

// The figures for --max are spelled out in this text, while main takes them from
// QUORRA_DEFAULT_MAX_PIXELS and QUORRA_LIMIT_MAX_PIXELS, so a change there has to be repeated
// here.
const char* const g_pszUsage =
    "Usage: vantrel-preview JOB OUT [--max PIXELS] [--threads N] [--format bmp|png]\n"
    "Writes a picture of a job file (a plain job, or the first chunk of a spool job, whose\n"
    "further chunks are waited for). The picture keeps the job's physical proportions.\n"
    "OUT ending in .bmp gets a 24-bit BMP, in .png a PNG; OUT - is standard output (BMP\n"
    "unless --format says otherwise).\n"
    "\n"
    "  --max PIXELS       longest side of the picture (default 1024, at most 8192)\n"
    "  --threads N        threads reading a plain job file (default: one per core)\n"
    "  --format bmp|png   the picture's format, whatever OUT is called\n"
    "  --help, --version\n"
    "Values follow their option as --max 64 or --max=64.\n";

// Unknown stands both for a format not given yet and for a name that was not recognised; main
// tests for it after each attempt to find one.
enum class EFormat { Unknown, Bmp, Png };

// Exit status 2 marks a wrong command line, as against 1 from Failure for a run that went wrong,
// so scripts can tell them apart.
int UsageError(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel-preview: %s\nTry 'vantrel-preview --help'.\n", strMessage.c_str());
    return 2;
}

int Failure(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel-preview: %s\n", strMessage.c_str());
    return 1;
}

// The whole text must be one decimal number: "64px" stops strtol at the p and is refused, and so
// is an empty text. The range is checked while the value is still a long, so the cast to int
// cannot cut it, and nOut keeps its old value on failure.
bool ParseInt(const std::string& strText, int nMin, int nMax, int& nOut) {
    char* pEnd = nullptr;
    errno = 0;
    const long n = std::strtol(strText.c_str(), &pEnd, 10);
    if (errno != 0 || pEnd == strText.c_str() || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nOut = int(n);
    return true;
}

EFormat FormatNamed(std::string strName) {
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : strName)
        c = char(std::tolower((unsigned char)c));
    return strName == "bmp" ? EFormat::Bmp : strName == "png" ? EFormat::Png : EFormat::Unknown;
}

EFormat FormatOfPath(const std::string& strPath) {
    if (strPath == "-")
        return EFormat::Bmp;
    // "a.PNG" gives ".PNG" and so Png. A name ending in a bare dot gives ".", and a file called
    // just ".bmp" has no extension at all; both end as Unknown.
    const std::string strExtension = std::filesystem::path(strPath).extension().string();
    return strExtension.size() > 1 ? FormatNamed(strExtension.substr(1)) : EFormat::Unknown;
}

// Shows the progress only once a job takes a while, and only when the figure changes.
struct ProgressLine {
    std::chrono::steady_clock::time_point tStart = std::chrono::steady_clock::now();
    bool bTerminal = isatty(STDERR_FILENO) != 0;
    bool bShown = false;
    int nLastPercent = -1;

    void Show(double dFraction) {
        using namespace std::chrono;
        if (!bShown && steady_clock::now() - tStart < milliseconds(500))
            return;
        // For a log, 37 followed by 38 or 39 prints nothing and 40 prints, since skipped figures
        // leave nLastPercent at 37. The bShown test lets the first line through: -1 / 10 is 0 in
        // C++, so a first figure below 10 would otherwise count as already printed.
        const int nPercent = int(dFraction * 100);
        // A log gets a line every ten per cent, a terminal one line rewritten in place.
        if (nPercent == nLastPercent || (!bTerminal && nPercent / 10 == nLastPercent / 10 && bShown))
            return;
        nLastPercent = nPercent;
        bShown = true;
        std::fprintf(stderr, bTerminal ? "\rvantrel-preview: %3d%%" : "vantrel-preview: %3d%%\n", nPercent);
        std::fflush(stderr);
    }
    // Leaves the line that was being rewritten, so that whatever is printed next starts on its
    // own; a log's lines already end in a newline.
    void End() {
        if (bShown && bTerminal)
            std::fputc('\n', stderr);
    }
};

// pUserData must be the ProgressLine that main hands to DataToBmpEx along with this function.
int OnProgress(double dFraction, void* pUserData) {
    static_cast<ProgressLine*>(pUserData)->Show(dFraction);
    return 0;
}

// A private folder for the bitmap that is turned into PNG or copied to standard output.
class CScratchFolder {
public:
    // Ends with exactly one of path and error set. mkdtemp writes the final name over the X's in
    // strTemplate itself, which is why it needs the string's writable buffer.
    CScratchFolder() {
        const char* pszTemp = std::getenv("TMPDIR");
        std::string strTemplate =
            std::string(pszTemp && *pszTemp ? pszTemp : "/tmp") + "/vantrel-preview-XXXXXX";
        if (::mkdtemp(strTemplate.data()))
            m_strPath = strTemplate;
        else
            m_strError = "cannot make a temporary folder in " +
                         strTemplate.substr(0, strTemplate.rfind('/')) + ": " + std::strerror(errno);
    }
    ~CScratchFolder() {
        if (!m_strPath.empty()) {
            // The error_code overload reports a failed removal here instead of throwing out of a
            // destructor.
            std::error_code ec;
            std::filesystem::remove_all(m_strPath, ec);
        }
    }
    const std::string& Path() const { return m_strPath; }
    const std::string& Error() const { return m_strError; }

private:
    std::string m_strPath, m_strError;
};

Status WriteToStdout(const std::string& strBytes) {
    const char* p = strBytes.data();
    std::size_t nLeft = strBytes.size();
    while (nLeft > 0) {
        // A write to a pipe may take only part of the bytes, so the loop goes on from where it
        // stopped; an interrupted call is simply repeated.
        const ssize_t n = ::write(STDOUT_FILENO, p, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Status::Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
        p += n;
        nLeft -= std::size_t(n);
    }
    return Status::Ok();
}

} // namespace

// Arguments are settled first, then the output is checked, and only then is the job rendered, so a
// bad call fails before the long work. DataToBmpEx makes a BMP in each case; a BMP file is
// finished at that point, while the rest is read back, turned into PNG if asked, and sent out.
int main(int argc, char** argv) {
    UseEnglishSystemMessages();
    std::string strJob, strOut;
    int nMax = QUORRA_DEFAULT_MAX_PIXELS;
    // Zero means not given, as --threads itself accepts only 1 and up.
    int nThreads = 0;
    EFormat eFormat = EFormat::Unknown;
    int nPositional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "--help" || strArg == "-h") {
            std::fputs(g_pszUsage, stdout);
            return 0;
        }
        if (strArg == "--version") {
            std::printf("vantrel-preview %s\n", VANTREL_VERSION);
            return 0;
        }
        if (strArg.rfind("--", 0) == 0) {
            std::string strValue;
            // "--max=64" splits into "--max" and "64".
            const auto nEq = strArg.find('=');
            if (nEq != std::string::npos) {
                strValue = strArg.substr(nEq + 1);
                strArg.resize(nEq);
            }
            if (strArg != "--max" && strArg != "--threads" && strArg != "--format")
                return UsageError("unknown option " + strArg);
            // Tests for the equals sign, not for an empty value, so "--max=" is refused by
            // ParseInt instead of swallowing the next argument.
            if (nEq == std::string::npos) {
                if (i + 1 >= argc)
                    return UsageError(strArg + " needs a value");
                strValue = argv[++i];
            }
            if (strArg == "--format") {
                eFormat = FormatNamed(strValue);
                if (eFormat == EFormat::Unknown)
                    return UsageError("--format takes bmp or png, not '" + strValue + "'");
            } else if (strArg == "--max" && !ParseInt(strValue, 1, QUORRA_LIMIT_MAX_PIXELS, nMax)) {
                return UsageError("--max takes 1 to " + std::to_string(QUORRA_LIMIT_MAX_PIXELS) + " pixels");
            } else if (strArg == "--threads" && !ParseInt(strValue, 1, 1024, nThreads)) {
                return UsageError("--threads takes 1 to 1024");
            }
            continue;
        }
        // A lone "-" passes as a positional argument, since it names standard output.
        if (strArg.size() > 1 && strArg[0] == '-')
            return UsageError("unknown option " + strArg);
        if (nPositional == 0)
            strJob = strArg;
        else if (nPositional == 1)
            strOut = strArg;
        else
            return UsageError("too many arguments");
        ++nPositional;
    }
    if (nPositional != 2)
        return UsageError("a job file and an output picture are needed");
    const bool bStdout = strOut == "-";
    struct stat stOut {};
    // A path that does not exist yet makes stat fail and is let through.
    if (!bStdout && ::stat(strOut.c_str(), &stOut) == 0 && S_ISDIR(stOut.st_mode))
        return Failure("cannot write " + strOut + ": " + std::strerror(EISDIR));
    if (eFormat == EFormat::Unknown)
        eFormat = FormatOfPath(strOut);
    if (eFormat == EFormat::Unknown)
        return UsageError("cannot tell the picture format of " + strOut +
                          ": name it .bmp or .png, or give --format bmp|png");
    if (bStdout && isatty(STDOUT_FILENO))
        return Failure("standard output is a terminal: redirect it, or name a file");

    // A BMP file is written by the library in place; anything else goes through a scratch BMP.
    const bool bDirect = eFormat == EFormat::Bmp && !bStdout;
    // Lives until main returns, so its destructor clears the scratch bitmap on every path below. A
    // failure to create it counts only when the bitmap has to go through it.
    CScratchFolder scratch;
    if (!bDirect && scratch.Path().empty())
        return Failure(scratch.Error());
    const std::string strBmp = bDirect ? strOut : scratch.Path() + "/preview.bmp";
    ProgressLine progress;
    char szError[1024];
    const int nOk = DataToBmpEx(strJob.c_str(), strBmp.c_str(), nMax, nThreads, OnProgress, &progress,
                                szError, sizeof szError);
    // Comes before the error check so that a failure message does not land on the progress line.
    progress.End();
    if (!nOk)
        return Failure(szError);
    if (bDirect)
        return 0;

    Result<std::string> bmp = ReadWholeFile(strBmp);
    if (!bmp)
        return Failure(bmp.Error());
    std::string strPicture;
    if (eFormat == EFormat::Bmp) {
        strPicture = std::move(*bmp);
    } else {
        const QImage image =
            QImage::fromData(reinterpret_cast<const uchar*>(bmp->data()), int(bmp->size()), "BMP");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The null test comes first, so an unreadable bitmap is never handed to the PNG writer.
        if (image.isNull() || !image.save(&buffer, "PNG"))
            return Failure("cannot make a PNG picture of " + strJob);
        // Copied by length, because PNG data contains zero bytes.
        strPicture.assign(png.constData(), std::size_t(png.size()));
    }
    // Only a PNG gets as far as WriteFileAtomically, as a BMP file has already returned above.
    const Status written = bStdout ? WriteToStdout(strPicture) : WriteFileAtomically(strOut, strPicture);
    return written ? 0 : Failure(written.Error());
}
