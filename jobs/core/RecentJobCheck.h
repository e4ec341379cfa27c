#pragma once
// What the restore of the recent-job list must know of each listed file before it keeps the
// job: why it cannot be kept (if so), whether its picture is there, whether it is a spool job
// that arrived whole. Only looks at files, so a long list is checked on a few threads at once;
// which jobs are listed twice, and what to do about a verdict, is the queue's business.
#include <string>
#include <vector>

struct SRecentFileCheck {
    std::string strWhy;             // empty when the job can be restored
    bool bHasBitmap = false;        // its preview bitmap is a plain file that opens to read and write
    bool bCompleteSpoolJob = false; // the first chunk of a spool folder whose chunks are all there
    int nYDpi = 0;                  // of its header, when it could be read
};

// One file, by its path.
SRecentFileCheck CheckRecentFile(const std::string& strHome, const std::string& strPath);

// Every file of the list, in its order, with the verdicts CheckRecentFile gives; paths that
// share a folder are looked up from that folder.
std::vector<SRecentFileCheck> CheckRecentFiles(const std::string& strHome,
                                               const std::vector<std::string>& paths);
