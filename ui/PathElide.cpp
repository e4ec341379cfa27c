#include "PathElide.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

const QString kEllipsis = QStringLiteral("…");

// The longest start of str no wider than nRoom.
QString FittingStart(const QString& str, const QFontMetrics& fm, int nRoom) {
    qsizetype nLo = 0, nHi = str.size();
    while (nLo < nHi) {
        const qsizetype nMid = (nLo + nHi + 1) / 2;
        if (fm.horizontalAdvance(str.left(nMid)) <= nRoom)
            nLo = nMid;
        else
            nHi = nMid - 1;
    }
    return str.left(nLo);
}

} // namespace

QString ElidePathMiddle(const QString& strPath, const QFontMetrics& fm, int nWidth) {
    if (fm.horizontalAdvance(strPath) <= nWidth)
        return strPath;
    qsizetype nCut = strPath.lastIndexOf(QLatin1Char('/'));
    // A bare name, or a file name wider than the cell: Qt's own middle cut keeps its two ends.
    if (nCut <= 0 || fm.horizontalAdvance(kEllipsis + strPath.mid(nCut)) > nWidth)
        return fm.elidedText(nCut < 0 ? strPath : strPath.mid(nCut + 1), Qt::ElideMiddle, nWidth);
    // More folders join the end while the path's first folder still fits before the "…".
    const qsizetype nFirst = strPath.indexOf(QLatin1Char('/'), 1);
    const int nFirstWidth = fm.horizontalAdvance(strPath.left(nFirst < 0 ? 0 : nFirst + 1));
    for (qsizetype nPrev; (nPrev = strPath.lastIndexOf(QLatin1Char('/'), nCut - 1)) > 0; nCut = nPrev)
        if (fm.horizontalAdvance(kEllipsis + strPath.mid(nPrev)) + nFirstWidth > nWidth)
            break;
    const QString strEnd = kEllipsis + strPath.mid(nCut);
    return FittingStart(strPath.left(nCut), fm, nWidth - fm.horizontalAdvance(strEnd)) + strEnd;
}

QString CPathElideDelegate::ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* pWidget = opt.widget;
    const QStyle* pStyle = pWidget ? pWidget->style() : QApplication::style();
    // The room the style leaves for the text: its text rectangle less the margins it draws inside.
    const QRect rcText = pStyle->subElementRect(QStyle::SE_ItemViewItemText, &opt, pWidget);
    const int nMargin = pStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pWidget) + 1;
    return ElidePathMiddle(opt.text, opt.fontMetrics, rcText.width() - 2 * nMargin);
}

void CPathElideDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text = ShownText(option, index);
    // Should a style measure otherwise, its own cut still falls in the middle.
    opt.textElideMode = Qt::ElideMiddle;
    const QWidget* pWidget = opt.widget;
    const QStyle* pStyle = pWidget ? pWidget->style() : QApplication::style();
    pStyle->drawControl(QStyle::CE_ItemViewItem, &opt, pPainter, pWidget);
}

CPathLabel::CPathLabel(QWidget* pParent) : QLabel(pParent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CPathLabel::SetPath(const QString& strPath) {
    m_strPath = strPath;
    setToolTip(strPath);
    ShowFitting();
}

void CPathLabel::resizeEvent(QResizeEvent* pEvent) {
    QLabel::resizeEvent(pEvent);
    ShowFitting();
}

void CPathLabel::ShowFitting() {
    const int nRoom = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
    setText(ElidePathMiddle(m_strPath, fontMetrics(), std::max(0, nRoom)));
}
