/*
 * Converts the fixed 48-byte block at the start of a job file to a PRNHEADER and back, and derives
 * sizes and dimensions from its fields. ReadPrnHeader opens the file, ReadPrnHeaderBytes fetches
 * the raw bytes and DecodePrnHeader turns them into fields; none of the three judges the values.
 * The mark and the ranges are separate questions, answered by HasPrnMark and CheckPrnHeader. The
 * small arithmetic functions at the end take the fields as they stand, and CheckPrnHeader calls
 * its three only after its range checks.
 */
#include "PrnHeader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Each byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 would not
// fit a signed int. The bytes 55 55 00 00 give 0x5555, which is kPrnMark5555.
std::int32_t ReadLe32(const unsigned char* p) {
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

// Shifts an unsigned copy, so a negative value keeps its bit pattern: -2 is written as FE FF FF FF
// and ReadLe32 gives -2 again.
void WriteLe32(unsigned char* p, std::int32_t nValue) {
    const auto v = static_cast<std::uint32_t>(nValue);
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

} // namespace

// pBytes must hold kPrnHeaderSize readable bytes: the last reserved field starts at 32 + 4 * 3 =
// 44 and ends at 48.
PRNHEADER DecodePrnHeader(const unsigned char* pBytes) {
    PRNHEADER h;
    h.dwMagic = ReadLe32(pBytes + 0);
    h.nXDpi = ReadLe32(pBytes + 4);
    h.nYDpi = ReadLe32(pBytes + 8);
    h.nBytesPerLine = ReadLe32(pBytes + 12);
    h.nLines = ReadLe32(pBytes + 16);
    h.nWidthPixels = ReadLe32(pBytes + 20);
    h.nReserved24 = ReadLe32(pBytes + 24);
    h.nColors = ReadLe32(pBytes + 28);
    for (int i = 0; i < 4; ++i)
        h.nReserved32[i] = ReadLe32(pBytes + 32 + 4 * i);
    return h;
}

void EncodePrnHeader(const PRNHEADER& h, unsigned char* pBytes) {
    WriteLe32(pBytes + 0, h.dwMagic);
    WriteLe32(pBytes + 4, h.nXDpi);
    WriteLe32(pBytes + 8, h.nYDpi);
    WriteLe32(pBytes + 12, h.nBytesPerLine);
    WriteLe32(pBytes + 16, h.nLines);
    WriteLe32(pBytes + 20, h.nWidthPixels);
    WriteLe32(pBytes + 24, h.nReserved24);
    WriteLe32(pBytes + 28, h.nColors);
    for (int i = 0; i < 4; ++i)
        WriteLe32(pBytes + 32 + 4 * i, h.nReserved32[i]);
}

bool HasPrnMark(const PRNHEADER& header) {
    return header.dwMagic == kPrnMark5555 || header.dwMagic == kPrnMark1111;
}

Status ReadPrnHeaderBytes(FILE* pFile, const std::string& strPath, unsigned char* pBytes) {
    // Cleared so that an errno left by an earlier call is not reported as the reason of this read;
    // if the read sets none, EIO stands in.
    errno = 0;
    if (std::fread(pBytes, 1, kPrnHeaderSize, pFile) == kPrnHeaderSize)
        return Status::Ok();
    // A folder opens like a file and fails only at the first read.
    if (std::ferror(pFile))
        return Status::Fail("cannot read " + strPath + ": " + std::strerror(errno ? errno : EIO));
    return Status::Fail(strPath + " is shorter than a job header");
}

Result<PRNHEADER> ReadPrnHeader(const std::string& strPath) {
    // The deleter closes the file on each return below, and is not run for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(strPath.c_str(), "rb"), &std::fclose);
    if (!file)
        return Result<PRNHEADER>::Fail("cannot open " + strPath + ": " + std::strerror(errno));
    unsigned char bytes[kPrnHeaderSize];
    if (Status read = ReadPrnHeaderBytes(file.get(), strPath, bytes); !read)
        return Result<PRNHEADER>::Fail(read.Error());
    return DecodePrnHeader(bytes);
}

Result<PrnGeometry> CheckPrnHeader(const PRNHEADER& h) {
    struct Field {
        const char* pszName;
        std::int32_t nValue;
    };
    const Field positive[] = {{"bytes per line", h.nBytesPerLine},
                              {"line count", h.nLines},
                              {"width in pixels", h.nWidthPixels},
                              {"colour count", h.nColors}};
    for (const Field& f : positive)
        if (f.nValue <= 0)
            return Result<PrnGeometry>::Fail(std::string("invalid header: ") + f.pszName + " is " +
                                             std::to_string(f.nValue));
    // Must come before the millimetre sizes, which divide by these two fields.
    const Field resolutions[] = {{"horizontal resolution", h.nXDpi}, {"vertical resolution", h.nYDpi}};
    for (const Field& f : resolutions)
        if (f.nValue < kPrnMinDpi || f.nValue > kPrnMaxDpi)
            return Result<PrnGeometry>::Fail(
                std::string("invalid header: ") + f.pszName + " is " + std::to_string(f.nValue) +
                " dpi, not " + std::to_string(kPrnMinDpi) + " to " + std::to_string(kPrnMaxDpi));
    PrnGeometry g;
    if (__builtin_mul_overflow(std::int64_t(h.nBytesPerLine), std::int64_t(h.nColors), &g.nRowSize))
        return Result<PrnGeometry>::Fail("invalid header: row size overflows");
    // Two positive 32-bit factors stay below 2^62, but a third of up to 2^31 can pass the 64-bit
    // limit.
    if (__builtin_mul_overflow(g.nRowSize, std::int64_t(h.nLines), &g.nRasterSize))
        return Result<PrnGeometry>::Fail("invalid header: raster size overflows");
    if (__builtin_add_overflow(g.nRasterSize, std::int64_t(kPrnHeaderSize), &g.nFileSize))
        return Result<PrnGeometry>::Fail("invalid header: file size overflows");
    g.dWidthMm = PrnWidthMm(h);
    g.dHeightMm = PrnHeightMm(h);
    g.dAreaM2 = g.dWidthMm * g.dHeightMm / 1000000.0;
    g.nResolutionStep = PrnResolutionStep(h);
    return g;
}

std::int64_t PrnRowSize(const PRNHEADER& h) {
    // Widened before multiplying: 1,000,000,000 bytes times 4 colours would not fit 32 bits.
    return std::int64_t(h.nBytesPerLine) * h.nColors;
}

double PrnWidthMm(const PRNHEADER& h) {
    // Pixels over dots per inch gives inches: 1440 pixels at 720 dpi are 2 inches, 50.8 mm.
    return double(h.nWidthPixels) / double(h.nXDpi) * 25.4;
}

double PrnHeightMm(const PRNHEADER& h) {
    return double(h.nLines) / double(h.nYDpi) * 25.4;
}

int PrnResolutionStep(const PRNHEADER& h) {
    // Integer division drops the remainder: 720 dpi gives 4, 600 gives 3 and 179 gives 0.
    return h.nYDpi / 180;
}
