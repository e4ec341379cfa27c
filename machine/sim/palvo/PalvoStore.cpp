/*
 * Keeps settings as text in a map in front of the INI file. Getters fill the map on first use and
 * parse the text on each call; setters update the map first, mark the key as pending and then try
 * to write all pending keys. One mutex covers the map, the pending set and the file access of
 * getters and setters.
 */
#include "PalvoStore.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace {

// An unset variable and an empty one look the same to callers.
std::string EnvOrEmpty(const char* szName) {
    const char* szValue = std::getenv(szName);
    return szValue ? std::string(szValue) : std::string();
}

std::string UserHome() {
    std::string strHome = EnvOrEmpty("HOME");
    if (!strHome.empty())
        return strHome;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
}

// Created and dropped without a lock, which relies on the library being called from the window
// thread only.
std::unique_ptr<CPalvoStore> g_pStore;

} // namespace

std::string CPalvoStore::DefaultFolder() {
    for (const char* szVar : {"PALVO_HOME", "ZENTRIX_SIM_HOME"}) {
        std::string strFolder = EnvOrEmpty(szVar);
        if (!strFolder.empty())
            return strFolder;
    }
    // The profiles' folder: XDG's configuration folder when set, as Qt resolves it.
    std::string strConfig = EnvOrEmpty("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
    if (strConfig.empty() || strConfig.front() != '/')
        strConfig = UserHome() + "/.config";
    return strConfig + "/vantrel";
}

CPalvoStore::CPalvoStore(std::string strFolder)
    : m_strFolder(std::move(strFolder)), m_ini((std::filesystem::path(m_strFolder) / "palvo.ini").string()) {
    std::error_code ec;
    std::filesystem::create_directories(m_strFolder, ec); // a failure shows on the first write
}

std::string CPalvoStore::FormatFloat(float fValue) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, fValue);
    return std::string(buf, res.ptr);
}

bool CPalvoStore::ParseFloat(std::string_view text, float& fValue) {
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    float f = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), f);
    // The whole text must be a number: 1.5mm is refused and fValue keeps its old value.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return false;
    fValue = f;
    return true;
}

// The caller holds m_mutex. A missing value is cached too, so later edits to the file go unseen
// until the store is reset. The reference survives later insertions, since map nodes do not move.
const std::string& CPalvoStore::Text(const Key& key) {
    auto it = m_mapText.find(key);
    if (it == m_mapText.end())
        it = m_mapText.emplace(key, m_ini.GetString(key.first, key.second, "")).first;
    return it->second;
}

int CPalvoStore::GetInt(std::string_view section, std::string_view key, int nDefault) {
    std::lock_guard guard(m_mutex);
    int nValue = 0;
    return ini::ParseInt(Text({std::string(section), std::string(key)}), nValue) ? nValue : nDefault;
}

float CPalvoStore::GetFloat(std::string_view section, std::string_view key, float fDefault) {
    std::lock_guard guard(m_mutex);
    float fValue = 0;
    return ParseFloat(Text({std::string(section), std::string(key)}), fValue) ? fValue : fDefault;
}

Status CPalvoStore::SetInt(std::string_view section, std::string_view key, int nValue) {
    return Set({std::string(section), std::string(key)}, std::to_string(nValue));
}

Status CPalvoStore::SetFloat(std::string_view section, std::string_view key, float fValue) {
    return Set({std::string(section), std::string(key)}, FormatFloat(fValue));
}

// The map is updated before the write, so getters see the new value even if the write fails. The
// key is moved only after its last use.
Status CPalvoStore::Set(Key key, std::string strText) {
    std::lock_guard guard(m_mutex);
    m_mapText[key] = std::move(strText);
    m_setPending.insert(std::move(key));
    return FlushPending();
}

// The caller holds m_mutex. Stops at the first failure, leaving that key and those after it
// pending. Only the latest text is written: if 1 fails and 2 is set next, the file receives 2.
Status CPalvoStore::FlushPending() {
    std::error_code ec;
    std::filesystem::create_directories(m_strFolder, ec);
    for (auto it = m_setPending.begin(); it != m_setPending.end();) {
        Status st = m_ini.WriteString(it->first, it->second, m_mapText[*it]);
        if (!st)
            return Status::Fail("cannot write " + m_ini.Path() + ": " + st.Error());
        it = m_setPending.erase(it);
    }
    return Status::Ok();
}

CPalvoStore& PalvoStore() {
    if (!g_pStore)
        g_pStore = std::make_unique<CPalvoStore>(CPalvoStore::DefaultFolder());
    return *g_pStore;
}

// Values still pending are lost here, and references from PalvoStore() become invalid, so callers
// fetch the store anew instead of keeping it.
void PalvoResetStore() {
    g_pStore.reset();
}
