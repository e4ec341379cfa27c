#pragma once
// The print-area arithmetic of the ink dialog, without windows: millimetres on the job, the
// selection rectangle on the shown picture, and the bytes and lines handed to the machine.
// The dialog owns one CInkArea and only moves values between it and its controls.
#include <string>

#include "PrnHeader.h"

struct InkRect {
    int nLeft = 0;
    int nTop = 0;
    int nRight = 0;
    int nBottom = 0;
    bool IsUnset() const { return nRight == 0 && nBottom == 0; }
    int Width() const { return nRight - nLeft; }
    int Height() const { return nBottom - nTop; }
    bool operator==(const InkRect&) const = default;
};

// The widest row of copies the machine takes, in mm.
inline constexpr double kMaxPrintWidthMm = 5000.0;
// An area narrower or lower than this grows by it.
inline constexpr float kMinAreaMm = 2.0f;

class CInkArea {
public:
    // Job size from its header; a header without resolutions leaves the job 0 x 0 mm.
    void SetJob(const PRNHEADER& header);
    void SetJobSize(float fWidthMM, float fHeightMM, int nWidthPixels, int nLines, int nBytesPerLine);

    // "作业宽度：%.3f mm 作业高度：%.3fmm"
    std::string JobSizeText() const;

    // The area in mm (start, end), as the edits show it.
    float m_fStartX = 0, m_fStartY = 0, m_fEndX = 0, m_fEndY = 0;
    float m_fJobWidthMM = 0, m_fJobHeightMM = 0;
    int m_nJobWidthPixels = 0, m_nJobLines = 0, m_nBytesPerLine = 0;

    void SelectWholeJob();

    // What the machine is given for the area.
    int GetStartByte() const;
    int GetStartLine() const;
    int GetEndByte() const;
    int GetEndLine() const;

    // Selection (already clamped into rcPicture) to mm; start and end come out ordered.
    void SetFromSelection(const InkRect& rcSelection, const InkRect& rcPicture);
    // The mm area as a rectangle on the picture, clamped into it.
    InkRect SelectionFromMm(const InkRect& rcPicture) const;

    // Corrections of a typed value, by field.
    enum EField { kStartX, kStartY, kEndX, kEndY };
    void CorrectTyped(EField field);

    // OK: grow an area below 2 mm, then check the row of copies against the machine's width.
    void EnforceMinimumSize();
    static double TotalWidthMm(float fStartX, float fEndX, int nCopySpacing, int nCopiesAcross);
    bool FitsMachineWidth(int nCopySpacing, int nCopiesAcross) const;
};

InkRect ClampRect(const InkRect& rc, const InkRect& rcBounds);
// Left/right and top/bottom in order.
InkRect NormalizeRect(const InkRect& rc);

// Slider position 0..10 to ink per cent (top of the slider is 100 %).
inline int InkPercentFromPosition(int nPos) {
    return 100 - 10 * nPos;
}
