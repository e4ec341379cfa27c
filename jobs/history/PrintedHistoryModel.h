#pragma once
// The rows of the printed-job history as a table model over the history file: the records stay
// in the file (CPrintedHistoryStore) and are turned into text only for the cells the list draws,
// so a history of a million rows costs neither a widget item per cell nor its text in memory.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "PrintedHistoryStore.h"

class CPrintedHistoryModel : public QAbstractTableModel {
public:
    explicit CPrintedHistoryModel(const std::string& strPath, QObject* pParent = nullptr)
        : QAbstractTableModel(pParent), m_store(strPath) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

    const CPrintedHistoryStore& Store() const { return m_store; }
    PrintedRow Row(int nRow) const { return m_store.Row(std::size_t(nRow)); }

    // The store's changes, told to the views.
    void Load(bool* pbWhole);
    Status Append(const PrintedRow& row);
    void AddUnsaved(const PrintedRow& row);
    void Remove(const std::vector<int>& nRows);
    Status Rewrite() { return m_store.Rewrite(); } // the same rows

private:
    CPrintedHistoryStore m_store;
};
