/*
 * Moves files out of a watched folder into done/ or rejected/, with a single journal record on
 * disk saying which move is under way. WriteJournal and ReadJournal pass that record through
 * FormatHotFolderJournal and ParseHotFolderJournal, which have to agree on keys and step words.
 * CompleteMove acts on it: Locate finds the file by identity, FreeName picks another name if the
 * recorded one is taken, MoveInto renames and syncs, and RemoveJournal ends the matter. The record
 * is to be written before CompleteMove is called, because the folder and the journal on disk are
 * what a restart has to go by.
 */
#include "HotFolderFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicOutputFile.h"
#include "FileUtil.h"

namespace {

// Parsing refuses a text that does not begin with this, so changing it makes a journal already on
// disk unreadable.
constexpr std::string_view kJournalMark = "vantrel hot folder journal 1";

// These words are part of the file format: they are written by the formatter and compared by the
// parser. The empty string for a value outside the enum matches no step, so such a journal is
// refused as incomplete.
const char* StepName(SHotFolderJournal::EStep eStep) {
    switch (eStep) {
    case SHotFolderJournal::EStep::Taking:
        return "taking";
    case SHotFolderJournal::EStep::Stored:
        return "stored";
    case SHotFolderJournal::EStep::Rejecting:
        return "rejecting";
    }
    return "";
}

// A value on one line of its own.
std::string OneLine(std::string s) {
    // A line break inside a value would start a new journal line: the reason "bad" followed by a
    // break and "name", tab, "x" would replace the recorded name. Tabs may stay, as the parser
    // splits at the first one only.
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return s;
}

bool Exists(const std::string& strPath) {
    struct stat st {};
    // Anything but "not there" keeps the name taken: a name that cannot be looked at is not free.
    return ::lstat(strPath.c_str(), &st) == 0 || errno != ENOENT;
}

Status SyncFolder(const std::string& strFolder) {
    const int fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::Fail("cannot open " + strFolder + ": " + std::strerror(errno));
    const bool bSynced = ::fsync(fd) == 0;
    // Kept before close, which may set errno itself.
    const int nError = errno;
    ::close(fd);
    // Some network file systems have no folder sync; the rename itself is what counts there.
    if (!bSynced && nError != EINVAL && nError != ENOTSUP)
        return Status::Fail("cannot sync " + strFolder + ": " + std::strerror(nError));
    return Status::Ok();
}

// A rename that never replaces a file; where the file system has no such rename, a look first.
int RenameNoReplace(const std::string& strFrom, const std::string& strTo) {
    if (::renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three mean that the kernel or file system does not know the flag. Any other error,
    // EEXIST among them, is the real outcome and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // Plain rename replaces an existing target without a word, hence the look before it.
    if (Exists(strTo))
        return EEXIST;
    return ::rename(strFrom.c_str(), strTo.c_str()) == 0 ? 0 : errno;
}

} // namespace

SFileIdentity IdentityOf(const struct stat& st) {
    // The time becomes one count of nanoseconds: 5 s and 20 ns give 5000000020.
    return {st.st_dev, st.st_ino, st.st_size,
            (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

std::optional<SFileIdentity> PlainFileIdentity(const std::string& strPath) {
    struct stat st {};
    // A path that cannot be looked at gives the same answer as a folder or a link, so callers
    // cannot tell these cases apart.
    if (::lstat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return IdentityOf(st);
}

// Writes the mark, then one line per field as key, tab, value, such as "size", tab, "2048". Empty
// fields get their line too. The parser goes by key, so the order of the lines carries no meaning.
std::string FormatHotFolderJournal(const SHotFolderJournal& j) {
    std::string s(kJournalMark);
    s += '\n';
    const auto line = [&s](const char* pszKey, const std::string& strValue) {
        s += pszKey;
        s += '\t';
        s += OneLine(strValue);
        s += '\n';
    };
    line("step", StepName(j.eStep));
    line("name", j.strName);
    line("device", std::to_string(j.id.nDev));
    line("inode", std::to_string(j.id.nIno));
    line("size", std::to_string(j.id.nSize));
    line("mtime-ns", std::to_string(j.id.nMtimeNs));
    line("spool", j.strSpoolPath);
    line("target", j.strTarget);
    line("reason", j.strReason);
    return s;
}

Result<SHotFolderJournal> ParseHotFolderJournal(std::string_view text) {
    using Fail = Result<SHotFolderJournal>;
    // substr stops at the end of a shorter text, so an empty or cut-off journal compares unequal
    // here.
    if (text.substr(0, kJournalMark.size()) != kJournalMark)
        return Fail::Fail("not a hot folder journal");
    SHotFolderJournal j;
    // Only these four fields are required. The rest keep their defaults when their line is
    // missing.
    bool bStep = false, bName = false, bDevice = false, bInode = false;
    std::size_t nPos = text.find('\n');
    // nPos stands on the break that ended the line before. The second test stops at the final
    // break, while a last line without one is still read.
    while (nPos != std::string_view::npos && nPos + 1 < text.size()) {
        const std::size_t nStart = nPos + 1;
        nPos = text.find('\n', nStart);
        const std::string_view line =
            text.substr(nStart, nPos == std::string_view::npos ? std::string_view::npos : nPos - nStart);
        const std::size_t nTab = line.find('\t');
        // Lines without a tab are passed over, as are unknown keys further down, so additional
        // lines do not spoil a journal.
        if (nTab == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, nTab);
        // A copy, because strtoull needs a terminating zero and the view points into the middle of
        // the text.
        const std::string value(line.substr(nTab + 1));
        const auto number = [&value](bool& bSeen) -> unsigned long long {
            char* pEnd = nullptr;
            // An unset size is written as "-1". strtoull accepts the minus and wraps it to the
            // largest unsigned value, and the cast at the caller turns that back into -1.
            const unsigned long long n = std::strtoull(value.c_str(), &pEnd, 10);
            // The number has to fill the whole value: "12x" stops at the x and does not count as
            // seen.
            bSeen = !value.empty() && pEnd && *pEnd == '\0';
            return n;
        };
        if (key == "step") {
            for (const auto e : {SHotFolderJournal::EStep::Taking, SHotFolderJournal::EStep::Stored,
                                 SHotFolderJournal::EStep::Rejecting})
                if (value == StepName(e)) {
                    j.eStep = e;
                    bStep = true;
                }
        } else if (key == "name") {
            j.strName = value;
            bName = !value.empty();
        } else if (key == "device") {
            j.id.nDev = dev_t(number(bDevice));
        } else if (key == "inode") {
            j.id.nIno = ino_t(number(bInode));
        } else if (key == "size") {
            bool bNumber = false;
            const auto n = off_t(number(bNumber));
            // SameContent rejects a size below zero, so with an unreadable size the file can be
            // matched by device and inode alone.
            j.id.nSize = bNumber ? n : -1;
        } else if (key == "mtime-ns") {
            bool bNumber = false;
            const auto n = (long long)number(bNumber);
            j.id.nMtimeNs = bNumber ? n : -1;
        } else if (key == "spool") {
            j.strSpoolPath = value;
        } else if (key == "target") {
            j.strTarget = value;
        } else if (key == "reason") {
            j.strReason = value;
        }
    }
    if (!bStep || !bName || !bDevice || !bInode)
        return Fail::Fail("the journal is incomplete");
    // A name is one entry of the folder: a journal naming a path elsewhere is not ours.
    const auto plainName = [](const std::string& s) {
        // An empty string passes, which is why an empty name is caught by bName above.
        return s.find('/') == std::string::npos && s != ".." && s != ".";
    };
    // Path joins these names to the folder as they stand, so "../x" would lead out of it. An empty
    // target is allowed, since CompleteMove then picks a name.
    if (!plainName(j.strName) || (!j.strTarget.empty() && !plainName(j.strTarget)))
        return Fail::Fail("the journal names a file outside the folder");
    return j;
}

std::string CHotFolderFiles::Path(const char* pszSub, const std::string& strName) const {
    // With the folder "/in/", "done" and "a.pdf" give "/in/done/a.pdf", and a null pszSub gives
    // "/in/a.pdf".
    return pszSub ? m_strFolder + pszSub + "/" + strName : m_strFolder + strName;
}

Status CHotFolderFiles::Prepare() {
    std::error_code ec;
    std::filesystem::create_directories(m_strFolder, ec);
    if (ec)
        return Status::Fail("cannot create " + m_strFolder + ": " + ec.message());
    for (const char* pszSub : {kDone, kRejected}) {
        const std::string strSub = m_strFolder + pszSub;
        if (::mkdir(strSub.c_str(), 0755) != 0 && errno != EEXIST)
            return Status::Fail("cannot create " + strSub + ": " + std::strerror(errno));
        struct stat st {};
        // mkdir reports EEXIST for a plain file of that name too, so the type is checked here.
        // stat follows links, so a link to a folder passes.
        if (::stat(strSub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Status::Fail(strSub + " is not a folder");
    }
    // A journal's temporary file that a crash left before its rename.
    if (DIR* pDir = ::opendir(m_strFolder.c_str())) {
        while (const dirent* pEntry = ::readdir(pDir)) {
            const std::string strName = pEntry->d_name;
            // The prefix spares temporary files that belong to other writers. Call Prepare before
            // any journal is being written, or it could remove the one in progress.
            if (strName.rfind(kJournalName, 0) == 0 && CAtomicOutputFile::IsTempName(strName))
                ::unlink((m_strFolder + strName).c_str());
        }
        ::closedir(pDir);
    }
    return Status::Ok();
}

Status CHotFolderFiles::WriteJournal(const SHotFolderJournal& journal) {
    // There is one journal path, so each record takes the place of the one before it.
    return WriteFileAtomically(Path(nullptr, kJournalName), FormatHotFolderJournal(journal));
}

Result<std::optional<SHotFolderJournal>> CHotFolderFiles::ReadJournal() const {
    using Answer = Result<std::optional<SHotFolderJournal>>;
    const std::string strPath = Path(nullptr, kJournalName);
    // Exists counts a path it cannot look at as present, so such a journal goes on to the read and
    // is not answered as "none".
    if (!Exists(strPath))
        return Answer(std::nullopt);
    Result<std::string> text = ReadWholeFile(strPath);
    if (!text)
        return Answer::Fail(text.Error());
    Result<SHotFolderJournal> journal = ParseHotFolderJournal(*text);
    if (!journal)
        return Answer::Fail(strPath + ": " + journal.Error());
    return Answer(std::optional<SHotFolderJournal>(*journal));
}

Status CHotFolderFiles::RemoveJournal() {
    const std::string strPath = Path(nullptr, kJournalName);
    // A journal already gone counts as removed, so the call can be repeated.
    if (::unlink(strPath.c_str()) != 0 && errno != ENOENT)
        return Status::Fail("cannot remove " + strPath + ": " + std::strerror(errno));
    // Without the sync, a power loss could bring the old record back after its move was finished.
    return SyncFolder(m_strFolder);
}

std::optional<std::string> CHotFolderFiles::Locate(const std::string& strName, SFileIdentity id) const {
    // Size and time are accepted as proof only under the recorded name. This covers a share whose
    // device or inode numbers changed.
    if (const auto named = PlainFileIdentity(Path(nullptr, strName));
        named && (named->SameFile(id) || named->SameContent(id)))
        return strName;
    // Renamed inside the folder after it was taken (a writer that renames its own file).
    std::optional<std::string> found;
    if (DIR* pDir = ::opendir(m_strFolder.c_str())) {
        while (const dirent* pEntry = ::readdir(pDir)) {
            const std::string strEntry = pEntry->d_name;
            // Under another name only device and inode count, because two different files can
            // share size and time. Folders are no plain files, so done/ and rejected/ are not
            // entered and a file already moved there is not found.
            if (const auto entry = PlainFileIdentity(Path(nullptr, strEntry)); entry && entry->SameFile(id)) {
                found = strEntry;
                break;
            }
        }
        ::closedir(pDir);
    }
    return found;
}

std::string CHotFolderFiles::FreeName(const char* pszSub, const std::string& strName) const {
    const std::size_t nDot = strName.rfind('.');
    // A dot at the very start begins no extension: ".profile" becomes ".profile_1", while
    // "a.tar.gz" becomes "a.tar_1.gz".
    const bool bExtension = nDot != std::string::npos && nDot > 0;
    const std::string strStem = bExtension ? strName.substr(0, nDot) : strName;
    const std::string strExtension = bExtension ? strName.substr(nDot) : std::string();
    const bool bRejected = std::strcmp(pszSub, kRejected) == 0;
    for (int n = 0;; ++n) {
        const std::string strTry = n == 0 ? strName : strStem + "_" + std::to_string(n) + strExtension;
        // In rejected/ the reason's name must be free as well, or the new file would stand beside
        // the reason of an older one. The name is free only at this moment; MoveInto reports an
        // error if it finds it taken.
        if (!Exists(Path(pszSub, strTry)) && !(bRejected && Exists(Path(pszSub, strTry + kReasonSuffix))))
            return strTry;
    }
}

Status CHotFolderFiles::MoveInto(const char* pszSub, const std::string& strFrom, const std::string& strTo) {
    const std::string strTarget = Path(pszSub, strTo);
    if (const int nError = RenameNoReplace(Path(nullptr, strFrom), strTarget); nError != 0)
        return Status::Fail("cannot move " + Path(nullptr, strFrom) + " to " + strTarget + ": " +
                            std::strerror(nError));
    // The receiving folder is synced first, so the new entry is forced to disk before the removal
    // of the old one.
    VTRY(SyncFolder(Path(nullptr, pszSub)));
    return SyncFolder(m_strFolder);
}

Result<std::string> CHotFolderFiles::CompleteMove(const SHotFolderJournal& journal) {
    if (journal.eStep == SHotFolderJournal::EStep::Taking)
        return Result<std::string>::Fail("the journal records no move");
    const bool bRejecting = journal.eStep == SHotFolderJournal::EStep::Rejecting;
    const char* pszSub = bRejecting ? kRejected : kDone;
    std::string strTarget = journal.strTarget;
    // Nothing found means the file was moved earlier or has left the folder. The recorded name
    // then stands and the steps below check what is there.
    if (const std::optional<std::string> where = Locate(journal.strName, journal.id)) {
        // The file is still in the folder, so whatever holds the recorded name is another file.
        // With "a.pdf" taken in done/, this one becomes "a_1.pdf". The new name is built from the
        // recorded name even if the file was renamed since.
        if (strTarget.empty() || Exists(Path(pszSub, strTarget)) ||
            (bRejecting && Exists(Path(pszSub, strTarget + kReasonSuffix))))
            strTarget = FreeName(pszSub, journal.strName);
        if (Status moved = MoveInto(pszSub, *where, strTarget); !moved)
            return Result<std::string>::Fail(moved.Error());
        if (m_fnStep)
            m_fnStep("moved");
    }
    // Outside the branch above, so a run that was cut off between rename and reason still gets its
    // reason written. A reason already there is kept.
    if (bRejecting && !strTarget.empty() && Exists(Path(pszSub, strTarget)) &&
        !Exists(Path(pszSub, strTarget + kReasonSuffix)))
        if (Status written =
                WriteFileAtomically(Path(pszSub, strTarget + kReasonSuffix), journal.strReason + "\n");
            !written)
            return Result<std::string>::Fail(written.Error());
    // The journal goes after the reason: removed earlier, a crash in between would leave a
    // rejected file with no reason and no record of it.
    if (Status removed = RemoveJournal(); !removed)
        return Result<std::string>::Fail(removed.Error());
    return !strTarget.empty() && Exists(Path(pszSub, strTarget)) ? strTarget : std::string();
}
