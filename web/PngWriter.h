#pragma once
// A picture as an 8-bit RGB PNG: each row filtered the way that leaves the smallest
// differences, the rows deflated by Qt's zlib (qCompress) in one IDAT chunk.
#include <QByteArray>

#include "RgbImage.h"

// Empty for a picture without pixels.
QByteArray EncodePng(const SRgbImage& image);
