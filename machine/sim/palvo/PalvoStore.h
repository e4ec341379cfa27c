#pragma once
// The values the library keeps: a cache over palvo.ini that returns exactly what was set, even
// while the file cannot be written. Values that could not be written are retried on the next
// write, so a passing failure loses nothing. Plain C++, no Qt.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "IniFile.h"
#include "Result.h"

class CPalvoStore {
public:
    // PALVO_HOME, else ZENTRIX_SIM_HOME, else the user's configuration folder + "/vantrel".
    static std::string DefaultFolder();

    explicit CPalvoStore(std::string strFolder);

    const std::string& Folder() const { return m_strFolder; }
    const std::string& IniPath() const { return m_ini.Path(); }

    // A missing or unreadable value reads as the default.
    int GetInt(std::string_view section, std::string_view key, int nDefault);
    float GetFloat(std::string_view section, std::string_view key, float fDefault);

    // The value is kept for the getters whether or not it reached the file.
    Status SetInt(std::string_view section, std::string_view key, int nValue);
    Status SetFloat(std::string_view section, std::string_view key, float fValue);

    // Shortest text that reads back as the same float, independent of the C locale.
    static std::string FormatFloat(float fValue);
    static bool ParseFloat(std::string_view text, float& fValue);

private:
    using Key = std::pair<std::string, std::string>;
    const std::string& Text(const Key& key);
    Status Set(Key key, std::string strText);
    Status FlushPending();

    std::string m_strFolder;
    CIniFile m_ini;
    std::mutex m_mutex;
    std::map<Key, std::string> m_mapText; // what was read or set, by (section, key)
    std::set<Key> m_setPending;           // set but not yet in the file
};

// The library's one store, made on first use from DefaultFolder().
CPalvoStore& PalvoStore();
// Drops it, so that the next use reads the environment and the file again.
void PalvoResetStore();
