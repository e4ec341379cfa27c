/*
 * Builds the raster rows of synthetic print jobs from the width, bytes per line and colour count
 * in a job header. Row maps a line number to a phase, the index of a distinct row in the pattern's
 * cycle, and has BuildRow fill that phase on first use. A row holds its colour planes one after
 * another, each m_nBytesPerLine long.
 */
#include "TestPattern.h"

#include <algorithm>
#include <cstring>

#include "Halftone.h"

namespace {

struct PatternName {
    const char* pszName;
    EPattern pattern;
};
// PatternNames has its own copy of these names, so a new pattern must be added in both places.
constexpr PatternName g_patternNames[] = {{"bars", EPattern::Bars},       {"solid", EPattern::Solid},
                                          {"empty", EPattern::Empty},     {"gradient", EPattern::Gradient},
                                          {"checker", EPattern::Checker}, {"inks", EPattern::Inks}};

} // namespace

Result<EPattern> ParsePattern(const std::string& strName) {
    for (const PatternName& p : g_patternNames)
        if (strName == p.pszName)
            return p.pattern;
    return Result<EPattern>::Fail("unknown pattern '" + strName + "' (known: " + PatternNames() + ")");
}

const char* PatternNames() {
    return "bars, solid, empty, gradient, checker, inks";
}

CTestPattern::CTestPattern(EPattern pattern, const PRNHEADER& header)
    : m_pattern(pattern), m_nWidth(header.nWidthPixels), m_nBytesPerLine(header.nBytesPerLine),
      m_nColors(header.nColors) {
    // PhaseCount reads m_pattern, which is set by now. An empty slot means that the row is not
    // built yet.
    m_rows.resize(std::size_t(PhaseCount()));
}

std::int64_t CTestPattern::PhaseCount() const {
    switch (m_pattern) {
    case EPattern::Gradient:
        return 8; // the dither matrix height
    case EPattern::Checker:
    case EPattern::Inks:
        return 2;
    default:
        return 1;
    }
}

const std::uint8_t* CTestPattern::Row(std::int64_t nLine) {
    const std::int64_t nPhase =
        m_pattern == EPattern::Checker ? (nLine / kCheckerCell) % 2 : nLine % PhaseCount();
    std::vector<std::uint8_t>& row = m_rows[std::size_t(nPhase)];
    if (row.empty()) {
        row.assign(std::size_t(m_nBytesPerLine * m_nColors), 0);
        BuildRow(nLine, row.data());
    }
    // Built rows are not changed again, so the pointer survives later calls.
    return row.data();
}

void CTestPattern::BuildRow(std::int64_t nLine, std::uint8_t* pRow) const {
    // Only pixels inside the width are inked, except for solid, which sets every bit.
    const std::int64_t nPixels = std::min(m_nWidth, m_nBytesPerLine * 8);
    for (std::int64_t p = 0; p < m_nColors; ++p) {
        std::uint8_t* pPlane = pRow + p * m_nBytesPerLine;
        switch (m_pattern) {
        case EPattern::Solid:
            std::memset(pPlane, 0xFF, std::size_t(m_nBytesPerLine));
            break;
        case EPattern::Empty:
            break;
        case EPattern::Bars: {
            // Plane p inks band p of nColors equal bands across the width.
            const std::int64_t nFrom = p * m_nWidth / m_nColors;
            // 100 pixels in 3 colours give bands starting at 0, 33 and 66; each ends where the
            // next begins, so rounding leaves no gap.
            const std::int64_t nTo = std::min((p + 1) * m_nWidth / m_nColors, nPixels);
            for (std::int64_t x = nFrom; x < nTo; ++x)
                SetPixelBit(pPlane, x);
            break;
        }
        case EPattern::Gradient:
            for (std::int64_t x = 0; x < nPixels; ++x)
                if ((double(x) + 0.5) / double(m_nWidth) > BayerThreshold(x, nLine, int(p)))
                    SetPixelBit(pPlane, x);
            break;
        case EPattern::Checker:
            for (std::int64_t x = 0; x < nPixels; ++x)
                if (((x / kCheckerCell) + (nLine / kCheckerCell)) % 2 == 0)
                    SetPixelBit(pPlane, x);
            break;
        case EPattern::Inks:
            if (p == 0)
                std::memset(pPlane, 0xFF, std::size_t(m_nBytesPerLine));
            else if (p == 1)
                for (std::int64_t x = nLine % 2; x < nPixels; x += 2)
                    SetPixelBit(pPlane, x);
            break;
        }
    }
}
