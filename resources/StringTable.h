#pragma once
// The console's string table: every user text that the code refers to by number.
#include <span>

struct ResString {
    int nId;
    const char* pszText; // UTF-8
};

// The text of nId, or "" when the table has no such id; never null.
const char* LoadResString(int nId);

// All entries, sorted by id.
std::span<const ResString> ResStringTable();
