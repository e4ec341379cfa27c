#pragma once
// The rows of the printed-job history as a table model: the records are kept once, as read from
// the file, and turned into text only for the cells the list draws, so a history of 100,000
// rows costs no widget item per cell.
#include <QAbstractTableModel>
#include <vector>

#include "PrintedHistory.h"

class CPrintedHistoryModel : public QAbstractTableModel {
public:
    explicit CPrintedHistoryModel(QObject* pParent = nullptr) : QAbstractTableModel(pParent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

    const std::vector<PrintedRow>& Rows() const { return m_rows; }
    void SetRows(std::vector<PrintedRow> rows);
    void Append(const PrintedRow& row);
    void Remove(const std::vector<int>& nRows);

private:
    std::vector<PrintedRow> m_rows;
};
