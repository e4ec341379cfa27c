#pragma once
// CRunJournal: what each print run has printed so far, appended and synced when the run begins
// and after every copy, so that a run a crash cut off is still accounted at the next start: its
// copies go to the run log (result "interrupted") and to the history, and no copy that was not
// printed. A run that ends normally is marked ended and left out. Any thread may write it (the
// print threads do); one line is one write.
#include <mutex>
#include <string>
#include <vector>

#include "IPrintedJobHandle.h"
#include "Result.h"

inline constexpr const char* kRunJournalName = "RunJournal.tsv";

// A run the journal saw begin and never end, as it was last recorded.
struct SInterruptedRun {
    std::string strRunLogLine; // with its line end
    PrintedJobRecord record;
};

class CRunJournal {
public:
    explicit CRunJournal(std::string strPath) : m_strPath(std::move(strPath)) {}
    const std::string& Path() const { return m_strPath; }

    // The run so far: its run-log line and history record as they would be written now.
    Status Record(int nRunId, const std::string& strRunLogLine, const PrintedJobRecord& record);
    Status MarkEnded(int nRunId);
    // The runs that never ended, then an empty journal for this process's runs.
    std::vector<SInterruptedRun> TakeInterrupted();

private:
    Status Append(const std::string& strLine);
    std::string m_strPath;
    std::mutex m_mutex;
};
