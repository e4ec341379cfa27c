#include "PrintedHistory.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "FileUtil.h"
#include "Log.h"

namespace fs = std::filesystem;

namespace {

bool ParseLocalTime(const std::string& strText, const char* pszPattern, std::time_t* pTime) {
    std::tm tm{};
    if (std::sscanf(strText.c_str(), pszPattern, &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1; // the system decides daylight saving
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return false;
    *pTime = t;
    return true;
}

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
    if (ec) {
        const std::string strTemp = strNew + ".moving";
        std::error_code ecCopy;
        fs::copy_file(strOld, strTemp, fs::copy_options::overwrite_existing, ecCopy);
        if (!ecCopy)
            fs::rename(strTemp, strNew, ecCopy);
        if (!ecCopy)
            fs::remove(strOld, ecCopy);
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
    long long nSeconds = static_cast<long long>(tFinish) - static_cast<long long>(tStart);
    if (nSeconds < 0) // clock set back during the print
        nSeconds = 0;
    char szText[32];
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

std::vector<PrintedRow> LoadPrintedHistory(const std::string& strPath) {
    Result<std::string> content = ReadWholeFile(strPath);
    if (!content)
        return {};
    return DecodePrintedHistory(*content);
}

Status SavePrintedHistory(const std::string& strPath, const std::vector<PrintedRow>& rows) {
    return WriteFileAtomically(strPath, EncodePrintedHistory(rows));
}
