#pragma once
// CRunJournal: what each print run has printed so far, appended when the run begins, now and
// then during a copy and after every copy, so that a run a crash cut off is still accounted at
// the next start: its copies go to the run log (result "interrupted") and to the history, and no
// copy that was not printed. A run that ends normally is marked ended and left out. Any thread
// may write it (the print threads and the window's); one line is one write, in the file before
// the call returns (an end of the program loses none), and synced to the disk right after on a
// thread of the journal's own: a sync waits behind the writeback of a job arriving, and the
// window must not wait with it.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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
    ~CRunJournal(); // after the last sync
    CRunJournal(const CRunJournal&) = delete;
    CRunJournal& operator=(const CRunJournal&) = delete;
    const std::string& Path() const { return m_strPath; }

    // The run so far: its run-log line and history record as they would be written now.
    Status Record(int nRunId, const std::string& strRunLogLine, const PrintedJobRecord& record);
    Status MarkEnded(int nRunId);
    // The runs that never ended, then an empty journal for this process's runs.
    std::vector<SInterruptedRun> TakeInterrupted();

private:
    Status Append(const std::string& strLine);
    void SyncThread();
    std::string m_strPath;
    std::mutex m_mutex;
    // The sync thread's: lines written since its last sync, or the journal going.
    std::mutex m_syncMutex;
    std::condition_variable m_syncWake;
    bool m_bUnsynced = false, m_bStop = false;
    std::thread m_syncer;
};
