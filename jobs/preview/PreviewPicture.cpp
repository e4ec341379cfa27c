/*
 * Works on RGB32 copies, so the caller's image stays untouched and a scan line can be read as an
 * array of QRgb. The line is inverted at source resolution before any scaling, and the stretch
 * then chooses one source pixel for each output pixel.
 */
#include "PreviewPicture.h"

#include <QPainter>
#include <cstdint>
#include <vector>

#include "PreviewGeometry.h"

QImage PictureWithProgressLine(const QImage& picture, float fProgress) {
    QImage copy = picture.convertToFormat(QImage::Format_RGB32);
    if (copy.isNull())
        return copy;
    if (const std::optional<int> nRow = ProgressLineRow(copy.height(), fProgress)) {
        QPainter painter(&copy);
        // This mode flips the pixels already there and ignores the pen's colour, so the line shows
        // on dark and light rows alike.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::black, 1));
        // The whole row, as the line from (0, y) to (width, y) without its end point.
        painter.drawLine(0, *nRow, copy.width() - 1, *nRow);
    }
    return copy;
}

QImage StretchPicture(const QImage& picture, int nDrawW, int nDrawH, std::optional<int> nKeepRow) {
    if (picture.isNull() || nDrawW <= 0 || nDrawH <= 0)
        return {};
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    const std::int64_t nSrcW = source.width(), nSrcH = source.height();
    QImage out(nDrawW, nDrawH, QImage::Format_RGB32);
    std::vector<int> vecColumn(static_cast<std::size_t>(nDrawW));
    // Samples at the centre of each output column: 4 source columns drawn as 2 give columns 1 and
    // 3. The result stays below nSrcW.
    for (std::int64_t x = 0; x < nDrawW; ++x)
        vecColumn[std::size_t(x)] = int((2 * x + 1) * nSrcW / (2 * nDrawW));
    for (std::int64_t y = 0; y < nDrawH; ++y) {
        int nSrcY = int((2 * y + 1) * nSrcH / (2 * nDrawH));
        // Shrinking: each output row stands for the source rows [y h / H, (y + 1) h / H).
        if (nKeepRow && nDrawH < nSrcH && *nKeepRow >= y * nSrcH / nDrawH &&
            *nKeepRow < (y + 1) * nSrcH / nDrawH)
            nSrcY = *nKeepRow;
        const auto* pSrc = reinterpret_cast<const QRgb*>(source.constScanLine(nSrcY));
        auto* pDst = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
        for (int x = 0; x < nDrawW; ++x)
            pDst[x] = pSrc[vecColumn[std::size_t(x)]];
    }
    return out;
}
