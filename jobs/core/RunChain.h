#pragma once
// The run log's hash chain: a line changed, removed or put in later no longer matches.
//
// Each line written carries in its `hash` column the SHA-256, as 64 lower-case hex digits, of
// the hash of the line before it followed directly by the line's own text without its hash
// column: its other cells joined by tabs, without the line end. The line before is the one above
// it in the file (the header is none); its hash is what its `hash` cell holds, empty when it has
// none. So the chain begins at the first line that has a hash, and again after any line without
// one: lines written before the run log had hashes are taken as they are. A line is checked
// against its own hash cell and the cell above it, never against a hash worked out again: a
// broken line is named alone, and the lines after it still check, so a console that starts on a
// broken chain goes on from the stored hash of the last line (the chain the file had).
//
// Without a secret anyone can write a new chain over changed lines, and the last line can be
// removed unseen: the chain finds changes made by hand, by a tool or by a damaged disk.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

inline constexpr const char* kRunHashColumn = "hash";

// The tab-separated cells of a line without its end.
std::vector<std::string> SplitRunCells(std::string_view strLine);
// The index of the hash column in a header's cells; npos when it has none.
std::size_t RunHashColumn(const std::vector<std::string>& header);
// SHA-256 of the previous hash and the text, lower-case hex.
std::string RunChainHash(std::string_view strPreviousHash, std::string_view strText);
// The line's text as it is hashed: its cells but the hash column, joined by tabs.
std::string RunTextWithoutHash(const std::vector<std::string>& cells, std::size_t nHashColumn);
// The line (with or without its end) with its hash filled in, ending with a line end; cells
// missing up to the hash column (a line of an earlier version) are added empty.
std::string SealRunLine(std::string_view strLine, std::size_t nHashColumn,
                        const std::string& strPreviousHash);

// What a new line chains to: the hash cell of the file's last line, and whether that line lacks
// its end (a write a power cut broke off). A missing or empty file chains to nothing.
struct SRunLogTail {
    std::string strHash;
    bool bCutOff = false;
};
Result<SRunLogTail> ReadRunLogTail(const std::string& strPath);

struct SRunChainCheck {
    int nRuns = 0;   // lines under the header
    int nHashed = 0; // of them with a hash
    // Lines (the header being line 1) whose hash does not match, or the last line when it was
    // cut off; in file order.
    std::vector<int> brokenLines;
    bool bLastCutOff = false;
    bool Intact() const { return brokenLines.empty(); }
};
SRunChainCheck CheckRunChain(std::string_view strContent);
Result<SRunChainCheck> CheckRunLogFile(const std::string& strPath);
// For a person: "OK: ..." when intact, else one "PATH:LINE: ..." line for each break.
std::string RunChainReport(const SRunChainCheck& check, const std::string& strPath);
