#include "SimPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string SimWithSeparator(std::string strFolder) {
    if (strFolder.empty())
        return "./";
    if (strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}

static std::string HomeFolder() {
    if (const char* psz = std::getenv("HOME"); psz && *psz)
        return psz;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* pResult = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &pResult) == 0 && pResult &&
        pResult->pw_dir)
        return pResult->pw_dir;
    return "/tmp";
}

std::string SimDefaultStateFolder() {
    if (const char* psz = std::getenv("ZENTRIX_SIM_HOME"); psz && *psz)
        return SimWithSeparator(psz);
    // The console's profile folder: XDG's configuration folder when it is set and absolute,
    // as Qt resolves it, so that vantrel-simctl finds a console started without --home.
    if (const char* psz = std::getenv("XDG_CONFIG_HOME"); psz && *psz == '/')
        return SimWithSeparator(psz) + "vantrel/";
    return SimWithSeparator(HomeFolder()) + ".config/vantrel/";
}
