/*
 * Takes finished job files from one folder on a worker thread and feeds them to the print
 * service's intake. The owner thread fills the shared state first and then starts the worker, so
 * later only the two atomic flags and the wake signal pass between them. The worker opens the
 * folder, settles what the journal left over, then waits for names from the watch and tries each
 * file. A tried file waits for more bytes, stays for another attempt, or is moved to a subfolder.
 * The journal is written before the intake stores anything and again before each move, so a crash
 * at either point can be resolved later.
 */
#include "HotFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "IniFile.h"
#include "JobIntake.h"
#include "Log.h"
#include "PreviewPath.h"
#include "PrintService.h"
#include "PrnHeader.h"
#include "RunLog.h"
#include "SettingsStore.h"
#include "SpoolLayout.h"

namespace {

constexpr const char* kLog = "hot folder";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The first n bytes of a header could still become one with a job's mark.
bool MayBecomeMark(const unsigned char* pBytes, std::size_t n) {
    // Marks are compared in little-endian order: a mark of 0x01020304 would be looked for as 04 03
    // 02 01. Only the bytes present count, so two matching bytes are enough, and with n = 0 the
    // comparison is trivially equal and an empty file still may become a job.
    for (const std::int32_t nMark : {kPrnMark5555, kPrnMark1111}) {
        unsigned char mark[4];
        for (int i = 0; i < 4; ++i)
            mark[i] = static_cast<unsigned char>(std::uint32_t(nMark) >> (8 * i));
        if (std::memcmp(pBytes, mark, std::min<std::size_t>(n, 4)) == 0)
            return true;
    }
    return false;
}

// How many bytes a file that starts with these must have to be a whole job; 0 when it is no job
// (the intake then says why).
std::int64_t ExpectedJobBytes(const unsigned char* pBytes, std::size_t n) {
    // Too short to decode. A possible beginning asks for a whole header, which makes TryFile wait;
    // anything else gives 0, so the intake gets the file now instead of it waiting for bytes that
    // may never come.
    if (n < kPrnHeaderSize)
        return MayBecomeMark(pBytes, n) ? std::int64_t(kPrnHeaderSize) : 0;
    const PRNHEADER header = DecodePrnHeader(pBytes);
    if (!HasPrnMark(header))
        return 0;
    // A marked header that fails its check also yields 0: its size cannot be relied on, and
    // waiting for it could last forever.
    const Result<PrnGeometry> geometry = CheckPrnHeader(header);
    return geometry ? geometry->nFileSize : 0;
}

} // namespace

SHotFolderSettings LoadHotFolderSettings(const CIniFile& profile, const std::string& strHome) {
    SHotFolderSettings s;
    std::string strPath = profile.GetString(kHotFolderSection, "Path", "");
    while (!strPath.empty() && (strPath.back() == ' ' || strPath.back() == '\t'))
        strPath.pop_back();
    // With a home of /srv/p, "hot" becomes /srv/p/hot/. The empty test comes first because an
    // empty path means no hot folder, and prefixing it would turn the home itself into one.
    if (!strPath.empty() && strPath.front() != '/')
        strPath = WithTrailingSeparator(strHome) + strPath;
    s.strPath = WithTrailingSeparator(strPath);
    const int nSettle = profile.GetInt(kHotFolderSection, "SettleSeconds", s.nSettleSeconds);
    // A configured 0 or -3 becomes 5, the default; 1 is the smallest value kept.
    s.nSettleSeconds = nSettle >= 1 ? nSettle : SHotFolderSettings::kDefaultSettleSeconds;
    return s;
}

// One file as the intake reads it: its bytes straight from the file, its journal written before
// the first of them. A stop or a give-up hint ends the intake's waits.
class CHotFolder::CFileSource : public IJobByteSource {
public:
    // Borrows everything it is given: TryFile owns the descriptor and the journal, closes the
    // former itself, and must keep both alive until the intake returns.
    CFileSource(CHotFolder& folder, int fd, SHotFolderJournal& journal)
        : m_folder(folder), m_fd(fd), m_journal(journal) {}

    // Loops because one read may return fewer bytes than asked. End of file before n bytes is an
    // error here, and its message gives the total read from the file so far, not the count of this
    // call.
    Status ReceiveAll(void* pBuffer, std::size_t n) override {
        auto* pBytes = static_cast<unsigned char*>(pBuffer);
        for (std::size_t nDone = 0; nDone < n;) {
            Result<std::size_t> got = ReceiveSome(pBytes + nDone, n - nDone);
            if (!got)
                return Status::Fail(got.Error());
            if (*got == 0)
                return Status::Fail("the file ends after " + std::to_string(m_nRead) + " bytes");
            nDone += *got;
        }
        return Status::Ok();
    }
    // Returns 0 at the end of the file, which is no failure. Interrupted reads are repeated; any
    // other error is remembered in m_bReadFailed, so that TryFile can tell a bad disk or share
    // from a bad job.
    Result<std::size_t> ReceiveSome(void* pBuffer, std::size_t n) override {
        for (;;) {
            const ssize_t nGot = ::read(m_fd, pBuffer, n);
            if (nGot >= 0) {
                m_nRead += std::int64_t(nGot);
                // Describes the latest read only: a later read that gets bytes clears it again.
                m_bShort = nGot == 0;
                return std::size_t(nGot);
            }
            if (errno != EINTR) {
                m_bReadFailed = true;
                return Result<std::size_t>::Fail(std::string("cannot read the file: ") +
                                                 std::strerror(errno));
            }
        }
    }
    bool WasCancelled() const override { return false; } // a read never waits for anyone
    bool Stopping() const override { return m_folder.Stopping(); }
    bool GiveUpHinted() const override { return m_folder.m_bGiveUpHint.load(std::memory_order_relaxed); }
    void ClearGiveUpHint() override { m_folder.m_bGiveUpHint = false; }
    void Sleep(int nMs) override { m_folder.Sleep(nMs); }

    // Before the job's first byte: from now on a crash may leave a job in the spool, and the
    // journal says which.
    Status Begin(const std::string& strPath) override {
        // The journal is TryFile's own object, so the path stored here is also in the record that
        // Move later writes.
        m_journal.strSpoolPath = strPath;
        if (Status written = m_folder.m_files.WriteJournal(m_journal); !written) {
            // Failing here ends the take before a byte is stored without a record. The flag makes
            // TryFile leave the file in place instead of rejecting it.
            m_bJournalFailed = true;
            return Status::Fail("cannot keep the hot folder's journal: " + written.Error());
        }
        m_bJournalWritten = true;
        m_folder.Step("taking");
        return Status::Ok();
    }
    // Nothing to do: TryFile acts on the outcome that Take returns, after the descriptor is
    // closed.
    void End(const SIntakeOutcome&) override {}

    bool ReadFailed() const { return m_bReadFailed; }
    bool EndedShort() const { return m_bShort; }
    bool JournalFailed() const { return m_bJournalFailed; }
    bool JournalWritten() const { return m_bJournalWritten; }

private:
    CHotFolder& m_folder;
    const int m_fd;
    SHotFolderJournal& m_journal;
    std::int64_t m_nRead = 0;
    bool m_bReadFailed = false, m_bShort = false, m_bJournalFailed = false, m_bJournalWritten = false;
};

// m_files must be built from m_settings, not from the parameter, which has been moved from by
// then. This relies on m_settings being declared before m_files in the class.
CHotFolder::CHotFolder(CPrintService& service, SHotFolderSettings settings, CHotFolderWatch::EMode eMode)
    : m_service(service), m_settings(std::move(settings)), m_eMode(eMode), m_files(m_settings.strPath) {}

// The stop must come before the join, or the join would wait on a loop that has no reason to end.
// Destroying a std::thread that is still joinable would terminate the process.
CHotFolder::~CHotFolder() {
    StopTaking();
    WaitStopped();
}

// The hook is kept here and copied to m_files, and the worker reads it without a lock, which is
// why it has to be set before the thread starts.
void CHotFolder::SetStepHook(std::function<void(const char*)> fn) {
    m_fnStep = std::move(fn);
    m_files.SetStepHook(m_fnStep);
}

// Does nothing when already running, when no path is set, or after a stop: m_bStop is never reset,
// so a stopped object cannot be started again.
void CHotFolder::StartTaking() {
    if (m_thread.joinable() || Stopping() || m_settings.strPath.empty())
        return;
    // What the worker needs of the service is read here, on the owner thread, once.
    m_pIntake = &m_service.Intake();
    m_strHome = m_service.Home();
    m_strSpool = WithTrailingSeparator(m_service.NetSettings().strSpoolPath);
    // Every file in the folder leaves it: never the console's own files, nor its spool's.
    const auto canonical = [](const std::string& strPath) {
        // Resolves symbolic links and dots, so a second spelling of the same folder is recognised.
        // The weak form accepts a path whose end does not exist yet; on an error the path is
        // compared as written.
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::weakly_canonical(strPath, ec);
        return WithTrailingSeparator(ec ? strPath : path.string());
    };
    const std::string strHot = canonical(m_settings.strPath);
    const std::string strSpool = canonical(m_strSpool);
    // The trailing separators make the prefix test work on whole folder names: with a spool of
    // /d/spool/, both /d/spool/ and /d/spool/x/ are refused, while /d/spool2/ is not.
    if (strHot == canonical(m_strHome) || strHot == canonical(settings::ProfileFolder()) ||
        strHot.rfind(strSpool, 0) == 0) {
        LogError(kLog, "not taking jobs from " + m_settings.strPath +
                           ": it is the console's home, its profiles' folder or in its spool; give the hot "
                           "folder a folder of its own");
        return;
    }
    // Must be complete before the thread starts, since resolving the journal looks here to see
    // whether an interrupted job had arrived. Paths are stored folded, so every lookup has to fold
    // its path too.
    for (const SQueueJob& job : m_service.Queue().Jobs().Jobs())
        m_storedPaths.insert(FoldedJobPath(job.strPath));
    m_thread = std::thread([this] { Run(); });
}

// Only asks for the stop and returns at once. The flag is set before the signal is raised, so a
// worker woken by it finds the flag already set.
void CHotFolder::StopTaking() {
    m_bStop = true;
    m_wake.Raise();
}

// The joinable test makes this harmless when the worker never started or was joined before. Call
// StopTaking first, or this blocks for as long as the worker runs.
void CHotFolder::WaitStopped() {
    if (m_thread.joinable())
        m_thread.join();
}

void CHotFolder::NotifyGiveUp() {
    m_bGiveUpHint = true;
    m_wake.Raise();
}

void CHotFolder::Step(const char* pszStep) const {
    if (m_fnStep)
        m_fnStep(pszStep);
}

void CHotFolder::Sleep(int nMs) {
    m_wake.SleepUnless(nMs, [this] { return Stopping() || m_bGiveUpHint.load(); });
}

void CHotFolder::Run() {
    // Linux accepts at most 15 characters for a thread name and fails on longer ones; this one has
    // 14.
    pthread_setname_np(pthread_self(), "vantrel-hotdir"); // shows in ps and debuggers
    std::string strProblem;                               // as last logged
    while (!Stopping()) {
        if (Status opened = Open(); !opened) {
            if (opened.Error() != strProblem)
                LogError(kLog,
                         opened.Error() + "; tried again every " + std::to_string(kReopenMs / 1000) + " s");
            strProblem = opened.Error();
            // Left set, the hint would cut the sleep below short each time, and the loop would
            // retry without a pause.
            m_bGiveUpHint = false; // no job of its own to give up
            Sleep(kReopenMs);
            continue;
        }
        // Forgotten after a success, so the same problem is logged again if it comes back.
        strProblem.clear();
        while (!Stopping()) {
            Result<std::vector<std::string>> due = m_pWatch->Wait(kReopenMs);
            // The watch waits on the wake signal's descriptor too, so a raised signal is cleared
            // here or it would end the next wait as well. No stop is lost by this: the loops test
            // m_bStop, not the signal.
            m_wake.Drain();
            if (!due) {
                LogWarning(kLog, due.Error() + "; opened again");
                break;
            }
            for (const std::string& strName : *due) {
                if (Stopping())
                    break;
                // Runs a whole take before the next name is looked at, so files go through one at
                // a time.
                TryFile(strName);
            }
        }
        // Both a failed wait and a stop end up here. After a failure the outer loop calls Open
        // again, which also resolves the journal again.
        m_pWatch.reset();
    }
}

Status CHotFolder::Open() {
    VTRY(m_files.Prepare());
    // Has to precede the first TryFile, whose take writes a new journal over the old one. Its
    // problems are only logged and do not keep the folder from opening.
    ResolveJournal();
    m_pWatch = std::make_unique<CHotFolderWatch>(m_settings.strPath, m_settings.nSettleSeconds, m_eMode,
                                                 m_wake.Fd());
    if (Status watching = m_pWatch->Open(); !watching) {
        m_pWatch.reset();
        return watching;
    }
    LogInfo(kLog, "taking jobs from " + m_settings.strPath +
                      (m_pWatch->Polling() ? ", looked at every second (" + m_pWatch->PollReason() +
                                                 "); a file is taken once unchanged for " +
                                                 std::to_string(m_settings.nSettleSeconds) + " s"
                                           : ", told of each file closed or moved in"));
    return Status::Ok();
}

bool CHotFolder::IsStoredJob(const std::string& strSpoolPath) const {
    if (m_storedPaths.count(FoldedJobPath(strSpoolPath)))
        return true;
    // Printed and deleted before the crash: its run began, so the run log has it by now (the
    // service closed any run that a crash cut off before the hot folder started).
    const std::vector<std::vector<std::string>> rows = ReadRunLog(RunLogPath(m_strHome));
    if (rows.empty())
        return false;
    // The first row holds the column names, and the path column is found by name, so its position
    // may change. With "path" third, nColumn is 2 and rows with fewer than three cells are passed
    // over.
    const auto column = std::find(rows[0].begin(), rows[0].end(), "path");
    if (column == rows[0].end())
        return false;
    const std::size_t nColumn = std::size_t(column - rows[0].begin());
    return std::any_of(rows.begin() + 1, rows.end(), [&](const std::vector<std::string>& row) {
        return row.size() > nColumn && SameJobPath(row[nColumn], strSpoolPath);
    });
}

void CHotFolder::RemoveUnlistedJob(const std::string& strSpoolPath) {
    // Only a job folder of this spool, as the intake names them.
    const std::string strFolder = FolderOfPath(strSpoolPath);
    // The path comes from a file on disk and a whole folder tree is deleted on its word, so the
    // job folder must sit directly in the spool. For a spool of /s/ and a chunk in /s/j1/,
    // dropping the last separator gives /s/j1, whose parent /s/ matches; a chunk in /s/a/j1/ is
    // left alone.
    if (!LooksLikeFirstChunk(strSpoolPath) ||
        FolderOfPath(strFolder.substr(0, strFolder.size() - 1)) != m_strSpool)
        return;
    struct stat st {};
    // The journal is written before the first byte is stored, so a crash may leave a recorded path
    // with no folder behind it.
    if (::stat(strFolder.c_str(), &st) != 0)
        return;
    LogInfo(kLog, "removed " + strFolder + ", a job that never was listed");
    DeleteFolderTree(strFolder);
    RemovePreviewFiles(m_strHome, strSpoolPath);
}

void CHotFolder::ResolveJournal() {
    Result<std::optional<SHotFolderJournal>> read = m_files.ReadJournal();
    if (!read) {
        // Kept for whoever wants to look; nothing can be told from it.
        const std::string strJournal = m_files.Folder() + CHotFolderFiles::kJournalName;
        LogError(kLog, "cannot use the journal: " + read.Error() + "; kept as " + strJournal + ".unreadable");
        ::rename(strJournal.c_str(), (strJournal + ".unreadable").c_str());
        return;
    }
    if (!*read)
        return;
    SHotFolderJournal journal = **read;
    if (journal.eStep == SHotFolderJournal::EStep::Taking) {
        // An empty spool path means no job can have been stored under this record.
        if (journal.strSpoolPath.empty() || !IsStoredJob(journal.strSpoolPath)) {
            // Its job never arrived whole: the file is taken again as if it had just come.
            LogInfo(kLog, journal.strName + " was being taken when the console stopped and its job had not "
                                            "arrived: it is taken again");
            // The leftovers go before the journal does: a crash between the two leaves the record,
            // and the removal is simply repeated.
            if (!journal.strSpoolPath.empty())
                RemoveUnlistedJob(journal.strSpoolPath);
            if (Status removed = m_files.RemoveJournal(); !removed)
                LogError(kLog, removed.Error());
            return;
        }
        LogInfo(kLog, journal.strName + " was being taken when the console stopped; its job " +
                          journal.strSpoolPath + " had arrived");
        // The job is stored and just the file's move is outstanding, so the record continues below
        // like one that was cut off during its move.
        journal.eStep = SHotFolderJournal::EStep::Stored;
        journal.strTarget.clear();
    }
    Result<std::string> moved = m_files.CompleteMove(journal);
    const char* pszSub = journal.eStep == SHotFolderJournal::EStep::Stored ? CHotFolderFiles::kDone
                                                                           : CHotFolderFiles::kRejected;
    if (!moved) {
        LogError(kLog, "cannot finish moving " + journal.strName + " to " + pszSub + "/: " + moved.Error());
        // Taking the file again could print a stored job twice. Device and inode identify it, so
        // renaming it within the folder does not bring it back.
        m_stuck.insert({journal.id.nDev, journal.id.nIno});
        return;
    }
    if (moved->empty())
        LogWarning(kLog, journal.strName + " left the folder before it could go to " + pszSub + "/");
    else
        LogInfo(kLog, "finished moving " + journal.strName + " to " + pszSub + "/" + *moved +
                          ", which the console's stop had cut off");
}

// Works on its own copy of the record, to which it adds the target name. A journal that cannot be
// written is logged and the move still goes ahead; just the protection against a crash in between
// is lost.
void CHotFolder::Move(SHotFolderJournal journal, const char* pszStep) {
    const char* pszSub = journal.eStep == SHotFolderJournal::EStep::Stored ? CHotFolderFiles::kDone
                                                                           : CHotFolderFiles::kRejected;
    journal.strTarget = m_files.FreeName(pszSub, journal.strName);
    // Recorded first: a crash during the move leaves the journal to finish it.
    if (Status written = m_files.WriteJournal(journal); !written)
        LogError(kLog, "cannot keep the hot folder's journal: " + written.Error());
    Step(pszStep);
    Result<std::string> moved = m_files.CompleteMove(journal);
    if (!moved) {
        LogError(kLog, "cannot move " + journal.strName + " to " + pszSub + "/: " + moved.Error() +
                           "; it is not taken again");
        m_stuck.insert({journal.id.nDev, journal.id.nIno});
        return;
    }
    if (moved->empty())
        LogWarning(kLog, journal.strName + " left the folder before it could go to " + pszSub + "/");
    else if (journal.eStep == SHotFolderJournal::EStep::Stored)
        LogInfo(kLog, "moved " + journal.strName + " to " + pszSub + "/" + *moved);
    else
        LogWarning(kLog,
                   "rejected " + journal.strName + " (" + pszSub + "/" + *moved + "): " + journal.strReason);
}

void CHotFolder::TryFile(const std::string& strName) {
    const std::string strPath = m_settings.strPath + strName;
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO without a
    // writer from hanging the worker before the file type can be tested.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return; // gone since the watch saw it
    struct stat st {};
    unsigned char header[kPrnHeaderSize];
    ssize_t nHeader = -1;
    // The checks use the open descriptor, so they apply to the very file that is read later, even
    // if the name is replaced meanwhile. pread leaves the file offset at 0, and the intake
    // therefore still reads the header from the first byte.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || m_stuck.count({st.st_dev, st.st_ino}) ||
        (nHeader = ::pread(fd, header, sizeof header, 0)) < 0) {
        ::close(fd);
        return;
    }
    // Closed between pieces, or written by another machine that paused: the header says how
    // much is still to come.
    const std::int64_t nExpected = ExpectedJobBytes(header, std::size_t(nHeader));
    // If the header announces 1000 bytes and 600 are there, the file waits. An empty file waits
    // too, as a whole header is expected of it. No retry is set, so it is up to the watch to
    // report the file again.
    if (nExpected > 0 && st.st_size < nExpected) {
        ::close(fd);
        const std::string strWhat = strName + " " + std::to_string(st.st_size);
        // Name and size together form the key: the same file at the same size is not logged twice
        // in a row, but growth from 600 to 800 bytes is.
        if (strWhat != m_strIncompleteLogged)
            LogInfo(kLog, strName + " waits for the rest of its bytes: " + std::to_string(st.st_size) +
                              " of " + std::to_string(nExpected));
        m_strIncompleteLogged = strWhat;
        return;
    }

    SHotFolderJournal journal;
    journal.strName = strName;
    journal.id = IdentityOf(st);
    SJobOrigin origin;
    origin.strSender = "hot folder " + m_settings.strPath;
    origin.nAcceptedMs = NowMs();
    origin.strName = strName;
    CFileSource source(*this, fd, journal);
    // Blocks until the intake is done with the file. During the call it reads through source,
    // whose Begin fills in and writes the journal.
    const SIntakeOutcome outcome = m_pIntake->Take(source, origin);
    ::close(fd);
    Step("taken");

    using EEnd = SIntakeOutcome::EEnd;
    if (outcome.eEnd == EEnd::Arrived) {
        // Comes before the move: if the new journal cannot be written, the old record still says
        // the file is being taken, and a later look at it must find this job among the stored
        // ones.
        m_storedPaths.insert(FoldedJobPath(outcome.strPath));
        LogInfo(kLog, "took " + strName + " as job " + std::to_string(outcome.nJob) + ", " + outcome.strPath);
        journal.eStep = SHotFolderJournal::EStep::Stored;
        Move(journal, "stored");
        return;
    }
    // Not the file's fault: it stays, to be taken again when it changes or later.
    const bool bConsole = outcome.strPath.empty() || source.JournalFailed() || source.ReadFailed() ||
                          Stopping() || (outcome.eEnd == EEnd::Dropped && !outcome.bGivenUp);
    // A rejection needs a fault in the file or a deletion by the user. A dropped job with bGivenUp
    // false therefore stays, while one with bGivenUp true goes on to be rejected, unless another
    // of these conditions holds, such as a stop in progress.
    if (bConsole) {
        // Without a journal from this take there is nothing to remove. One left behind would be
        // resolved later as an interrupted take.
        if (source.JournalWritten())
            if (Status removed = m_files.RemoveJournal(); !removed)
                LogError(kLog, removed.Error());
        if (!Stopping()) {
            LogWarning(kLog, strName + " stays in the folder: " + outcome.strWhy);
            // A file that ended short or could not be read is tried when it changes.
            if (!source.ReadFailed() && !source.EndedShort() && m_pWatch)
                m_pWatch->RetryLater(strName, kRetryMs);
        }
        return;
    }
    journal.eStep = SHotFolderJournal::EStep::Rejecting;
    // The reason travels in the journal, so a rejection finished after a crash still has it.
    journal.strReason = outcome.bGivenUp ? "deleted from the queue while it was being taken" : outcome.strWhy;
    Move(journal, "rejecting");
}
