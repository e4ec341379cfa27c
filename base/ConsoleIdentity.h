#pragma once
// The console's name and where it stands, one for every view: the LAN announcement, the page,
// the API, the metrics and the feeds. [Setup] Name= (empty: the host name) and
// [Setup] Location=, cleaned so that each of them can carry it as it is.
#include <cstddef>
#include <string>

class CIniFile;

struct SConsoleIdentity {
    std::string strName;     // never empty; at most kMaxNameBytes of UTF-8
    std::string strLocation; // may be empty; at most kMaxLocationBytes
    bool operator==(const SConsoleIdentity&) const = default;
};

// A DNS-SD instance name is one label of 63 bytes; a TXT entry ("note=...") is 255 at most.
inline constexpr std::size_t kMaxNameBytes = 63;
inline constexpr std::size_t kMaxLocationBytes = 200;

// Trimmed, control characters made spaces, bytes that are not UTF-8 made '?', cut to nMaxBytes at
// a character boundary.
std::string CleanIdentityText(const std::string& strText, std::size_t nMaxBytes);
SConsoleIdentity ReadConsoleIdentity(const CIniFile& profile, const std::string& strHostName);
// This computer's host name, "vantrel" when it has none.
std::string LocalHostName();
