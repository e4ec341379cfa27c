#include "PrintedHistoryModel.h"

#include "StringTable.h"

namespace {

constexpr int kColumnTitles[5] = {12, 13, 14, 15, 16};

} // namespace

int CPrintedHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CPrintedHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant CPrintedHistoryModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || std::size_t(index.row()) >= m_rows.size() || index.column() >= 5)
        return {};
    if (nRole != Qt::DisplayRole && nRole != Qt::ToolTipRole)
        return {};
    return QString::fromStdString(m_rows[std::size_t(index.row())][std::size_t(index.column())]);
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

void CPrintedHistoryModel::SetRows(std::vector<PrintedRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void CPrintedHistoryModel::Append(const PrintedRow& row) {
    const int nRow = int(m_rows.size());
    beginInsertRows(QModelIndex(), nRow, nRow);
    m_rows.push_back(row);
    endInsertRows();
}

void CPrintedHistoryModel::Remove(const std::vector<int>& nRows) {
    if (nRows.empty())
        return;
    // One pass over the rows, whatever the selection: removing run by run would move the rows
    // behind each run again. The views are told the list was reset (the selection goes anyway).
    std::vector<bool> gone(m_rows.size(), false);
    for (int nRow : nRows)
        if (nRow >= 0 && std::size_t(nRow) < m_rows.size())
            gone[std::size_t(nRow)] = true;
    beginResetModel();
    std::size_t nKept = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (gone[i])
            continue;
        if (nKept != i)
            m_rows[nKept] = std::move(m_rows[i]);
        ++nKept;
    }
    m_rows.resize(nKept);
    endResetModel();
}
