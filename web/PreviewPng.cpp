/*
 * Converts a bitmap file to PNG and keeps the results in a short list, ordered by last use. A kept
 * picture is used only while path, size limit, modification time and file size all match.
 */
#include "PreviewPng.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

namespace {
constexpr std::size_t kCacheEntries = 8;
}

QByteArray CPreviewPng::Png(const QString& strBitmapPath, int nMax) {
    const QFileInfo info(strBitmapPath);
    if (!info.isFile())
        return {};
    const qint64 nModifiedMs = info.lastModified().toMSecsSinceEpoch();
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->strPath == strBitmapPath && it->nMax == nMax && it->nModifiedMs == nModifiedMs &&
            it->nSize == info.size()) {
            // Moves the node without copying its picture.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().png;
        }
    }
    QImage image(strBitmapPath, "BMP");
    if (image.isNull())
        return {};
    // 4000 x 1000 with a limit of 480 becomes 480 x 120; a smaller picture is not enlarged.
    if (image.width() > nMax || image.height() > nMax)
        image = image.scaled(nMax, nMax, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    m_cache.push_front({strBitmapPath, nMax, nModifiedMs, info.size(), png});
    if (m_cache.size() > kCacheEntries)
        m_cache.pop_back();
    return png;
}
