#pragma once
// A picture as 8-bit red, green, blue bytes: what the preview reader makes and the PNG writer
// takes.
#include <cstdint>
#include <vector>

struct SRgbImage {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<std::uint8_t> rgb; // top-down rows of nWidth triples, no padding
};
