/*
 * Turns rows of RGB pixels into one on/off plane per ink by ordered dithering. PlaneInks picks the
 * inks and their plane order for a colour count, and CPictureHalftoner keeps such a list. For each
 * pixel HalftoneLine derives ink amounts from 0 to 1, and sets the pixel in a plane where
 * InkAmountOf exceeds BayerThreshold. The line number feeds the threshold, so successive rows must
 * carry successive numbers for the pattern to join up.
 */
#include "Halftone.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int g_nBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                 {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                 {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                 {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Light ink carries the low tones, dark ink takes over above this amount.
constexpr double kLightSplit = 0.4;

void SplitLight(double dAmount, double& dDark, double& dLight) {
    if (dAmount <= kLightSplit) {
        dDark = 0;
        dLight = dAmount / kLightSplit;
    } else {
        dDark = (dAmount - kLightSplit) / (1 - kLightSplit);
        dLight = 1 - dDark;
    }
}

} // namespace

InkAmounts SeparateRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const double c = 1 - r / 255.0, m = 1 - g / 255.0, y = 1 - b / 255.0;
    InkAmounts a;
    a.dK = std::min({c, m, y});
    // Pure black has K at 1 and would divide by zero here. RGB 128, 64, 64 gives K 0.498, C 0, M
    // and Y 0.5.
    if (a.dK < 1) {
        a.dC = (c - a.dK) / (1 - a.dK);
        a.dM = (m - a.dK) / (1 - a.dK);
        a.dY = (y - a.dK) / (1 - a.dK);
    }
    return a;
}

double InkAmountOf(const InkAmounts& a, EInk ink, bool bLightInks) {
    double dDark = 0, dLight = 0;
    switch (ink) {
    case EInk::K:
        return a.dK;
    case EInk::Y:
        return a.dY;
    case EInk::C:
    case EInk::LC:
        if (!bLightInks)
            return a.dC;
        SplitLight(a.dC, dDark, dLight);
        return ink == EInk::C ? dDark : dLight;
    case EInk::M:
    case EInk::LM:
        if (!bLightInks)
            return a.dM;
        SplitLight(a.dM, dDark, dLight);
        return ink == EInk::M ? dDark : dLight;
    }
    return 0;
}

Result<std::vector<EInk>> PlaneInks(int nColors) {
    using enum EInk;
    switch (nColors) {
    case 1:
        return std::vector<EInk>{K};
    case 4:
        return std::vector<EInk>{K, C, M, Y};
    case 6:
        return std::vector<EInk>{K, C, M, Y, LC, LM};
    case 8:
        return std::vector<EInk>{K, C, M, Y, K, C, M, Y};
    default:
        return Result<std::vector<EInk>>::Fail(
            "a picture can be separated into 1 (K), 4 (KCMY), 6 (KCMY LC LM) "
            "or 8 (KCMY twice) colours, not " +
            std::to_string(nColors));
    }
}

// Each plane shifts the matrix, so planes 0 to 7 get different offsets and equal amounts do not
// all land on the same pixels. The half step keeps thresholds between 0.0078 and 0.9922: amount 0
// never prints, amount 1 always does.
double BayerThreshold(std::int64_t x, std::int64_t y, int nPlane) {
    const int nCol = int((x + 3 * nPlane) & 7);
    const int nRow = int((y + 5 * nPlane) & 7);
    return (g_nBayer8[nRow][nCol] + 0.5) / 64.0;
}

CPictureHalftoner::CPictureHalftoner(std::vector<EInk> inks, std::int64_t nWidth, std::int64_t nBytesPerLine)
    : m_inks(std::move(inks)), m_nWidth(nWidth), m_nBytesPerLine(nBytesPerLine),
      m_bLightInks(std::find(m_inks.begin(), m_inks.end(), EInk::LC) != m_inks.end()) {}

void CPictureHalftoner::HalftoneLine(const std::uint8_t* pRgb, std::int64_t nLine, std::uint8_t* pRow) const {
    // Pixels are only ever set below, so the planes, stored one after another, must start empty.
    std::memset(pRow, 0, std::size_t(m_nBytesPerLine) * m_inks.size());
    const bool bGrey = m_inks.size() == 1;
    for (std::int64_t x = 0; x < m_nWidth; ++x) {
        const std::uint8_t* p = pRgb + 3 * x;
        InkAmounts a;
        if (bGrey)
            a.dK = 1 - (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
        else
            a = SeparateRgb(p[0], p[1], p[2]);
        for (std::size_t i = 0; i < m_inks.size(); ++i)
            if (InkAmountOf(a, m_inks[i], m_bLightInks) > BayerThreshold(x, nLine, int(i)))
                SetPixelBit(pRow + i * m_nBytesPerLine, x);
    }
}
