#pragma once
// A job's preview bitmap as PNG, no side longer than a given size; the last few answers are
// kept until the bitmap changes, since every viewer asks for the same picture.
#include <QByteArray>
#include <QString>
#include <list>

inline constexpr int kDefaultPreviewMax = 480;
inline constexpr int kLargestPreviewMax = 2048;

class CPreviewPng {
public:
    // Empty when the bitmap is missing or unreadable.
    QByteArray Png(const QString& strBitmapPath, int nMax);

private:
    struct SEntry {
        QString strPath;
        int nMax = 0;
        qint64 nModifiedMs = 0, nSize = 0;
        QByteArray png;
    };
    std::list<SEntry> m_cache; // most recent first
};
