#pragma once
// The spool folder the jobs arrive in: making it, its free space, and clearing out jobs a crash
// cut off.
#include <cstdint>
#include <string>

#include "Result.h"

// Creates the spool folder, with its missing parents, when it is missing, then checks that job folders can be
// made in it; the failure names the folder. A folder made is logged.
Status PrepareSpoolFolder(const std::string& strSpoolPath);

// Free space of the file system holding the spool folder.
Result<std::uint64_t> GetSpoolFreeBytes(const std::string& strSpoolPath);
Result<std::uint64_t> GetSpoolFreeMB(const std::string& strSpoolPath); // truncated

// Removes the job folders under the spool folder that still hold a ".dat" chunk or no file at
// all: jobs whose arrival was cut off by a crash, which can never print; and what is left of job
// folders whose removal the end of the program cut off (CSpoolRemover). Returns how many were
// removed.
int RemoveUnfinishedSpoolJobs(const std::string& strSpoolPath);
