/*
 * Presents the history store to Qt views as a flat table of five text columns. Cells are fetched
 * from the store as a view asks for them. Changes to the list of rows must go through this class,
 * because each one is wrapped in the begin and end calls that keep the views' row counts in step
 * with the store.
 */
#include "PrintedHistoryModel.h"

#include "StringTable.h"

namespace {

// String-table ids of the titles, in the column order of PrintedRow.
constexpr int kColumnTitles[5] = {12, 13, 14, 15, 16};

} // namespace

int CPrintedHistoryModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a table.
    return parent.isValid() ? 0 : int(m_store.Size());
}

int CPrintedHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant CPrintedHistoryModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || std::size_t(index.row()) >= m_store.Size() || index.column() >= 5)
        return {};
    if (nRole != Qt::DisplayRole && nRole != Qt::ToolTipRole)
        return {};
    // Fetches the whole row for one cell; the store's cache keeps neighbouring cells from reading
    // the file again.
    return QString::fromStdString(m_store.Row(std::size_t(index.row()))[std::size_t(index.column())]);
}

QVariant CPrintedHistoryModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= 5)
        return {};
    if (nRole == Qt::DisplayRole)
        return QString::fromUtf8(LoadResString(kColumnTitles[nSection]));
    if (nRole == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void CPrintedHistoryModel::Load(bool* pbWhole) {
    beginResetModel();
    m_store.Load(pbWhole);
    endResetModel();
}

Status CPrintedHistoryModel::Append(const PrintedRow& row) {
    // The index of the new last row, taken before the store grows, as beginInsertRows must
    // announce it beforehand.
    const int nRow = int(m_store.Size());
    beginInsertRows(QModelIndex(), nRow, nRow);
    Status st = m_store.Append(row); // listed either way; a failure only leaves the file behind
    endInsertRows();
    return st;
}

void CPrintedHistoryModel::AddUnsaved(const PrintedRow& row) {
    const int nRow = int(m_store.Size());
    beginInsertRows(QModelIndex(), nRow, nRow);
    m_store.AddUnsaved(row);
    endInsertRows();
}

void CPrintedHistoryModel::Remove(const std::vector<int>& nRows) {
    if (nRows.empty())
        return;
    // The views are told the list was reset (the selection goes anyway): removing run by run
    // would tell them of every run.
    beginResetModel();
    m_store.Remove(nRows);
    endResetModel();
}
