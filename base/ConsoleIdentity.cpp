#include "ConsoleIdentity.h"

#include <climits>
#include <unistd.h>

#include "IniFile.h"
#include "SettingsStore.h"

std::string CleanIdentityText(const std::string& strText, std::size_t nMaxBytes) {
    std::string str = strText;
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
