/*
 * Stateless pixel arithmetic. Each function works from its arguments alone and answers unusable
 * input with an empty rectangle or no row.
 */
#include "PreviewGeometry.h"

#include <algorithm>
#include <cmath>

#include "StringIds.h"
#include "StringTable.h"

PreviewRect FitPreviewPicture(int nBmpW, int nBmpH, int nAreaW, int nAreaH) {
    if (nBmpW <= 0 || nBmpH <= 0 || nAreaW <= 0 || nAreaH <= 0)
        return {};
    const double dAspect = nBmpW * 1.0 / nBmpH;
    int nDrawW = nAreaW;
    // Width is tried first, then height if that overflows. A 100x200 picture in a 100x100 area
    // gives 200 rows, so it becomes 50x100 at x 25. Truncation can leave a very flat picture with
    // zero height.
    int nDrawH = static_cast<int>(nDrawW / dAspect);
    if (nDrawH > nAreaH) {
        nDrawH = nAreaH;
        nDrawW = static_cast<int>(nDrawH * dAspect);
    }
    return {(nAreaW - nDrawW) / 2, (nAreaH - nDrawH) / 2, nDrawW, nDrawH};
}

std::optional<int> ProgressLineRow(int nBmpH, float fProgress) {
    const double dRow = std::trunc(double(nBmpH) * double(fProgress));
    // Checked before the conversion: a float beyond int's range must not reach the cast.
    if (!std::isfinite(dRow) || dRow < 0 || dRow >= nBmpH)
        return std::nullopt;
    return static_cast<int>(dRow);
}

PreviewRect PreviewFrameRect(int nWidth, int nHeight, int nMenuBarHeight) {
    // With a menu bar of 20 the margin is 5, so a 200x100 pane gives x 5, y 25, width 190, height
    // 70.
    const int q = nMenuBarHeight / 4;
    // Right and bottom edges exclusive, as window rectangles are.
    return {q, nMenuBarHeight + q, std::max(0, nWidth - q - q),
            std::max(0, nHeight - q - (nMenuBarHeight + q))};
}

std::string CreatingPreviewText(int nAnimationStep) {
    int nMarks = nAnimationStep % 10;
    // The remainder takes the sign of the step: -3 gives -3, hence 7 marks.
    if (nMarks < 0)
        nMarks += 10;
    return std::string(LoadResString(kStrCreatingPreview)) + std::string(std::size_t(nMarks), '>');
}
