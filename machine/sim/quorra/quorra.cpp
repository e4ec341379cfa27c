// The C interface of the preview library.
#include "quorra.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "PreviewRenderer.h"

namespace {

// Cuts the text to fit and terminates it: a size of 8 keeps at most 7 bytes. Without a buffer the
// text goes to stderr, unless it is empty. A buffer given with a size of 0 or less gets nothing,
// and nothing is printed either.
void Report(const std::string& strError, char* pszError, int nErrorSize) {
    if (pszError && nErrorSize > 0) {
        const std::size_t n = std::min(strError.size(), std::size_t(nErrorSize - 1));
        std::memcpy(pszError, strError.data(), n);
        pszError[n] = '\0';
    } else if (!pszError && !strError.empty()) {
        std::fprintf(stderr, "quorra: %s\n", strError.c_str());
    }
}

} // namespace

extern "C" QUORRA_API int DataToBmpDots(const char* pszJobPath, const char* pszBmpPath, int nMaxPixels,
                                        int nThreads, QuorraProgressFn fnProgress, QuorraDotsFn fnDots,
                                        void* pUserData, char* pszError, int nErrorSize) {
    // Empties the caller's buffer before the first check, so that after a success it holds an
    // empty string and not an older message.
    Report("", pszError, nErrorSize);
    if (!pszJobPath || !*pszJobPath || !pszBmpPath || !*pszBmpPath) {
        Report("a job path and a bitmap path are needed", pszError, nErrorSize);
        return 0;
    }
    // Must come before the range check, which would refuse 0. DataToBmp relies on this by passing
    // 0.
    if (nMaxPixels == 0)
        nMaxPixels = QUORRA_DEFAULT_MAX_PIXELS;
    if (nMaxPixels < 1 || nMaxPixels > QUORRA_LIMIT_MAX_PIXELS) {
        Report("the longest side must be 1 to " + std::to_string(QUORRA_LIMIT_MAX_PIXELS) + " pixels",
               pszError, nErrorSize);
        return 0;
    }
    PreviewOptions options;
    options.nMaxPixels = nMaxPixels;
    options.nThreads = nThreads;
    // Turns the C convention round: a callback result of 0 becomes true for the renderer, any
    // other value false.
    if (fnProgress)
        options.fnProgress = [=](double dFraction) { return fnProgress(dFraction, pUserData) == 0; };
    SDotCounts dots;
    if (fnDots)
        options.pDots = &dots;
    // Nothing may escape into a C caller.
    try {
        Status rendered = RenderJobPreview(pszJobPath, pszBmpPath, options);
        if (!rendered) {
            Report(rendered.Error(), pszError, nErrorSize);
            return 0;
        }
        // The counts are handed over only after a successful render. The pointer leads into the
        // local dots, so the callback must copy what it wants to keep. It runs inside the try
        // block, so an exception from it also ends as a 0 result.
        if (fnDots) {
            static_assert(sizeof(unsigned long long) == sizeof(std::uint64_t));
            fnDots(dots.nPlanes, static_cast<long long>(dots.Bands()),
                   reinterpret_cast<const unsigned long long*>(dots.vecBands.data()), pUserData);
        }
        return 1;
    } catch (const std::exception& e) {
        Report(std::string("cannot render ") + pszJobPath + ": " + e.what(), pszError, nErrorSize);
    } catch (...) {
        Report(std::string("cannot render ") + pszJobPath, pszError, nErrorSize);
    }
    // Both handlers fall through to here, so a caught exception returns 0 like any other failure.
    return 0;
}

extern "C" QUORRA_API int DataToBmpEx(const char* pszJobPath, const char* pszBmpPath, int nMaxPixels,
                                      int nThreads, QuorraProgressFn fnProgress, void* pUserData,
                                      char* pszError, int nErrorSize) {
    return DataToBmpDots(pszJobPath, pszBmpPath, nMaxPixels, nThreads, fnProgress, nullptr, pUserData,
                         pszError, nErrorSize);
}

// With no error buffer to fill, messages of this call go to stderr.
extern "C" QUORRA_API int DataToBmp(const char* pszJobPath, const char* pszBmpPath) {
    return DataToBmpEx(pszJobPath, pszBmpPath, 0, 0, nullptr, nullptr, nullptr, 0);
}
