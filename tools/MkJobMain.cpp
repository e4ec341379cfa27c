// vantrel-mkjob: makes job files, from a picture halftoned into ink planes or as a test pattern.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Halftone.h"
#include "JobFileWriter.h"
#include "SystemMessages.h"
#include "TestPattern.h"
#include "ToolArgs.h"

namespace {

const char* const g_pszUsage =
    "Usage: vantrel-mkjob --xdpi X --ydpi Y --width PIXELS --lines N --colors C\n"
    "                     [--bytes-per-line B] [--pattern NAME] [--mark 5555|1111] -o FILE\n"
    "       vantrel-mkjob --image PICTURE [--width PIXELS] [--lines N] [--colors 1|4|6|8]\n"
    "                     [--xdpi X] [--ydpi Y] [--bytes-per-line B] [--mark 5555|1111] -o FILE\n"
    "Writes a job file: the 48-byte header, then the raster line by line, each line all colour\n"
    "planes one after another, one bit per pixel, pixel x in byte x/8, most significant bit first.\n"
    "\n"
    "  -o, --output FILE     the job file to write (replaced only once it is complete);\n"
    "                        - writes the job to standard output\n"
    "  --xdpi X, --ydpi Y    resolutions in dots per inch (picture mode: 720 unless given)\n"
    "  --width PIXELS        width of the picture (picture mode: the picture's own width)\n"
    "  --lines N             number of lines (picture mode: keeps the picture's proportions)\n"
    "  --colors C            number of colour planes (picture mode: 4 = K C M Y, 6 adds LC LM,\n"
    "                        8 = K C M Y twice, 1 = K only; default 4)\n"
    "  --bytes-per-line B    bytes of one plane line (default: width / 8 rounded up)\n"
    "  --pattern NAME        bars (default), solid, empty, gradient, checker or inks\n"
    "  --image PICTURE       a PNG or JPEG picture, separated into CMYK and halftoned\n"
    "  --mark 5555|1111      file mark 0x00005555 (default) or 0x11111111\n"
    "  --help, --version\n"
    "Values follow their option as --width 2000 or --width=2000.\n";

// Compared with the bytes of a whole row, all planes together (bytes per line times colours). It
// bounds the row buffers, since a plain 32-bit width times 64 planes could ask for many gigabytes.
constexpr std::int64_t kMaxRowBytes = 64ll << 20;  // far beyond any real printer's line
// Applies in picture mode only, where a line of three bytes per pixel is held as well: at this
// width that line takes 3 MB. A test pattern may be as wide as the header's 32-bit field allows.
constexpr std::int64_t kMaxPictureWidth = 1000000; // pixels; about 17 m at 1440 dpi
constexpr int kDefaultDpi = 720;

// The temporary job file, removed when the run is interrupted so that no half job is left.
char g_szTempPath[4096];

// Uses just unlink, signal and raise, which may be called inside a signal handler; stdio or
// std::string may not. A zero first byte in the path means that no temporary file has been
// recorded.
void RemoveTempAndDie(int nSignal) {
    if (g_szTempPath[0])
        ::unlink(g_szTempPath);
    // With the default action back in place, the raised signal ends the process once the handler
    // returns, so the caller sees a death by that signal and not an ordinary exit code.
    std::signal(nSignal, SIG_DFL);
    std::raise(nSignal);
}

// Gives exit code 2 for a bad command line, while Failure gives 1 for a run that could not be
// done. Both return the code for main to return, rather than calling exit(), so that main's local
// objects are still destroyed.
int UsageError(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel-mkjob: %s\nTry 'vantrel-mkjob --help'.\n", strMessage.c_str());
    return 2;
}

int Failure(const std::string& strMessage) {
    std::fprintf(stderr, "vantrel-mkjob: %s\n", strMessage.c_str());
    return 1;
}

// The picture composed over white paper, resampled bilinearly one output line at a time.
class CPictureSampler {
public:
    // Copies the picture into m_rgb and keeps no reference to the QImage, so the caller may
    // release it straight afterwards.
    CPictureSampler(const QImage& image, std::int64_t nOutWidth, std::int64_t nOutLines)
        : m_nSrcWidth(image.width()), m_nSrcHeight(image.height()), m_nOutWidth(nOutWidth),
          m_nOutLines(nOutLines) {
        // This format has the bytes in the order R, G, B, A on any machine and does not
        // premultiply the colours, which the blend below relies on.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        m_rgb.resize(std::size_t(m_nSrcWidth * m_nSrcHeight * 3));
        for (int y = 0; y < rgba.height(); ++y) {
            const uchar* pSrc = rgba.constScanLine(y);
            std::uint8_t* pDst = m_rgb.data() + std::size_t(y) * std::size_t(m_nSrcWidth) * 3;
            for (int x = 0; x < rgba.width(); ++x) {
                const int nAlpha = pSrc[4 * x + 3];
                // Blends each channel with white by its alpha; the 127 makes the integer division
                // round to nearest. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127,
                // and alpha 0 gives 255, plain paper.
                for (int c = 0; c < 3; ++c)
                    pDst[3 * x + c] =
                        std::uint8_t((pSrc[4 * x + c] * nAlpha + 255 * (255 - nAlpha) + 127) / 255);
            }
        }
    }

    // Writes 3 * m_nOutWidth bytes to pOut; nLine must lie in 0 to m_nOutLines - 1. It changes no
    // state, so lines can be asked for in any order. The two source rows are chosen once, then
    // each pixel is blended across in both rows and the two results are blended downwards.
    void Line(std::int64_t nLine, std::uint8_t* pOut) const {
        double y0w;
        const auto [y0, y1] = Neighbours(nLine, m_nOutLines, m_nSrcHeight, y0w);
        const std::uint8_t* pRow0 = m_rgb.data() + std::size_t(y0 * m_nSrcWidth * 3);
        const std::uint8_t* pRow1 = m_rgb.data() + std::size_t(y1 * m_nSrcWidth * 3);
        for (std::int64_t x = 0; x < m_nOutWidth; ++x) {
            double x0w;
            const auto [x0, x1] = Neighbours(x, m_nOutWidth, m_nSrcWidth, x0w);
            for (int c = 0; c < 3; ++c) {
                const double dTop = pRow0[3 * x0 + c] * x0w + pRow0[3 * x1 + c] * (1 - x0w);
                const double dBottom = pRow1[3 * x0 + c] * x0w + pRow1[3 * x1 + c] * (1 - x0w);
                // The weights of each pair add up to 1, so the result stays between the smallest
                // and the largest source value and fits the byte.
                pOut[3 * x + c] = std::uint8_t(std::lround(dTop * y0w + dBottom * (1 - y0w)));
            }
        }
    }

private:
    // Source samples around output position n of nOut, and the weight of the first one.
    static std::pair<std::int64_t, std::int64_t> Neighbours(std::int64_t n, std::int64_t nOut,
                                                            std::int64_t nSrc, double& dWeight0) {
        // Maps pixel centres, hence the two halves. Enlarging 2 samples to 4 gives the positions
        // -0.25, 0.25, 0.75 and 1.25; clamping turns the outer two into 0 and 1, so the edges
        // repeat the border sample. With nOut equal to nSrc the position is n itself and the
        // sample is copied unchanged.
        double dPos = (double(n) + 0.5) * double(nSrc) / double(nOut) - 0.5;
        dPos = std::clamp(dPos, 0.0, double(nSrc - 1));
        // Truncation equals rounding down here because the clamp has removed negative positions.
        // At the last sample n1 falls back to n0, which keeps the read inside the row.
        const std::int64_t n0 = std::int64_t(dPos);
        const std::int64_t n1 = std::min(n0 + 1, nSrc - 1);
        dWeight0 = 1 - (dPos - double(n0));
        return {n0, n1};
    }

    std::int64_t m_nSrcWidth, m_nSrcHeight, m_nOutWidth, m_nOutLines;
    // Packed R, G, B bytes without row padding: the pixel at x, y starts at 3 * (y * m_nSrcWidth +
    // x).
    std::vector<std::uint8_t> m_rgb;
};

// Why a path cannot be read as a file (missing, a folder, ...), with the system's reason; empty
// when it can be tried.
std::string UnreadableFile(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0)
        return std::strerror(errno);
    // stat follows links, so a link to a folder is refused too. Read permission is not tested
    // here; that error comes from the picture reader.
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    return {};
}

} // namespace

// Works in a fixed order: collect the options, check the numbers, load the picture if there is
// one, complete the header, and only then open the output. A usage error therefore returns before
// the output has been touched.
int main(int argc, char** argv) {
    UseEnglishSystemMessages();
    // Image format plugins (JPEG) are found through the application; no display is opened.
    QCoreApplication app(argc, argv);

    // Text of each option under its long name; -o is stored as --output. An option that was not
    // given has no entry, which is how the defaults and the required options are told apart below.
    std::map<std::string, std::string> values;
    const char* const pszValueOptions[] = {"--xdpi",           "--ydpi",    "--width", "--lines", "--colors",
                                           "--bytes-per-line", "--pattern", "--image", "--mark",  "--output"};
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "--help" || strArg == "-h") {
            std::fputs(g_pszUsage, stdout);
            return 0;
        }
        if (strArg == "--version") {
            std::printf("vantrel-mkjob %s\n", VANTREL_VERSION);
            return 0;
        }
        if (strArg == "-o")
            strArg = "--output";
        std::string strValue;
        // Splits at the first '=' only, so a value may itself contain one. Without the leading
        // "--" nothing is split, which leaves an argument such as a=b whole.
        if (const auto nEq = strArg.find('='); strArg.rfind("--", 0) == 0 && nEq != std::string::npos) {
            strValue = strArg.substr(nEq + 1);
            strArg.resize(nEq);
        } else if (std::find(std::begin(pszValueOptions), std::end(pszValueOptions), strArg) !=
                   std::end(pszValueOptions)) {
            if (i + 1 >= argc)
                return UsageError(strArg + " needs a value");
            // Taken as it stands even when it begins with a dash; this is what lets "-o -" name
            // standard output.
            strValue = argv[++i];
        } else {
            return UsageError(strArg[0] == '-' ? "unknown option " + strArg
                                               : "unexpected argument " + strArg);
        }
        // The --name=value form has not been looked up yet, so an unknown name such as --foo=3 is
        // caught here.
        if (std::find(std::begin(pszValueOptions), std::end(pszValueOptions), strArg) ==
            std::end(pszValueOptions))
            return UsageError("unknown option " + strArg);
        if (values.count(strArg))
            return UsageError(strArg + " is given twice");
        values[strArg] = strValue;
    }

    const bool bPicture = values.count("--image") > 0;
    if (!values.count("--output"))
        return UsageError("no output file given (-o FILE)");
    if (bPicture && values.count("--pattern"))
        return UsageError("--pattern and --image exclude each other");
    if (!bPicture)
        for (const char* pszRequired : {"--xdpi", "--ydpi", "--width", "--lines", "--colors"})
            if (!values.count(pszRequired))
                return UsageError(std::string("a test pattern needs ") + pszRequired +
                                  " (or give --image PICTURE)");

    // Reads an integer option; nDefault < 0 means there is none and it was checked above.
    std::string strError;
    // Gives nDefault, unchecked, when the option is absent. A bad value records its message in
    // strError and yields 0, so several options can be read in a row; the first message is kept.
    // strError has to be tested before the results are used.
    auto intOption = [&](const char* pszName, std::int64_t nMin, std::int64_t nMax, std::int64_t nDefault) {
        const auto it = values.find(pszName);
        if (it == values.end())
            return nDefault;
        Result<std::int64_t> r = ParseIntArg(pszName, it->second, nMin, nMax);
        if (!r) {
            if (strError.empty())
                strError = r.Error();
            return std::int64_t(0);
        }
        return *r;
    };
    const std::int64_t nMaxInt = 0x7FFFFFFF;
    PRNHEADER header;
    header.nXDpi = std::int32_t(intOption("--xdpi", kPrnMinDpi, kPrnMaxDpi, kDefaultDpi));
    header.nYDpi = std::int32_t(intOption("--ydpi", kPrnMinDpi, kPrnMaxDpi, kDefaultDpi));
    header.nColors = std::int32_t(intOption("--colors", 1, 64, 4));
    // 0 is outside the range a user can give, so it serves as "not given" for the width and the
    // lines. Picture mode replaces it below; for a test pattern both options are required above.
    std::int64_t nWidth = intOption("--width", 1, bPicture ? kMaxPictureWidth : nMaxInt, 0);
    std::int64_t nLines = intOption("--lines", 1, nMaxInt, 0);
    // The range is wider than the two accepted values so that a number such as 1234 reaches the
    // message below, which names both marks.
    const std::int64_t nMark = intOption("--mark", 0, 99999, 5555);
    if (!strError.empty())
        return UsageError(strError);
    if (nMark != 5555 && nMark != 1111)
        return UsageError("--mark must be 5555 (0x00005555) or 1111 (0x11111111)");
    header.dwMagic = nMark == 5555 ? kPrnMark5555 : kPrnMark1111;

    QImage image;
    std::vector<EInk> inks;
    if (bPicture) {
        // Up to 64 planes pass the range check above, but a picture also needs an ink for each
        // plane, so a count that PlaneInks refuses is a usage error.
        Result<std::vector<EInk>> planeInks = PlaneInks(header.nColors);
        if (!planeInks)
            return UsageError(planeInks.Error());
        inks = *planeInks;
        if (const std::string strWhy = UnreadableFile(values["--image"]); !strWhy.empty())
            return Failure("cannot read picture " + values["--image"] + ": " + strWhy);
        QImageReader reader(QString::fromStdString(values["--image"]));
        // Must be set before read(): the picture is then turned as its metadata asks, and the
        // width and height used below are those after the turn.
        reader.setAutoTransform(true);
        // In megabytes, and common to all readers of the process. A picture that needs more memory
        // fails to read and comes back null.
        QImageReader::setAllocationLimit(1024);
        image = reader.read();
        if (image.isNull())
            return Failure("cannot read picture " + values["--image"] + ": " +
                           reader.errorString().toStdString());
        if (nWidth == 0)
            nWidth = std::min<std::int64_t>(image.width(), kMaxPictureWidth);
        if (nLines == 0) {
            // Same proportions on paper: the vertical resolution may differ from the horizontal one.
            const double dLines =
                double(nWidth) * image.height() / image.width() * header.nYDpi / double(header.nXDpi);
            // A picture of 3000 x 2000 at its own width with 720 x 1440 dpi gives 3000 * 2000 /
            // 3000 * 1440 / 720 = 4000 lines. The lower bound keeps one line for a very flat
            // picture, the upper one keeps the count within the header's 32-bit field.
            nLines = std::clamp<std::int64_t>(std::llround(dLines), 1, nMaxInt);
        }
    }
    header.nWidthPixels = std::int32_t(nWidth);
    header.nLines = std::int32_t(nLines);

    // One bit per pixel, rounded up to whole bytes: 2000 pixels need 250 bytes, 2001 need 251.
    const std::int64_t nMinBytesPerLine = (nWidth + 7) / 8;
    // Can be read only now, because its default depends on a width that may have come from the
    // picture. That is why strError is tested a second time.
    std::int64_t nBytesPerLine = intOption("--bytes-per-line", 1, nMaxInt, nMinBytesPerLine);
    if (!strError.empty())
        return UsageError(strError);
    if (nBytesPerLine < nMinBytesPerLine)
        return UsageError("--bytes-per-line " + std::to_string(nBytesPerLine) + " is too small for " +
                          std::to_string(nWidth) + " pixels (at least " + std::to_string(nMinBytesPerLine) +
                          ")");
    header.nBytesPerLine = std::int32_t(nBytesPerLine);
    // The product is formed in 64 bits; both factors at their limits would overflow 32.
    if (nBytesPerLine * header.nColors > kMaxRowBytes)
        return UsageError("a line of " + std::to_string(nBytesPerLine * header.nColors) +
                          " bytes is larger than this tool makes (" + std::to_string(kMaxRowBytes) + ")");

    EPattern pattern = EPattern::Bars;
    if (!bPicture && values.count("--pattern")) {
        Result<EPattern> parsed = ParsePattern(values["--pattern"]);
        if (!parsed)
            return UsageError(parsed.Error());
        pattern = *parsed;
    }

    const std::string strOutput = values["--output"];
    if (strOutput == "-" && isatty(STDOUT_FILENO))
        return Failure("standard output is a terminal: redirect it, or name a file");
    // A failing stat is no error here, as the output file need not exist yet.
    if (struct stat st{}; strOutput != "-" && ::stat(strOutput.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Failure("cannot write " + strOutput + ": " + std::strerror(EISDIR));
    // A signal the caller chose to ignore (background jobs of a shell) stays ignored. The signals
    // wait while the temporary file is made and recorded, so none can leave it behind.
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        if (std::signal(nSignal, RemoveTempAndDie) == SIG_IGN)
            std::signal(nSignal, SIG_IGN);
    // The earlier mask is put back afterwards rather than cleared, so signals the caller had
    // blocked stay blocked. A signal that arrives in between is delivered when the mask is
    // restored, with the path already recorded for the handler.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, nSignal);
    ::sigprocmask(SIG_BLOCK, &stopSignals, &previous);
    CJobFileWriter writer;
    // The path is recorded after a successful Open only, and with its closing zero, hence the
    // strict comparison of sizes: 4095 characters is the longest that fits.
    Status opened = writer.Open(strOutput, header);
    if (opened && writer.TempPath().size() < sizeof g_szTempPath)
        std::memcpy(g_szTempPath, writer.TempPath().c_str(), writer.TempPath().size() + 1);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (!opened)
        return Failure(opened.Error());
    if (bPicture) {
        const CPictureSampler sampler(image, nWidth, nLines);
        image = QImage(); // the sampler keeps its own copy
        const CPictureHalftoner halftoner(inks, nWidth, nBytesPerLine);
        std::vector<std::uint8_t> rgb(std::size_t(nWidth) * 3);
        std::vector<std::uint8_t> row(std::size_t(writer.RowSize()));
        // The same two buffers serve all lines, so memory does not grow with the number of lines.
        for (std::int64_t y = 0; y < nLines; ++y) {
            sampler.Line(y, rgb.data());
            halftoner.HalftoneLine(rgb.data(), y, row.data());
            if (Status s = writer.WriteRow(row.data()); !s)
                return Failure(s.Error());
        }
    } else {
        CTestPattern patternRows(pattern, header);
        for (std::int64_t y = 0; y < nLines; ++y)
            if (Status s = writer.WriteRow(patternRows.Row(y)); !s)
                return Failure(s.Error());
    }
    // Reached only after all rows were written; a failed row returns above without Commit.
    if (Status s = writer.Commit(); !s)
        return Failure(s.Error());
    return 0;
}
