#pragma once
// The arithmetic of the preview pane, without windows: where the picture goes in the frame,
// which row the progress line takes, where the frame sits, and the "being made" text.
#include <optional>
#include <string>

struct PreviewRect {
    int nX = 0;
    int nY = 0;
    int nW = 0;
    int nH = 0;
    bool operator==(const PreviewRect&) const = default;
};

// The picture fitted into the area keeping its aspect and centred; x and y relative to the
// area. Empty when the picture has no size.
PreviewRect FitPreviewPicture(int nBmpW, int nBmpH, int nAreaW, int nAreaH);

// The picture row of the progress line: bmpH x progress truncated; none when that is outside
// the picture (progress 1.0 and beyond) or not a number.
std::optional<int> ProgressLineRow(int nBmpH, float fProgress);

// The frame child in a pane of nWidth x nHeight, u being the menu-bar height.
PreviewRect PreviewFrameRect(int nWidth, int nHeight, int nMenuBarHeight);

// String 10 followed by (step mod 10) '>'.
std::string CreatingPreviewText(int nAnimationStep);
