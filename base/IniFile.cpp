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

// Folds only A to Z, so other bytes must match exactly and the locale plays no part.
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

// text and eol together cover every byte of the line, which lets SetValues rebuild untouched lines
// exactly.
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
        // For "a\r\nb" nEnd is 2 and nBody is 1, so the text is "a" and the break is the two bytes
        // from 1. The rest, "b", becomes a line with an empty eol.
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
    // Whatever follows the first ']' is ignored: "[ Print ] x" names the section "Print".
    name = Trim(line.substr(1, nClose - 1));
    return true;
}

// The first '=' splits the line, so "a = b=c" gives "a" and "b=c". An empty value is accepted, an
// empty key is not, and a key starting with ';' marks a comment. The outputs may be set even when
// the result is false.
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

// Must fold exactly as EqualsIgnoreCase does, or SetValues and SectionValues would match other
// keys than Lookup.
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
            // Any other section line ends the current section, and a second one of the same name
            // is not entered again.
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
            // emplace leaves an existing entry alone, so the first line of a repeated key wins.
            values.emplace(ini::FoldKey(std::string(k)), std::string(v));
        }
    }
    return values;
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
    return SetValues(text, section, {{std::string(key), std::string(value)}});
}

} // namespace ini

namespace {

// The keys to set, folded, each once, with the value that wins for it; found by an open
// addressing table, so that a list of 100,000 jobs costs a few bytes a key and no allocation
// per key.
class CWantedKeys {
public:
    explicit CWantedKeys(const std::vector<std::pair<std::string, std::string>>& values) : m_values(values) {
        m_offsets.reserve(values.size() + 1);
        m_offsets.push_back(0);
        for (const auto& [key, value] : values) {
            for (char c : key)
                m_strFolded += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            m_offsets.push_back(std::uint32_t(m_strFolded.size()));
        }
        std::size_t nCapacity = 16;
        while (nCapacity < 2 * values.size())
            nCapacity *= 2;
        m_table.assign(nCapacity, 0);
        for (std::uint32_t i = 0; i < values.size(); ++i) {
            std::uint32_t& nEntry = Probe(FoldedKey(i));
            if (nEntry == 0) {
                m_keys.push_back({i, i, false});
                nEntry = std::uint32_t(m_keys.size());
            }
            m_keys[nEntry - 1].nLast = i; // the last value wins, with its spelling
        }
    }

    struct SKey {
        std::uint32_t nFirst, nLast; // in values
        bool bPresent;
    };
    // In the order first given.
    std::vector<SKey>& Keys() { return m_keys; }
    // The key of that folded name, or null.
    SKey* Find(std::string_view folded) {
        const std::uint32_t nEntry = Probe(folded);
        return nEntry == 0 ? nullptr : &m_keys[nEntry - 1];
    }
    void AppendLine(std::string& out, const SKey& key) const {
        const auto& [strKey, strValue] = m_values[key.nLast];
        out += strKey;
        out += '=';
        out += strValue;
    }

private:
    std::string_view FoldedKey(std::uint32_t i) const {
        return std::string_view(m_strFolded).substr(m_offsets[i], m_offsets[i + 1] - m_offsets[i]);
    }
    std::uint32_t& Probe(std::string_view folded) {
        std::uint64_t nHash = 14695981039346656037ull; // FNV-1a
        for (char c : folded)
            nHash = (nHash ^ std::uint8_t(c)) * 1099511628211ull;
        const std::size_t nMask = m_table.size() - 1;
        for (std::size_t n = std::size_t(nHash) & nMask;; n = (n + 1) & nMask)
            if (m_table[n] == 0 || FoldedKey(m_keys[m_table[n] - 1].nFirst) == folded)
                return m_table[n];
    }

    const std::vector<std::pair<std::string, std::string>>& m_values;
    std::string m_strFolded;
    std::vector<std::uint32_t> m_offsets;
    std::vector<SKey> m_keys;
    std::vector<std::uint32_t> m_table; // 1 + index in m_keys, 0 for a free place
};

} // namespace

namespace ini {

std::string SetValues(std::string_view text, std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values) {
    if (values.empty())
        return std::string(text);
    CWantedKeys wanted(values);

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
    // Each line with its body (without the break) and where the next one starts.
    const auto ForEachLine = [&](auto fn) {
        for (std::size_t nPos = 0; nPos < text.size();) {
            const std::size_t nNewline = text.find('\n', nPos);
            std::size_t nBody = nNewline;
            if (nNewline >= nAddedBreak)
                nBody = nAddedBreak; // the last line as it was, with the break it gets
            else if (nBody > nPos && text[nBody - 1] == '\r')
                --nBody;
            fn(nPos, nBody, nNewline + 1);
            nPos = nNewline + 1;
        }
    };

    // New keys go after the last key line of the first section of that name (or its section line).
    std::size_t nInsertAt = std::string_view::npos;
    {
        bool bInSection = false, bSectionSeen = false;
        ForEachLine([&](std::size_t nPos, std::size_t nBody, std::size_t nNext) {
            std::string_view name, k, v;
            const std::string_view line = text.substr(nPos, nBody - nPos);
            if (SectionName(line, name)) {
                bInSection = !bSectionSeen && EqualsIgnoreCase(name, section);
                bSectionSeen = bSectionSeen || bInSection;
                if (bInSection)
                    nInsertAt = nNext;
            } else if (bInSection && KeyValue(line, k, v)) {
                nInsertAt = nNext;
            }
        });
    }

    // There, the first line of each key is replaced.
    std::string out;
    out.reserve(text.size() + text.size() / 8 + section.size() + 64);
    const auto AppendNewKeys = [&] {
        for (const CWantedKeys::SKey& key : wanted.Keys())
            if (!key.bPresent) {
                wanted.AppendLine(out, key);
                out += eol;
            }
    };
    bool bInSection = false, bSectionSeen = false;
    std::string strFolded;
    ForEachLine([&](std::size_t nPos, std::size_t nBody, std::size_t nNext) {
        std::string_view name, k, v;
        const std::string_view line = text.substr(nPos, nBody - nPos);
        CWantedKeys::SKey* pKey = nullptr;
        if (SectionName(line, name)) {
            bInSection = !bSectionSeen && EqualsIgnoreCase(name, section);
            bSectionSeen = bSectionSeen || bInSection;
        } else if (bInSection && KeyValue(line, k, v)) {
            strFolded.assign(k);
            for (char& c : strFolded)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            pKey = wanted.Find(strFolded);
            if (pKey && pKey->bPresent)
                pKey = nullptr;
        }
        if (pKey) {
            pKey->bPresent = true;
            wanted.AppendLine(out, *pKey);
            out.append(text.substr(nBody, nNext - nBody)); // the line's own break
        } else {
            out.append(text.substr(nPos, nNext - nPos));
        }
        if (nNext == nInsertAt)
            AppendNewKeys();
    });
    if (nInsertAt == std::string_view::npos) {
        out += "[";
        out += section;
        out += "]";
        out += eol;
        AppendNewKeys();
    }
    return out;
}

std::string Trimmed(std::string_view value) {
    const auto nFirst = value.find_first_not_of(" \t");
    if (nFirst == std::string_view::npos)
        return {};
    return std::string(value.substr(nFirst, value.find_last_not_of(" \t") - nFirst + 1));
}

// Text after the number is ignored: "12 mm" gives 12, while "mm" fails. nResult is written only on
// success.
bool ParseInt(std::string_view value, int& nResult) {
    const std::string str(Trim(value));
    if (str.empty())
        return false;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* pEnd = nullptr;
    const long nValue = std::strtol(str.c_str(), &pEnd, 10);
    // long may be wider than int, so 3000000000 can pass strtol without ERANGE and has to be
    // caught by the range check.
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
