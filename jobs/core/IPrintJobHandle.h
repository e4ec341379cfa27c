#pragma once
// The job queue as the other panels see it.
#include <string>

class IPrintJobHandle {
public:
    virtual ~IPrintJobHandle() = default;
    // Appends a ready row unless the path is listed already (ignoring case). Passes 0 derives
    // them from the header; both preview flags set starts a preview build. The last two values
    // are carried for callers that pass them and are not used.
    virtual void AddJob(const std::string& strPath, bool bPreviewA, bool bPreviewB, int nCopies, int nPasses,
                        int nReserved1, int nReserved2) = 0;
    virtual void SaveRecentJobs() = 0;
    virtual void DeleteSelectedJobs() = 0;
    virtual void StartPrinting() = 0;
    virtual void StopPrinting() = 0;
    virtual void PausePrinting() = 0;
    virtual void ResumePrinting() = 0;
};
