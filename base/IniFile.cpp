/*
 * The ini functions work on a file's whole text, and CIniFile adds the reading, the replacing and
 * one lock per path around them. Nothing is cached between calls. Lookup and editing follow the
 * same rule, that the first section of a name and the first line of a key in it count, so a
 * written value lands where the next read finds it. Parsed lines, names and values are views into
 * the text, which must outlive them.
 */
#include "IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "FileUtil.h"

namespace {

// One lock per file path, so that a writer's read-modify-write never interleaves with another
// thread's; readers take it too and so never see a file between two writers.
std::mutex& LockFor(const std::string& strPath) {
    // mapLock covers only the search. Map nodes never move and no entry is erased, so the returned
    // reference stays valid after it is released. The path is compared as spelled: "a.ini" and
    // "./a.ini" get different locks.
    static std::mutex mapLock;
    static std::map<std::string, std::mutex> locks;
    std::lock_guard guard(mapLock);
    return locks[strPath];
}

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

// One pass finds the lines to replace and the place for new keys, a second builds the text. With
// x=2 and y=3, the lines "[A]", "x=1", an empty line and "[B]" give nInsertAfter = 1 and become
// "[A]", "x=2", "y=3", the empty line and "[B]".
std::string SetValues(std::string_view text, std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values) {
    if (values.empty())
        return std::string(text);
    std::vector<Line> lines = SplitLines(text);
    // Added lines take the first line break found in the text, so a file with "\r\n" breaks keeps
    // its style.
    std::string_view eol = "\n";
    for (const Line& line : lines)
        if (!line.eol.empty()) {
            eol = line.eol;
            break;
        }
    // Without a break here, a line inserted after the last one would be joined to it.
    if (!lines.empty() && lines.back().eol.empty())
        lines.back().eol = eol;

    // Each key's last value wins; keys not in the file yet come in the order first given.
    struct SWanted {
        std::string strLine;
        bool bPresent = false;
    };
    std::map<std::string, SWanted> wanted;
    std::vector<std::string> order;
    for (const auto& [key, value] : values) {
        const std::string strKey = ini::FoldKey(key);
        auto [it, bNew] = wanted.try_emplace(strKey);
        if (bNew)
            order.push_back(strKey);
        // The whole line is rewritten with the caller's spelling of the key, without blanks around
        // '='.
        it->second.strLine = key + "=" + value;
    }

    // In the first section of that name: the first line of each key, and the last key line.
    std::map<std::size_t, const std::string*> replaced;
    // -1 matches no line. The section's header sets it first, so keys go right below the header of
    // an empty section; each key line then moves it down, and closing blank or comment lines stay
    // below the new keys.
    std::ptrdiff_t nInsertAfter = -1;
    bool bInSection = false, bSectionSeen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name, k, v;
        if (SectionName(lines[i].text, name)) {
            bInSection = !bSectionSeen && EqualsIgnoreCase(name, section);
            if (bInSection) {
                bSectionSeen = true;
                nInsertAfter = std::ptrdiff_t(i);
            }
        } else if (bInSection && KeyValue(lines[i].text, k, v)) {
            auto it = wanted.find(ini::FoldKey(std::string(k)));
            if (it != wanted.end() && !it->second.bPresent) {
                it->second.bPresent = true;
                // The pointer stays good because map nodes do not move. Only the first line of a
                // key is replaced; later duplicates stay as they are and Lookup does not reach
                // them.
                replaced[i] = &it->second.strLine;
            }
            nInsertAfter = std::ptrdiff_t(i);
        }
    }
    std::string strInserted;
    for (const std::string& strKey : order)
        if (const SWanted& w = wanted[strKey]; !w.bPresent) {
            strInserted += w.strLine;
            strInserted += eol;
        }

    std::string out;
    out.reserve(text.size() + strInserted.size() + section.size() + 8);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto it = replaced.find(i);
        out += it != replaced.end() ? std::string_view(*it->second) : lines[i].text;
        out += lines[i].eol;
        if (std::ptrdiff_t(i) == nInsertAfter)
            out += strInserted;
    }
    // No key can be marked present without its section, so strInserted holds all of them here.
    if (!bSectionSeen) {
        out += "[";
        out += section;
        out += "]";
        out += eol;
        out += strInserted;
    }
    return out;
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

CIniFile::CIniFile(std::string strPath) : m_strPath(std::move(strPath)) {}

int CIniFile::GetInt(std::string_view section, std::string_view key, int nDefault) const {
    std::string strValue;
    int nValue = nDefault;
    {
        // The lock is needed only for the read; strValue is a copy and can be parsed after it is
        // released.
        std::lock_guard guard(LockFor(m_strPath));
        auto content = ReadWholeFile(m_strPath);
        if (!content || !ini::Lookup(*content, section, key, strValue))
            return nDefault;
    }
    return ini::ParseInt(strValue, nValue) ? nValue : nDefault;
}

std::string CIniFile::GetString(std::string_view section, std::string_view key,
                                std::string_view strDefault) const {
    std::lock_guard guard(LockFor(m_strPath));
    auto content = ReadWholeFile(m_strPath);
    std::string strValue;
    // A key that is present with an empty value returns the empty string, not the default; GetInt
    // gives its default there.
    if (!content || !ini::Lookup(*content, section, key, strValue))
        return std::string(strDefault);
    return strValue;
}

std::map<std::string, std::string> CIniFile::GetSection(std::string_view section) const {
    std::lock_guard guard(LockFor(m_strPath));
    auto content = ReadWholeFile(m_strPath);
    if (!content)
        return {};
    return ini::SectionValues(*content, section);
}

Status CIniFile::WriteInt(std::string_view section, std::string_view key, int nValue) {
    return WriteString(section, key, std::to_string(nValue));
}

Status CIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    return WriteStrings(section, {{std::string(key), std::string(value)}});
}

Status CIniFile::WriteStrings(std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& values) {
    // All values are checked before the file is touched, so one bad value means none is written.
    // The length 3 is explicit because the literal contains a NUL.
    for (const auto& [key, value] : values)
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return Status::Fail("a setting cannot hold a line break");
    // Held from the read to the replace, or two writers could each start from the old text and one
    // change would be lost. The mutex is not recursive: calling another method for the same path
    // from here would deadlock.
    std::lock_guard guard(LockFor(m_strPath));
    auto content = ReadWholeFile(m_strPath);
    std::error_code ec;
    if (!content && std::filesystem::exists(m_strPath, ec))
        return Status::Fail(content.Error()); // never replace a file that could not be read
    // A missing file starts as empty text, so the first write creates it.
    std::string text = content ? std::move(*content) : std::string();
    return WriteFileAtomically(m_strPath, ini::SetValues(text, section, values));
}
