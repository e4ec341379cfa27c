/*
 * Keeps the state of print runs as lines in a file, from which the runs left without an end are
 * rebuilt at the next start. Record and MarkEnded build a line and pass it to Append, which writes
 * it under m_mutex and raises m_bUnsynced; SyncThread, started by the first append, then syncs the
 * file. TakeInterrupted replays the lines, a run's later state replacing the earlier one and an
 * end line dropping it, and empties the file. It belongs before this process's first Record, since
 * lines appended after its read would be lost with the emptying.
 */
#include "RunJournal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <system_error>
#include <unistd.h>

#include "FileUtil.h"
#include "Log.h"

namespace {

// A history field in one cell: tabs, line ends and the escape itself are written as %09, %0A, %25.
std::string Escape(const std::string& str) {
    std::string out;
    for (char c : str) {
        if (c == '\t')
            out += "%09";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

// Takes back the four codes Escape writes and leaves any other % as it stands. Reading goes on
// after the code, so a name that itself holds %09, written as %2509, comes back as %09 and not as
// a tab.
std::string Unescape(const std::string& str) {
    std::string out;
    for (std::size_t i = 0; i < str.size(); ++i) {
        if (str[i] == '%' && i + 2 < str.size()) {
            const std::string hex = str.substr(i + 1, 2);
            if (hex == "09" || hex == "0A" || hex == "0D" || hex == "25") {
                out += hex == "09" ? '\t' : hex == "0A" ? '\n' : hex == "0D" ? '\r' : '%';
                i += 2;
                continue;
            }
        }
        out += str[i];
    }
    return out;
}

// The first n tab-separated fields of a line and the rest of it.
bool SplitFields(const std::string& strLine, std::size_t n, std::vector<std::string>& fields,
                 std::string& strRest) {
    // With n = 2, "end\t7" gives end and 7 and an empty rest. In a run line the rest is the
    // run-log line, which keeps its own tabs.
    std::size_t nStart = 0;
    fields.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t nTab = strLine.find('\t', nStart);
        if (nTab == std::string::npos) {
            if (i + 1 != n)
                return false;
            fields.push_back(strLine.substr(nStart));
            strRest.clear();
            return true;
        }
        fields.push_back(strLine.substr(nStart, nTab - nStart));
        nStart = nTab + 1;
    }
    strRest = strLine.substr(nStart);
    return true;
}

Status SyncFile(const std::string& strPath) {
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CLOEXEC);
    const bool bSynced = fd >= 0 && ::fdatasync(fd) == 0;
    // Saved before close, which may set errno anew.
    const int nErrno = errno;
    if (fd >= 0)
        ::close(fd);
    return bSynced ? Status::Ok() : Status::Fail("cannot sync " + strPath + ": " + std::strerror(nErrno));
}

} // namespace

CRunJournal::~CRunJournal() {
    {
        std::lock_guard lock(m_syncMutex);
        // Set under the mutex, so that the thread cannot miss the wake between testing its
        // condition and going to sleep.
        m_bStop = true;
    }
    m_syncWake.notify_one();
    if (m_syncer.joinable())
        m_syncer.join();
}

Status CRunJournal::Append(const std::string& strLine) {
    std::lock_guard lock(m_mutex);
    if (Status st = AppendWhole(m_strPath, strLine); !st)
        return st;
    {
        std::lock_guard syncLock(m_syncMutex);
        // Raised after the write, so the sync it asks for covers this line. Ok at the end means
        // written, not yet synced; a sync that fails on the thread is logged.
        m_bUnsynced = true;
        if (!m_syncer.joinable()) {
            try {
                m_syncer = std::thread([this] { SyncThread(); });
            } catch (const std::system_error&) {
                m_bUnsynced = false;
                return SyncFile(m_strPath); // no thread: synced here
            }
        }
    }
    m_syncWake.notify_one();
    return Status::Ok();
}

void CRunJournal::SyncThread() {
    std::unique_lock lock(m_syncMutex);
    for (;;) {
        m_syncWake.wait(lock, [&] { return m_bUnsynced || m_bStop; });
        if (m_bUnsynced) {
            // Cleared before the sync, not after: a line written while the sync runs raises it
            // again and gets another round, and lines that come meanwhile share that round.
            m_bUnsynced = false;
            lock.unlock();
            if (Status st = SyncFile(m_strPath); !st)
                LogError("journal", st.Error());
            lock.lock();
            continue;
        }
        return; // stopping, nothing left to sync
    }
}

Status CRunJournal::Record(int nRunId, const std::string& strRunLogLine, const PrintedJobRecord& record) {
    std::string strRun = strRunLogLine;
    while (!strRun.empty() && (strRun.back() == '\n' || strRun.back() == '\r'))
        strRun.pop_back();
    // The run-log line goes last and unescaped, since SplitFields hands back whatever follows the
    // first six fields as one piece.
    return Append("run\t" + std::to_string(nRunId) + '\t' + Escape(record.strFile) + '\t' +
                  Escape(record.strStartTime) + '\t' + Escape(record.strFinishTime) + '\t' +
                  std::to_string(record.nCount) + '\t' + strRun + '\n');
}

Status CRunJournal::MarkEnded(int nRunId) {
    return Append("end\t" + std::to_string(nRunId) + '\n');
}

std::vector<SInterruptedRun> CRunJournal::TakeInterrupted() {
    std::vector<SInterruptedRun> runs;
    auto content = ReadWholeFile(m_strPath);
    if (!content || content->empty())
        return runs;
    std::map<int, SInterruptedRun> open; // by run id, in the order they began
    // The map sorts by run id, so the sequence is kept apart: runs 9 and then 4 come back as 9, 4.
    std::vector<int> order;
    std::size_t nStart = 0;
    const std::string& text = *content;
    while (nStart < text.size()) {
        const std::size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string::npos)
            break; // a line a crash cut off
        const std::string strLine = text.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        std::vector<std::string> f;
        std::string strRest;
        if (strLine.rfind("end\t", 0) == 0 && SplitFields(strLine, 2, f, strRest)) {
            open.erase(std::atoi(f[1].c_str()));
        } else if (strLine.rfind("run\t", 0) == 0 && SplitFields(strLine, 6, f, strRest) &&
                   !strRest.empty()) {
            const int nRunId = std::atoi(f[1].c_str());
            if (!open.count(nRunId))
                order.push_back(nRunId);
            SInterruptedRun& run = open[nRunId];
            run.record.strFile = Unescape(f[2]);
            run.record.strStartTime = Unescape(f[3]);
            run.record.strFinishTime = Unescape(f[4]);
            run.record.nCount = std::atoi(f[5].c_str());
            run.strRunLogLine = strRest + '\n';
        }
    }
    for (int nRunId : order)
        if (auto it = open.find(nRunId); it != open.end())
            runs.push_back(it->second);
    std::lock_guard lock(m_mutex);
    // What was taken is accounted by the caller; a journal that cannot be emptied goes.
    if (Status st = WriteFileAtomically(m_strPath, ""); !st)
        (void)::unlink(m_strPath.c_str());
    return runs;
}
