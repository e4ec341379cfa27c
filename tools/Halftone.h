#pragma once
// Turns RGB pixels into one-bit ink planes: a simple CMYK separation with full black
// generation (light inks split off cyan and magenta for six colours) and an 8x8 Bayer dither.
// Plane layout as the console's peers expect: pixel x in byte x / 8, most significant bit first.
#include <cstdint>
#include <vector>

#include "Result.h"

enum class EInk { K, C, M, Y, LC, LM };

struct InkAmounts {
    double dK = 0, dC = 0, dM = 0, dY = 0, dLC = 0, dLM = 0; // 0 = no ink, 1 = full
};

InkAmounts SeparateRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);
double InkAmountOf(const InkAmounts& amounts, EInk ink, bool bLightInks);

// Plane order by colour count: 1 = K; 4 = K C M Y; 6 = K C M Y LC LM; 8 = K C M Y K C M Y.
Result<std::vector<EInk>> PlaneInks(int nColors);

// Threshold in (0, 1) of the ordered dither; each plane uses a shifted matrix so that the
// dots of different inks do not all fall on the same pixels. Amount 1 inks every pixel, 0 none.
double BayerThreshold(std::int64_t x, std::int64_t y, int nPlane);

inline void SetPixelBit(std::uint8_t* pPlane, std::int64_t x) {
    pPlane[x >> 3] |= std::uint8_t(0x80u >> (x & 7));
}
inline bool PixelBit(const std::uint8_t* pPlane, std::int64_t x) {
    return (pPlane[x >> 3] & (0x80u >> (x & 7))) != 0;
}

// Halftones one picture line (nWidth RGB triples) into one job row of all planes.
class CPictureHalftoner {
public:
    CPictureHalftoner(std::vector<EInk> inks, std::int64_t nWidth, std::int64_t nBytesPerLine);
    // pRow receives planes x bytes-per-line bytes; padding bits stay clear.
    void HalftoneLine(const std::uint8_t* pRgb, std::int64_t nLine, std::uint8_t* pRow) const;

private:
    std::vector<EInk> m_inks;
    std::int64_t m_nWidth;
    std::int64_t m_nBytesPerLine;
    bool m_bLightInks;
};
