#pragma once
// CJobListModel: the queue core's jobs as the rows of a table view. A row's texts are made
// when the view asks for them (only rows on screen are), never kept, so a long queue costs the
// window nothing per job. It reads the list; whoever observes the list tells it each change,
// right after the change and before anything else reads it.
#include <QAbstractTableModel>

#include "JobList.h"

class CJobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kColPath = 0, kColStatus, kColProgress, kColCopies, kColPasses, kColRemaining, kColumns };

    explicit CJobListModel(const CJobList& jobs, QObject* pParent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation eOrientation,
                        int nRole = Qt::DisplayRole) const override;

    // The list's changes.
    void OnJobInserted(int nIndex);
    void OnJobRemoved(int nIndex);
    void OnJobChanged(int nIndex);

private:
    const CJobList& m_jobs;
    int m_nRows = 0; // the rows the views were told of
};
