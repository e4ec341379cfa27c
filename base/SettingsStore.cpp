/*
 * Keeps the process's one pair of INI stores and builds the numbered and composed key names used
 * in them. SetProfileFolder creates both stores together; AppProfile and SystemProfile hand out
 * references to them, choosing the working directory if no folder was set. ReadInt then reads
 * through such a reference.
 */
#include "SettingsStore.h"

#include <memory>
#include <mutex>

namespace settings {

namespace {
struct Stores {
    std::string strFolder;
    std::unique_ptr<CIniFile> app;
    std::unique_ptr<CIniFile> system;
};

Stores& TheStores() {
    static Stores stores;
    return stores;
}

std::string WithSeparator(std::string strFolder) {
    // "/srv/p" becomes "/srv/p/"; an empty folder stays empty, so the file names remain relative
    // instead of landing in the root.
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}
} // namespace

// Replaces both store objects, so references obtained earlier from AppProfile or SystemProfile
// must not be used afterwards.
void SetProfileFolder(const std::string& strFolder) {
    Stores& s = TheStores();
    s.strFolder = WithSeparator(strFolder);
    s.app = std::make_unique<CIniFile>(s.strFolder + "vantrel.ini");
    s.system = std::make_unique<CIniFile>(s.strFolder + "system.ini");
}

const std::string& ProfileFolder() {
    return TheStores().strFolder;
}

CIniFile& AppProfile() {
    Stores& s = TheStores();
    if (!s.app)
        SetProfileFolder("./");
    return *s.app;
}

CIniFile& SystemProfile() {
    Stores& s = TheStores();
    if (!s.system)
        SetProfileFolder("./");
    return *s.system;
}

std::string RecentFileKey(int n) {
    return "File_" + std::to_string(n);
}
std::string RecentPassnumKey(int n) {
    return "Passnum_" + std::to_string(n);
}

std::string RecentCopiesKey(int n) {
    return "Copies_" + std::to_string(n);
}
std::string RecentHeldKey(int n) {
    return "Held_" + std::to_string(n);
}
std::string RecentHoldUntilKey(int n) {
    return "HoldUntil_" + std::to_string(n);
}
std::string RecentHoldWhyKey(int n) {
    return "HoldWhy_" + std::to_string(n);
}

std::string RecentNameKey(int n) {
    return "Name_" + std::to_string(n);
}

// Joined without separators: "SprayBase_", "C" and "2" give "SprayBase_C2".
std::string SparyKey(std::string_view family, std::string_view colour, std::string_view group) {
    std::string strKey(family);
    strKey += colour;
    strKey += group;
    return strKey;
}

// A stored 0 comes back as 0: for kTcpPort the caller must turn it into 9100.
int ReadInt(CIniFile& store, const IntKey& key) {
    return store.GetInt(key.pszSection, key.pszKey, key.nDefault);
}

} // namespace settings
