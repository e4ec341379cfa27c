#pragma once
// The console's folders: its home (spool, Preview, pictures, history) and the folder of its
// two profiles. Set once at start from the command line, before any other thread runs.
#include <string>

#include "Result.h"

struct AppPaths {
    std::string strHome;          // ends with '/'
    std::string strProfileFolder; // ends with '/'
};

// --home DIR puts both in DIR; otherwise the home is the user's data folder for the console
// and the profiles live in its configuration folder. Both are created.
Status InitAppPaths(const std::string& strHomeOption, const std::string& strDataLocation,
                    const std::string& strConfigLocation);

const AppPaths& GetAppPaths();
// The home folder followed by a relative path: HomePath("Preview/temp.bmp").
std::string HomePath(const std::string& strRelative);
