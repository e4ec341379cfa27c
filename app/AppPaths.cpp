/*
 * Settles the home and profile folders at start, creates them, and keeps them in one global that
 * the getters read. InitAppPaths must succeed before HomePath is of use, since until then both
 * strings are empty. The profile folder is also handed to the settings store.
 */
#include "AppPaths.h"

#include <filesystem>
#include <system_error>

#include "SettingsStore.h"

namespace {

AppPaths g_paths;

std::string WithSeparator(std::string str) {
    if (str.empty() || str.back() != '/')
        str += '/';
    return str;
}

Status MakeFolder(const std::string& strFolder) {
    std::error_code ec;
    std::filesystem::create_directories(strFolder, ec);
    if (ec)
        return Status::Fail("cannot create " + strFolder + ": " + ec.message());
    return Status::Ok();
}

} // namespace

Status InitAppPaths(const std::string& strHomeOption, const std::string& strDataLocation,
                    const std::string& strConfigLocation) {
    AppPaths paths;
    if (!strHomeOption.empty()) {
        // Run in /srv, "--home a/../b" becomes "/srv/b/", so a later change of working directory
        // can't move the home.
        paths.strHome = WithSeparator(std::filesystem::absolute(strHomeOption).lexically_normal().string());
        paths.strProfileFolder = paths.strHome;
    } else {
        paths.strHome = WithSeparator(strDataLocation);
        paths.strProfileFolder = WithSeparator(strConfigLocation);
    }
    if (Status s = MakeFolder(paths.strHome); !s)
        return s;
    if (Status s = MakeFolder(paths.strProfileFolder); !s)
        return s;
    // Stored only once both folders exist, so a failure leaves the earlier paths in place.
    g_paths = paths;
    settings::SetProfileFolder(paths.strProfileFolder);
    return Status::Ok();
}

const AppPaths& GetAppPaths() {
    return g_paths;
}

std::string HomePath(const std::string& strRelative) {
    return g_paths.strHome + strRelative;
}
