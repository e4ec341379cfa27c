#pragma once
// The run log: one appended line per print run, tab-separated under a header line that names
// the columns, so that later readers find columns by name and new ones go at the end.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InkEstimate.h"
#include "Machine.h"
#include "Result.h"

// Interrupted: a crash cut the run off; it is closed at the next start with the copies printed.
enum class ERunResult { Printed, Stopped, MachineBrokeOff, ArrivalBrokenOff, Interrupted };

const char* RunResultName(ERunResult eResult);

// Who stopped a run, as the run log's stopped_by names them; a remote stop names its key.
inline constexpr const char* kStoppedByOperator = "operator"; // at the window
inline constexpr const char* kStoppedByPanel = "panel";       // the machine's stop key

struct SRunLogEntry {
    std::string strStart, strEnd; // "YYYY-MM-DD hh:mm:ss", local time
    std::string strPath;
    std::string strJobName; // what its sender called it; empty: the file's name
    int nCopiesAsked = 0, nCopiesDone = 0;
    ERunResult eResult = ERunResult::Printed;
    double dWidthMm = 0, dHeightMm = 0;
    double dAreaM2 = 0; // of the copies done, times copies side by side
    int nPasses = 0;
    std::optional<SInkEstimate> ink; // of the copies done; none without drop counts
    // What the machine printed: the copies done and the lines it took of a copy it did not
    // complete.
    std::int64_t nLinesPrinted = 0;
    double dAreaPrintedM2 = 0;
    std::optional<SInkEstimate> inkPrinted; // none without drop counts
    std::string strStoppedBy;               // of a stopped run; empty otherwise
    std::optional<SUVLampsOn> uvLamps;      // the lamp settings the run printed with, when known
};

inline constexpr const char* kRunLogName = "PrintRuns.tsv";

// The uv_lamps cell: the four choices as "1,1,0,1"; anything else reads as none.
std::string UVLampsCell(const SUVLampsOn& lamps);
std::optional<SUVLampsOn> ParseUVLampsCell(std::string_view cell);

std::string RunLogPath(const std::string& strHome);
std::string RunLogHeader();
std::string FormatRunLogLine(const SRunLogEntry& entry);
// Appends one whole line (the header first when the file is new), its hash chained to the line
// before it (RunChain.h), and syncs it. A file that an earlier version began, with fewer columns,
// first gets today's header line.
Status AppendRunLog(const std::string& strPath, const SRunLogEntry& entry);
// The same for a line formatted before (with its line end), by this version or an earlier one.
Status AppendRunLogLine(const std::string& strPath, const std::string& strLine);
// Rows of the file as cells, the header first; for readers and tests.
std::vector<std::vector<std::string>> ReadRunLog(const std::string& strPath);

// Bytes [nFrom, nFrom + n) of the open run log, fewer at its end.
Result<std::string> ReadRunLogRange(int fd, std::int64_t nFrom, std::size_t n);

// A run-log line's cells (split at tabs; the line holds no tab of its own), and one of them by
// its column, empty past the line's end or for a column the header has not (-1).
std::vector<std::string_view> RunLogCells(std::string_view line);
std::string_view RunLogCellAt(const std::vector<std::string_view>& cells, int nIndex);
