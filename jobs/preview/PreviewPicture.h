#pragma once
// The picture of the preview pane as it is drawn: a copy with the progress line inverted in
// picture coordinates, then stretched into the frame.
#include <QImage>
#include <optional>

// An opaque 32-bit copy of the picture whose row bmpH x progress is inverted; no row is
// inverted when that row is outside the picture.
QImage PictureWithProgressLine(const QImage& picture, float fProgress);

// The picture stretched to nDrawW x nDrawH by nearest pixels. When rows are dropped,
// nKeepRow is never one of them, so a one-row progress line stays visible at any scale.
QImage StretchPicture(const QImage& picture, int nDrawW, int nDrawH, std::optional<int> nKeepRow);
