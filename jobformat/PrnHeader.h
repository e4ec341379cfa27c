#pragma once
// The 48-byte header of every job file and the quantities derived from it.
// Plain C++: the console, the simulated machine, the preview renderer and Orbisk share it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Result.h"

constexpr std::int32_t kPrnMark5555 = 0x00005555;
constexpr std::int32_t kPrnMark1111 = 0x11111111;
constexpr std::size_t kPrnHeaderSize = 48;
// Resolutions any printer of the line has; beyond them a header is damaged or hostile (a
// vertical resolution of 2^31 would mean millions of passes).
constexpr std::int32_t kPrnMinDpi = 50;
constexpr std::int32_t kPrnMaxDpi = 2880;

struct PRNHEADER {
    std::int32_t dwMagic = 0;
    std::int32_t nXDpi = 0;
    std::int32_t nYDpi = 0;
    std::int32_t nBytesPerLine = 0;
    std::int32_t nLines = 0;
    std::int32_t nWidthPixels = 0;
    std::int32_t nReserved24 = 0; // passed on untouched
    std::int32_t nColors = 0;
    std::int32_t nReserved32[4] = {0, 0, 0, 0}; // passed on untouched
};
static_assert(sizeof(PRNHEADER) == kPrnHeaderSize);

// Little-endian decoding and encoding of the 48 bytes, independent of the host's byte order.
PRNHEADER DecodePrnHeader(const unsigned char* pBytes);
void EncodePrnHeader(const PRNHEADER& header, unsigned char* pBytes);

bool HasPrnMark(const PRNHEADER& header);

// Reads the first 48 bytes of a job file. Fails when the file cannot be opened or read (with
// the system's reason: a folder says so) or is shorter.
Result<PRNHEADER> ReadPrnHeader(const std::string& strPath);
// The same from a file opened at its start; strPath names it in the reason.
Status ReadPrnHeaderBytes(std::FILE* pFile, const std::string& strPath, unsigned char* pBytes);

// Quantities derived from one header. Only made by CheckPrnHeader, so every value is sound.
struct PrnGeometry {
    std::int64_t nRowSize = 0;    // bytes of one line, all planes
    std::int64_t nRasterSize = 0; // bytes of the whole raster
    std::int64_t nFileSize = 0;   // raster + header
    double dWidthMm = 0;
    double dHeightMm = 0;
    double dAreaM2 = 0;
    int nResolutionStep = 0; // nYDpi / 180, integer division
};

// Sizes must be positive, both resolutions within kPrnMinDpi..kPrnMaxDpi, and the row, raster and
// file sizes must fit in 64 bits; otherwise the header is refused with the reason. The mark is
// not looked at here.
Result<PrnGeometry> CheckPrnHeader(const PRNHEADER& header);

// The derived quantities of the format, for callers that use the fields as they stand.
std::int64_t PrnRowSize(const PRNHEADER& header);
double PrnWidthMm(const PRNHEADER& header);
double PrnHeightMm(const PRNHEADER& header);
int PrnResolutionStep(const PRNHEADER& header);
