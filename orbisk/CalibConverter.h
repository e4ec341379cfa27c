#pragma once
// The 4C->8C calibration-file converter: turns a four-colour job file into an eight-colour one
// that prints the image twice side by side. Streams one line at a time with one input line
// (4 x n bytes) and one output line (16 x n bytes); I/O goes through fixed 4 MiB blocks, so memory
// does not grow with the file. Everything about the source is checked before the output is
// touched, and the output appears under its name only once it is complete.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Result.h"

constexpr std::size_t kPrtHeaderSize = 332;

struct ConvertOptions {
    // Called with (0, total) before the first line and with (lines written, total) after each line.
    std::function<void(std::int64_t nDone, std::int64_t nTotal)> fnProgress;
    // Set from another thread to give up; the output is then left as it was.
    const std::atomic<bool>* pbStop = nullptr;
};

// The checks of a source's header (kPrtHeaderSize bytes for ".prt", kPrnHeaderSize for ".prn")
// against a source of nSourceSize bytes, with the refusal's message.
Status CheckCalibrationHeader(const unsigned char* pHeader, bool bPrt, std::int64_t nSourceSize);

// On failure the error is the message for the technician (from the string table, plus the
// system's reason where there is one). On success the caller shows IDS_CONVERT_DONE.
Status ConvertCalibrationFile(const std::string& strSource, const std::string& strOutput,
                              const ConvertOptions& options = {});
