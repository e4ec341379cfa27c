/*
 * Formats print runs as tab-separated lines, appends them to the run log sealed into its hash
 * chain, and reads the log back. FormatRunLogLine writes its cells in the order RunLogHeader names
 * them and leaves the hash empty; AppendRunLogLine renews an older header, reads the hash of the
 * last line, fills in the new one and appends. Appends must not overlap, as each depends on the
 * last line it has read. Readers can get rows shorter than the header, because old lines are not
 * widened.
 */
#include "RunLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "Log.h"
#include "RunChain.h"

namespace {

// A cell never holds the separators of the file.
std::string Cell(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

std::string Fixed(double d, int nDecimals) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.*f", nDecimals, d);
    return sz;
}

std::string TodaysHeaderCells() {
    std::string s = RunLogHeader();
    s.pop_back(); // its line end
    return s;
}

std::string BaseName(const std::string& strPath) {
    const auto nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// "K=1.500 C=0.250"
std::string ByInk(const SInkEstimate& ink) {
    std::string s;
    for (const SInkAmount& a : ink.inks)
        s += (s.empty() ? "" : " ") + a.strInk + "=" + Fixed(a.dMl, 3);
    return s;
}

} // namespace

const char* RunResultName(ERunResult eResult) {
    switch (eResult) {
    case ERunResult::Printed:
        return "printed";
    case ERunResult::Stopped:
        return "stopped";
    case ERunResult::MachineBrokeOff:
        return "machine-broke-off";
    case ERunResult::ArrivalBrokenOff:
        return "arrival-broken-off";
    case ERunResult::Interrupted:
        return "interrupted";
    }
    return "unknown";
}

std::string UVLampsCell(const SUVLampsOn& lamps) {
    std::string s;
    for (bool bOn : lamps.on)
        s += std::string(s.empty() ? "" : ",") + (bOn ? '1' : '0');
    return s;
}

std::optional<SUVLampsOn> ParseUVLampsCell(std::string_view cell) {
    SUVLampsOn lamps;
    // Seven characters are four digits at 0, 2, 4 and 6 with commas between: "1,0,0,1" is read,
    // "1,0,0,2" and "1 0 0 1" are refused. The last digit has no comma after it, hence i < 3
    // below.
    if (cell.size() != 7)
        return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = cell[i * 2];
        if ((c != '0' && c != '1') || (i < 3 && cell[i * 2 + 1] != ','))
            return std::nullopt;
        lamps.on[i] = c == '1';
    }
    return lamps;
}

std::string RunLogPath(const std::string& strHome) {
    std::string strPath = strHome;
    if (!strPath.empty() && strPath.back() != '/')
        strPath += '/';
    return strPath + kRunLogName;
}

std::string RunLogHeader() {
    // New names go at the end: UpgradeHeader knows an older log by its header being the beginning
    // of this one. FormatRunLogLine must gain the same cell in the same place.
    return "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_m2\tpasses\t"
           "ink_ml\tink_ml_by_ink\tink_cost\tcurrency\testimated_hours\testimate_basis\t"
           "lines_printed\tarea_printed_m2\tink_printed_ml\tink_printed_ml_by_ink\thash\tstopped_by\tuv_"
           "lamps\n";
}

std::string FormatRunLogLine(const SRunLogEntry& e) {
    std::string s;
    const std::string strJob = e.strJobName.empty() ? BaseName(e.strPath) : e.strJobName;
    s += Cell(e.strStart) + '\t' + Cell(e.strEnd) + '\t' + Cell(strJob) + '\t' + Cell(e.strPath) + '\t';
    s += std::to_string(e.nCopiesAsked) + '\t' + std::to_string(e.nCopiesDone) + '\t' +
         RunResultName(e.eResult) + '\t';
    s += Fixed(e.dWidthMm, 1) + '\t' + Fixed(e.dHeightMm, 1) + '\t' + Fixed(e.dAreaM2, 4) + '\t';
    s += std::to_string(e.nPasses) + '\t';
    if (e.ink) {
        s += Fixed(e.ink->dTotalMl, 3) + '\t' + Cell(ByInk(*e.ink)) + '\t' +
             (e.ink->cost ? Fixed(*e.ink->cost, 2) : std::string()) + '\t' + Cell(e.ink->strCurrency) + '\t' +
             (e.ink->speedM2h ? Fixed(e.ink->dHours, 3) : std::string()) + '\t' + Cell(e.ink->BasisText());
    } else {
        // Five tabs make six empty cells, as many as the branch above writes; one more or less
        // would shift the cells after them under wrong names.
        s += "\t\t\t\t\t";
    }
    s += '\t' + std::to_string(e.nLinesPrinted) + '\t' + Fixed(e.dAreaPrintedM2, 4) + '\t';
    if (e.inkPrinted)
        s += Fixed(e.inkPrinted->dTotalMl, 3) + '\t' + Cell(ByInk(*e.inkPrinted));
    else
        s += '\t';
    // The hash is filled in when the line is appended; it covers the columns after it too.
    s += "\t\t" + Cell(e.strStoppedBy) + '\t';
    if (e.uvLamps)
        s += UVLampsCell(*e.uvLamps);
    return s + '\n';
}

namespace {

// A log begun with fewer columns gets today's header, so that its new lines are read by name.
// Columns are only ever added at the end, so the old lines stay right under the new names.
Status UpgradeHeader(const std::string& strPath) {
    // strHeader has its line end and strOld does not, hence the + 1 in the size test. "start\tend"
    // counts as older, while "start\ten" is left alone, because no tab follows it in today's
    // header.
    const std::string strHeader = RunLogHeader();
    std::string strOld;
    {
        std::ifstream in(strPath, std::ios::binary);
        if (!in || !std::getline(in, strOld))
            return Status::Ok(); // new or empty: it gets today's header
    }
    // An older header is today's cut at a column boundary.
    if (strOld.size() + 1 >= strHeader.size() || strHeader.compare(0, strOld.size(), strOld) != 0 ||
        strHeader[strOld.size()] != '\t')
        return Status::Ok(); // today's, or not ours to change
    // The lines' hashes cover their own cells and not the header, and the hash column keeps its
    // place, so the chain still holds under the new names.
    auto content = ReadWholeFile(strPath);
    if (!content)
        return Status::Fail(content.Error());
    return WriteFileAtomically(strPath, strHeader + content->substr(strOld.size() + 1));
}

} // namespace

Status AppendRunLog(const std::string& strPath, const SRunLogEntry& entry) {
    return AppendRunLogLine(strPath, FormatRunLogLine(entry));
}

Status AppendRunLogLine(const std::string& strPath, const std::string& strLine) {
    if (Status upgraded = UpgradeHeader(strPath); !upgraded)
        LogWarning("runlog", "cannot renew the header of " + strPath + ": " + upgraded.Error());
    // One writer (the queue's owner thread) appends: the last line read here is the one before.
    auto tail = ReadRunLogTail(strPath);
    // With the last hash unknown nothing is appended: a line chained to the wrong hash would show
    // as a break in CheckRunChain.
    if (!tail)
        return Status::Fail(tail.Error());
    std::string strText;
    if (tail->bCutOff) {
        // The rest of that line is lost; it stays as its own line.
        LogWarning("runlog", "the last line of " + strPath + " was cut off; it is ended and kept");
        strText = "\n";
    }
    static const std::size_t nHashColumn = RunHashColumn(SplitRunCells(TodaysHeaderCells()));
    // The hash cell of a cut-off line is used as it stands, even half of one, because
    // CheckRunChain also chains from the stored cell.
    strText += SealRunLine(strLine, nHashColumn, tail->strHash);
    return AppendSynced(strPath, strText, RunLogHeader());
}

// The first row is the header. A file that cannot be read gives no rows, the same as an empty one,
// so a caller cannot tell them apart.
std::vector<std::vector<std::string>> ReadRunLog(const std::string& strPath) {
    std::vector<std::vector<std::string>> rows;
    auto content = ReadWholeFile(strPath);
    if (!content)
        return rows;
    std::size_t nStart = 0;
    const std::string& text = *content;
    while (nStart < text.size()) {
        auto nEnd = text.find('\n', nStart);
        if (nEnd == std::string::npos)
            break; // a line without its end was cut off
        rows.push_back(SplitRunCells(std::string_view(text).substr(nStart, nEnd - nStart)));
        nStart = nEnd + 1;
    }
    return rows;
}

Result<std::string> ReadRunLogRange(int fd, std::int64_t nFrom, std::size_t n) {
    auto bytes = ReadFileRange(fd, nFrom, n);
    if (!bytes)
        return Result<std::string>::Fail("cannot read the run log: " + bytes.Error());
    return bytes;
}

// Splits as SplitRunCells does, but the cells are views into the text behind line, which must
// outlive them.
std::vector<std::string_view> RunLogCells(std::string_view line) {
    std::vector<std::string_view> cells;
    for (;;) {
        const auto nTab = line.find('\t');
        cells.push_back(line.substr(0, nTab));
        if (nTab == std::string_view::npos)
            return cells;
        line.remove_prefix(nTab + 1);
    }
}

// A negative index and one past the end, as for an older line with fewer cells, both read as an
// empty cell.
std::string_view RunLogCellAt(const std::vector<std::string_view>& cells, int nIndex) {
    return nIndex >= 0 && std::size_t(nIndex) < cells.size() ? cells[std::size_t(nIndex)]
                                                             : std::string_view();
}
