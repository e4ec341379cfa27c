#pragma once
// The preview library as the console sees it: turns a job file (a plain job, or the first chunk
// of a spool job whose numbered chunks may still be arriving) into a 24-bit BMP picture.
// Safe to call from any thread; calls do not share state.

#if defined(__GNUC__)
#define QUORRA_API __attribute__((visibility("default")))
#else
#define QUORRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Longest side of the bitmap when the caller does not choose one.
#define QUORRA_DEFAULT_MAX_PIXELS 1024
// Longest side accepted by DataToBmpEx.
#define QUORRA_LIMIT_MAX_PIXELS 8192

// Called on the calling thread with the fraction of the raster read so far (0 to 1), also while
// waiting for a spool chunk. A nonzero return stops the rendering: no bitmap is written.
typedef int (*QuorraProgressFn)(double dFraction, void* pUserData);

// Writes the bitmap of the job at pszBmpPath, replacing it atomically: a reader sees the old
// file or the whole new one. Nonzero when the bitmap was written; otherwise the reason is
// printed on standard error and pszBmpPath is left as it was (no partial file appears).
QUORRA_API int DataToBmp(const char* pszJobPath, const char* pszBmpPath);

// As DataToBmp, with choices:
//   nMaxPixels  longest side of the bitmap, 1 to QUORRA_LIMIT_MAX_PIXELS; 0 for the default;
//   nThreads    threads reading a plain job file, 0 for one per core (spool jobs are read
//               in order by one thread); the picture is the same whatever the count;
//   fnProgress  may be null;
//   pszError    when not null, receives the reason of a failure (UTF-8, cut to nErrorSize
//               bytes with its terminating zero) instead of standard error; "" on success.
QUORRA_API int DataToBmpEx(const char* pszJobPath, const char* pszBmpPath, int nMaxPixels, int nThreads,
                           QuorraProgressFn fnProgress, void* pUserData, char* pszError, int nErrorSize);

// Extension, not in every build of the library (look it up at run time): as DataToBmpEx, and
// on success fnDots (when not null) receives, before the call returns, how many drops each
// colour plane fires in each band of QUORRA_DOT_BAND_LINES lines: pCounts[band * nPlanes +
// plane], nBands = ceil(lines / QUORRA_DOT_BAND_LINES). Only pixels inside the header's width
// count. The counts do not depend on nThreads.
#define QUORRA_DOT_BAND_LINES 64
typedef void (*QuorraDotsFn)(int nPlanes, long long nBands, const unsigned long long* pCounts,
                             void* pUserData);
QUORRA_API int DataToBmpDots(const char* pszJobPath, const char* pszBmpPath, int nMaxPixels, int nThreads,
                             QuorraProgressFn fnProgress, QuorraDotsFn fnDots, void* pUserData,
                             char* pszError, int nErrorSize);
typedef int (*QuorraDataToBmpDotsFn)(const char*, const char*, int, int, QuorraProgressFn, QuorraDotsFn,
                                     void*, char*, int);

#ifdef __cplusplus
}
#endif
