#pragma once
// CHotFolderWatch: which files of a hot folder are complete enough to be tried. On a local disk
// inotify says when a writer closes a file or one is moved in, and such a file is due at once.
// A network share (NFS, SMB, FUSE...) sends no such notices for other machines' writes, so there,
// or when inotify cannot be had, the folder is scanned every second and a file is due once its
// size and time have stayed unchanged for the settle time. A file a scan finds without a notice
// (one there at the start, or whose notice was lost) settles the same way, unless it is being
// written. Each file is due once for what it holds: again when it changes, or when the taker asks
// to try it again later.
//
// Only plain files count; hidden ones and the names writers give files they have not finished
// (".part", ".tmp", "~"...) are left alone, as are names with control characters. Whether a job
// file holds all its bytes is the taker's to check. Used by one thread, the hot folder's worker.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Result.h"

class CHotFolderWatch {
public:
    enum class EMode { Auto, Poll }; // Poll: scan even where inotify would work
    using Clock = std::chrono::steady_clock;

    static constexpr int kPollMs = 1000;
    // In inotify mode too the folder is scanned now and then, for a notice the kernel dropped.
    static constexpr int kRescanMs = 30000;
    // How often the folder itself is looked at: a share mounted over it, or it gone.
    static constexpr int kFolderCheckMs = 5000;

    // strFolder ends with a separator. A wait ends early once nWakeFd is readable.
    CHotFolderWatch(std::string strFolder, int nSettleSeconds, EMode eMode, int nWakeFd);
    ~CHotFolderWatch();
    CHotFolderWatch(const CHotFolderWatch&) = delete;
    CHotFolderWatch& operator=(const CHotFolderWatch&) = delete;

    // Starts watching and scans what is there. Fails when the folder cannot be read.
    Status Open();
    bool Polling() const { return m_nNotifyFd < 0; }
    // Why it scans instead of listening, for the log: "an nfs share", "asked to", inotify's error.
    const std::string& PollReason() const { return m_strPollReason; }

    // Waits until a file is due, the wake descriptor is readable or nMaxMs have passed, and
    // answers the files due, the oldest first; each is then tried once. Fails when the folder has
    // gone or something else has taken its place (a share mounted over it): Open it again.
    Result<std::vector<std::string>> Wait(int nMaxMs);
    // The file is tried again after nMs even if it has not changed by then.
    void RetryLater(const std::string& strName, int nMs);

    // The names a watch leaves alone.
    static bool IsIgnoredName(const std::string& strName);

private:
    struct SState {
        ino_t nIno = 0;
        off_t nSize = 0;
        long long nMtimeNs = 0;
        bool operator==(const SState&) const = default;
    };
    struct SEntry {
        SState state;
        Clock::time_point tSince; // when it came to hold what it holds now
        bool bNoticed = false;    // closed after writing or moved in since it was last tried
        bool bWriting = false;    // inotify saw it written and not closed yet
        bool bTried = false;      // tried as it is now
        std::optional<Clock::time_point> tRetry;
    };

    void Close();
    // Looks at one name: a new or changed file is tracked anew, a vanished one forgotten.
    SEntry* Observe(const std::string& strName, Clock::time_point tNow);
    Status Scan(Clock::time_point tNow);
    Status CheckFolder();
    Status ReadNotices(Clock::time_point tNow);
    std::vector<std::string> TakeDue(Clock::time_point tNow);
    std::optional<Clock::time_point> NextSettle() const;

    std::string m_strFolder;
    Clock::duration m_settle;
    EMode m_eMode;
    int m_nWakeFd;
    int m_nNotifyFd = -1;
    std::string m_strPollReason;
    dev_t m_nFolderDev = 0;
    ino_t m_nFolderIno = 0;
    Clock::time_point m_tNextScan, m_tNextFolderCheck;
    std::map<std::string, SEntry> m_entries;
};
