#pragma once
// The command line of vantrel-ctl: which console, which key, and the one command to send it.
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

struct SCtlCommand {
    std::string strConsole; // base URL, "http://host:port" (no trailing slash)
    std::string strKey;     // empty: none
    std::string
        strVerb;        // status, jobs, hold, release, stop, pause, delete, stop-after-current, submit, watch
    long long nJob = 0; // of the job commands
    std::string strUntil; // hold --until HH:MM
    bool bFiles = false;  // delete --files
    bool bOn = false;     // stop-after-current on|off
    std::string strFile;  // submit FILE
    std::string strName;  // submit --name
    bool bJson = false;   // watch --json, status/jobs as they came
};

// The process environment the defaults come from (VANTREL_CONSOLE, VANTREL_KEY, VANTREL_KEY_FILE).
struct SCtlEnvironment {
    std::string strConsole, strKey, strKeyFile;
};

// args without the program's name. A key file is read here (its first line); a failure is a usage
// error with a message fit for stderr.
Result<SCtlCommand> ParseCtlArgs(const std::vector<std::string>& args, const SCtlEnvironment& env);
std::string CtlUsage();

// Exit codes, as lp and friends have them.
enum ECtlExit { kCtlDone = 0, kCtlRefused = 1, kCtlUsage = 2, kCtlUnreachable = 3 };
