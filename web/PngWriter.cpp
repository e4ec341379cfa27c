#include "PngWriter.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 3;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The CRC-32 of zlib and PNG (reflected, polynomial 0x04C11DB7).
std::uint32_t Crc32(const char* p, qsizetype nBytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < nBytes; ++i)
        c = kCrcTable[(c ^ std::uint8_t(p[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void PutBigEndian32(QByteArray& out, std::uint32_t v) {
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        out.append(char((v >> nShift) & 0xFF));
}

// Length, type, data and the CRC of type and data.
void AppendChunk(QByteArray& out, const char* pszType, const QByteArray& data) {
    PutBigEndian32(out, std::uint32_t(data.size()));
    const qsizetype nStart = out.size();
    out.append(pszType, 4);
    out.append(data);
    PutBigEndian32(out, Crc32(out.constData() + nStart, out.size() - nStart));
}

std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

enum EFilter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilterCount };

// Byte i of the row filtered with filter f; pPrior is the row above (zeros above the first).
std::uint8_t Filtered(int f, const std::uint8_t* pRow, const std::uint8_t* pPrior, std::size_t i) {
    const int a = i >= kChannels ? pRow[i - kChannels] : 0;
    const int b = pPrior[i];
    const int c = i >= kChannels ? pPrior[i - kChannels] : 0;
    switch (f) {
    case kSub:
        return std::uint8_t(pRow[i] - a);
    case kUp:
        return std::uint8_t(pRow[i] - b);
    case kAverage:
        return std::uint8_t(pRow[i] - (a + b) / 2);
    case kPaeth:
        return std::uint8_t(pRow[i] - Paeth(a, b, c));
    default:
        return pRow[i];
    }
}

} // namespace

QByteArray EncodePng(const SRgbImage& image) {
    const std::size_t nRowBytes = std::size_t(image.nWidth) * kChannels;
    if (image.nWidth < 1 || image.nHeight < 1 || image.rgb.size() != nRowBytes * std::size_t(image.nHeight))
        return {};

    // Each row behind the filter that gives the smallest sum of differences (taken as signed
    // bytes): the usual guess at what deflates best.
    QByteArray raw(qsizetype((nRowBytes + 1) * std::size_t(image.nHeight)), Qt::Uninitialized);
    const std::vector<std::uint8_t> zeros(nRowBytes, 0);
    std::vector<std::uint8_t> candidate(nRowBytes), best(nRowBytes);
    for (int y = 0; y < image.nHeight; ++y) {
        const std::uint8_t* pRow = image.rgb.data() + std::size_t(y) * nRowBytes;
        const std::uint8_t* pPrior = y > 0 ? pRow - nRowBytes : zeros.data();
        int nBest = kNone;
        std::uint64_t nBestCost = UINT64_MAX;
        for (int f = kNone; f < kFilterCount; ++f) {
            std::uint64_t nCost = 0;
            for (std::size_t i = 0; i < nRowBytes; ++i) {
                candidate[i] = Filtered(f, pRow, pPrior, i);
                nCost += std::uint64_t(std::abs(int(std::int8_t(candidate[i]))));
            }
            if (nCost < nBestCost) {
                nBest = f, nBestCost = nCost;
                best.swap(candidate);
            }
        }
        char* pOut = raw.data() + qsizetype(std::size_t(y) * (nRowBytes + 1));
        pOut[0] = char(nBest);
        std::memcpy(pOut + 1, best.data(), nRowBytes);
    }
    // qCompress puts the length ahead of the zlib stream: 4 bytes that are no part of PNG.
    const QByteArray deflated = qCompress(raw).mid(4);
    if (deflated.isEmpty())
        return {};

    QByteArray header;
    PutBigEndian32(header, std::uint32_t(image.nWidth));
    PutBigEndian32(header, std::uint32_t(image.nHeight));
    header.append(char(8)); // bits a channel
    header.append(char(2)); // colour type: RGB
    header.append(char(0)); // deflate
    header.append(char(0)); // adaptive filtering
    header.append(char(0)); // not interlaced
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", deflated);
    AppendChunk(png, "IEND", {});
    return png;
}
