#pragma once
// Reads a preview bitmap as the console's renderers write it, scaled down to fit a square.
// Those write one kind of BMP: 24 bits a pixel, uncompressed, no colour table; rows bottom-up,
// top-down read as well. Anything else is refused with a reason. Every size in the headers is
// checked against the file's before anything is allocated, and only one source row is held.
#include <cstdio>

#include "Result.h"
#include "RgbImage.h"

// A side longer than this is not a preview; a header claiming one lies.
inline constexpr int kMaxPreviewBmpSide = 32767;

// The picture of the BMP file pFile (read from its start), no side longer than nMax: a larger
// one is scaled down by area average, keeping its aspect ratio.
Result<SRgbImage> ReadPreviewBmp(std::FILE* pFile, int nMax);
