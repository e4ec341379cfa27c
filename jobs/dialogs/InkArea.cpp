/*
 * Keeps the part of a job to be printed in millimetres and converts it to the bytes and lines of
 * the job file. The job's size has to be set first, because every conversion scales by it; the
 * area then comes from SelectWholeJob, a selection on the picture or typed values. Setting a new
 * size leaves the area as it was, so an area from the previous job stays until it is set again.
 */
#include "InkArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QCoreApplication>

namespace {
// trunc(fValue / fTotal * nCount), 0 when the total has no size (an unreadable job).
int ScaleToCount(float fValue, float fTotal, int nCount) {
    // Written as a negation so that a NaN total is caught as well.
    if (!(fTotal > 0) || nCount <= 0)
        return 0;
    const double d = std::trunc(double(fValue) / double(fTotal) * double(nCount));
    if (!std::isfinite(d))
        return 0;
    // An area past the job's edge ends at the edge. Within it, 50 mm of 200 mm over 1600 pixels
    // gives 400.
    return static_cast<int>(std::clamp(d, 0.0, double(nCount)));
}
} // namespace

void CInkArea::SetJob(const PRNHEADER& header) {
    // The resolutions are divisors below, so they must be positive. A refused header becomes a job
    // of size 0, for which all byte and line getters return 0.
    if (header.nXDpi <= 0 || header.nYDpi <= 0 || header.nWidthPixels < 0 || header.nLines < 0) {
        SetJobSize(0, 0, 0, 0, 0);
        return;
    }
    // Pixels over dots per inch give inches: 7200 pixels at 720 dpi are 10 inches, or 254 mm. Each
    // axis has its own resolution.
    SetJobSize(float(header.nWidthPixels / double(header.nXDpi) * 25.4),
               float(header.nLines / double(header.nYDpi) * 25.4), header.nWidthPixels, header.nLines,
               std::max(0, header.nBytesPerLine));
}

void CInkArea::SetJobSize(float fWidthMM, float fHeightMM, int nWidthPixels, int nLines, int nBytesPerLine) {
    m_fJobWidthMM = fWidthMM;
    m_fJobHeightMM = fHeightMM;
    m_nJobWidthPixels = nWidthPixels;
    m_nJobLines = nLines;
    m_nBytesPerLine = nBytesPerLine;
}

std::string CInkArea::JobSizeText() const {
    // The translations keep the two directives in their order (a test of the .ts files sees to it).
    const QByteArray format =
        QCoreApplication::translate("CInkArea", "作业宽度：%.3f mm 作业高度：%.3fmm").toUtf8();
    char sz[160];
    std::snprintf(sz, sizeof sz, format.constData(), double(m_fJobWidthMM), double(m_fJobHeightMM));
    return sz;
}

void CInkArea::SelectWholeJob() {
    m_fStartX = 0;
    m_fStartY = 0;
    m_fEndX = m_fJobWidthMM;
    m_fEndY = m_fJobHeightMM;
}

int CInkArea::GetStartByte() const {
    const int p = ScaleToCount(m_fStartX, m_fJobWidthMM, m_nJobWidthPixels);
    // An unaligned start pixel starts one byte early, so the byte holding it is printed whole.
    const int nByte = p / 8 - (p % 8 != 0 ? 1 : 0);
    // For start pixels 1 to 7 the step back gives -1, which is raised to 0.
    return std::max(0, nByte);
}

int CInkArea::GetStartLine() const {
    return ScaleToCount(m_fStartY, m_fJobHeightMM, m_nJobLines);
}

int CInkArea::GetEndByte() const {
    const int q = ScaleToCount(m_fEndX, m_fJobWidthMM, m_nJobWidthPixels);
    // Rounds up so that a partly used last byte is included: q = 20 gives 27 / 8 = 3. The cap
    // keeps the end within the line as stored.
    return std::min((q + 7) / 8, m_nBytesPerLine);
}

int CInkArea::GetEndLine() const {
    return ScaleToCount(m_fEndY, m_fJobHeightMM, m_nJobLines);
}

void CInkArea::SetFromSelection(const InkRect& rc, const InkRect& rcPicture) {
    const int nW = rcPicture.Width(), nH = rcPicture.Height();
    // A picture without size would divide by zero; the area stays unchanged.
    if (nW <= 0 || nH <= 0)
        return;
    // Offsets count from the picture's edge. With the picture at 10 and 200 wide, a selection edge
    // at 60 in a 400 mm job is 50 / 200 * 400 = 100 mm.
    m_fStartX = float(double(rc.nLeft - rcPicture.nLeft) / nW * m_fJobWidthMM);
    m_fEndX = float(double(rc.nRight - rcPicture.nLeft) / nW * m_fJobWidthMM);
    m_fStartY = float(double(rc.nTop - rcPicture.nTop) / nH * m_fJobHeightMM);
    m_fEndY = float(double(rc.nBottom - rcPicture.nTop) / nH * m_fJobHeightMM);
    // A selection dragged leftwards or upwards arrives with its edges reversed; the getters expect
    // start before end.
    if (m_fEndX < m_fStartX)
        std::swap(m_fStartX, m_fEndX);
    if (m_fEndY < m_fStartY)
        std::swap(m_fStartY, m_fEndY);
}

// The inverse of SetFromSelection. Fractions are cut off, so an edge can come back a pixel lower.
// Without a job size, all edges fall on the picture's top left corner.
InkRect CInkArea::SelectionFromMm(const InkRect& rcPicture) const {
    auto scale = [](int nOrigin, int nSize, float fValue, float fTotal) {
        if (!(fTotal > 0))
            return nOrigin;
        return int(std::trunc(nOrigin + nSize * double(fValue) / double(fTotal)));
    };
    const int nW = rcPicture.Width(), nH = rcPicture.Height();
    InkRect rc{scale(rcPicture.nLeft, nW, m_fStartX, m_fJobWidthMM),
               scale(rcPicture.nTop, nH, m_fStartY, m_fJobHeightMM),
               scale(rcPicture.nLeft, nW, m_fEndX, m_fJobWidthMM),
               scale(rcPicture.nTop, nH, m_fEndY, m_fJobHeightMM)};
    return ClampRect(rc, rcPicture);
}

// Only the field just typed is changed; the opposite edge stays put. With an end at 100, a typed
// start of 120 becomes 100, and with a start at 100, a typed end of 80 becomes 100.
void CInkArea::CorrectTyped(EField field) {
    switch (field) {
    case kStartX:
        m_fStartX = std::max(m_fStartX, 0.0f);
        if (m_fEndX < m_fStartX)
            m_fStartX = m_fEndX;
        break;
    case kStartY:
        m_fStartY = std::max(m_fStartY, 0.0f);
        if (m_fEndY < m_fStartY)
            m_fStartY = m_fEndY;
        break;
    case kEndX:
        if (m_fStartX > m_fEndX)
            m_fEndX = m_fStartX;
        m_fEndX = std::min(m_fEndX, m_fJobWidthMM);
        break;
    case kEndY:
        if (m_fStartY > m_fEndY)
            m_fEndY = m_fStartY;
        m_fEndY = std::min(m_fEndY, m_fJobHeightMM);
        break;
    }
}

void CInkArea::EnforceMinimumSize() {
    auto grow = [](float& fStart, float& fEnd, float fTotal) {
        if (fEnd - fStart >= kMinAreaMm)
            return;
        // The end moves if the job has room after it, otherwise the start moves back. Either way
        // the shift is the full minimum, not just the missing part.
        if (fTotal < fEnd + kMinAreaMm)
            fStart = std::max(0.0f, fStart - kMinAreaMm); // a job under 2 mm must not start before 0
        else
            fEnd += kMinAreaMm;
    };
    grow(m_fStartX, m_fEndX, m_fJobWidthMM);
    grow(m_fStartY, m_fEndY, m_fJobHeightMM);
}

// Spacing lies only between copies, so n copies have n - 1 gaps: 100 mm wide, spacing 10 and 3
// across give 110 * 2 + 100 = 320 mm. With one copy the spacing has no effect.
double CInkArea::TotalWidthMm(float fStartX, float fEndX, int nCopySpacing, int nCopiesAcross) {
    const double dWidth = double(fEndX) - double(fStartX);
    return (dWidth + nCopySpacing) * (double(nCopiesAcross) - 1) + dWidth;
}

bool CInkArea::FitsMachineWidth(int nCopySpacing, int nCopiesAcross) const {
    return TotalWidthMm(m_fStartX, m_fEndX, nCopySpacing, nCopiesAcross) <= kMaxPrintWidthMm;
}

InkRect ClampRect(const InkRect& rc, const InkRect& b) {
    // std::clamp requires its lower bound not to exceed the upper. The max ensures that for a
    // reversed b, where every value then becomes b.nLeft.
    auto cx = [&](int v) { return std::clamp(v, b.nLeft, std::max(b.nLeft, b.nRight)); };
    auto cy = [&](int v) { return std::clamp(v, b.nTop, std::max(b.nTop, b.nBottom)); };
    return {cx(rc.nLeft), cy(rc.nTop), cx(rc.nRight), cy(rc.nBottom)};
}

InkRect NormalizeRect(const InkRect& rc) {
    return {std::min(rc.nLeft, rc.nRight), std::min(rc.nTop, rc.nBottom), std::max(rc.nLeft, rc.nRight),
            std::max(rc.nTop, rc.nBottom)};
}
