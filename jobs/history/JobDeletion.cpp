#include "JobDeletion.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "FileUtil.h"
#include "PreviewPath.h"
#include "SpoolLayout.h"

namespace {

void RemoveFileQuietly(const std::string& strPath) {
    std::error_code ec;
    std::filesystem::remove(strPath, ec);
}

std::vector<std::string> PathsOf(const IJobDeletionHost& host, const std::vector<int>& rows) {
    std::vector<std::string> paths;
    for (int nRow : rows)
        paths.push_back(host.RowPath(nRow));
    return paths;
}

// Highest index first, so the indices still to come stay valid.
void RemoveRows(IJobDeletionHost& host, const std::vector<int>& rows) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        host.RemoveRow(*it);
}

void DeleteReadyJobs(IJobDeletionHost& host, const std::vector<int>& rows) {
    bool bDeleteRipFile = false;
    if (!host.ConfirmDeleteReadyJobs(&bDeleteRipFile))
        return;
    const std::vector<std::string> paths = PathsOf(host, rows);
    RemoveRows(host, rows);
    for (const std::string& strPath : paths) {
        // A ready network job may still be arriving: the receiver must not go on for a row
        // that is gone. Its spool folder stays.
        switch (host.NetJobState(strPath)) {
        case ENetJobState::Arriving:
            host.GiveUpNetJob(strPath);
            break;
        case ENetJobState::Arrived:
            host.RemoveNetJob(strPath);
            break;
        case ENetJobState::NotNetwork:
            break;
        }
        if (bDeleteRipFile)
            RemoveFileQuietly(strPath); // of a network job, its first chunk
        // Every deleted row's bitmap, not only the last one's: none would be used again.
        RemoveFileQuietly(PreviewBitmapPath(host.HomeFolder(), strPath));
    }
    host.ClearShownJob();
}

void DeleteActiveJobs(IJobDeletionHost& host, const std::vector<int>& rows, bool bPrinting, bool bPaused) {
    if (!host.ConfirmDeleteActiveJobs())
        return;
    if (bPrinting || bPaused) {
        host.CancelPrint();
        if (bPrinting)
            host.ClearPrintingFlag();
        if (bPaused)
            host.ClearPausedFlag();
    }
    const std::vector<std::string> paths = PathsOf(host, rows);
    RemoveRows(host, rows);
    for (const std::string& strPath : paths) {
        switch (host.NetJobState(strPath)) {
        case ENetJobState::Arrived:
            host.RemoveNetJob(strPath);
            // Only a spool job's own folder is ever removed whole.
            if (host.DeleteFileSetting() && LooksLikeFirstChunk(strPath)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the machine let go of it
                DeleteFolderTree(FolderOfPath(strPath));
            }
            break;
        case ENetJobState::Arriving:
            host.GiveUpNetJob(strPath);
            break;
        case ENetJobState::NotNetwork:
            break;
        }
    }
    host.ClearShownJob();
    host.ResumeFirstPausedJobIfIdle();
}

} // namespace

void DeleteSelectedJobs(IJobDeletionHost& host) {
    const std::vector<int> rows = host.SelectedRows();
    if (rows.empty())
        return;
    bool bPrinting = false, bPaused = false, bWaiting = false;
    for (int nRow : rows) {
        switch (host.RowState(nRow)) {
        case EJobRowState::Printing:
            bPrinting = true;
            break;
        case EJobRowState::Paused:
            bPaused = true;
            break;
        case EJobRowState::Waiting:
            bWaiting = true;
            break;
        case EJobRowState::Ready:
            break;
        }
    }
    if (!bPrinting && !bPaused && !bWaiting)
        DeleteReadyJobs(host, rows);
    else
        DeleteActiveJobs(host, rows, bPrinting, bPaused);
}
