/*
 * Reads a BMP in one pass: both headers are checked first, then the pixel rows go one at a time
 * through a CBoxScaler, which yields the picture. Sizes and offsets are held in 64 bits so that
 * sums and products of header fields cannot overflow. The file must be seekable and stays open;
 * closing it is the caller's job.
 */
#include "PreviewBmp.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "BoxScaler.h"

namespace {

constexpr std::int64_t kFileHeaderSize = 14;
constexpr std::int64_t kInfoHeaderSize = 40; // the longer versions begin alike
constexpr std::uint32_t kBiRgb = 0;

// Put together byte by byte, lowest first, so neither the host's byte order nor the alignment of p
// matters.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Get16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// nWidth x nHeight within nMax x nMax, the aspect ratio kept (rounded down), no side below 1.
std::pair<int, int> FitWithin(std::int64_t nWidth, std::int64_t nHeight, std::int64_t nMax) {
    if (nWidth <= nMax && nHeight <= nMax)
        return {int(nWidth), int(nHeight)};
    // The width if the height becomes nMax; when that fits, the height is the limiting side. For
    // 4000 x 3000 within 480 it is 640, too wide, so the width becomes 480 and the height 480 *
    // 3000 / 4000 = 360.
    const std::int64_t nByHeight = nMax * nWidth / nHeight;
    if (nByHeight <= nMax)
        return {int(std::max<std::int64_t>(nByHeight, 1)), int(nMax)};
    return {int(nMax), int(std::max<std::int64_t>(nMax * nHeight / nWidth, 1))};
}

} // namespace

Result<SRgbImage> ReadPreviewBmp(std::FILE* pFile, int nMax) {
    if (pFile == nullptr)
        return Result<SRgbImage>::Fail("no file");
    if (nMax < 1)
        return Result<SRgbImage>::Fail("no room for a picture");
    if (std::fseek(pFile, 0, SEEK_END) != 0)
        return Result<SRgbImage>::Fail("the file's size cannot be told");
    const std::int64_t nFileSize = std::ftell(pFile);
    if (nFileSize < 0 || std::fseek(pFile, 0, SEEK_SET) != 0)
        return Result<SRgbImage>::Fail("the file's size cannot be told");

    std::uint8_t header[kFileHeaderSize + kInfoHeaderSize];
    if (nFileSize < std::int64_t(sizeof header) ||
        std::fread(header, 1, sizeof header, pFile) != sizeof header)
        return Result<SRgbImage>::Fail("shorter than a BMP's headers");
    if (header[0] != 'B' || header[1] != 'M')
        return Result<SRgbImage>::Fail("not a BMP file");
    const std::int64_t nOffBits = Get32(header + 10);
    const std::int64_t nInfoSize = Get32(header + 14);
    if (nInfoSize < kInfoHeaderSize)
        return Result<SRgbImage>::Fail("an information header shorter than 40 bytes");
    if (nOffBits < kFileHeaderSize + nInfoSize)
        return Result<SRgbImage>::Fail("the pixel data starts inside the headers");

    const std::uint8_t* pInfo = header + kFileHeaderSize;
    const std::int64_t nWidth = std::int32_t(Get32(pInfo + 4));
    const std::int64_t nRawHeight = std::int32_t(Get32(pInfo + 8));
    const bool bTopDown = nRawHeight < 0;
    // Negated in 64 bits, since the lowest 32-bit value has no positive counterpart in 32.
    const std::int64_t nHeight = bTopDown ? -nRawHeight : nRawHeight;
    if (nWidth < 1 || nHeight < 1 || nWidth > kMaxPreviewBmpSide || nHeight > kMaxPreviewBmpSide)
        return Result<SRgbImage>::Fail("the picture's width or height is out of range");
    if (Get16(pInfo + 12) != 1)
        return Result<SRgbImage>::Fail("more than one plane");
    if (Get16(pInfo + 14) != 24 || Get32(pInfo + 16) != kBiRgb)
        return Result<SRgbImage>::Fail("not an uncompressed 24-bit picture");

    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
    const std::int64_t nStride = (nWidth * 3 + 3) / 4 * 4;
    // At the largest sides allowed the product is about 3.2 billion, more than a signed 32-bit int
    // holds. Passing this test also means nOffBits lies within a size that ftell returned as a
    // long, so the cast below loses nothing.
    if (nOffBits + nStride * nHeight > nFileSize)
        return Result<SRgbImage>::Fail("the pixel data is shorter than the picture");
    if (std::fseek(pFile, long(nOffBits), SEEK_SET) != 0)
        return Result<SRgbImage>::Fail("the pixel data cannot be reached");

    const auto [nOutWidth, nOutHeight] = FitWithin(nWidth, nHeight, nMax);
    CBoxScaler scaler(int(nWidth), int(nHeight), nOutWidth, nOutHeight);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(nStride));
    for (std::int64_t i = 0; i < nHeight; ++i) {
        if (std::fread(row.data(), 1, row.size(), pFile) != row.size())
            return Result<SRgbImage>::Fail("the pixel data cannot be read");
        for (std::size_t x = 0; x < std::size_t(nWidth); ++x)
            std::swap(row[3 * x], row[3 * x + 2]); // stored blue, green, red
        // Bottom-up files hold the lowest row first, so three rows are handed over as 2, 1, 0.
        scaler.AddRow(int(bTopDown ? i : nHeight - 1 - i), row.data());
    }
    return scaler.TakeImage();
}
