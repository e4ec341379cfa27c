/*
 * Builds an icon by drawing the same lettered plate afresh for each requested size, so that none
 * has to be scaled from another.
 */
#include "AppIcon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

QIcon MakeLetterIcon(QChar chLetter, const QColor& background, const std::vector<int>& sizes) {
    QIcon icon;
    for (int nSize : sizes) {
        QPixmap pixmap(nSize, nSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(0, 0, nSize, nSize), nSize / 6.0, nSize / 6.0);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setBold(true);
        // Integer division: size 48 gives a 32-pixel letter, size 16 a 10-pixel one.
        font.setPixelSize(nSize * 2 / 3);
        painter.setFont(font);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(chLetter));
        // Painting must be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
