#include "IniFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "FileUtil.h"

namespace {

std::string_view Trim(std::string_view s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct Line {
    std::string_view text; // without its line break
    std::string_view eol;  // "\n", "\r\n" or empty for the last line
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const auto nEnd = text.find('\n');
        if (nEnd == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        std::size_t nBody = nEnd;
        if (nBody > 0 && text[nBody - 1] == '\r')
            --nBody;
        lines.push_back({text.substr(0, nBody), text.substr(nBody, nEnd + 1 - nBody)});
        text.remove_prefix(nEnd + 1);
    }
    return lines;
}

// "[name]" -> name; anything else is not a section line.
bool SectionName(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    const auto nClose = line.find(']');
    if (nClose == std::string_view::npos)
        return false;
    name = Trim(line.substr(1, nClose - 1));
    return true;
}

bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    const auto nEq = line.find('=');
    if (nEq == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, nEq));
    value = Trim(line.substr(nEq + 1));
    return !key.empty() && key.front() != ';';
}

} // namespace

namespace ini {

std::string FoldKey(std::string strKey) {
    for (char& c : strKey)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return strKey;
}

bool Lookup(std::string_view text, std::string_view section, std::string_view key, std::string& strValue) {
    // Only the first section of that name counts, as for the writer below.
    bool bInSection = false, bSectionSeen = false;
    for (const Line& line : SplitLines(text)) {
        std::string_view name, k, v;
        if (SectionName(line.text, name)) {
            bInSection = !bSectionSeen && EqualsIgnoreCase(name, section);
            bSectionSeen = bSectionSeen || bInSection;
        } else if (bInSection && KeyValue(line.text, k, v) && EqualsIgnoreCase(k, key)) {
            strValue.assign(v);
            return true;
        }
    }
    return false;
}

std::map<std::string, std::string> SectionValues(std::string_view text, std::string_view section) {
    std::map<std::string, std::string> values;
    bool bInSection = false, bSectionSeen = false;
    for (const Line& line : SplitLines(text)) {
        std::string_view name, k, v;
        if (SectionName(line.text, name)) {
            bInSection = !bSectionSeen && EqualsIgnoreCase(name, section);
            bSectionSeen = bSectionSeen || bInSection;
        } else if (bInSection && KeyValue(line.text, k, v)) {
            values.emplace(ini::FoldKey(std::string(k)), std::string(v));
        }
    }
    return values;
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
    return SetValues(text, section, {{std::string(key), std::string(value)}});
}

std::string SetValues(std::string_view text, std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values) {
    if (values.empty())
        return std::string(text);

    // Each key's last value wins (with its spelling); keys not in the file yet come in the
    // order first given. Folded once, looked up by view: a long job list stays linear.
    struct SWanted {
        std::size_t nLast = 0; // index in values
        bool bPresent = false;
    };
    std::vector<std::string> folded;
    folded.reserve(values.size());
    for (const auto& [key, value] : values)
        folded.push_back(ini::FoldKey(key));
    std::vector<SWanted> wanted;
    std::unordered_map<std::string_view, std::size_t> slotOf;
    slotOf.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto [it, bNew] = slotOf.try_emplace(folded[i], wanted.size());
        if (bNew)
            wanted.emplace_back();
        wanted[it->second].nLast = i;
    }

    // The first break in the file is the one new lines get; a last line without one gets it too.
    const std::size_t nFirstBreak = text.find('\n');
    const std::string_view eol = nFirstBreak == std::string_view::npos              ? "\n"
                                 : nFirstBreak > 0 && text[nFirstBreak - 1] == '\r' ? "\r\n"
                                                                                    : "\n";
    std::string strWithBreak;
    std::size_t nAddedBreak = std::string_view::npos;
    if (!text.empty() && text.back() != '\n') {
        nAddedBreak = text.size();
        strWithBreak.reserve(text.size() + eol.size());
        strWithBreak.append(text).append(eol);
        text = strWithBreak;
    }

    // In the first section of that name: the first line of each key, and the end of the last
    // key line (or of the section line) where new keys go.
    struct SReplace {
        std::size_t nLineStart, nBodyEnd, nSlot;
    };
    std::vector<SReplace> replaced;
    std::size_t nInsertAt = std::string_view::npos; // after this line and its break
    bool bInSection = false, bSectionSeen = false;
    std::string strFolded;
    for (std::size_t nPos = 0; nPos < text.size();) {
        const std::size_t nNewline = text.find('\n', nPos);
        std::size_t nBody = nNewline;
        if (nNewline >= nAddedBreak)
            nBody = nAddedBreak; // the last line as it was, with the break it gets
        else if (nBody > nPos && text[nBody - 1] == '\r')
            --nBody;
        const std::string_view line = text.substr(nPos, nBody - nPos);
        std::string_view name, k, v;
        if (SectionName(line, name)) {
            bInSection = !bSectionSeen && EqualsIgnoreCase(name, section);
            if (bInSection) {
                bSectionSeen = true;
                nInsertAt = nNewline + 1;
            }
        } else if (bInSection && KeyValue(line, k, v)) {
            strFolded.assign(k);
            for (char& c : strFolded)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            if (auto it = slotOf.find(strFolded); it != slotOf.end() && !wanted[it->second].bPresent) {
                wanted[it->second].bPresent = true;
                replaced.push_back({nPos, nBody, it->second});
            }
            nInsertAt = nNewline + 1;
        }
        nPos = nNewline + 1;
    }

    const auto AppendLine = [&](std::string& out, const SWanted& w) {
        const auto& [key, value] = values[w.nLast];
        out += key;
        out += '=';
        out += value;
    };
    std::string strInserted;
    for (const SWanted& w : wanted)
        if (!w.bPresent) {
            AppendLine(strInserted, w);
            strInserted += eol;
        }

    std::string out;
    out.reserve(text.size() + strInserted.size() + section.size() + 8 + 16 * replaced.size());
    std::size_t nCopied = 0;
    std::size_t nNext = 0; // the next line to replace
    const auto CopyUpTo = [&](std::size_t nTo) {
        for (; nNext < replaced.size() && replaced[nNext].nLineStart < nTo; ++nNext) {
            const SReplace& r = replaced[nNext];
            out.append(text.substr(nCopied, r.nLineStart - nCopied));
            AppendLine(out, wanted[r.nSlot]);
            nCopied = r.nBodyEnd; // the line's own break follows
        }
        out.append(text.substr(nCopied, nTo - nCopied));
        nCopied = nTo;
    };
    if (nInsertAt != std::string_view::npos) {
        CopyUpTo(nInsertAt);
        out += strInserted;
    }
    CopyUpTo(text.size());
    if (!bSectionSeen) {
        out += "[";
        out += section;
        out += "]";
        out += eol;
        out += strInserted;
    }
    return out;
}

bool ParseInt(std::string_view value, int& nResult) {
    const std::string str(Trim(value));
    if (str.empty())
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const long nValue = std::strtol(str.c_str(), &pEnd, 10);
    if (pEnd == str.c_str() || errno == ERANGE || nValue < INT_MIN || nValue > INT_MAX)
        return false;
    nResult = int(nValue);
    return true;
}

} // namespace ini

namespace {

// What the store last read of one file, kept while the file stays the same: a profile that
// holds a long job list is read and split into sections once, not at every setting read. The
// lock is per path, so that a writer's read-modify-write never interleaves with another
// thread's; readers take it too and so never see a file between two writers.
struct SFileView {
    std::mutex lock;
    bool bLoaded = false; // text and sections are those of the file identified below
    // The file's last change came before the read, so any later change moves its change time
    // (the kernel's clock ticks coarsely: a change within the tick of the read would not).
    bool bSettled = false;
    dev_t nDevice = 0;
    ino_t nInode = 0;
    off_t nSize = 0;
    timespec changed{};
    std::string text;
    struct SSection {
        std::string strFolded;
        std::size_t nBegin, nEnd; // the body of the first section of that name
    };
    std::vector<SSection> sections;
};

SFileView& ViewFor(const std::string& strPath) {
    static std::mutex mapLock;
    static std::map<std::string, SFileView> views;
    std::lock_guard guard(mapLock);
    return views[strPath];
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void IndexSections(SFileView& view) {
    view.sections.clear();
    const std::string_view text = view.text;
    std::size_t nOpen = std::string_view::npos; // the section whose body runs
    for (std::size_t nPos = 0; nPos < text.size();) {
        const std::size_t nNewline = text.find('\n', nPos);
        const std::size_t nEnd = nNewline == std::string_view::npos ? text.size() : nNewline + 1;
        std::string_view name;
        if (SectionName(text.substr(nPos, nEnd - nPos), name)) {
            if (nOpen != std::string_view::npos)
                view.sections[nOpen].nEnd = nPos;
            nOpen = std::string_view::npos;
            std::string strFolded = ini::FoldKey(std::string(name));
            const bool bSeen = std::any_of(view.sections.begin(), view.sections.end(),
                                           [&](const auto& s) { return s.strFolded == strFolded; });
            if (!bSeen) {
                nOpen = view.sections.size();
                view.sections.push_back({std::move(strFolded), nEnd, text.size()});
            }
        }
        nPos = nEnd;
    }
    if (nOpen != std::string_view::npos)
        view.sections[nOpen].nEnd = text.size();
}

void Remember(SFileView& view, const struct stat& st) {
    view.nDevice = st.st_dev;
    view.nInode = st.st_ino;
    view.nSize = st.st_size;
    view.changed = st.st_ctim;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    view.bSettled = Before(st.st_ctim, now);
    view.bLoaded = true;
}

// Brings the view up to the file (view.lock held). A missing file reads as empty; fails when
// the file is there but cannot be read.
Status Refresh(SFileView& view, const std::string& strPath, bool& bExists) {
    struct stat st {};
    bExists = ::stat(strPath.c_str(), &st) == 0;
    if (!bExists) {
        view.bLoaded = false;
        if (errno == ENOENT || errno == ENOTDIR)
            return Status::Ok();
        return Status::Fail("cannot open " + strPath + ": " + std::strerror(errno));
    }
    if (view.bLoaded && view.bSettled && view.nDevice == st.st_dev && view.nInode == st.st_ino &&
        view.nSize == st.st_size && view.changed.tv_sec == st.st_ctim.tv_sec &&
        view.changed.tv_nsec == st.st_ctim.tv_nsec)
        return Status::Ok();
    // Read through one descriptor, so that the identity kept is that of the bytes read.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        view.bLoaded = false;
        bExists = errno != ENOENT;
        return bExists ? Status::Fail("cannot open " + strPath + ": " + std::strerror(errno)) : Status::Ok();
    }
    std::string text;
    Status read = Status::Ok();
    if (::fstat(fd, &st) != 0) {
        read = Status::Fail("cannot read " + strPath + ": " + std::strerror(errno));
    } else {
        text.reserve(std::size_t(std::max<off_t>(st.st_size, 0)) + 1);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                read = Status::Fail("cannot read " + strPath + ": " + std::strerror(errno));
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    if (!read) {
        view.bLoaded = false;
        return read;
    }
    // A file that only looked changed (or was not settled yet) keeps its index.
    const bool bSame = view.bLoaded && text == view.text;
    if (!bSame) {
        view.text = std::move(text);
        IndexSections(view);
    }
    Remember(view, st);
    return Status::Ok();
}

const SFileView::SSection* FindSection(const SFileView& view, std::string_view section) {
    for (const auto& s : view.sections)
        if (EqualsIgnoreCase(s.strFolded, section))
            return &s;
    return nullptr;
}

// Every key line of the body, in file order: fn(key, value) returns false to stop.
template <class Fn> void ForEachKey(std::string_view body, Fn fn) {
    for (std::size_t nPos = 0; nPos < body.size();) {
        const std::size_t nNewline = body.find('\n', nPos);
        const std::size_t nEnd = nNewline == std::string_view::npos ? body.size() : nNewline + 1;
        std::string_view k, v;
        if (KeyValue(body.substr(nPos, nEnd - nPos), k, v) && !fn(k, v))
            return;
        nPos = nEnd;
    }
}

} // namespace

CIniFile::CIniFile(std::string strPath) : m_strPath(std::move(strPath)) {}

bool CIniFile::Find(std::string_view section, std::string_view key, std::string& strValue) const {
    SFileView& view = ViewFor(m_strPath);
    std::lock_guard guard(view.lock);
    bool bExists = false;
    if (!Refresh(view, m_strPath, bExists) || !bExists)
        return false;
    const SFileView::SSection* pSection = FindSection(view, section);
    if (!pSection)
        return false;
    bool bFound = false;
    ForEachKey(std::string_view(view.text).substr(pSection->nBegin, pSection->nEnd - pSection->nBegin),
               [&](std::string_view k, std::string_view v) {
                   if (!EqualsIgnoreCase(k, key))
                       return true;
                   strValue.assign(v);
                   bFound = true;
                   return false;
               });
    return bFound;
}

int CIniFile::GetInt(std::string_view section, std::string_view key, int nDefault) const {
    std::string strValue;
    int nValue = nDefault;
    return Find(section, key, strValue) && ini::ParseInt(strValue, nValue) ? nValue : nDefault;
}

std::string CIniFile::GetString(std::string_view section, std::string_view key,
                                std::string_view strDefault) const {
    std::string strValue;
    return Find(section, key, strValue) ? strValue : std::string(strDefault);
}

std::map<std::string, std::string> CIniFile::GetSection(std::string_view section) const {
    std::map<std::string, std::string> values;
    VisitSection(section, [&](std::string_view k, std::string_view v) {
        values.emplace(ini::FoldKey(std::string(k)), std::string(v));
    });
    return values;
}

void CIniFile::VisitSection(std::string_view section,
                            const std::function<void(std::string_view, std::string_view)>& fn) const {
    SFileView& view = ViewFor(m_strPath);
    std::lock_guard guard(view.lock);
    bool bExists = false;
    if (!Refresh(view, m_strPath, bExists) || !bExists)
        return;
    if (const SFileView::SSection* pSection = FindSection(view, section))
        ForEachKey(std::string_view(view.text).substr(pSection->nBegin, pSection->nEnd - pSection->nBegin),
                   [&](std::string_view k, std::string_view v) {
                       fn(k, v);
                       return true;
                   });
}

Status CIniFile::WriteInt(std::string_view section, std::string_view key, int nValue) {
    return WriteString(section, key, std::to_string(nValue));
}

Status CIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    return WriteStrings(section, {{std::string(key), std::string(value)}});
}

Status CIniFile::WriteStrings(std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values)
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return Status::Fail("a setting cannot hold a line break");
    SFileView& view = ViewFor(m_strPath);
    std::lock_guard guard(view.lock);
    bool bExists = false;
    if (Status read = Refresh(view, m_strPath, bExists); !read && bExists)
        return read; // never replace a file that could not be read
    std::string text =
        ini::SetValues(bExists ? std::string_view(view.text) : std::string_view(), section, values);
    view.bLoaded = false;
    if (Status written = WriteFileAtomically(m_strPath, text); !written)
        return written;
    // What was written is what the next read finds, unless the file changes meanwhile.
    struct stat st {};
    if (::stat(m_strPath.c_str(), &st) == 0) {
        view.text = std::move(text);
        IndexSections(view);
        Remember(view, st);
    }
    return Status::Ok();
}
