/*
 * Parses a BMP into a header block, a palette and raw pixel bytes, turns single rows into 32-bit
 * words on demand, and builds 24-bit BMP files from RGB rows. Reading checks the header fields
 * before it stores anything, and the accessors and row decoder then read fields straight out of
 * the stored header bytes, relying on those checks. Pixel data may be shorter than the picture, so
 * decoding tests each row against the bytes actually held. Encoding is independent of the class
 * state and shares only the size limits and the row length rule.
 */
#include "Dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "FileUtil.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
// Larger sides are not pictures this console makes or shows; a header claiming them lies.
constexpr std::int64_t kMaxSide = 32767;
// Larger pictures are refused: drawing one costs 4 bytes a pixel whatever the file holds.
constexpr std::int64_t kMaxPixels = std::int64_t(64) << 20;

// Assembles the value byte by byte, lowest first, so neither the byte order of the machine nor the
// alignment of p matters.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Get16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// Bytes from the current position to the end of the file, or -1 when the file cannot tell.
long long BytesLeft(std::FILE* pFile) {
    const long nPos = std::ftell(pFile);
    // Measuring moves the file position to the end; the second seek puts it back so that the
    // caller's next read starts where it would have.
    if (nPos < 0 || std::fseek(pFile, 0, SEEK_END) != 0)
        return -1;
    const long nEnd = std::ftell(pFile);
    if (nEnd < 0 || std::fseek(pFile, nPos, SEEK_SET) != 0)
        return -1;
    return nEnd - nPos;
}

bool ReadExactly(std::FILE* pFile, std::uint8_t* pBuffer, std::size_t nBytes) {
    return std::fread(pBuffer, 1, nBytes, pFile) == nBytes;
}

// Widens a masked channel of a 16- or 32-bit pixel to 8 bits.
std::uint32_t Channel(std::uint32_t nPixel, std::uint32_t nMask) {
    // An empty mask has no lowest set bit to shift to and would make nMax 0, a division by zero
    // below.
    if (nMask == 0)
        return 0;
    const int nShift = std::countr_zero(nMask);
    const int nBits = std::popcount(nMask >> nShift);
    const std::uint64_t nMax = (std::uint64_t(1) << nBits) - 1;
    // Scales so that the channel's largest value becomes 255: with mask 0x7C00 the shift is 10 and
    // nMax 31, so 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
    return std::uint32_t(((nPixel & nMask) >> nShift) * 255 / nMax);
}

} // namespace

// Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) /
// 32 = 4 words, so 16 bytes for 15 bytes of colour.
std::uint64_t CDib::RowBytes(int nBitCount, int nWidth) {
    return (std::uint64_t(nBitCount) * std::uint64_t(nWidth) + 31) / 32 * 4;
}

// Does no range check. Offsets count from the start of the information header, and callers must
// first know that the header is not empty; offsets from 40 up also need a bit-field picture.
std::uint32_t CDib::Field32(std::size_t nOffset) const {
    return Get32(m_header.data() + nOffset);
}
std::uint16_t CDib::Field16(std::size_t nOffset) const {
    return Get16(m_header.data() + nOffset);
}

int CDib::BitCount() const {
    return IsEmpty() ? 0 : Field16(14);
}
int CDib::Compression() const {
    return IsEmpty() ? 0 : int(Field32(16));
}
// The sign of the stored height carries the row order: negative means that the first stored row is
// the top one.
bool CDib::IsTopDown() const {
    return !IsEmpty() && std::int32_t(Field32(8)) < 0;
}

void CDib::Empty() {
    m_dwImageSize = 0;
    // An empty header is what marks the whole object as empty. Clearing alone would keep the
    // capacity, hence the request to shrink.
    m_header.clear();
    m_header.shrink_to_fit();
    m_nColorTableOffset = 0;
    m_bits.clear();
    m_bits.shrink_to_fit();
    m_nColorTableEntries = 0;
    m_palette.clear();
}

DibSize CDib::GetDimensions() const {
    if (IsEmpty())
        return {};
    const std::int64_t nHeight = std::int32_t(Field32(8));
    return {int(std::int32_t(Field32(4))), int(nHeight < 0 ? -nHeight : nHeight)};
}

// Starts by emptying the object, so a failure at any step leaves no remains of an earlier picture.
// The file size is taken first because the later length checks and allocations are bounded by it.
Status CDib::ReadChecked(std::FILE* pFile) {
    Empty();
    if (pFile == nullptr)
        return Status::Fail("no file");
    const long long nFileLeft = BytesLeft(pFile);
    if (nFileLeft < 0)
        return Status::Fail("the file's size cannot be told");

    std::uint8_t fileHeader[kFileHeaderSize];
    if (!ReadExactly(pFile, fileHeader, kFileHeaderSize) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return Status::Fail("not a BMP file");

    // The information header and the colour table lie between the file header and the pixels.
    const std::uint32_t nOffBits = Get32(fileHeader + 10);
    // At least 54 bytes before the pixels means at least 40 in the header block, which keeps the
    // fixed field offsets below in range and the next subtraction from wrapping.
    if (nOffBits < kFileHeaderSize + kInfoHeaderSize)
        return Status::Fail("the pixel data starts inside the headers");
    const std::uint64_t nHeaderBytes = nOffBits - kFileHeaderSize;
    const std::uint64_t nLeftAfterFileHeader = std::uint64_t(nFileLeft) - kFileHeaderSize;
    // Tested before the allocation, so a false offset cannot ask for more memory than the file has
    // bytes.
    if (nHeaderBytes > nLeftAfterFileHeader)
        return Status::Fail("the pixel data starts past the end of the file");

    std::vector<std::uint8_t> header(nHeaderBytes);
    if (!ReadExactly(pFile, header.data(), header.size()))
        return Status::Fail("the headers cannot be read");
    if (Get32(header.data()) != kInfoHeaderSize)
        return Status::Fail("the information header is not 40 bytes");

    const std::int64_t nWidth = std::int32_t(Get32(header.data() + 4));
    // Widened to 64 bits before the sign is dropped, because negating the lowest 32-bit value
    // would overflow.
    const std::int64_t nRawHeight = std::int32_t(Get32(header.data() + 8));
    const std::int64_t nHeight = nRawHeight < 0 ? -nRawHeight : nRawHeight;
    if (nWidth <= 0 || nHeight == 0 || nWidth > kMaxSide || nHeight > kMaxSide)
        return Status::Fail("the picture's width or height is out of range");
    if (nWidth * nHeight > kMaxPixels)
        return Status::Fail("the picture has more than 64 megapixels");
    const int nBitCount = Get16(header.data() + 14);
    if (nBitCount != 1 && nBitCount != 4 && nBitCount != 8 && nBitCount != 16 && nBitCount != 24 &&
        nBitCount != 32)
        return Status::Fail("unknown number of bits per pixel");
    const std::uint32_t nCompression = Get32(header.data() + 16);

    std::uint64_t nImageSize = Get32(header.data() + 20);
    // A stored size of 0 is replaced by the computed one: 5 x 2 pixels of 24 bits give 16 * 2 = 32
    // bytes.
    if (nImageSize == 0)
        nImageSize = RowBytes(nBitCount, int(nWidth)) * std::uint64_t(nHeight);
    if (nImageSize > std::numeric_limits<std::uint32_t>::max())
        return Status::Fail("the pixel data is larger than a BMP can be");

    const std::uint32_t nColorsUsed = Get32(header.data() + 32);
    std::uint64_t nEntries = nColorsUsed;
    // A count of 0 stands for the full table of the depth, 2, 16 or 256 colours; deeper pictures
    // then have none.
    if (nEntries == 0)
        nEntries = nBitCount == 1 ? 2 : nBitCount == 4 ? 16 : nBitCount == 8 ? 256 : 0;
    // Bit-field pictures keep their three channel masks ahead of the colour table.
    const std::size_t nTableOffset =
        kInfoHeaderSize + (nCompression == kBiBitfields && (nBitCount == 16 || nBitCount == 32) ? 12 : 0);
    // Also proves that the 12 mask bytes are present, even with no colours, since DecodeRow reads
    // them unchecked. The 64-bit count keeps the product from wrapping, and passing this test
    // keeps it small enough for int.
    if (nTableOffset + nEntries * 4 > header.size())
        return Status::Fail("the colour table is larger than the headers");

    m_header = std::move(header);
    m_nColorTableOffset = nTableOffset;
    m_nColorTableEntries = int(nEntries);
    m_palette.reserve(nEntries);
    for (std::uint64_t i = 0; i < nEntries; ++i) {
        const std::uint8_t* pQuad = m_header.data() + nTableOffset + i * 4;
        // Table entries are four bytes in the order blue, green, red, unused.
        m_palette.push_back({pQuad[2], pQuad[1], pQuad[0]});
    }
    m_dwImageSize = std::uint32_t(nImageSize);
    // A short file keeps only what it holds: the missing rows are drawn black, never stored.
    m_bits.resize(std::min(nImageSize, nLeftAfterFileHeader - nHeaderBytes));
    if (!ReadExactly(pFile, m_bits.data(), m_bits.size())) {
        // The header is already stored by now, so without this the object would look filled after
        // a failed read.
        Empty();
        return Status::Fail("the pixel data cannot be read");
    }
    return Status::Ok();
}

bool CDib::Read(std::FILE* pFile) {
    if (ReadChecked(pFile))
        return true;
    Empty();
    ShowDibMessage("Read error");
    return false;
}

bool CDib::CanDecode() const {
    if (IsEmpty() || m_dwImageSize == 0)
        return false;
    const int nBitCount = BitCount();
    const std::uint32_t nCompression = std::uint32_t(Compression());
    // Masks are only allowed for at 16 and 32 bits, so bit fields at another depth are turned
    // down, as are the other compression values.
    return nCompression == kBiRgb || (nCompression == kBiBitfields && (nBitCount == 16 || nBitCount == 32));
}

bool CDib::DecodeRow(int y, std::uint32_t* pDst) const {
    const DibSize size = GetDimensions();
    if (!CanDecode() || y < 0 || y >= size.cy)
        return false;
    const int nBitCount = BitCount();
    // Bottom-up pictures store the last row first: with 10 rows, y = 0 is stored row 9.
    const std::uint64_t nRow = IsTopDown() ? y : size.cy - 1 - y;
    const std::uint64_t nStart = nRow * RowBytes(nBitCount, size.cx);
    // Counts the bytes that hold pixels, without the padding: 10 pixels of 1 bit use 2 of the
    // row's 4 bytes. A final row that lacks only padding can thus still be decoded.
    const std::uint64_t nUsedBytes = (std::uint64_t(nBitCount) * size.cx + 7) / 8;
    if (nStart + nUsedBytes > m_bits.size())
        return false; // pixel data shorter than the picture
    std::uint32_t nRedMask = 0, nGreenMask = 0, nBlueMask = 0;
    if (std::uint32_t(Compression()) == kBiBitfields) {
        nRedMask = Field32(40);
        nGreenMask = Field32(44);
        nBlueMask = Field32(48);
    } else if (nBitCount == 16) {
        nRedMask = 0x7C00, nGreenMask = 0x03E0, nBlueMask = 0x001F;
    } else if (nBitCount == 32) {
        nRedMask = 0xFF0000, nGreenMask = 0x00FF00, nBlueMask = 0x0000FF;
    }
    auto lookUp = [this](unsigned nIndex) -> std::uint32_t {
        // The table may hold fewer colours than the depth can index; such pixels come out black.
        if (nIndex >= m_palette.size())
            return 0xFF000000u;
        const DibRgb& rgb = m_palette[nIndex];
        return 0xFF000000u | std::uint32_t(rgb.red) << 16 | std::uint32_t(rgb.green) << 8 | rgb.blue;
    };
    const std::uint8_t* pSrc = m_bits.data() + nStart;
    for (int x = 0; x < size.cx; ++x) {
        switch (nBitCount) {
        case 1:
            // The leftmost pixel sits in the highest bit, so x = 0 shifts by 7 and x = 7 by 0.
            pDst[x] = lookUp((pSrc[x / 8] >> (7 - x % 8)) & 1);
            break;
        case 4:
            // Even pixels are in the high half of the byte, odd ones in the low half.
            pDst[x] = lookUp((pSrc[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
            break;
        case 8:
            pDst[x] = lookUp(pSrc[x]);
            break;
        case 24:
            pDst[x] = 0xFF000000u | std::uint32_t(pSrc[3 * x + 2]) << 16 |
                      std::uint32_t(pSrc[3 * x + 1]) << 8 | pSrc[3 * x];
            break;
        default: {
            // Only 16 and 32 bits get here. Bits outside the three masks are dropped, and the top
            // byte of the result is fixed at 0xFF.
            const std::uint32_t nPixel = nBitCount == 16 ? Get16(pSrc + 2 * x) : Get32(pSrc + 4 * x);
            pDst[x] = 0xFF000000u | Channel(nPixel, nRedMask) << 16 | Channel(nPixel, nGreenMask) << 8 |
                      Channel(nPixel, nBlueMask);
            break;
        }
        }
    }
    return true;
}

// Returns an empty vector for unusable arguments, which WriteBmp24 reports as a failure. The side
// limit also keeps the 32-bit sizes from wrapping: 32767 x 32767 needs 98304 * 32767 = 3221127168
// bytes plus 54.
std::vector<std::uint8_t> EncodeBmp24(int nWidth, int nHeight, const std::uint8_t* pRgbTopDown,
                                      std::size_t nStride) {
    if (nWidth <= 0 || nHeight <= 0 || nWidth > kMaxSide || nHeight > kMaxSide || pRgbTopDown == nullptr ||
        nStride < std::size_t(nWidth) * 3)
        return {};
    const std::uint32_t nRowBytes = std::uint32_t(CDib::RowBytes(24, nWidth));
    const std::uint32_t nImageSize = nRowBytes * std::uint32_t(nHeight);
    const std::uint32_t nOffBits = kFileHeaderSize + kInfoHeaderSize;
    std::vector<std::uint8_t> out;
    out.reserve(nOffBits + nImageSize);
    out.push_back('B');
    out.push_back('M');
    Put32(out, nOffBits + nImageSize);
    Put32(out, 0);
    Put32(out, nOffBits);
    Put32(out, kInfoHeaderSize);
    Put32(out, std::uint32_t(nWidth));
    Put32(out, std::uint32_t(nHeight)); // positive: bottom-up rows
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, kBiRgb);
    Put32(out, nImageSize);
    Put32(out, 2835); // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // The source is top-down and the file bottom-up, so rows are taken from the last to the first,
    // and each pixel's RGB is swapped to BGR.
    for (int y = nHeight - 1; y >= 0; --y) {
        const std::uint8_t* pSrc = pRgbTopDown + std::size_t(y) * nStride;
        for (int x = 0; x < nWidth; ++x) {
            out.push_back(pSrc[3 * x + 2]);
            out.push_back(pSrc[3 * x + 1]);
            out.push_back(pSrc[3 * x]);
        }
        // Pads the row with zeros to nRowBytes: 5 pixels are 15 bytes and get one more.
        out.resize(out.size() + (nRowBytes - std::uint32_t(nWidth) * 3), 0);
    }
    return out;
}

Status WriteBmp24(const std::string& strPath, int nWidth, int nHeight, const std::uint8_t* pRgbTopDown,
                  std::size_t nStride) {
    const std::vector<std::uint8_t> bytes = EncodeBmp24(nWidth, nHeight, pRgbTopDown, nStride);
    if (bytes.empty())
        return Status::Fail("no picture to write");
    return WriteFileAtomically(strPath,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
