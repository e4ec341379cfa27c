#include "SpoolFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>
#include <unistd.h>

#include "FileUtil.h"
#include "Log.h"
#include "SpoolRemover.h"

namespace fs = std::filesystem;

namespace {

void LogProblem(const std::string& strLine) {
    LogWarning("receiver", strLine);
}

} // namespace

Status PrepareSpoolFolder(const std::string& strSpoolPath) {
    std::string strFolder = strSpoolPath;
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back(); // "a file/" would read as missing, not as a file
    std::error_code ec;
    if (!fs::exists(strFolder, ec) && !ec) {
        // With every missing folder above it: a spool on a disk not yet laid out must work at once.
        if (fs::create_directories(strFolder, ec); ec)
            return Status::Fail("cannot create the spool folder " + strSpoolPath + ": " + ec.message());
        LogInfo("receiver", "created the spool folder " + strSpoolPath);
    }
    if (!fs::is_directory(strFolder, ec))
        return Status::Fail("the spool folder " + strSpoolPath + " is no folder" +
                            (ec ? ": " + ec.message() : std::string()));
    if (::access(strFolder.c_str(), W_OK | X_OK) != 0)
        return Status::Fail("cannot write into the spool folder " + strSpoolPath + ": " +
                            std::strerror(errno));
    return Status::Ok();
}

Result<std::uint64_t> GetSpoolFreeBytes(const std::string& strSpoolPath) {
    std::error_code ec;
    const fs::space_info info = fs::space(strSpoolPath, ec);
    if (ec)
        return Result<std::uint64_t>::Fail("free space of " + strSpoolPath + ": " + ec.message());
    return std::uint64_t(info.available);
}

Result<std::uint64_t> GetSpoolFreeMB(const std::string& strSpoolPath) {
    Result<std::uint64_t> bytes = GetSpoolFreeBytes(strSpoolPath);
    if (!bytes)
        return bytes;
    return *bytes / (1024 * 1024);
}

int RemoveUnfinishedSpoolJobs(const std::string& strSpoolPath) {
    // Only folders named like a job stamp are looked at: the spool folder may be a shared one.
    static const std::regex stampName("[0-9]{14}(_[0-9]+)?");
    static const std::regex removingName("[0-9]{14}(_[0-9]+)?" + std::string(kRemovingSuffix));
    int nRemoved = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(strSpoolPath, ec)) {
        std::error_code ecEntry;
        if (!entry.is_directory(ecEntry) || entry.is_symlink(ecEntry))
            continue;
        const std::string strName = entry.path().filename().string();
        if (std::regex_match(strName, removingName)) {
            // The end of the program came before its removal was done.
            if (DeleteFolderTree(entry.path().string())) {
                ++nRemoved;
                LogProblem("removed the rest of " + entry.path().string() + "/: its removal was cut off");
            }
            continue;
        }
        if (!std::regex_match(strName, stampName))
            continue;
        bool bUnfinished = false, bEmpty = true;
        for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), ecEntry)) {
            bEmpty = false;
            if (file.path().extension() == ".dat")
                bUnfinished = true;
        }
        const std::string strFolder = entry.path().string() + "/";
        // A crash between making the folder and its first chunk leaves it empty.
        if (bEmpty && !ecEntry) {
            if (::rmdir(entry.path().c_str()) == 0) {
                ++nRemoved;
                LogProblem("removed empty job folder " + strFolder + ": its arrival was cut off");
            }
            continue;
        }
        if (!bUnfinished)
            continue;
        if (DeleteFolderTree(strFolder)) {
            ++nRemoved;
            LogProblem("removed unfinished job " + strFolder + ": its arrival was cut off");
        } else {
            LogProblem("cannot remove unfinished job " + strFolder);
        }
    }
    return nRemoved;
}
