#pragma once
// Small job files for tests: a header plus a raster whose every byte is known.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "PrnHeader.h"

inline PRNHEADER MakeHeader(int nXDpi, int nYDpi, int nBytesPerLine, int nLines, int nColors) {
    PRNHEADER h;
    h.dwMagic = kPrnMark5555;
    h.nXDpi = nXDpi;
    h.nYDpi = nYDpi;
    h.nBytesPerLine = nBytesPerLine;
    h.nLines = nLines;
    // Headers that test huge sizes must not overflow here.
    h.nWidthPixels =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(nBytesPerLine) * 8, INT32_MAX));
    h.nColors = nColors;
    return h;
}

// Raster byte i is a function of i, so any byte out of place shows.
inline std::vector<unsigned char> MakeRaster(std::int64_t nSize) {
    std::vector<unsigned char> raster(static_cast<std::size_t>(nSize));
    for (std::size_t i = 0; i < raster.size(); ++i)
        raster[i] = static_cast<unsigned char>((i * 131 + i / 251) & 0xFF);
    return raster;
}

inline std::string HeaderBytes(const PRNHEADER& h) {
    unsigned char bytes[kPrnHeaderSize];
    EncodePrnHeader(h, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A whole job file's bytes: the header, then the raster its sizes call for.
inline std::string JobBytes(const PRNHEADER& h) {
    const std::vector<unsigned char> raster = MakeRaster(PrnRowSize(h) * h.nLines);
    return HeaderBytes(h) + std::string(raster.begin(), raster.end());
}

inline void WriteBytes(const std::string& strPath, const std::string& content) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
}
