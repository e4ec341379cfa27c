#pragma once
// A 24-bit bottom-up BMP held as its file bytes: rows are stored as they are rendered (from any
// thread, each row by one writer) and the whole file is then put in place atomically.
#include <cstdint>
#include <string>

#include "Result.h"

class CBmpImage {
public:
    static constexpr std::size_t kHeaderBytes = 54; // file header + 40-byte information header

    CBmpImage(int nWidth, int nHeight);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    std::size_t RowStride() const { return m_nStride; }

    // nRow counts from the top of the picture; pBgr holds Width() blue-green-red triples.
    void SetRow(int nRow, const std::uint8_t* pBgr);

    const std::string& Bytes() const { return m_strBytes; }
    Status Save(const std::string& strPath) const;

private:
    int m_nWidth;
    int m_nHeight;
    std::size_t m_nStride; // row bytes rounded up to a multiple of 4
    std::string m_strBytes;
};
