/*
 * Turns a bitmap file into PNG bytes through ReadPreviewBmp and EncodePng, behind a small cache
 * searched by path, size limit, modification time and file size.
 */
#include "PreviewPng.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "PngWriter.h"
#include "PreviewBmp.h"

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
            // Moves the node without copying it; the order by last use is what lets pop_back drop
            // the entry unused longest.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().png;
        }
    }
    std::FILE* pFile = std::fopen(QFile::encodeName(strBitmapPath).constData(), "rb");
    if (pFile == nullptr)
        return {};
    const Result<SRgbImage> image = ReadPreviewBmp(pFile, nMax);
    std::fclose(pFile);
    if (!image)
        return {};
    const QByteArray png = EncodePng(*image);
    if (png.isEmpty())
        return {};
    // Failures return before this and are tried again on the next call. An entry for an earlier
    // state of the bitmap is left to age out.
    m_cache.push_front({strBitmapPath, nMax, nModifiedMs, info.size(), png});
    if (m_cache.size() > kCacheEntries)
        m_cache.pop_back();
    return png;
}
