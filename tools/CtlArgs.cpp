/*
 * Turns the words of a command line into one checked command, or into a failure whose message is
 * meant for the user. Values from the environment are laid down first and options overwrite them,
 * wherever they stand among the other words. The words left over are the verb and its arguments;
 * they are checked only after all options are read and the key is settled, so an unreadable key
 * file is reported before a wrong verb. Last, the console's address is brought to the one form to
 * which request paths can be appended.
 */
#include "CtlArgs.h"

#include <fstream>

#include "LocalTime.h"

namespace {

// These verbs take one job id. Except for delete, the sender puts the verb into the request's path
// as it stands, so a word added here goes to the console unchanged.
bool IsJobVerb(const std::string& s) {
    return s == "hold" || s == "release" || s == "stop" || s == "pause" || s == "delete" || s == "start" ||
           s == "resume";
}

Result<std::string> ReadKeyFile(const std::string& strPath) {
    std::ifstream in(strPath);
    std::string strLine;
    // An empty file fails here, while a file whose first line is blank gives an empty key, which
    // means none.
    if (!in || !std::getline(in, strLine))
        return Result<std::string>::Fail("cannot read the key file " + strPath);
    // A file with Windows line ends leaves a carriage return that would otherwise become part of
    // the key. Spaces at the front are kept.
    while (!strLine.empty() && (strLine.back() == '\r' || strLine.back() == ' '))
        strLine.pop_back();
    return strLine;
}

} // namespace

std::string CtlUsage() {
    return "Usage: vantrel-ctl [--console URL] [--key KEY | --key-file FILE] COMMAND\n"
           "Commands:\n"
           "  status [--json]                 the console, its machine and its queue\n"
           "  jobs [--json]                   the queued jobs\n"
           "  hold ID [--until HH:MM]         keep a job back (until a time)\n"
           "  release ID                      let a held job print\n"
           "  stop ID | pause ID              the job on the machine\n"
           "  start ID | resume ID            where the console allows it\n"
           "  delete ID [--files]             a job that is not printing (--files: its file too)\n"
           "  stop-after-current on|off       no job starts by itself after this one\n"
           "  submit FILE [--name NAME]       send a job file, with progress\n"
           "  watch [--json]                  the console's events as they come\n"
           "The console's URL defaults to VANTREL_CONSOLE, the key to VANTREL_KEY or the file in\n"
           "VANTREL_KEY_FILE. Exit codes: 0 done, 1 refused by the console, 2 usage, 3 not reached.\n";
}

Result<SCtlCommand> ParseCtlArgs(const std::vector<std::string>& args, const SCtlEnvironment& env) {
    using R = Result<SCtlCommand>;
    SCtlCommand cmd;
    cmd.strConsole = env.strConsole;
    cmd.strKey = env.strKey;
    std::string strKeyFile = env.strKeyFile;
    bool bKeyGiven = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moving i past the value keeps the loop from reading it again as an option or a word. The
        // next word is taken whatever it looks like, even with dashes in front.
        const auto value = [&](const char* pszName) -> Result<std::string> {
            if (i + 1 >= args.size())
                return Result<std::string>::Fail(std::string(pszName) + " needs a value");
            return args[++i];
        };
        if (a == "--console") {
            cmd.strConsole = VTRY(value("--console"));
        } else if (a == "--key") {
            cmd.strKey = VTRY(value("--key"));
            bKeyGiven = true;
        } else if (a == "--key-file") {
            strKeyFile = VTRY(value("--key-file"));
            // The later of --key and --key-file wins. Clearing the key also drops the one from
            // VANTREL_KEY, which would otherwise keep the file from being read.
            bKeyGiven = false;
            cmd.strKey.clear();
        } else if (a == "--until") {
            cmd.strUntil = VTRY(value("--until"));
        } else if (a == "--name") {
            cmd.strName = VTRY(value("--name"));
        } else if (a == "--files") {
            cmd.bFiles = true;
        } else if (a == "--json") {
            cmd.bJson = true;
        } else if (a == "-h" || a == "--help") {
            // The empty message is the sign for help, which the caller prints as a success; every
            // other failure here has a text.
            return R::Fail("");
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return R::Fail("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }
    // A key from the environment goes before a key file from the environment. An empty --key still
    // counts as given, so it sends no key and the file is left alone.
    if (!bKeyGiven && cmd.strKey.empty() && !strKeyFile.empty())
        cmd.strKey = VTRY(ReadKeyFile(strKeyFile));
    if (words.empty())
        return R::Fail("no command");
    cmd.strVerb = words[0];
    const std::size_t nArgs = words.size() - 1;
    const auto want = [&](std::size_t n) -> Status {
        if (nArgs != n)
            return Status::Fail(cmd.strVerb + " takes " + std::to_string(n) + " argument" +
                                (n == 1 ? "" : "s"));
        return Status::Ok();
    };
    if (cmd.strVerb == "status" || cmd.strVerb == "jobs" || cmd.strVerb == "watch") {
        if (Status s = want(0); !s)
            return R::Fail(s.Error());
    } else if (IsJobVerb(cmd.strVerb)) {
        if (Status s = want(1); !s)
            return R::Fail(s.Error());
        const std::string& strId = words[1];
        // The order matters: std::stoll throws on text without digits or out of range, so both are
        // ruled out first. Eighteen digits always fit a 64-bit number, and the last test refuses 0
        // and 000.
        if (strId.empty() || strId.size() > 18 ||
            strId.find_first_not_of("0123456789") != std::string::npos || std::stoll(strId) <= 0)
            return R::Fail("a job id is a positive number, not " + strId);
        cmd.nJob = std::stoll(strId);
        if (!cmd.strUntil.empty() && (cmd.strVerb != "hold" || !ParseClockTime(cmd.strUntil)))
            return R::Fail(cmd.strVerb != "hold" ? "--until goes with hold" : "--until needs a time HH:MM");
    } else if (cmd.strVerb == "stop-after-current") {
        if (Status s = want(1); !s)
            return R::Fail(s.Error());
        if (words[1] != "on" && words[1] != "off")
            return R::Fail("stop-after-current takes on or off");
        cmd.bOn = words[1] == "on";
    } else if (cmd.strVerb == "submit") {
        if (Status s = want(1); !s)
            return R::Fail(s.Error());
        cmd.strFile = words[1];
    } else {
        return R::Fail("unknown command " + cmd.strVerb);
    }
    if (cmd.bFiles && cmd.strVerb != "delete")
        return R::Fail("--files goes with delete");
    if (!cmd.strName.empty() && cmd.strVerb != "submit")
        return R::Fail("--name goes with submit");
    if (cmd.strConsole.empty())
        return R::Fail("which console? give --console URL or set VANTREL_CONSOLE");
    while (!cmd.strConsole.empty() && cmd.strConsole.back() == '/')
        cmd.strConsole.pop_back();
    // Searching back from position 0 can only match at the very start. The event connection also
    // relies on the scheme being there, as it replaces the first four letters.
    if (cmd.strConsole.rfind("http://", 0) != 0 && cmd.strConsole.rfind("https://", 0) != 0)
        cmd.strConsole = "http://" + cmd.strConsole;
    return cmd;
}
