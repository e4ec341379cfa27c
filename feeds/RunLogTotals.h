#pragma once
// CRunLogTotals: the sums of the run log that the metrics count (runs by result, copies, square
// metres, ink by ink, lines), read from the file as it grows: each call reads only the lines
// appended since the last one, and the whole file again once it was replaced (a renewed header).
// Counted from the file, they never go back across a restart of the console. Plain C++, one
// thread at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

struct SRunLogTotals {
    std::map<std::string, std::uint64_t> runsByResult; // "printed", "stopped", ...
    std::uint64_t nCopies = 0;
    double dAreaM2 = 0;
    std::map<std::string, double> inkMlByInk; // "C", "M", ...
    std::uint64_t nLines = 0;
};

class CRunLogTotals {
public:
    // A job's lines per copy, for lines of the log without a lines_printed cell; none when unknown.
    using FnJobLines = std::function<std::optional<std::int64_t>(const std::string& strPath)>;

    CRunLogTotals(std::string strPath, FnJobLines fnJobLines);
    void SetJobLines(FnJobLines fn) { m_fnJobLines = std::move(fn); }

    // Reads what was appended since the last call; false (the sums kept) when the file cannot
    // be read now. A missing file is an empty log.
    bool CatchUp();
    const SRunLogTotals& Totals() const { return m_totals; }

private:
    void Reset();
    void TakeHeader(const std::string& strLine);
    void TakeLine(const std::string& strLine);

    std::string m_strPath;
    FnJobLines m_fnJobLines;
    SRunLogTotals m_totals;
    // Where the next read starts, in which file.
    off_t m_nOffset = 0;
    dev_t m_nDevice = 0;
    ino_t m_nInode = 0;
    bool m_bHaveHeader = false;
    // Column indexes by name, -1 when the header has no such column.
    int m_nResult = -1, m_nCopiesDone = -1, m_nArea = -1, m_nAreaPrinted = -1, m_nInk = -1,
        m_nInkPrinted = -1, m_nLinesPrinted = -1, m_nPath = -1;
};
