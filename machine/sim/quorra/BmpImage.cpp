/*
 * Keeps a whole BMP file as one string. The constructor writes the header and zero-fills the pixel
 * area, SetRow copies finished rows into place, and Save passes the string to WriteFileAtomically.
 * The string keeps its size after construction, so writers of different rows touch different bytes
 * and need no lock.
 */
#include "BmpImage.h"

#include <cstring>

#include "FileUtil.h"

namespace {

void Put16(std::string& s, std::size_t nAt, std::uint32_t v) {
    s[nAt] = char(v & 0xFF);
    s[nAt + 1] = char((v >> 8) & 0xFF);
}

void Put32(std::string& s, std::size_t nAt, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[nAt + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dpi; readers only show it

} // namespace

// The stride rounds a row up to whole 4-byte units: 5 pixels need 15 bytes, and (15 + 3) & ~3
// gives 16.
CBmpImage::CBmpImage(int nWidth, int nHeight)
    : m_nWidth(nWidth), m_nHeight(nHeight), m_nStride((std::size_t(nWidth) * 3 + 3) & ~std::size_t(3)) {
    const std::size_t nImage = m_nStride * std::size_t(nHeight);
    m_strBytes.assign(kHeaderBytes + nImage, '\0');
    m_strBytes[0] = 'B';
    m_strBytes[1] = 'M';
    Put32(m_strBytes, 2, std::uint32_t(m_strBytes.size()));
    Put32(m_strBytes, 10, std::uint32_t(kHeaderBytes));
    Put32(m_strBytes, 14, 40);
    Put32(m_strBytes, 18, std::uint32_t(nWidth));
    Put32(m_strBytes, 22, std::uint32_t(nHeight)); // positive: bottom-up, as every reader expects
    Put16(m_strBytes, 26, 1);                      // planes
    Put16(m_strBytes, 28, 24);                     // bits per pixel
    Put32(m_strBytes, 30, 0);                      // no compression
    Put32(m_strBytes, 34, std::uint32_t(nImage));
    Put32(m_strBytes, 38, kPixelsPerMetre);
    Put32(m_strBytes, 42, kPixelsPerMetre);
}

void CBmpImage::SetRow(int nRow, const std::uint8_t* pBgr) {
    // Row 0 is the last one in the file: with 10 rows it lands at index 9. The padding bytes after
    // the copied pixels stay zero.
    const std::size_t nAt = kHeaderBytes + std::size_t(m_nHeight - 1 - nRow) * m_nStride;
    std::memcpy(m_strBytes.data() + nAt, pBgr, std::size_t(m_nWidth) * 3);
}

Status CBmpImage::Save(const std::string& strPath) const {
    return WriteFileAtomically(strPath, m_strBytes);
}
