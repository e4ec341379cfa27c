#pragma once
// Sends a job file to a console the way a RIP does: the 48-byte header, then the raster row by
// row, read from the file as it goes (bounded memory for jobs of any size). The console sends
// nothing back; success means it took every row and then closed the connection, and only then is
// our end orderly: a job given up (error, time-out, the process killed) ends with a reset, so the
// console drops it.
#include <cstdint>
#include <functional>
#include <string>

#include "PrnHeader.h"
#include "Result.h"

struct JobFileInfo {
    PRNHEADER header;
    PrnGeometry geometry;
    std::int64_t nFileBytes = 0; // may exceed the job: bytes after the raster are not sent
};

// Mark, sizes and length of the file; a bad header or a truncated raster is refused.
Result<JobFileInfo> CheckJobFile(const std::string& strPath);

struct SendOptions {
    std::string strPath;
    std::string strHost = "127.0.0.1";
    int nPort = 9100;
    double dLinesPerSecond = 0; // 0 = as fast as the console takes them
    int nConnectTimeoutMs = 10000;
    int nStallTimeoutS = 60; // give up when the console takes no bytes for this long; 0 = never
};

struct SendProgress {
    std::int64_t nRowsSent = 0;
    std::int64_t nRows = 0;
    bool bAllSent = false; // every row is out; waiting for the console to close
};
using SendProgressFn = std::function<void(const SendProgress&)>;

Status SendJobFile(const SendOptions& options, const SendProgressFn& fnProgress);
