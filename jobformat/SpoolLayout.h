#pragma once
// Names and sizes of the chunk files of a network job's spool folder.
// A job folder is <spool>/<stamp>/; its first chunk <stamp>.prn starts with the header,
// the numbered chunks 1.prn, 2.prn, ... hold raster bytes; ".dat" marks a chunk still written.
#include <cstdint>
#include <ctime>
#include <string>

#include "Result.h"

// "%Y%m%d%H%M%S" of the local time; a suffix n > 0 appends "_n" (jobs accepted in the same second).
std::string FormatJobStamp(std::time_t tAccepted, int nSuffix = 0);

// spoolFolder ends with a separator; the result does too.
std::string JobFolderPath(const std::string& strSpoolFolder, const std::string& strStamp);
std::string FirstChunkPath(const std::string& strJobFolder, const std::string& strStamp, bool bFinished);
std::string NumberedChunkPath(const std::string& strJobFolder, int nChunk, bool bFinished);

// The job folder of a chunk path: everything up to and including its last separator.
std::string FolderOfPath(const std::string& strPath);

// Resolution step used for spooling: below 180 dpi the format's step is 0, spooling uses 1.
int SpoolResolutionStep(int nYDpi);

// row size x 1024 x step, refused when it overflows.
Result<std::int64_t> SpoolChunkSize(std::int64_t nRowSize, int nYDpi);

// True when the path has the form <folder>/<stamp>/<stamp>.prn of a spool job's first chunk.
bool LooksLikeFirstChunk(const std::string& strPath);
