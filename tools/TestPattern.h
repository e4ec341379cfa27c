#pragma once
// Test patterns of a given job geometry, produced one row at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "PrnHeader.h"
#include "Result.h"

// Inks: the first plane has every bit set (its padding too), the second a checkerboard of single
// pixels (half its pixels), the others nothing: drop counts known in advance.
enum class EPattern { Bars, Solid, Empty, Gradient, Checker, Inks };

Result<EPattern> ParsePattern(const std::string& strName);
const char* PatternNames(); // for help and error texts

constexpr std::int64_t kCheckerCell = 32; // pixels and lines of one checker square

// Rows repeat with a short period (at most 8 distinct rows), so each distinct row is built once
// and the memory stays a few rows whatever the job's length.
class CTestPattern {
public:
    CTestPattern(EPattern pattern, const PRNHEADER& header);
    const std::uint8_t* Row(std::int64_t nLine);

private:
    void BuildRow(std::int64_t nLine, std::uint8_t* pRow) const;
    std::int64_t PhaseCount() const;

    EPattern m_pattern;
    std::int64_t m_nWidth, m_nBytesPerLine, m_nColors;
    std::vector<std::vector<std::uint8_t>> m_rows; // by phase, built on first use
};
