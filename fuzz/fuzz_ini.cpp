// The INI rules on any text: look-ups, a section's values and edits. The input is the file's
// text, then a NUL, the section, a NUL, the key, a NUL and the value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "IniFile.h"

namespace {
bool IsTrimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

std::string_view NextPart(std::string_view& rest) {
    const auto nPos = rest.find('\0');
    const std::string_view part = rest.substr(0, nPos);
    rest = nPos == std::string_view::npos ? std::string_view() : rest.substr(nPos + 1);
    return part;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    std::string_view rest(reinterpret_cast<const char*>(pData), nSize);
    const std::string_view text = NextPart(rest);
    const std::string_view section = NextPart(rest);
    const std::string_view key = NextPart(rest);
    const std::string_view value = NextPart(rest);

    std::string strFound;
    (void)ini::Lookup(text, section, key, strFound);
    (void)ini::SectionValues(text, section);
    int nValue = 0;
    (void)ini::ParseInt(value, nValue);
    // Names as the console writes them: trimmed, one line, a key that is no comment or section.
    if (value.find_first_of("\r\n") != std::string_view::npos || !IsTrimmed(value) || section.empty() ||
        key.empty() || !IsTrimmed(section) || !IsTrimmed(key) || key[0] == ';' || key[0] == '[' ||
        section.find_first_of("]\r\n") != std::string_view::npos ||
        key.find_first_of("=\r\n") != std::string_view::npos)
        return 0;
    // A value written is the value read back, whatever the rest of the file holds.
    const std::string strEdited = ini::SetValue(text, section, key, value);
    std::string strBack;
    if (!ini::Lookup(strEdited, section, key, strBack) || strBack != value)
        std::abort();
    return 0;
}
