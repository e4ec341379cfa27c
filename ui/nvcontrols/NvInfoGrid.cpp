/*
 * Shows read-only rows of text and squeezes them to fit the grid's height. Adding a row, setting a
 * cell, clearing the rows and resizing all end in FitRows, which works out titles, font and row
 * height afresh from the natural font. Each cell keeps its raw text beside the shown one, so
 * CellText gives back what was put in. A column has to exist before the first row.
 */
#include "NvInfoGrid.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QResizeEvent>
#include <algorithm>

namespace {
constexpr int kRawTextRole = Qt::UserRole + 1;

// Cuts line breaks off the end only: "a\r\n" shows as "a", while a break inside the text stays.
QString Shown(const QString& strText) {
    qsizetype n = strText.size();
    while (n > 0 && (strText[n - 1] == u'\n' || strText[n - 1] == u'\r'))
        --n;
    return strText.left(n);
}

// The caller hands the item to setItem, which makes the table its owner.
QTableWidgetItem* MakeItem(const QString& strText) {
    auto* pItem = new QTableWidgetItem(Shown(strText));
    pItem->setData(kRawTextRole, strText);
    pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    pItem->setToolTip(Shown(strText));
    return pItem;
}
} // namespace

CNvInfoGrid::CNvInfoGrid(QWidget* pParent) : QTableWidget(pParent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setFocusPolicy(Qt::NoFocus);
    // Taken before FitRows can set a smaller font, as every later fit starts from it.
    m_fontNatural = font();
    verticalHeader()->hide();
    // The style's own minimum could otherwise keep FitRows from closing the rows up.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    setStyleSheet(QStringLiteral(
        "QTableWidget { background: #1E2227; alternate-background-color: #242930; color: #DDE3EA;"
        " gridline-color: #343A42; border: 1px solid #111417; selection-background-color: #2C6E95;"
        " selection-color: #FFFFFF; }"
        // The header beyond the last column, which would otherwise show the light default.
        "QHeaderView { background: #2A2F36; border: none; }"
        "QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3C434C,"
        " stop:1 #2A2F36); color: #AEB8C3; border: none; border-right: 1px solid #1A1D21;"
        " border-bottom: 1px solid #2C7FAE; padding: 3px 6px; }"
        "QTableWidget::item { padding: 0px 4px; }"));
}

int CNvInfoGrid::InsertColumn(int nAt, const QString& strTitle) {
    const int nCount = columnCount();
    // With 3 columns, -1, 3 and 7 all append at index 3.
    const int nIndex = nAt < 0 || nAt > nCount ? nCount : nAt;
    insertColumn(nIndex);
    setHorizontalHeaderItem(nIndex, new QTableWidgetItem(strTitle));
    return nIndex;
}

bool CNvInfoGrid::SetColumnWidth(int nColumn, int nWidth) {
    if (nColumn < 0 || nColumn >= columnCount() || nWidth < 0)
        return false;
    setColumnWidth(nColumn, nWidth);
    return true;
}

void CNvInfoGrid::DeleteAllRows() {
    setRowCount(0);
    FitRows();
}

void CNvInfoGrid::resizeEvent(QResizeEvent* pEvent) {
    QTableWidget::resizeEvent(pEvent);
    FitRows();
}

int CNvInfoGrid::LineHeight(const QFont& font) const {
    // Each text's own line: Chinese comes from a fallback font whose line is taller than the
    // grid font's. One pixel more for the grid line under the cell.
    const QFontMetrics fm(font);
    // Starting from the font's own height gives a usable line even when no cell has text.
    int nHeight = fm.height();
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (const QTableWidgetItem* pItem = item(r, c); pItem && !pItem->text().isEmpty())
                nHeight = std::max(nHeight, fm.boundingRect(pItem->text()).height());
    return nHeight + 1;
}

void CNvInfoGrid::FitRows() {
    const int nRows = rowCount();
    QHeaderView* pHeader = horizontalHeader();
    // An earlier fit may have left a smaller font; starting over lets the text grow back once
    // there is room.
    if (font() != m_fontNatural)
        setFont(m_fontNatural);
    // The frame's inside, not the viewport, whose height changes as the titles come and go.
    const int nAll = contentsRect().height();
    // Taken from the header's hints, because an earlier fit may have hidden it.
    const int nBelowTitles = nAll - std::max(pHeader->minimumHeight(), pHeader->sizeHint().height());
    // The usual height holds any line of the grid's own font; closer rows hold their texts' line.
    bool bTitles = true;
    int nLine = kRowHeight, nRoom = nBelowTitles;
    if (nRows * kRowHeight > nBelowTitles) {
        nLine = LineHeight(m_fontNatural);
        // Rows come first: the column titles give way before the font gets smaller.
        if (nRows * nLine > nBelowTitles) {
            bTitles = false;
            nRoom = nAll;
            QFont font = m_fontNatural;
            // QFontInfo gives a pixel size even for a font set in points. The first size that fits
            // ends the search, or else kMinFontPixels does.
            for (int nPixels = QFontInfo(m_fontNatural).pixelSize() - 1;
                 nRows * nLine > nRoom && nPixels >= kMinFontPixels; --nPixels) {
                font.setPixelSize(nPixels);
                nLine = LineHeight(font);
            }
            if (font != m_fontNatural)
                setFont(font);
        }
    }
    pHeader->setVisible(bTitles);
    // Spare height is shared out up to kRowHeight: 10 rows with a line of 14 in 150 pixels become
    // 15 high, if kRowHeight is at least that. When even the smallest font is too tall, nLine wins
    // and the rows run past the bottom. The inner max keeps the upper bound from dropping below
    // the lower, which std::clamp requires.
    const int nRowHeight =
        nRows > 0 ? std::clamp(nRoom / nRows, nLine, std::max(nLine, int(kRowHeight))) : kRowHeight;
    verticalHeader()->setDefaultSectionSize(nRowHeight);
    for (int r = 0; r < nRows; ++r)
        if (rowHeight(r) != nRowHeight)
            setRowHeight(r, nRowHeight);
}

int CNvInfoGrid::InsertRow(int nAt, const QString& strFirstCell) {
    if (columnCount() == 0)
        return -1;
    const int nCount = rowCount();
    const int nIndex = nAt < 0 || nAt > nCount ? nCount : nAt;
    insertRow(nIndex);
    setItem(nIndex, 0, MakeItem(strFirstCell));
    // Only after setItem, since LineHeight measures the texts in the cells.
    FitRows();
    return nIndex;
}

bool CNvInfoGrid::SetCellText(int nRow, int nColumn, const QString& strText) {
    if (nRow < 0 || nRow >= rowCount() || nColumn < 0 || nColumn >= columnCount())
        return false;
    setItem(nRow, nColumn, MakeItem(strText));
    FitRows();
    return true;
}

QString CNvInfoGrid::CellText(int nRow, int nColumn) const {
    // A cell that was never set has no item and reads as an empty string.
    const QTableWidgetItem* pItem = item(nRow, nColumn);
    return pItem ? pItem->data(kRawTextRole).toString() : QString();
}

QString CNvInfoGrid::ColumnTitle(int nColumn) const {
    const QTableWidgetItem* pItem = horizontalHeaderItem(nColumn);
    return pItem ? pItem->text() : QString();
}
