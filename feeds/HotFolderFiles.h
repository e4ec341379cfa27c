#pragma once
// The hot folder's own files beside the jobs dropped in it: done/ and rejected/ with a reason
// beside each rejected file, the free name a file gets there, and the journal that lets a
// restart finish or undo what a crash cut off while a file was taken. Plain C++, one thread.
//
// The journal names the file by name and by identity (device and inode, which a rename keeps;
// and its size and time, for a share whose device or inode numbers change when it is mounted
// again), so a file moved or replaced meanwhile is never mistaken for it. What it records:
//   Taking    the job's path in the spool, before the job's first byte is read;
//   Stored    the job arrived whole: the file goes to done/ under the name recorded;
//   Rejecting the file is not a job the machine can print: it goes to rejected/ with its reason.
// A file that leaves the folder leaves it only after one of the last two was recorded.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "Result.h"

struct SFileIdentity {
    dev_t nDev = 0;
    ino_t nIno = 0;
    off_t nSize = -1;
    long long nMtimeNs = -1;
    bool operator==(const SFileIdentity&) const = default;
    // The same file: its device and inode, or (under the same name) its size and time.
    bool SameFile(const SFileIdentity& other) const { return nDev == other.nDev && nIno == other.nIno; }
    bool SameContent(const SFileIdentity& other) const {
        return nSize >= 0 && nSize == other.nSize && nMtimeNs == other.nMtimeNs;
    }
};

struct SHotFolderJournal {
    enum class EStep { Taking, Stored, Rejecting };
    EStep eStep = EStep::Taking;
    std::string strName; // in the folder
    SFileIdentity id;
    std::string strSpoolPath; // the job's path in the queue
    std::string strTarget;    // Stored and Rejecting: its name in done/ or rejected/
    std::string strReason;    // Rejecting
};

std::string FormatHotFolderJournal(const SHotFolderJournal& journal);
Result<SHotFolderJournal> ParseHotFolderJournal(std::string_view text);

class CHotFolderFiles {
public:
    static constexpr const char* kDone = "done";
    static constexpr const char* kRejected = "rejected";
    static constexpr const char* kJournalName = ".vantrel-hotfolder";
    static constexpr const char* kReasonSuffix = ".reason";

    // strFolder ends with a separator.
    explicit CHotFolderFiles(std::string strFolder) : m_strFolder(std::move(strFolder)) {}

    const std::string& Folder() const { return m_strFolder; }
    // Makes the folder (with its parents), done/ and rejected/ when missing, and removes what a
    // crash left of a journal being written.
    Status Prepare();

    // Written whole and synced, or read; none when there is no journal.
    Status WriteJournal(const SHotFolderJournal& journal);
    Result<std::optional<SHotFolderJournal>> ReadJournal() const;
    Status RemoveJournal();

    // The file's name in the folder: strName while it is that file (or has its size and time),
    // else the name it was renamed to inside the folder; none once it has left.
    std::optional<std::string> Locate(const std::string& strName, SFileIdentity id) const;
    // A name in pszSub for a file called strName that no file there has: strName, else
    // "stem_1.ext", "stem_2.ext", ...; in rejected/ no reason file has it either.
    std::string FreeName(const char* pszSub, const std::string& strName) const;

    // Carries out a Stored or Rejecting record: the file (wherever Locate finds it) goes under the
    // recorded name, another free one when that has been taken meanwhile, never over a file; a
    // rejected one gets its reason when it has none yet; then the journal goes. Answers the name
    // the file has in done/ or rejected/, moved now or before; empty when it is in neither place
    // (deleted or replaced by someone else meanwhile).
    Result<std::string> CompleteMove(const SHotFolderJournal& journal);

    // For tests: called with "moved" once a move's rename is done, before the rest of it.
    void SetStepHook(std::function<void(const char*)> fn) { m_fnStep = std::move(fn); }

private:
    std::string Path(const char* pszSub, const std::string& strName) const;
    Status MoveInto(const char* pszSub, const std::string& strFrom, const std::string& strTo);

    std::string m_strFolder;
    std::function<void(const char*)> m_fnStep;
};

// The identity of a plain file (symbolic links are not followed); none for anything else.
std::optional<SFileIdentity> PlainFileIdentity(const std::string& strPath);
SFileIdentity IdentityOf(const struct stat& st);
