#pragma once
// The info grid: name/value rows in titled columns, read-only. Cells keep their text exactly as
// given and show it without trailing line breaks; a text too long for its cell gives way in the
// middle (both ends stay) and shows whole in its tooltip. Every row stays in view: rows that do
// not fit at their usual height come closer together, down to their texts' line; then the
// column titles give way, then the font gets smaller; only rows that fit in no legible font make
// the grid scroll.
#include <QFont>
#include <QTableWidget>

class CNvInfoGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit CNvInfoGrid(QWidget* pParent = nullptr);

    // nAt -1 (or past the end) appends. Returns the new column's index.
    int InsertColumn(int nAt, const QString& strTitle);
    bool SetColumnWidth(int nColumn, int nWidth);
    void DeleteAllRows();
    // nAt -1 (or past the end) appends. Returns the new row's index, or -1 without columns.
    int InsertRow(int nAt, const QString& strFirstCell);
    bool SetCellText(int nRow, int nColumn, const QString& strText);

    QString CellText(int nRow, int nColumn) const; // as given; empty for a cell never set
    QString ColumnTitle(int nColumn) const;

    static constexpr int kRowHeight = 22; // when every row fits at it
    static constexpr int kMinFontPixels = 9;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void FitRows();
    // The height a row needs for its texts in font.
    int LineHeight(const QFont& font) const;

    QFont m_fontNatural; // the font rows take while they fit in it
};
