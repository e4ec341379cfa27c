#pragma once
// The printed-job history as plain data: the file "Printed.dat" (five lines per row, each line
// ended by CR CR LF), the export text and the total printing time. No windows here.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "IPrintedJobHandle.h"
#include "Result.h"

// file, start time, finish time, count, total printing time
using PrintedRow = std::array<std::string, 5>;

inline constexpr const char* kPrintedLineEnd = "\r\r\n";

// "Printed.dat" inside the home: /srv/p1/ gives /srv/p1/Printed.dat.
std::string PrintedHistoryPath(const std::string& strHome);
// Where earlier versions kept it, beside the home: /srv/p1/ gives /srv/p1Printed.dat.
std::string OldPrintedHistoryPath(const std::string& strHome);
// The file to use: a history at the old place is moved into the home first, unless the home
// has one already; when the move fails the old file is used where it is. Logged.
std::string PreparePrintedHistory(const std::string& strHome);

// "h:m:s" of finish - start, hours within a day, no leading zeros; start is read as
// "%4d%2d%2d, %d:%d:%d", finish as "%4d%2d%2d,%d:%d:%d" in local time. Empty when either text
// cannot be read; a finish before the start shows 0:0:0.
std::string FormatTotalPrintTime(const std::string& strStartTime, const std::string& strFinishTime);

// The history row of a print run's record, with its total printing time.
PrintedRow PrintedRowOf(const PrintedJobRecord& record);

// Line k starts a row when k % 5 == 0 and otherwise sets column k % 5 of the last row; every
// trailing CR and LF of a line is dropped, so CR CR LF, CR LF and LF files read alike.
std::vector<PrintedRow> DecodePrintedHistory(std::string_view content);
// Line breaks inside a value would shift every later row, so they are written as blanks.
std::string EncodePrintedHistory(const std::vector<PrintedRow>& rows);

// One line per row: columns 0 to 3, each followed by a TAB, then CR CR LF.
std::string EncodePrintedExport(const std::vector<PrintedRow>& rows);

// The number of lines DecodePrintedHistory reads; a whole history has five per row.
std::size_t CountPrintedLines(std::string_view content);

// A missing or unreadable file is an empty history. pbWhole, when given, tells whether the
// file's line count is a multiple of five (a missing file is whole).
std::vector<PrintedRow> LoadPrintedHistory(const std::string& strPath, bool* pbWhole = nullptr);
Status SavePrintedHistory(const std::string& strPath, const std::vector<PrintedRow>& rows);
// Adds one row at the end of the file and syncs it, without rewriting what is there; a last
// line without its line end gets one first. Returns where in the file the record begins.
Result<std::uint64_t> AppendPrintedRecord(const std::string& strPath, const PrintedRow& row);
// Keeps the file as it is beside itself, as "<file>.damaged-YYYYMMDD" of tNow (with "_2", "_3",
// ... when that exists), and logs it: the name kept, or the failure.
Result<std::string> KeepDamagedPrintedHistory(const std::string& strPath, std::time_t tNow);
