#pragma once
// The info grid: name/value rows in titled columns, read-only. Cells keep their text exactly as
// given and show it without trailing line breaks.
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
};
