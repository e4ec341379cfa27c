/*
 * Turns printed-job records into five-line text records in a file, and back into rows.
 * PreparePrintedHistory settles which path is used, and the window loads from that path before it
 * adds or rewrites anything. PrintedRowOf builds a row from a finished job; from there it is
 * either appended to the file or written with the whole list. Position alone gives a line its
 * meaning, so both the encoder and the append path guard the count of five lines per row. Nothing
 * is held between calls: the state is the file itself.
 */
#include "PrintedHistory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "Log.h"

namespace fs = std::filesystem;

namespace {

// All six fields must be read, or the result is false and *pTime stays untouched. The pattern
// comes from the caller because start and finish times are spelled differently.
bool ParseLocalTime(const std::string& strText, const char* pszPattern, std::time_t* pTime) {
    std::tm tm{};
    if (std::sscanf(strText.c_str(), pszPattern, &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return false;
    // std::tm counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1; // the system decides daylight saving
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return false;
    *pTime = t;
    return true;
}

// Each CR or LF becomes one blank, so a CR LF pair leaves two.
void AppendValue(std::string& out, const std::string& strValue) {
    for (char c : strValue)
        out += (c == '\r' || c == '\n') ? ' ' : c;
}

} // namespace

std::string PrintedHistoryPath(const std::string& strHome) {
    std::string strBase = strHome;
    if (strBase.empty() || strBase.back() != '/')
        strBase += '/';
    return strBase + "Printed.dat";
}

// Every trailing slash goes, so the file name joins the last folder's name instead of landing
// inside it.
std::string OldPrintedHistoryPath(const std::string& strHome) {
    std::string strBase = strHome;
    while (!strBase.empty() && strBase.back() == '/')
        strBase.pop_back();
    return strBase + "Printed.dat";
}

std::string PreparePrintedHistory(const std::string& strHome) {
    const std::string strNew = PrintedHistoryPath(strHome);
    const std::string strOld = OldPrintedHistoryPath(strHome);
    std::error_code ec;
    if (!fs::exists(strOld, ec))
        return strNew;
    if (fs::exists(strNew, ec)) {
        LogWarning("history", "both " + strNew + " and the old " + strOld + " exist; using " + strNew +
                                  " and leaving the old one alone");
        return strNew;
    }
    // A rename where it can; a copy (kept whole by a temporary name) across file systems.
    fs::rename(strOld, strNew, ec);
    // The copy goes to a temporary name first, so a copy broken off halfway never stands at
    // strNew, where the next start would take it for the history.
    if (ec) {
        const std::string strTemp = strNew + ".moving";
        std::error_code ecCopy;
        fs::copy_file(strOld, strTemp, fs::copy_options::overwrite_existing, ecCopy);
        if (!ecCopy)
            fs::rename(strTemp, strNew, ecCopy);
        if (!ecCopy)
            fs::remove(strOld, ecCopy);
        // An error with strNew in place means only the old file could not be removed: the new one
        // is used, and the next start finds both and warns.
        if (ecCopy && !fs::exists(strNew)) {
            fs::remove(strTemp, ec);
            LogWarning("history", "cannot move " + strOld + " into the home: " + ecCopy.message() +
                                      "; it is used where it is");
            return strOld;
        }
    }
    LogInfo("history", "moved the history " + strOld + " to " + strNew);
    return strNew;
}

std::string FormatTotalPrintTime(const std::string& strStartTime, const std::string& strFinishTime) {
    std::time_t tStart = 0, tFinish = 0;
    if (!ParseLocalTime(strStartTime, "%4d%2d%2d, %d:%d:%d", &tStart) ||
        !ParseLocalTime(strFinishTime, "%4d%2d%2d,%d:%d:%d", &tFinish))
        return std::string();
    // Subtracting absolute times carries a print across midnight: 23:59:50 to 00:01:05 the next
    // day is 75 seconds, shown as 0:1:15.
    long long nSeconds = static_cast<long long>(tFinish) - static_cast<long long>(tStart);
    if (nSeconds < 0) // clock set back during the print
        nSeconds = 0;
    char szText[32];
    // Whole days drop out of the hours: 90061 seconds is 25 h 1 min 1 s and shows as 1:1:1.
    std::snprintf(szText, sizeof szText, "%d:%d:%d", int(nSeconds / 3600 % 24), int(nSeconds / 60 % 60),
                  int(nSeconds % 60));
    return szText;
}

std::vector<PrintedRow> DecodePrintedHistory(std::string_view content) {
    std::vector<PrintedRow> rows;
    std::size_t nLine = 0;
    std::size_t nPos = 0;
    while (nPos < content.size()) {
        std::size_t nEnd = content.find('\n', nPos);
        // A last line without a line feed still counts, and ends the loop.
        const std::size_t nNext = nEnd == std::string_view::npos ? content.size() : nEnd + 1;
        std::string_view line = content.substr(nPos, nNext - nPos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (nLine % 5 == 0)
            rows.emplace_back();
        rows.back()[nLine % 5] = std::string(line);
        ++nLine;
        nPos = nNext;
    }
    return rows;
}

std::string EncodePrintedHistory(const std::vector<PrintedRow>& rows) {
    std::string out;
    for (const PrintedRow& row : rows)
        for (const std::string& strValue : row) {
            AppendValue(out, strValue);
            out += kPrintedLineEnd;
        }
    return out;
}

std::string EncodePrintedExport(const std::vector<PrintedRow>& rows) {
    std::string out;
    for (const PrintedRow& row : rows) {
        for (int i = 0; i < 4; ++i) {
            AppendValue(out, row[i]);
            out += '\t';
        }
        out += kPrintedLineEnd;
    }
    return out;
}

// Has to split lines exactly as DecodePrintedHistory does: "a\nb" and "a\nb\n" both count two,
// empty content none.
std::size_t CountPrintedLines(std::string_view content) {
    std::size_t nLines = 0;
    for (std::size_t nPos = 0; nPos < content.size(); ++nLines) {
        const std::size_t nEnd = content.find('\n', nPos);
        nPos = nEnd == std::string_view::npos ? content.size() : nEnd + 1;
    }
    return nLines;
}

std::vector<PrintedRow> LoadPrintedHistory(const std::string& strPath, bool* pbWhole) {
    if (pbWhole)
        *pbWhole = true;
    Result<std::string> content = ReadWholeFile(strPath);
    if (!content)
        return {};
    if (pbWhole)
        *pbWhole = CountPrintedLines(*content) % 5 == 0;
    return DecodePrintedHistory(*content);
}

Result<std::uint64_t> AppendPrintedRecord(const std::string& strPath, const PrintedRow& row) {
    // Reads errno, so it is called before close or ftruncate can change it.
    auto fail = [&](const std::string& strWhat) {
        return Result<std::uint64_t>::Fail(strWhat + " " + strPath + ": " + std::strerror(errno));
    };
    // O_APPEND puts the write at the end of the file; reading is needed too, for the check of the
    // last byte.
    const int fd = ::open(strPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail("cannot open");
    std::string strRecord = EncodePrintedHistory({row});
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Result<std::uint64_t> failed = fail("cannot read the size of");
        ::close(fd);
        return failed;
    }
    std::uint64_t nStart = std::uint64_t(st.st_size);
    // Starts as a line feed so that an empty file, or a failed read, adds no extra line end.
    char cLast = '\n';
    if (st.st_size > 0 && ::pread(fd, &cLast, 1, st.st_size - 1) == 1 && cLast != '\n') {
        strRecord.insert(0, kPrintedLineEnd); // the last line would run into the record
        // The record begins after the three bytes just put before it: in a file of 100 bytes, at
        // 103.
        nStart += std::char_traits<char>::length(kPrintedLineEnd);
    }
    // One write: another reader sees the record whole or not at all.
    const ssize_t nWritten = ::write(fd, strRecord.data(), strRecord.size());
    if (nWritten != ssize_t(strRecord.size())) {
        Result<std::uint64_t> failed = fail("cannot append to");
        // A part of a record would shift every later one: cut it off again.
        if (nWritten > 0 && st.st_size >= 0)
            (void)::ftruncate(fd, st.st_size);
        ::close(fd);
        return failed;
    }
    if (::fsync(fd) != 0) {
        Result<std::uint64_t> failed = fail("cannot sync");
        ::close(fd);
        return failed;
    }
    ::close(fd);
    return nStart;
}

Result<std::string> KeepDamagedPrintedHistory(const std::string& strPath, std::time_t tNow) {
    std::tm local{};
    localtime_r(&tNow, &local);
    char szDay[16];
    std::strftime(szDay, sizeof szDay, "%Y%m%d", &local);
    const std::string strBase = strPath + ".damaged-" + szDay;
    std::string strKept = strBase;
    std::error_code ec;
    // An error while checking counts as a taken name, so nothing is overwritten on a guess; the
    // limit ends the loop if the error persists.
    for (int n = 2; fs::exists(strKept, ec) || ec; ++n) {
        if (n > 1000)
            return Result<std::string>::Fail("no free name beside " + strPath);
        strKept = strBase + "_" + std::to_string(n);
    }
    // A hard link keeps the very file; a copy where links cannot be made.
    if (::link(strPath.c_str(), strKept.c_str()) != 0) {
        Result<std::string> content = ReadWholeFile(strPath);
        Status copied = content ? WriteFileAtomically(strKept, *content) : Status::Fail(content.Error());
        if (!copied) {
            LogError("history", "cannot keep the damaged " + strPath + ": " + copied.Error());
            return Result<std::string>::Fail(copied.Error());
        }
    }
    LogWarning("history", strPath + " has a record with lines missing; kept as it was in " + strKept +
                              " before it is written again");
    return strKept;
}

Status SavePrintedHistory(const std::string& strPath, const std::vector<PrintedRow>& rows) {
    return WriteFileAtomically(strPath, EncodePrintedHistory(rows));
}

// The order here is the column order of the file; column 0 is also the path used when a job is
// moved back to the queue.
PrintedRow PrintedRowOf(const PrintedJobRecord& record) {
    return {record.strFile, record.strStartTime, record.strFinishTime, std::to_string(record.nCount),
            FormatTotalPrintTime(record.strStartTime, record.strFinishTime)};
}
