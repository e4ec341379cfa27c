#pragma once
// Deleting the selected queue rows: the confirmations and what goes with each row. The queue
// owns the rows, the print run and the network-job registry and implements IJobDeletionHost;
// the decisions live here so they can be tested without the queue.
#include <string>
#include <vector>

enum class EJobRowState { Ready, Printing, Waiting, Paused };

// Where a path stands in the queue's network-job registry.
enum class ENetJobState { NotNetwork, Arriving, Arrived };

class IJobDeletionHost {
public:
    virtual ~IJobDeletionHost() = default;

    // Rows and their selection.
    virtual std::vector<int> SelectedRows() const = 0; // ascending
    virtual std::string RowPath(int nRow) const = 0;   // column 0
    virtual EJobRowState RowState(int nRow) const = 0;
    virtual void RemoveRow(int nRow) = 0;

    // Questions to the operator. Ready rows only: CDelFileDlg, true on OK with its check box.
    virtual bool ConfirmDeleteReadyJobs(bool* pbDeleteRipFile) = 0;
    // Printing, paused or waiting rows: string 44, caption string 31, Yes/No; true on Yes.
    virtual bool ConfirmDeleteActiveJobs() = 0;

    // The print run.
    virtual void CancelPrint() = 0; // the machine's CancelPrint
    virtual void ClearPrintingFlag() = 0;
    virtual void ClearPausedFlag() = 0;
    virtual void ResumeFirstPausedJobIfIdle() = 0;

    // The network-job registry.
    virtual ENetJobState NetJobState(const std::string& strPath) const = 0;
    virtual void RemoveNetJob(const std::string& strPath) = 0;
    virtual void GiveUpNetJob(const std::string& strPath) = 0; // the receiver stops that job
    virtual bool DeleteFileSetting() const = 0;                // "DeleteFile" of "Setup NetFile"

    // The console's home (for the preview bitmaps).
    virtual std::string HomeFolder() const = 0;

    // Empties the details panel and the preview and forgets m_strShownJob.
    virtual void ClearShownJob() = 0;
};

// The queue's DeleteSelectedJobs. Files that resist deletion are left without a message.
void DeleteSelectedJobs(IJobDeletionHost& host);
