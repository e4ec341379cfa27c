#pragma once
// A classic INI file ("[Section]" lines, then "Key=Value" lines), written by replacing the whole
// file atomically. Every read sees the file as it is on disk: what was read last is kept, split
// into sections, for as long as the file's identity, size and change time stay the same.
// Section and key names match ignoring case; lines it cannot parse are kept as they are on
// every write. Safe from any thread.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Result.h"

class CIniFile {
public:
    explicit CIniFile(std::string strPath);

    const std::string& Path() const { return m_strPath; }

    // A missing file, section or key, or a value without a number, reads as the default.
    int GetInt(std::string_view section, std::string_view key, int nDefault) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view strDefault) const;
    // Every key of a section from one read of the file: keys in lower case, the first of a
    // name wins, as for GetString. Empty when the file or the section is missing.
    std::map<std::string, std::string> GetSection(std::string_view section) const;
    // Every key line of the section in file order, as (key, value) trimmed, from one read of
    // the file; nothing when it or the section is missing. fn runs under the file's lock and
    // must not use the store.
    void VisitSection(std::string_view section,
                      const std::function<void(std::string_view, std::string_view)>& fn) const;

    Status WriteInt(std::string_view section, std::string_view key, int nValue);
    // Refuses values with a line break or NUL: they would turn into lines of their own.
    Status WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Several keys of one section in a single replace of the file.
    Status WriteStrings(std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& values);

private:
    bool Find(std::string_view section, std::string_view key, std::string& strValue) const;
    std::string m_strPath;
};

// The parsing and editing rules on text, without any file.
namespace ini {
// A section or key name as the store matches it (ASCII case folded); GetSection's keys.
std::string FoldKey(std::string strKey);
bool Lookup(std::string_view text, std::string_view section, std::string_view key, std::string& strValue);
std::map<std::string, std::string> SectionValues(std::string_view text, std::string_view section);
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);
// The same as SetValue for each pair in turn, in one pass over the text.
std::string SetValues(std::string_view text, std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values);
bool ParseInt(std::string_view value, int& nResult);
// A value without the blanks and tabs around it, as the settings read their lists and parts.
std::string Trimmed(std::string_view value);
} // namespace ini
