/*
 * Tracks the files of one folder and hands out each name once its file seems finished. Open
 * chooses between inotify and plain scanning, remembers which folder it opened and fills m_entries
 * with a first scan, so it has to succeed before Wait is called. Wait then loops: check the
 * folder, scan when it is time, collect what TakeDue finds, sleep in poll. Scans and notices both
 * update m_entries through Observe, which starts an entry's timing afresh when the file changed. A
 * negative m_nNotifyFd is what makes the object a polling one.
 */
#include "HotFolderWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// File systems whose changes by other machines no inotify notice reports.
const char* NetworkFileSystemName(long nType) {
    // Compared as unsigned, since 0xFF534D42 would be negative where long has 32 bits.
    switch (static_cast<unsigned long>(nType)) {
    case 0x6969:
        return "nfs";
    case 0x517B:
        return "smb";
    case 0xFF534D42:
        return "cifs";
    case 0xFE534D42:
        return "smb2";
    case 0x65735546:
        return "fuse";
    case 0x01021997:
        return "9p";
    case 0x00C36400:
        return "ceph";
    case 0x5346414F:
    case 0x6B414653:
        return "afs";
    case 0x73757245:
        return "coda";
    case 0x564C:
        return "ncp";
    case 0x0BD00BD0:
        return "lustre";
    case 0x47504653:
        return "gpfs";
    default:
        // A type not listed counts as local, and Open then tries inotify.
        return nullptr;
    }
}

bool EndsWithNoCase(const std::string& s, const char* pszEnd) {
    const std::size_t n = std::strlen(pszEnd);
    // The length is tested first, or a name shorter than the ending would put the pointer before
    // its start. Case is ignored, so "A.PART" matches ".part".
    return s.size() >= n && ::strncasecmp(s.c_str() + s.size() - n, pszEnd, n) == 0;
}

// Close and move-in make a file due, create and modify mark it as being written, delete and
// move-out drop it. IN_ONLYDIR refuses a path that is no folder, and IN_EXCL_UNLINK ends notices
// for files already unlinked.
constexpr std::uint32_t kNoticeMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                      IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

} // namespace

// The settle time is at least one second: with 0 a file would be due in the very scan that first
// saw it, even while it is being copied.
CHotFolderWatch::CHotFolderWatch(std::string strFolder, int nSettleSeconds, EMode eMode, int nWakeFd)
    : m_strFolder(std::move(strFolder)), m_settle(std::chrono::seconds(std::max(1, nSettleSeconds))),
      m_eMode(eMode), m_nWakeFd(nWakeFd) {}

CHotFolderWatch::~CHotFolderWatch() {
    Close();
}

void CHotFolderWatch::Close() {
    if (m_nNotifyFd >= 0)
        ::close(m_nNotifyFd);
    // This also turns Polling() true, and it makes a second Close harmless to a descriptor number
    // reused meanwhile.
    m_nNotifyFd = -1;
}

bool CHotFolderWatch::IsIgnoredName(const std::string& strName) {
    // The empty test comes first because back() needs a character. The leading dot also keeps the
    // hot folder's own journal from being taken for a job.
    if (strName.empty() || strName[0] == '.' || strName.rfind("~$", 0) == 0 || strName.back() == '~')
        return true;
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and would
    // count as control characters.
    if (std::any_of(strName.begin(), strName.end(),
                    [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; }))
        return true;
    for (const char* pszEnd : {".part", ".partial", ".tmp", ".temp", ".crdownload", ".filepart", ".download"})
        if (EndsWithNoCase(strName, pszEnd))
            return true;
    return false;
}

Status CHotFolderWatch::Open() {
    Close();
    // What was tried before is forgotten, so files still in the folder become due again after a
    // reopen.
    m_entries.clear();
    struct stat st {};
    if (::stat(m_strFolder.c_str(), &st) != 0)
        return Status::Fail("cannot look at " + m_strFolder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return Status::Fail(m_strFolder + " is not a folder");
    m_nFolderDev = st.st_dev;
    m_nFolderIno = st.st_ino;
    struct statfs fs {};
    const char* pszNetwork =
        ::statfs(m_strFolder.c_str(), &fs) == 0 ? NetworkFileSystemName(fs.f_type) : nullptr;
    if (m_eMode == EMode::Poll) {
        m_strPollReason = "asked to";
    } else if (pszNetwork) {
        m_strPollReason = std::string("an ") + pszNetwork + " share";
    } else {
        m_nNotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_nNotifyFd < 0 || ::inotify_add_watch(m_nNotifyFd, m_strFolder.c_str(), kNoticeMask) < 0) {
            // The text is made before Close, which may change errno.
            m_strPollReason = std::string("inotify: ") + std::strerror(errno);
            Close();
        }
    }
    const Clock::time_point tNow = Clock::now();
    // The scan comes after the watch was added: a file that arrives in between is reported by a
    // notice, found by the scan, or both. The other way round it could wait for the next rescan.
    VTRY(Scan(tNow));
    m_tNextScan = tNow + std::chrono::milliseconds(Polling() ? kPollMs : kRescanMs);
    m_tNextFolderCheck = tNow + std::chrono::milliseconds(kFolderCheckMs);
    return Status::Ok();
}

CHotFolderWatch::SEntry* CHotFolderWatch::Observe(const std::string& strName, Clock::time_point tNow) {
    struct stat st {};
    if (::lstat((m_strFolder + strName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m_entries.erase(strName);
        return nullptr;
    }
    const SState state{st.st_ino, st.st_size,
                       (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    // An entry already there is kept with its flags, and a new one starts from the defaults.
    auto [it, bNew] = m_entries.try_emplace(strName);
    SEntry& entry = it->second;
    // Any change of inode, size or time restarts the wait and cancels both "tried" and a pending
    // retry. With a settle time of 5 s, a file first seen at 0 s that grows at 3 s settles at 8 s.
    // bNoticed and bWriting are left to ReadNotices.
    if (bNew || entry.state != state) {
        entry.state = state;
        entry.tSince = tNow;
        entry.bTried = false;
        entry.tRetry.reset();
    }
    return &entry;
}

Status CHotFolderWatch::Scan(Clock::time_point tNow) {
    DIR* pDir = ::opendir(m_strFolder.c_str());
    if (!pDir)
        return Status::Fail("cannot read " + m_strFolder + ": " + std::strerror(errno));
    std::map<std::string, SEntry> seen;
    errno = 0;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        // The type only saves a look at folders. Where the file system gives no type, Observe
        // sorts them out.
        if (pEntry->d_type == DT_DIR || IsIgnoredName(strName))
            continue;
        // The entry is moved over with its flags and times, so an unchanged file does not start
        // settling again.
        if (Observe(strName, tNow))
            seen.insert(m_entries.extract(strName));
    }
    const int nError = errno;
    ::closedir(pDir);
    if (nError != 0)
        return Status::Fail("cannot read " + m_strFolder + ": " + std::strerror(nError));
    m_entries.swap(seen); // what the scan did not find has gone
    return Status::Ok();
}

Status CHotFolderWatch::CheckFolder() {
    struct stat st {};
    if (::stat(m_strFolder.c_str(), &st) != 0)
        return Status::Fail(m_strFolder + " has gone: " + std::strerror(errno));
    // The path is looked up afresh, while an inotify watch stays with the folder it was set on and
    // would be silent about files in one mounted over it.
    if (st.st_dev != m_nFolderDev || st.st_ino != m_nFolderIno)
        return Status::Fail(m_strFolder + " is another folder now (a share mounted over it?)");
    return Status::Ok();
}

Status CHotFolderWatch::ReadNotices(Clock::time_point tNow) {
    // Aligned because the bytes are read in place as inotify_event.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_nNotifyFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Status::Ok(); // EAGAIN: all read
        for (ssize_t nPos = 0; nPos < n;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + nPos);
            // Events differ in length, as the name follows the header. The position moves on
            // before any of the "continue" lines below, so skipping an event cannot repeat it.
            nPos += ssize_t(sizeof(inotify_event) + pEvent->len);
            const std::uint32_t m = pEvent->mask;
            if (m & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                return Status::Fail(m_strFolder + " has gone or was unmounted");
            // The queue was full and notices were lost, so a scan stands in for them. This event
            // carries no name and has to be handled before the test for an empty one.
            if (m & IN_Q_OVERFLOW) {
                VTRY(Scan(tNow));
                continue;
            }
            if (pEvent->len == 0 || (m & IN_ISDIR))
                continue;
            const std::string strName = pEvent->name;
            if (IsIgnoredName(strName))
                continue;
            if (m & (IN_DELETE | IN_MOVED_FROM)) {
                // A rename inside the folder comes as two notices: the old name is dropped here
                // and the new one is added as moved in.
                m_entries.erase(strName);
            } else if (m & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                // Observe goes first so that the entry holds the file's present state. If a close
                // changed nothing, bTried stays set and the file is not handed out again.
                if (SEntry* pEntry = Observe(strName, tNow)) {
                    pEntry->bNoticed = true;
                    pEntry->bWriting = false;
                }
            } else if (m & (IN_CREATE | IN_MODIFY)) {
                auto it = m_entries.find(strName);
                // A known entry is used without another lstat, as a long copy can send many of
                // these notices. Its size and time are read again at the close or the next scan.
                SEntry* pEntry = it != m_entries.end() ? &it->second : Observe(strName, tNow);
                if (pEntry) {
                    // Written again after a close: its close is what counts, not the one before.
                    pEntry->bWriting = true;
                    pEntry->bNoticed = false;
                }
            }
        }
    }
}

std::vector<std::string> CHotFolderWatch::TakeDue(Clock::time_point tNow) {
    std::vector<std::pair<long long, std::string>> due;
    for (auto& [strName, entry] : m_entries) {
        if (entry.bTried) {
            // A tried file with no retry time stays out until Observe sees it change.
            if (!entry.tRetry || tNow < *entry.tRetry)
                continue;
            entry.bTried = false;
            entry.tRetry.reset();
        }
        // A noticed file is due at once, any other after a quiet settle time: unchanged since 12 s
        // with 5 s to settle, it is due from 17 s on.
        if (entry.bNoticed || (!entry.bWriting && tNow - entry.tSince >= m_settle)) {
            due.emplace_back(entry.state.nMtimeNs, strName);
            entry.bTried = true;
            entry.bNoticed = false;
        }
    }
    // Pairs sort by modification time first and by name where the times are equal.
    std::sort(due.begin(), due.end());
    std::vector<std::string> names;
    for (auto& [nMtime, strName] : due)
        names.push_back(std::move(strName));
    return names;
}

std::optional<CHotFolderWatch::Clock::time_point> CHotFolderWatch::NextSettle() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    for (const auto& [strName, entry] : m_entries) {
        // A tried file matters only for its retry time. One being written gives no time at all,
        // since its close will wake the poll.
        if (entry.bTried) {
            if (entry.tRetry)
                consider(*entry.tRetry);
        } else if (!entry.bWriting) {
            consider(entry.tSince + m_settle);
        }
    }
    return next;
}

void CHotFolderWatch::RetryLater(const std::string& strName, int nMs) {
    // A name no longer tracked is ignored. The time counts only while the file stays as it was
    // tried, because Observe clears it on a change.
    if (auto it = m_entries.find(strName); it != m_entries.end())
        it->second.tRetry = Clock::now() + std::chrono::milliseconds(nMs);
}

Result<std::vector<std::string>> CHotFolderWatch::Wait(int nMaxMs) {
    using Answer = Result<std::vector<std::string>>;
    const Clock::time_point tEnd = Clock::now() + std::chrono::milliseconds(nMaxMs);
    for (;;) {
        const Clock::time_point tNow = Clock::now();
        // The folder is checked before the scan, so that at a moment when both fall due a replaced
        // folder is reported and not read as if its files had vanished.
        if (tNow >= m_tNextFolderCheck) {
            if (Status folder = CheckFolder(); !folder)
                return Answer::Fail(folder.Error());
            m_tNextFolderCheck = tNow + std::chrono::milliseconds(kFolderCheckMs);
        }
        bool bScanned = false;
        if (tNow >= m_tNextScan) {
            if (Status scanned = Scan(tNow); !scanned)
                return Answer::Fail(scanned.Error());
            m_tNextScan = tNow + std::chrono::milliseconds(Polling() ? kPollMs : kRescanMs);
            bScanned = true;
        }
        // A scanned folder's files are judged as the scan found them, not between scans.
        if (!Polling() || bScanned)
            if (std::vector<std::string> due = TakeDue(tNow); !due.empty())
                return due;
        // Tested after TakeDue, so a file that is due at the deadline is still answered, and a
        // wait of 0 ms makes one full pass without sleeping.
        if (tNow >= tEnd)
            return std::vector<std::string>();
        Clock::time_point tNext = std::min({tEnd, m_tNextScan, m_tNextFolderCheck});
        // When polling, settled files are judged only after a scan, so waking up for them earlier
        // would be of no use.
        if (!Polling())
            if (const auto tSettle = NextSettle())
                tNext = std::min(tNext, *tSettle);
        // Rounded up: 0.4 ms cut down to 0 would make poll return at once, and the loop would spin
        // until the time came.
        const auto nMs = std::chrono::ceil<std::chrono::milliseconds>(tNext - tNow).count();
        pollfd fds[2] = {{m_nWakeFd, POLLIN, 0}, {m_nNotifyFd, POLLIN, 0}};
        const int nReady = ::poll(fds, Polling() ? 1 : 2, int(std::max<long long>(0, nMs)));
        if (nReady < 0 && errno != EINTR)
            return Answer::Fail(std::string("cannot wait: ") + std::strerror(errno));
        // The descriptor is not read here. Until the caller empties it, the next sleep ends at
        // once too.
        if (nReady > 0 && fds[0].revents != 0)
            return std::vector<std::string>(); // woken: the caller looks why
        // Notices only update the entries; the names are handed out by TakeDue in the next round.
        // A signal that interrupts poll also just leads to another round.
        if (nReady > 0 && !Polling() && fds[1].revents != 0)
            if (Status read = ReadNotices(Clock::time_point(Clock::now())); !read)
                return Answer::Fail(read.Error());
    }
}
