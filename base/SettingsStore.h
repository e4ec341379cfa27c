#pragma once
// The console's two settings stores: the application profile (vantrel.ini) and the system
// profile (system.ini), kept as two separate classic INI files in one folder. Values are read
// from disk on demand; nothing is cached.
//
// Frozen: the section and key names below, their spelling and case included ("Setup NetFile",
// "BufPath", "DISPLAYDLG", "UVLAMP", "File Count"), are what printers' existing profiles hold
// and older consoles read. Renaming one loses the operator's settings.
#include <string>
#include <string_view>

#include "IniFile.h"

namespace settings {

// Where both profiles live; set once at start, before any other thread runs.
void SetProfileFolder(const std::string& strFolder);
const std::string& ProfileFolder();

CIniFile& AppProfile();
CIniFile& SystemProfile();

struct IntKey {
    const char* pszSection;
    const char* pszKey;
    int nDefault;
};

// Application profile.
inline constexpr const char* kRecentFiles = "Recent Files";
inline constexpr const char* kSetupNetFile = "Setup NetFile";
inline constexpr const char* kSetupUVLamp = "Setup UVLamp";
inline constexpr const char* kSetup = "Setup";
inline constexpr const char* kLanguage = "Language"; // string: "zh", "en"; empty follows the system
// strings: the console's name on the LAN (empty: the host name) and where it stands
inline constexpr const char* kName = "Name";
inline constexpr const char* kLocation = "Location";
// string: the history list's column widths in pixels as the operator left them, "200,120,..."
inline constexpr const char* kHistoryColumnWidths = "HistoryColumnWidths";

inline constexpr IntKey kFileCount{kRecentFiles, "File Count", 0};
inline constexpr IntKey kTcpPort{kSetupNetFile, "TcpPort", 0};       // 0 means 9100
inline constexpr IntKey kPrintCount{kSetupNetFile, "PrintCount", 0}; // 0 means 1
inline constexpr IntKey kDeleteFile{kSetupNetFile, "DeleteFile", 0};
inline constexpr IntKey kDisplayDlg{kSetupNetFile, "DISPLAYDLG", 0};
inline constexpr IntKey kIdleSeconds{kSetupNetFile, "IdleSeconds", 300}; // 0 means no limit
inline constexpr IntKey kUVLamp{kSetupUVLamp, "UVLAMP", 0};
inline constexpr const char* kBufPath = "BufPath";         // string, empty means <home>/spool/
inline constexpr const char* kBindAddress = "BindAddress"; // string, empty or "*" means every interface
inline constexpr const char* kAllowFrom = "AllowFrom";     // addresses and networks, empty means anyone

// Queue control.
inline constexpr const char* kQueue = "Queue";
inline constexpr IntKey kHoldArrivals{kQueue, "HoldArrivals", 0};
inline constexpr const char* kHoldArrivalsUntil = "HoldArrivalsUntil"; // string "HH:MM", empty: by hand
inline constexpr IntKey kConfirmBeforeNext{kQueue, "ConfirmBeforeNext", 0};

// Default passes per resolution; a 0 is replaced by these at start.
struct DpiPassKey {
    const char* pszKey;
    int nResolution;
    int nStartDefault;
};
inline constexpr DpiPassKey kDpiPasses[] = {
    {"DPI360", 360, 2}, {"DPI540", 540, 3}, {"DPI720", 720, 4}, {"DPI1080", 1080, 6}, {"DPI1440", 1440, 8}};

std::string RecentFileKey(int n);    // "File_" + n
std::string RecentPassnumKey(int n); // "Passnum_" + n
// "Copies_" + n: added after the keys above; older versions ignore it, and new keys of the list
// go after it the same way, the existing ones unchanged.
std::string RecentCopiesKey(int n);
// Of a held job only: "Held_" + n, the state a release returns it to ("ready", "waiting",
// "missing"), and "HoldUntil_" + n, when it releases itself (seconds since the epoch).
std::string RecentHeldKey(int n);
std::string RecentHoldUntilKey(int n);
// "HoldWhy_" + n: why a check held it (it would not finish); empty for a hold by hand.
std::string RecentHoldWhyKey(int n);
// "Name_" + n: the job's name where it came from (a hot folder's file name); empty for none.
std::string RecentNameKey(int n);

// System profile, section "SparyParam File".
inline constexpr const char* kSparyParamFile = "SparyParam File";
inline constexpr IntKey kSelectLcLmType{kSparyParamFile, "SelectLcLmType", 0};
// "ShiftBase_", "SprayBase_" or "SprayTempreture_" + colour + group; group 1 is written as "".
std::string SparyKey(std::string_view family, std::string_view colour, std::string_view group);

int ReadInt(CIniFile& store, const IntKey& key);

} // namespace settings
