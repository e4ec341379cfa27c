#pragma once
// Scales a picture down by area average (a box filter): each output pixel is the mean of the
// source area it covers, a pixel on the edge of that area counted by the part inside it. Rows
// are given one at a time, so only the output rows being summed are held, never the source.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "RgbImage.h"

class CBoxScaler {
public:
    // 1 <= nOutWidth <= nWidth and 1 <= nOutHeight <= nHeight.
    CBoxScaler(int nWidth, int nHeight, int nOutWidth, int nOutHeight);

    // Row y (0 = top) as nWidth red-green-blue triples, every row once. Rows in order (from
    // the top or from the bottom) keep at most two output rows open.
    void AddRow(int y, const std::uint8_t* pRgb);
    // The picture; complete once every row was given.
    SRgbImage TakeImage() { return std::move(m_image); }

private:
    // What one source pixel (or row) gives to the output: nWeight to nFirst and nNextWeight to
    // the one after it. A source pixel spans nOut units and an output pixel nSource units.
    struct SShare {
        int nFirst = 0;
        std::uint32_t nWeight = 0, nNextWeight = 0;
    };
    struct SOpenRow {
        std::vector<std::uint64_t> sums; // 3 a pixel
        std::uint64_t nWeight = 0;       // complete at the source height
    };
    static std::vector<SShare> Shares(int nSource, int nOut);
    void AddToRow(int nOutRow, std::uint32_t nWeight);

    int m_nWidth, m_nHeight;
    std::vector<SShare> m_columns, m_rows;
    std::vector<std::uint32_t> m_rowSums; // the current source row, summed across
    std::map<int, SOpenRow> m_open;
    SRgbImage m_image;
};
