/*
 * Shrinks a picture in whole numbers: weighted source pixels are summed, and each sum is divided
 * only once, at the end. The constructor works out which outputs each source column and row feeds.
 * AddRow then sums one source row across into m_rowSums, and AddToRow adds that to one output row,
 * writing it to the image when its weight is complete. m_rowSums holds just the current row, so
 * calls to AddRow must not overlap.
 */
#include "BoxScaler.h"

#include <algorithm>
#include <cassert>

std::vector<CBoxScaler::SShare> CBoxScaler::Shares(int nSource, int nOut) {
    std::vector<SShare> shares(static_cast<std::size_t>(nSource));
    for (int s = 0; s < nSource; ++s) {
        // Source pixel s spans [s * nOut, (s + 1) * nOut); output pixel o spans [o * nSource,
        // (o + 1) * nSource). With nOut <= nSource a source pixel crosses one border at most.
        const std::int64_t nLow = std::int64_t(s) * nOut, nHigh = nLow + nOut;
        // With 5 source pixels and 2 outputs, pixel 2 spans [4, 6) and the border is at 5: it
        // gives 1 to output 0 and 1 to output 1. The weights of each output add up to 5.
        const int nFirst = int(nLow / nSource);
        const std::int64_t nBorder = std::int64_t(nFirst + 1) * nSource;
        SShare& share = shares[std::size_t(s)];
        share.nFirst = nFirst;
        // A pixel that ends exactly on the border keeps nNextWeight 0, so the last one never
        // reaches past the last output.
        if (nHigh <= nBorder) {
            share.nWeight = std::uint32_t(nOut);
        } else {
            share.nWeight = std::uint32_t(nBorder - nLow);
            share.nNextWeight = std::uint32_t(nHigh - nBorder);
        }
    }
    return shares;
}

CBoxScaler::CBoxScaler(int nWidth, int nHeight, int nOutWidth, int nOutHeight)
    : m_nWidth(nWidth), m_nHeight(nHeight), m_columns(Shares(nWidth, nOutWidth)),
      m_rows(Shares(nHeight, nOutHeight)), m_rowSums(std::size_t(nOutWidth) * 3) {
    assert(nOutWidth >= 1 && nOutWidth <= nWidth && nOutHeight >= 1 && nOutHeight <= nHeight);
    m_image.nWidth = nOutWidth;
    m_image.nHeight = nOutHeight;
    m_image.rgb.assign(std::size_t(nOutWidth) * std::size_t(nOutHeight) * 3, 0);
}

void CBoxScaler::AddRow(int y, const std::uint8_t* pRgb) {
    if (y < 0 || y >= m_nHeight)
        return;
    std::fill(m_rowSums.begin(), m_rowSums.end(), 0);
    for (int x = 0; x < m_nWidth; ++x) {
        const SShare& share = m_columns[std::size_t(x)];
        const std::uint8_t* pPixel = pRgb + 3 * std::size_t(x);
        std::uint32_t* pSum = m_rowSums.data() + 3 * std::size_t(share.nFirst);
        for (int c = 0; c < 3; ++c)
            pSum[c] += pPixel[c] * share.nWeight;
        if (share.nNextWeight != 0) {
            for (int c = 0; c < 3; ++c)
                pSum[3 + c] += pPixel[c] * share.nNextWeight;
        }
    }
    const SShare& share = m_rows[std::size_t(y)];
    AddToRow(share.nFirst, share.nWeight);
    if (share.nNextWeight != 0)
        AddToRow(share.nFirst + 1, share.nNextWeight);
}

void CBoxScaler::AddToRow(int nOutRow, std::uint32_t nWeight) {
    SOpenRow& row = m_open[nOutRow];
    if (row.sums.empty())
        row.sums.assign(m_rowSums.size(), 0);
    for (std::size_t i = 0; i < m_rowSums.size(); ++i)
        row.sums[i] += std::uint64_t(m_rowSums[i]) * nWeight;
    row.nWeight += nWeight;
    if (row.nWeight < std::uint64_t(m_nHeight))
        return;
    // Every source row under it is in: each sum covers nWidth x nHeight units.
    const std::uint64_t nArea = std::uint64_t(m_nWidth) * std::uint64_t(m_nHeight);
    std::uint8_t* pOut = m_image.rgb.data() + std::size_t(nOutRow) * m_rowSums.size();
    // Adding half the area rounds to the nearest value. An all-white area sums to 255 * nArea and
    // gives exactly 255.
    for (std::size_t i = 0; i < row.sums.size(); ++i)
        pOut[i] = std::uint8_t((row.sums[i] + nArea / 2) / nArea);
    m_open.erase(nOutRow);
}
