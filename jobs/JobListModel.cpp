/*
 * Presents the job list to Qt's views as a read-only table, one row per job. Cell texts and
 * tooltips are computed in data() from the list itself, while m_nRows holds the row count the
 * views have been told. The list changes first and the matching On... method is called afterwards,
 * so for a moment the two counts differ. The begin/end calls around each change of m_nRows let
 * views and selections adjust their rows.
 */
#include "JobListModel.h"

#include "LocalTime.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"

CJobListModel::CJobListModel(const CJobList& jobs, QObject* pParent)
    : QAbstractTableModel(pParent), m_jobs(jobs), m_nRows(jobs.Count()) {}

// A valid parent means a cell, and cells of a flat table have no children.
int CJobListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

int CJobListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant CJobListModel::data(const QModelIndex& index, int nRole) const {
    const int nRow = index.row();
    // Checked against the list, not m_nRows: after a removal the list is already shorter than the
    // views believe.
    if (!index.isValid() || nRow >= m_jobs.Count() || (nRole != Qt::DisplayRole && nRole != Qt::ToolTipRole))
        return {};
    const SQueueJob& job = m_jobs.At(nRow);
    if (nRole == Qt::ToolTipRole) {
        // The column is narrower than most paths: the whole path is its tooltip, after the name
        // a job came with.
        if (index.column() == kColPath)
            return job.origin.strName.empty() ? QString::fromStdString(job.strPath)
                                              : QString::fromStdString(job.origin.strName) + "\n" +
                                                    QString::fromStdString(job.strPath);
        // A job that would not finish says why it waits; a timed hold says until when.
        if (index.column() == kColStatus && job.eState == EJobState::Held && !job.strHoldReason.empty())
            return QString::asprintf(LoadResString(kStrHeldBecauseFormat), job.strHoldReason.c_str());
        // Reached only without a hold reason, so a job with both shows the reason, not the time.
        if (index.column() == kColStatus && job.eState == EJobState::Held && job.nHoldUntilMs > 0)
            return QString::asprintf(LoadResString(kStrHeldUntilFormat),
                                     LocalIsoTime(job.nHoldUntilMs).c_str());
        return {};
    }
    switch (index.column()) {
    case kColPath:
        return QString::fromStdString(job.strPath);
    case kColStatus:
        return QString::fromStdString(JobStateText(job.eState));
    case kColProgress:
        return QString::fromStdString(job.strProgress);
    case kColCopies:
        return QString::number(job.nCopies);
    case kColPasses:
        return QString::asprintf("%d", job.nPasses);
    case kColRemaining:
        return QString::fromStdString(job.strRemaining);
    default:
        return {};
    }
}

QVariant CJobListModel::headerData(int nSection, Qt::Orientation eOrientation, int nRole) const {
    if (eOrientation != Qt::Horizontal || nRole != Qt::DisplayRole || nSection < 0 || nSection >= kColumns)
        return QAbstractTableModel::headerData(nSection, eOrientation, nRole);
    // The column titles must have consecutive string ids in the order of Column, starting at
    // kStrColumnFileName.
    return Res(kStrColumnFileName + nSection);
}

void CJobListModel::OnJobInserted(int nIndex) {
    beginInsertRows(QModelIndex(), nIndex, nIndex);
    ++m_nRows;
    endInsertRows();
}

void CJobListModel::OnJobRemoved(int nIndex) {
    if (nIndex < 0 || nIndex >= m_nRows)
        return;
    beginRemoveRows(QModelIndex(), nIndex, nIndex);
    --m_nRows;
    endRemoveRows();
}

// Reports the whole row, since a change does not say which column it touched.
void CJobListModel::OnJobChanged(int nIndex) {
    if (nIndex >= 0 && nIndex < m_nRows)
        emit dataChanged(index(nIndex, 0), index(nIndex, kColumns - 1));
}
