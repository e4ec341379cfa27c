#include "ConsoleIdentity.h"

#include <climits>
#include <unistd.h>

#include "IniFile.h"
#include "SettingsStore.h"

namespace {

// The length of the UTF-8 character at p (at most n bytes there), 0 when it is not one.
std::size_t Utf8Length(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    const std::size_t nLength = c < 0x80           ? 1
                                : (c >> 5) == 0x6  ? 2
                                : (c >> 4) == 0xE  ? 3
                                : (c >> 3) == 0x1E ? 4
                                                   : 0;
    if (nLength == 0 || nLength > n || (nLength == 2 && c < 0xC2))
        return 0;
    for (std::size_t i = 1; i < nLength; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return nLength;
}

} // namespace

std::string CleanIdentityText(const std::string& strText, std::size_t nMaxBytes) {
    // A profile edited in another code page holds bytes no UTF-8 reader takes (a metrics scrape
    // would fail whole): each such byte becomes '?'.
    std::string str;
    const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
    for (std::size_t i = 0; i < strText.size();) {
        const std::size_t n = Utf8Length(p + i, strText.size() - i);
        if (n == 0) {
            str += '?';
            ++i;
            continue;
        }
        str.append(strText, i, n);
        i += n;
    }
    for (char& c : str)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    const auto nFirst = str.find_first_not_of(' ');
    if (nFirst == std::string::npos)
        return {};
    str = str.substr(nFirst, str.find_last_not_of(' ') - nFirst + 1);
    if (str.size() > nMaxBytes) {
        // Never half a character: back to the first byte of the one cut.
        std::size_t n = nMaxBytes;
        while (n > 0 && (static_cast<unsigned char>(str[n]) & 0xC0) == 0x80)
            --n;
        str.resize(n);
        while (!str.empty() && str.back() == ' ')
            str.pop_back();
    }
    return str;
}

SConsoleIdentity ReadConsoleIdentity(const CIniFile& profile, const std::string& strHostName) {
    SConsoleIdentity identity;
    identity.strName =
        CleanIdentityText(profile.GetString(settings::kSetup, settings::kName, ""), kMaxNameBytes);
    if (identity.strName.empty())
        identity.strName = CleanIdentityText(strHostName, kMaxNameBytes);
    if (identity.strName.empty())
        identity.strName = "vantrel";
    identity.strLocation =
        CleanIdentityText(profile.GetString(settings::kSetup, settings::kLocation, ""), kMaxLocationBytes);
    return identity;
}

std::string LocalHostName() {
    char sz[HOST_NAME_MAX + 1] = {};
    if (::gethostname(sz, sizeof sz - 1) != 0 || sz[0] == '\0')
        return "vantrel";
    return sz;
}
