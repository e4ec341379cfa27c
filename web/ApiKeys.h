#pragma once
// CApiKeyStore: the API keys of a home, as a file beside the spool that only its owner reads
// (0600). A key is 256 random bits; the file keeps its name, role, creation time and the SHA-256
// of its text, never the text, so a copy of the home gives nobody a key. The console and the
// command line of another process change it with a lock and an atomic replace; a reader sees a
// change at its next Refresh, without a restart. Plain Qt Core.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

enum class EApiRole { Viewer, Operator };

// "viewer", "operator"; none for another text.
const char* ApiRoleName(EApiRole eRole);
std::optional<EApiRole> ParseApiRole(std::string_view str);

using ApiKeyHash = std::array<std::uint8_t, 32>;

struct SApiKey {
    std::string strName;
    EApiRole eRole = EApiRole::Viewer;
    std::string strCreated; // ISO 8601 with the local offset
    ApiKeyHash hash{};
};

class CApiKeyStore {
public:
    // The file of the home's keys.
    static std::string PathInHome(const std::string& strHome);
    explicit CApiKeyStore(std::string strPath) : m_strPath(std::move(strPath)) {}

    // Reads the file again when it was replaced or changed since the last look (a stat when not).
    void Refresh();
    const std::vector<SApiKey>& Keys() const { return m_keys; }
    // The key a request carries, compared with every stored hash in the same time, whether or
    // not one matches and where.
    std::optional<SApiKey> Find(std::string_view key) const;

    // Names are 1 to 64 letters, digits, '.', '_' and '-', beginning with a letter or digit:
    // they appear in logs and records.
    static Status CheckName(std::string_view strName);
    // A new key under a new name; its text, which nothing keeps.
    Result<std::string> Add(const std::string& strName, EApiRole eRole);
    Status Revoke(const std::string& strName);

    static ApiKeyHash HashOf(std::string_view key);

private:
    // Under the lock of the file: the keys as the file has them now, changed by fnChange, written.
    template <class Fn> Status Change(Fn&& fnChange);
    Result<std::vector<SApiKey>> ReadFile() const;

    std::string m_strPath;
    std::vector<SApiKey> m_keys;
    // What the last read saw of the file; no file is all zero.
    std::uint64_t m_nInode = 0;
    std::int64_t m_nSize = -1, m_nModifiedNs = -1;
};

// "vk_" and 43 characters of base64url: 32 bytes from the kernel's random source.
Result<std::string> MakeApiKeyText();
