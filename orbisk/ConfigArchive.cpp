#include "ConfigArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicOutputFile.h"
#include "FileUtil.h"
#include "OrbiskStrings.h"

namespace {

constexpr const char* kSeparator = "#t";
constexpr std::size_t kShortDescription = 40;

// Reads errno at the moment of the call, so it must run before any clean-up such as close or
// unlink that could change the value.
std::string ErrnoText(const std::string& strWhat) {
    return strWhat + ": " + std::strerror(errno);
}

// An empty folder becomes "/", not the current directory.
std::string WithSlash(std::string strDir) {
    if (strDir.empty() || strDir.back() != '/')
        strDir += '/';
    return strDir;
}

// The result keeps its slash, so a file name can be appended directly: "/a/b.ini" gives "/a/". A
// bare name gives an empty string, which leaves the appended name relative.
std::string FolderOf(const std::string& strPath) {
    const auto nPos = strPath.find_last_of('/');
    return nPos == std::string::npos ? std::string() : strPath.substr(0, nPos + 1);
}

std::string FileNameOf(const std::string& strPath) {
    const auto nPos = strPath.find_last_of('/');
    return nPos == std::string::npos ? strPath : strPath.substr(nPos + 1);
}

// The format text from the string table must take six integers in the order year, month, day,
// hour, minute, second. tm_year counts from 1900 and tm_mon from 0, so 100 and 0 are printed as
// 2000 and 1. A result over 127 bytes is cut.
std::string FormatStamp(EOrbiskString nFormat, std::time_t tNow) {
    std::tm tmNow{};
    localtime_r(&tNow, &tmNow);
    char szStamp[128];
    std::snprintf(szStamp, sizeof szStamp, OrbiskText(nFormat), tmNow.tm_year + 1900, tmNow.tm_mon + 1,
                  tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
    return szStamp;
}

// Opens a description file the way the tool always has: created when missing, content kept.
Result<std::string> ReadOrCreate(const std::string& strPath) {
    // No O_TRUNC, so existing content survives. O_RDWR makes a file without write permission fail
    // here already, before anything is shown for editing.
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result<std::string>::Fail(ErrnoText("cannot open " + strPath));
    ::close(fd);
    return ReadWholeFile(strPath);
}

// A configuration file replaced through a link keeps the link.
std::string ResolveLink(const std::string& strPath) {
    // lstat looks at the link itself, where stat would follow it and never report one. If realpath
    // finds no target, as with a dangling link, the path is returned as given.
    struct stat st {};
    if (::lstat(strPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        if (char* pszReal = ::realpath(strPath.c_str(), nullptr)) {
            // realpath allocates the buffer when given a null one, so it is copied and released
            // here.
            std::string strReal = pszReal;
            std::free(pszReal);
            return strReal;
        }
    return strPath;
}

bool EndsWithIni(const std::string& strName) {
    if (strName.size() < 4)
        return false;
    std::string strTail = strName.substr(strName.size() - 4);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // of a UTF-8 name become where char is signed.
    std::transform(strTail.begin(), strTail.end(), strTail.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return strTail == ".ini";
}

// Puts strTemp under strTarget only if that name is free. EEXIST tells the caller to try another.
int PlaceWithoutReplacing(const std::string& strTemp, const std::string& strTarget) {
    // The kernel checks the name and renames in one step, so a file created by another process in
    // between cannot be overwritten.
    if (::renameat2(AT_FDCWD, strTemp.c_str(), AT_FDCWD, strTarget.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean the flag or the call is not supported, and only they lead to the link
    // below. Any other error, EEXIST included, goes to the caller as a return value.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link fails the same way on an existing name.
    if (::link(strTemp.c_str(), strTarget.c_str()) != 0)
        return errno;
    ::unlink(strTemp.c_str());
    return 0;
}

// A file being copied, read in blocks: a file picked under "All File" may be of any size, and
// none is ever held whole in memory.
class CSourceFile {
public:
    // Opened without blocking and kept only when it is a plain file: a named pipe picked by
    // mistake would otherwise hang the window until someone writes to it.
    explicit CSourceFile(const std::string& strPath)
        : m_strPath(strPath), m_fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
            m_bNotAFile = true;
        }
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    }
    ~CSourceFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CSourceFile(const CSourceFile&) = delete;
    CSourceFile& operator=(const CSourceFile&) = delete;

    // Call this straight after construction: for a failed open the reason is still taken from
    // errno, not from a stored copy.
    Status OpenStatus() const {
        if (m_bNotAFile)
            return Status::Fail("cannot open " + m_strPath + ": not a plain file");
        return m_fd >= 0 ? Status::Ok() : Status::Fail(ErrnoText("cannot open " + m_strPath));
    }
    // Hands every block to fnWrite (const char*, std::size_t) -> Status until the end of the file.
    template <class Write> Status CopyTo(Write fnWrite) {
        // The file position moves on with each read, so one object delivers its content once; a
        // second CopyTo would start at the end.
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Status::Fail(ErrnoText("cannot read " + m_strPath));
            if (n == 0)
                return Status::Ok();
            if (Status s = fnWrite(buffer, std::size_t(n)); !s)
                return s;
        }
    }

private:
    std::string m_strPath;
    int m_fd;
    bool m_bNotAFile = false;
};

// Commit is reached only after the source has been read to its end and each block was accepted. A
// read or write error returns before it.
Status CopyAtomically(CSourceFile& source, const std::string& strTarget) {
    auto file = CAtomicOutputFile::Create(strTarget, 1 << 16);
    if (!file)
        return Status::Fail(file.Error());
    if (Status s = source.CopyTo([&](const char* p, std::size_t n) { return (*file)->Write(p, n); }); !s)
        return s;
    return (*file)->Commit();
}

// write may take fewer bytes than offered: of 100 bytes it may accept 60, and the next round
// offers the remaining 40 from offset 60. A result of 0 counts as a failure, so the loop cannot
// spin without progress.
Status WriteAll(int fd, const char* pData, std::size_t nBytes, const std::string& strPath) {
    std::size_t nDone = 0;
    while (nDone < nBytes) {
        const ssize_t n = ::write(fd, pData + nDone, nBytes - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Status::Fail(ErrnoText("cannot write " + strPath));
        nDone += std::size_t(n);
    }
    return Status::Ok();
}

Result<std::string> CopyToTempBeside(const std::string& strFolder, CSourceFile& source) {
    // The temporary file lies in the target folder because a rename or hard link cannot cross file
    // systems. mkstemp replaces the six X with characters that include no dot, so the name cannot
    // end in ".ini" and ListArchives skips it.
    std::string strTemp = strFolder + ".import.tmpXXXXXX";
    const int fd = mkstemp(strTemp.data());
    if (fd < 0)
        return Result<std::string>::Fail(ErrnoText("cannot create a file in " + strFolder));
    // mkstemp creates the file with mode 0600; this gives the archive the usual read access for
    // others.
    fchmod(fd, 0644);
    if (Status s = source.CopyTo([&](const char* p, std::size_t n) { return WriteAll(fd, p, n, strTemp); });
        !s) {
        ::close(fd);
        ::unlink(strTemp.c_str());
        return Status::Fail(s.Error());
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        // The message is built before unlink, which could overwrite errno.
        auto failed = Result<std::string>::Fail(ErrnoText("cannot flush " + strTemp));
        ::unlink(strTemp.c_str());
        return failed;
    }
    return strTemp;
}

} // namespace

std::string ManualPlaceholderBytes() {
    // Read back as a marker, so the same bytes in every language.
    return OrbiskSourceText(IDS_MANUAL_PLACEHOLDER) + std::string(1, '\0');
}

// "A#tB#tC#tD" gives stored "A", modified "B" and text "C#tD": splitting stops at the second
// separator, so the text may contain "#t" itself. With one separator, "A#tB" gives both stamps and
// an empty text.
DescriptionFields ParseDescription(const std::string& strContent) {
    std::string strRest = strContent;
    const std::string strPlaceholder = ManualPlaceholderBytes();
    // The comparison is strictly greater, so content that is nothing but the placeholder is not
    // stripped to an empty string.
    if (strRest.size() > strPlaceholder.size() &&
        strRest.compare(0, strPlaceholder.size(), strPlaceholder) == 0)
        strRest.erase(0, strPlaceholder.size());
    DescriptionFields fields;
    const auto nFirst = strRest.find(kSeparator);
    if (nFirst == std::string::npos) {
        fields.strText = strRest;
        return fields;
    }
    fields.strStored = strRest.substr(0, nFirst);
    strRest.erase(0, nFirst + 2);
    const auto nSecond = strRest.find(kSeparator);
    if (nSecond == std::string::npos) {
        fields.strModified = strRest;
        return fields;
    }
    fields.strModified = strRest.substr(0, nSecond);
    fields.strText = strRest.substr(nSecond + 2);
    return fields;
}

// ParseDescription undoes this as long as neither stamp contains "#t".
std::string ComposeDescription(const DescriptionFields& fields) {
    return fields.strStored + kSeparator + fields.strModified + kSeparator + fields.strText;
}

std::string StoredStamp(std::time_t tNow) {
    return FormatStamp(IDS_STORED_STAMP_FORMAT, tNow);
}
std::string ModifiedStamp(std::time_t tNow) {
    return FormatStamp(IDS_MODIFIED_STAMP_FORMAT, tNow);
}

Result<DescriptionFields> OpenDescriptionForEdit(const std::string& strPath, std::time_t tNow) {
    const std::string strContent = VTRY(ReadOrCreate(strPath));
    if (strContent.size() > kShortDescription) {
        DescriptionFields fields = ParseDescription(strContent);
        fields.strModified = ModifiedStamp(tNow);
        return fields;
    }
    // A short file is replaced rather than appended to, so the stored stamp stays at the start.
    DescriptionFields fields{StoredStamp(tNow), ModifiedStamp(tNow), OrbiskString(IDS_NEW_DESCRIPTION)};
    VTRY(WriteFileAtomically(strPath, ComposeDescription(fields)));
    return fields;
}

// The stored stamp comes from the caller because the old file is not read again.
Status SaveDescription(const std::string& strPath, const std::string& strStored, const std::string& strText,
                       std::time_t tNow) {
    return WriteFileAtomically(strPath, ComposeDescription({strStored, ModifiedStamp(tNow), strText}));
}

std::string ToFileLineBreaks(const std::string& strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i) {
        // Only a bare LF gains a CR, so "a\nb" becomes "a\r\nb" and text that already has CR LF
        // passes through unchanged.
        if (strText[i] == '\n' && (i == 0 || strText[i - 1] != '\r'))
            strOut += '\r';
        strOut += strText[i];
    }
    return strOut;
}

// Drops a CR only when an LF follows; a lone CR, also at the very end, is kept.
std::string FromFileLineBreaks(const std::string& strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i)
        if (!(strText[i] == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n'))
            strOut += strText[i];
    return strOut;
}

void COrbiskArchive::Open(const std::string& strToolDir) {
    m_strToolDir = WithSlash(strToolDir);
    m_strConfigDir = m_strToolDir + "ConfigData/";
    m_strTextDir = m_strToolDir + "TextData/";
    m_strPathStore = m_strConfigDir + "aaa";
    // No installer makes these on Linux; a failure shows later as an empty list.
    ::mkdir(m_strConfigDir.c_str(), 0755);
    ::mkdir(m_strTextDir.c_str(), 0755);

    // Cleared first, so that a failed read leaves no target from an earlier Open. Export refuses
    // an empty target.
    m_strTargetConfig.clear();
    m_strTargetCompanion.clear();
    auto content = ReadOrCreate(m_strPathStore);
    if (!content)
        return;
    if (content->empty()) {
        const std::string strDefault = m_strToolDir + "config.ini" + std::string(1, '\0');
        if (!WriteFileAtomically(m_strPathStore, strDefault))
            return;
        content = strDefault;
    }
    // The path ends at the first zero byte. The default above is written with one, SetTargetConfig
    // writes none, and both forms are accepted.
    const auto nZero = content->find('\0');
    m_strTargetConfig = nZero == std::string::npos ? *content : content->substr(0, nZero);
    m_strTargetCompanion = FolderOf(m_strTargetConfig) + "config--";
}

std::vector<std::string> COrbiskArchive::ListArchives() const {
    std::vector<std::string> names;
    DIR* pDir = ::opendir(m_strConfigDir.c_str());
    if (!pDir)
        return names;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        struct stat st {};
        // The name is tested first to spare a stat for other entries. stat follows links, so a
        // link to a plain file is listed, while a folder named "x.ini" is not.
        if (EndsWithIni(strName) && ::stat((m_strConfigDir + strName).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            names.push_back(strName);
    }
    ::closedir(pDir);
    // Letters compare without case, as the original platform listed them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int nOrder = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case fall back to byte order, which keeps the sequence the
        // same on each call whatever order readdir delivers.
        return nOrder != 0 ? nOrder < 0 : a < b;
    });
    return names;
}

// Cuts the last three characters and keeps the dot: "job.ini" becomes "job.text". The size test
// keeps the subtraction from wrapping around on shorter names.
std::string COrbiskArchive::DescriptionFileFor(const std::string& strName) const {
    return m_strTextDir + strName.substr(0, strName.size() >= 3 ? strName.size() - 3 : 0) + "text";
}

Result<DescriptionFields> COrbiskArchive::ShowArchiveDescription(const std::string& strName) const {
    const std::string strPath = DescriptionFileFor(strName);
    const std::string strContent = VTRY(ReadOrCreate(strPath));
    if (strContent.size() >= kShortDescription)
        return ParseDescription(strContent);
    const std::string strPlaceholder = ManualPlaceholderBytes();
    if (strContent != strPlaceholder)
        VTRY(WriteFileAtomically(strPath, strPlaceholder));
    return DescriptionFields{{}, {}, OrbiskString(IDS_MANUAL_PLACEHOLDER)};
}

Result<std::string> COrbiskArchive::Import(const std::string& strSource) const {
    CSourceFile source(strSource);
    VTRY(source.OpenStatus());
    auto temp = CopyToTempBeside(m_strConfigDir, source);
    if (!temp)
        return Status::Fail(temp.Error());
    const std::string strFileName = FileNameOf(strSource);
    std::string strName = strFileName;
    for (int nNumber = 0;; ++nNumber) {
        const int nError = PlaceWithoutReplacing(*temp, m_strConfigDir + strName);
        if (nError == 0)
            return strName;
        if (nError != EEXIST || nNumber == 1000000) {
            errno = nError;
            auto failed = Result<std::string>::Fail(ErrnoText("cannot store " + m_strConfigDir + strName));
            ::unlink(temp->c_str());
            return failed;
        }
        strName = std::to_string(nNumber) + strFileName;
    }
}

Status COrbiskArchive::Export(const std::string& strName, bool bUseToolFolder) const {
    const std::string strTarget = bUseToolFolder ? m_strToolDir + "config.ini" : m_strTargetConfig;
    const std::string strCompanion = bUseToolFolder ? m_strToolDir + "config--" : m_strTargetCompanion;
    if (strTarget.empty())
        return Status::Fail("no configuration file chosen");
    // The archive is opened before the companion is deleted, so a missing or unreadable archive
    // leaves the target and its companion as they were.
    CSourceFile archive(m_strConfigDir + strName);
    if (Status s = archive.OpenStatus(); !s)
        return s;
    ::unlink(strCompanion.c_str());
    return CopyAtomically(archive, ResolveLink(strTarget));
}

// Replaces the content under the same archive name and leaves the description file alone.
Status COrbiskArchive::OverwriteArchive(const std::string& strName, const std::string& strSource) const {
    CSourceFile source(strSource);
    if (Status s = source.OpenStatus(); !s)
        return s;
    return CopyAtomically(source, m_strConfigDir + strName);
}

Status COrbiskArchive::DeleteArchive(const std::string& strName) const {
    const std::string strArchive = m_strConfigDir + strName;
    // An archive that cannot be deleted keeps its description, because the method returns before
    // the second unlink.
    if (::unlink(strArchive.c_str()) != 0 && errno != ENOENT)
        return Status::Fail(ErrnoText("cannot delete " + strArchive));
    ::unlink(DescriptionFileFor(strName).c_str());
    return Status::Ok();
}

// The new target applies in memory even if the write fails; the returned status tells only whether
// the next Open will find it.
Status COrbiskArchive::SetTargetConfig(const std::string& strPath) {
    m_strTargetConfig = strPath;
    m_strTargetCompanion = FolderOf(strPath) + "config--";
    return WriteFileAtomically(m_strPathStore, strPath);
}

void COrbiskArchive::UseToolFolderTarget() {
    m_strTargetConfig = m_strToolDir + "config.ini";
    m_strTargetCompanion = m_strToolDir + "config--";
}
