#pragma once
// CPrintedHistoryStore: the rows of "Printed.dat" without holding them. The file is read once
// for where each record starts; a row is read back from the file when it is asked for, so a
// history of a million records costs a few bytes each. Only rows that the file does not hold
// yet (their write failed) are kept in memory until the file is written again. No windows here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PrintedHistory.h"
#include "Result.h"

class CPrintedHistoryStore {
public:
    explicit CPrintedHistoryStore(std::string strPath);
    ~CPrintedHistoryStore();
    CPrintedHistoryStore(const CPrintedHistoryStore&) = delete;
    CPrintedHistoryStore& operator=(const CPrintedHistoryStore&) = delete;

    const std::string& Path() const { return m_strPath; }

    // Reads the file as DecodePrintedHistory does (a missing or unreadable one is empty).
    // pbWhole, when given, tells whether its line count is a multiple of five.
    void Load(bool* pbWhole = nullptr);

    std::size_t Size() const { return m_spans.size() + m_unsaved.size(); }
    // Row i (< Size()); cells the file has no line for are empty.
    PrintedRow Row(std::size_t i) const;
    // Every row; for small histories and tests.
    std::vector<PrintedRow> AllRows() const;

    // Adds a row at the end of the file (AppendPrintedRecord). When that fails the row is kept
    // in memory and the failure returned: the file is then behind until Rewrite works.
    Status Append(const PrintedRow& row);
    // Adds a row in memory only, for a Rewrite that follows.
    void AddUnsaved(const PrintedRow& row);
    // Drops rows from the list; the file is left as it is until Rewrite.
    void Remove(const std::vector<int>& nRows);
    // Replaces the file by the rows as listed (written whole, then renamed over it) and reads
    // the new one from then on. On failure the old file stays and is still read.
    Status Rewrite();
    // The export text (EncodePrintedExport) of every row, written in pieces.
    Status Export(const std::string& strPath) const;

private:
    struct SSpan {
        std::uint64_t nStart; // of the record's first line
        std::uint64_t nEnd;   // after its last line
    };
    void Open();
    void Close();
    PrintedRow ReadSpan(const SSpan& span) const;
    // Every row in order, the file read in large blocks; false when fn says stop.
    bool ForEachRow(const std::function<bool(const PrintedRow&)>& fn) const;
    void ForgetCache() const;

    std::string m_strPath;
    int m_fd = -1; // the file the spans point into
    std::vector<SSpan> m_spans;
    std::vector<PrintedRow> m_unsaved; // after the spans
    // The rows read last, by index modulo its size: a view asks for a row's cells one by one.
    struct SCached {
        std::size_t nRow = SIZE_MAX;
        PrintedRow row;
    };
    mutable std::array<SCached, 64> m_cache;
};
