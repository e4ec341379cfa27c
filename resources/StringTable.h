#pragma once
// The console's string table: every user text that the code refers to by number.
#include <functional>
#include <span>
#include <string>

struct ResString {
    int nId;
    const char* pszText; // UTF-8
};

// The text of nId, or "" when the table has no such id; never null.
const char* LoadResString(int nId);

// Shows fnTranslate(entry) in place of each entry's Chinese text (an empty result keeps it);
// null goes back to Chinese. Called once at start, before any other thread reads the table.
void SetResStringTranslation(const std::function<std::string(const ResString&)>& fnTranslate);

// All entries in Chinese, sorted by id.
std::span<const ResString> ResStringTable();
