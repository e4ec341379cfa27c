#pragma once
// The logic of the network print settings dialog, without windows: pass lists by printer
// type, the spool path shown and stored, storing the settings in one replace of their section,
// and emptying the spool folder of its job folders only.
#include <array>
#include <string>
#include <vector>

#include "IniFile.h"
#include "Result.h"

// The settings of section "Setup NetFile" as the dialog edits them.
struct SNetPrintSettings {
    int nTcpPort = 9100;
    int nCopies = 1;
    bool bDeleteAfterPrint = false;
    std::string strSpoolPath; // ends with '/'
    // Default passes for 360, 540, 720, 1080 and 1440 dpi (keys DPI360 ... DPI1440).
    std::array<int, 5> nPasses = {0, 0, 0, 0, 0};
    bool bShowInkDialog = false;
    bool operator==(const SNetPrintSettings&) const = default;
};

inline constexpr int kPassListCount = 5; // 360, 540, 720, 1080, 1440 dpi
inline constexpr int kPassResolutions[kPassListCount] = {360, 540, 720, 1080, 1440};

// One pass list of the dialog as the printer type makes it.
struct SPassList {
    std::string strLabel;
    bool bVisible = true;
    std::vector<int> entries;
};

enum class EPrinterGroup { kGroupA, kGroupB, kType12, kOther };
EPrinterGroup PrinterGroupOf(int nPrinterType);
// Lists in the order 360, 540, 720, 1080, 1440 dpi.
std::array<SPassList, kPassListCount> BuildPassLists(int nPrinterType);
// The entry to select for stored count c in list nList (0 = 360 dpi ... 4 = 1440 dpi); always an
// index of the list.
int SelectPassIndex(int nPrinterType, int nList, int c, const std::vector<int>& entries);

// Reads the section with its defaults: port 0 -> 9100, copies 0 -> 1, empty BufPath ->
// <home>/spool/.
SNetPrintSettings ReadNetPrintSettings(const CIniFile& profile, const std::string& strHome);
// All keys of the section in one atomic replace of the profile.
Status WriteNetPrintSettings(CIniFile& profile, const SNetPrintSettings& settings);

// The field shows the spool path without its last folder: /data/spool/ shows as /data/.
std::string SpoolFieldText(const std::string& strSpoolPath);
// From the field to the spool path: a trailing '/' and, unless the last folder already is
// "spool" (any case), "spool/" appended. Empty when the field is empty.
std::string SpoolPathFromField(const std::string& strField);
// Creates every level of the folder; existing folders are fine.
Status CreateSpoolFolder(const std::string& strSpoolPath);

// Free space of the file system of the folder (or of its nearest existing parent), MB truncated;
// 0 when it cannot be asked.
int SpoolFreeMB(const std::string& strSpoolPath);

// The port and copies fields: a clear reason when a value is refused.
Status CheckPortText(const std::string& strText, int& nPort);
Status CheckCopiesText(const std::string& strText, int& nCopies);

// Removes the job folders inside the spool folder and nothing else: files and links in it and
// the folder itself stay. Refuses a folder that is empty, relative, the root, not named "spool",
// or the home or one of its parents (after resolving links). Returns how many were removed.
Result<int> EmptySpoolFolder(const std::string& strSpoolPath, const std::string& strHome);
