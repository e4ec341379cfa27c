#pragma once
// A Windows BMP picture held in memory: information header, colour table and pixel rows as
// stored in the file. Reading and the pixel formats are plain C++; CreateBitmap turns the
// picture into a QImage for drawing.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Result.h"

class QImage;

struct DibSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const DibSize&) const = default;
};

struct DibRgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const DibRgb&) const = default;
};

class CDib {
public:
    CDib() = default;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;
    CDib(CDib&&) noexcept = default;
    CDib& operator=(CDib&&) noexcept = default;

    // Reads a BMP from an open file positioned at its start. On failure the message
    // "Read error" is shown (see SetDibMessageHook) and false returned. Pictures above 64
    // megapixels are refused; of a short file only the bytes present are kept.
    bool Read(std::FILE* pFile);
    // The same without the message: the reason of a refusal is in the result.
    Status ReadChecked(std::FILE* pFile);

    DibSize GetDimensions() const; // 0 x 0 when empty
    // The picture for drawing (rows top-down, 32-bit RGB); a null image when there is no pixel
    // data or the pixel format cannot be drawn (compressed data).
    QImage CreateBitmap() const;
    void Empty();

    bool IsEmpty() const { return m_header.empty(); }
    std::uint32_t ImageSize() const { return m_dwImageSize; }
    int ColorTableEntries() const { return m_nColorTableEntries; }
    int BitCount() const;
    int Compression() const;
    bool IsTopDown() const;
    const std::vector<DibRgb>& Palette() const { return m_palette; }
    const std::vector<std::uint8_t>& Bits() const { return m_bits; }
    // Row bytes of the stored rows: 32-bit aligned.
    static std::uint64_t RowBytes(int nBitCount, int nWidth);

    // Whether the pixel format can be decoded (not compressed) and there is pixel data.
    bool CanDecode() const;
    // Row y (0 = top) decoded into GetDimensions().cx words 0xFFRRGGBB; false when the row is
    // not in the pixel data (a short file) or cannot be decoded.
    bool DecodeRow(int y, std::uint32_t* pDst) const;

private:
    std::uint32_t Field32(std::size_t nOffset) const;
    std::uint16_t Field16(std::size_t nOffset) const;

    std::uint32_t m_dwImageSize = 0;
    std::vector<std::uint8_t> m_header; // information header, masks and colour table
    std::size_t m_nColorTableOffset = 0;
    std::vector<std::uint8_t> m_bits;
    int m_nColorTableEntries = 0;
    std::vector<DibRgb> m_palette;
};

// Where the "Read error" message of CDib::Read goes. The default shows a message box on the
// window thread; tests install a hook that records it. An empty hook restores the default.
void SetDibMessageHook(std::function<void(const char* pszText)> hook);
// Shows a message of CDib: through the hook, or in a message box on the window thread.
void ShowDibMessage(const char* pszText);

// A 24-bit bottom-up BMP of nWidth x nHeight from top-down rows of RGB bytes (nStride bytes
// apart): the bytes of the file.
std::vector<std::uint8_t> EncodeBmp24(int nWidth, int nHeight, const std::uint8_t* pRgbTopDown,
                                      std::size_t nStride);
// The same written to strPath atomically.
Status WriteBmp24(const std::string& strPath, int nWidth, int nHeight, const std::uint8_t* pRgbTopDown,
                  std::size_t nStride);
// A QImage written as a 24-bit BMP.
Status SaveImageAsBmp24(const QImage& image, const std::string& strPath);
