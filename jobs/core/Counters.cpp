/*
 * Keeps a machine's lifetime totals in an ini file and brings them up to date from the run log.
 * Load reads the stored figures, then CatchUp asks FindResumePoint where counting stopped, adds
 * each later whole line through AddRunLogLine and saves. The place is remembered as the last
 * counted line's fingerprint and end offset, written in the same atomic save as the sums, so the
 * two cannot drift apart on disk. Cleanings and connections do not come from the log; they are
 * added one by one and saved at once. Load has to come first, since a save before it would write
 * empty figures over the stored ones.
 */
#include "Counters.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "IniFile.h"
#include "RunChain.h"
#include "RunLog.h"

namespace {

constexpr const char* kSection = "Counters";
constexpr std::int64_t kReadPiece = 4096;
// No line of ours is longer; the last one counted is looked for back from its end this far.
constexpr std::size_t kLongestLine = std::size_t(1) << 20;

// The whole text has to be the number: an empty cell, "12x", a leading space or a value out of
// range all give nullopt. from_chars ignores the locale, so the decimal separator is a point on
// every system.
template <class T> std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The run log's local "YYYY-MM-DD hh:mm:ss" as seconds since the epoch.
std::optional<std::int64_t> LocalSeconds(std::string_view text) {
    if (text.size() != 19)
        return std::nullopt;
    std::tm tm{};
    // Catches text after the seconds: a seventh conversion makes the result 7, and the text is
    // refused.
    char szTail = 0;
    // sscanf needs a terminated string, which a view into a log line is not.
    const std::string str(text);
    if (std::sscanf(str.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &szTail) != 6)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. The -1 below lets
    // mktime work out whether daylight saving time applied.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1))
        return std::nullopt;
    return std::int64_t(t);
}

// The first argument is fixed, so a line's fingerprint depends on its text alone. That is what
// lets FindResumePoint recognise it at another offset; two identical lines share one.
std::string Fingerprint(std::string_view line) {
    return RunChainHash("", line);
}

// The shortest text that reads back as the same number: a restart never rounds a sum down.
std::string Exact(double d) {
    char sz[64];
    const auto [p, ec] = std::to_chars(sz, sz + sizeof sz, d);
    return ec == std::errc() ? std::string(sz, p) : std::string("0");
}

// The kind's name becomes part of the stored key, as in "Cleanings_before-job". Changing a name in
// CleaningKindName would make Load miss the old key and read that count as 0.
std::string CleaningKey(ECleaningKind e) {
    return std::string("Cleanings_") + CleaningKindName(e);
}

} // namespace

const char* CleaningKindName(ECleaningKind eKind) {
    switch (eKind) {
    case ECleaningKind::Button:
        return "button";
    case ECleaningKind::PanelKey:
        return "panel";
    case ECleaningKind::BeforeJob:
        return "before-job";
    }
    return "unknown";
}

std::int64_t SLifetimeCounters::Cleanings() const {
    std::int64_t n = 0;
    for (std::int64_t nKind : cleanings)
        n += nKind;
    return n;
}

// Columns are found by name, so the log may order them differently or lack some. A missing one
// gets -1, and of two with the same name the first is taken.
SRunLogColumns SRunLogColumns::Of(const std::vector<std::string_view>& header) {
    const auto index = [&](std::string_view name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return int(i);
        return -1;
    };
    SRunLogColumns c;
    c.nStart = index("start");
    c.nEnd = index("end");
    c.nResult = index("result");
    c.nCopiesDone = index("copies_done");
    c.nArea = index("area_m2");
    c.nAreaPrinted = index("area_printed_m2");
    c.nLinesPrinted = index("lines_printed");
    c.nLamps = index("uv_lamps");
    c.nPath = index("path");
    return c;
}

// Adds one run to the sums. Cells that do not parse count as 0 and negative values are raised to
// 0, so a damaged line cannot make a total go down.
void AddRunLogLine(SLifetimeCounters& counters, const SRunLogColumns& columns, std::string_view line,
                   const FnJobLines& fnJobLines) {
    const std::vector<std::string_view> cells = RunLogCells(line);
    if (RunLogCellAt(cells, columns.nResult).empty())
        return; // not a run
    ++counters.nRuns;
    const std::int64_t nCopies =
        std::max<std::int64_t>(0, Number<std::int64_t>(RunLogCellAt(cells, columns.nCopiesDone)).value_or(0));
    counters.nCopies += nCopies;
    // What was printed, a copy cut off included, where the line tells it; else the whole copies.
    std::string_view area = RunLogCellAt(cells, columns.nAreaPrinted);
    if (area.empty())
        area = RunLogCellAt(cells, columns.nArea);
    counters.dAreaM2 += std::max(0.0, Number<double>(area).value_or(0));
    // A lines cell that parses is used even if it is 0. Without one the lines are worked out from
    // the job: 3 copies of 2000 lines add 6000. If the job's line count cannot be had either,
    // nothing is added.
    if (const auto nLines = Number<std::int64_t>(RunLogCellAt(cells, columns.nLinesPrinted))) {
        counters.nLines += std::max<std::int64_t>(0, *nLines);
    } else if (nCopies > 0 && fnJobLines) {
        if (const auto nPerCopy = fnJobLines(std::string(RunLogCellAt(cells, columns.nPath))))
            counters.nLines += std::max<std::int64_t>(0, *nPerCopy) * nCopies;
    }
    const auto start = LocalSeconds(RunLogCellAt(cells, columns.nStart));
    const auto end = LocalSeconds(RunLogCellAt(cells, columns.nEnd));
    // An end that is missing or not after the start, as when the clock was set back during a run,
    // counts as no time. A run from 10:00:00 to 10:20:00 gives 1200 seconds.
    const double dSeconds = start && end && *end > *start ? double(*end - *start) : 0;
    counters.dPrintSeconds += dSeconds;
    // Each side has two flags and gets the run's time by the share that was on: in a run of 1200
    // seconds with one of the two on, that side gains 1200 * 1 / 2 = 600.
    if (const auto lamps = ParseUVLampsCell(RunLogCellAt(cells, columns.nLamps))) {
        counters.lampSeconds[std::size_t(EUVLamp::Left)] +=
            dSeconds * (int(lamps->on[0]) + int(lamps->on[1])) / 2;
        counters.lampSeconds[std::size_t(EUVLamp::Right)] +=
            dSeconds * (int(lamps->on[2]) + int(lamps->on[3])) / 2;
    }
}

CLifetimeCounters::CLifetimeCounters(std::string strHome)
    : m_strPath(WithTrailingSeparator(strHome) + kCountersFileName), m_strRunLog(RunLogPath(strHome)) {}

// Starts from zero, takes what the file holds, then catches up with the log. A missing file means
// a new set of counters; one that exists but cannot be read is a failure.
Status CLifetimeCounters::Load(std::int64_t nNowS) {
    m_counters = {};
    m_strFirstLine.clear();
    m_strLastLine.clear();
    m_nLastLineEnd = 0;
    bool bNew = false;
    if (auto content = ReadWholeFile(m_strPath)) {
        const std::map<std::string, std::string> v = ini::SectionValues(*content, kSection);
        // An absent key gives an empty view, which the two readers below turn into 0. The views
        // point into v, so the fingerprints are copied into strings before it goes.
        const auto text = [&](const std::string& strKey) -> std::string_view {
            const auto it = v.find(ini::FoldKey(strKey));
            return it == v.end() ? std::string_view() : std::string_view(it->second);
        };
        const auto whole = [&](const std::string& strKey) {
            return std::max<std::int64_t>(0, Number<std::int64_t>(text(strKey)).value_or(0));
        };
        const auto real = [&](const std::string& strKey) {
            return std::max(0.0, Number<double>(text(strKey)).value_or(0));
        };
        m_counters.nSinceS = whole("Since");
        m_counters.dAreaM2 = real("AreaM2");
        m_counters.nLines = whole("Lines");
        m_counters.nCopies = whole("Copies");
        m_counters.nRuns = whole("Runs");
        m_counters.dPrintSeconds = real("PrintSeconds");
        m_counters.lampSeconds[std::size_t(EUVLamp::Left)] = real("LampLeftSeconds");
        m_counters.lampSeconds[std::size_t(EUVLamp::Right)] = real("LampRightSeconds");
        for (ECleaningKind e : kAllCleaningKinds)
            m_counters.cleanings[std::size_t(e)] = whole(CleaningKey(e));
        m_counters.nConnects = whole("Connects");
        m_counters.nDisconnects = whole("Disconnects");
        m_strFirstLine = std::string(text("FirstLine"));
        m_strLastLine = std::string(text("LastLine"));
        m_nLastLineEnd = whole("LastLineEnd");
    } else {
        // Only ENOENT passes for a new file. Going on with zeros after any other read error would
        // let the next save replace the stored totals.
        struct stat st {};
        if (::stat(m_strPath.c_str(), &st) == 0 || errno != ENOENT)
            return Status::Fail("cannot read " + m_strPath + ": " + content.Error());
        bNew = true;
    }
    // Zero means that no start time was stored, so counting is dated from now and the file has to
    // be written.
    if (m_counters.nSinceS == 0) {
        m_counters.nSinceS = nNowS;
        bNew = true;
    }
    // CatchUp does not report whether it saved, so a change in the resume position is taken as the
    // sign.
    const std::string strLastBefore = m_strLastLine;
    const std::int64_t nEndBefore = m_nLastLineEnd;
    VTRY(CatchUp());
    // CatchUp saved what it changed; a new file is written even with nothing to add.
    if (bNew && m_strLastLine == strLastBefore && m_nLastLineEnd == nEndBefore)
        return Save();
    return Status::Ok();
}

// Tries the cheap check first: is the last counted line still at its offset? If not, it searches
// the whole log for that line, then checks whether the log's first line is still the known one,
// and otherwise takes the log as new. bMoved tells CatchUp that the stored position was changed
// and must be saved even if no line is added.
Result<CLifetimeCounters::SResume> CLifetimeCounters::FindResumePoint(int fd, std::int64_t nSize,
                                                                      std::int64_t nHeaderEnd) {
    if (m_strLastLine.empty())
        return SResume{nHeaderEnd, false};
    // Where the last counted line ended: that line is still there, in its place.
    if (m_nLastLineEnd > nHeaderEnd && m_nLastLineEnd <= nSize) {
        // The stored end is the offset just past the line break. With an end of 150, the break
        // must be at 149 and the line's text stops at 148.
        const std::int64_t nBreak = m_nLastLineEnd - 1;
        auto last = ReadRunLogRange(fd, nBreak, 1);
        if (!last)
            return Result<SResume>::Fail(last.Error());
        std::string strLine;
        bool bWhole = *last == "\n";
        // Reads backwards from the break until the previous break or the header's end, so the
        // usual check costs about one line and not the whole log.
        for (std::int64_t nFrom = nBreak; bWhole && nFrom > nHeaderEnd;) {
            if (strLine.size() > kLongestLine) {
                bWhole = false;
                break;
            }
            // The piece is cut so that it does not reach into the header: from 5000 with the
            // header ending at 3000, 2000 bytes are read instead of 4096.
            const std::int64_t nPiece = std::min(kReadPiece, nFrom - nHeaderEnd);
            nFrom -= nPiece;
            auto piece = ReadRunLogRange(fd, nFrom, std::size_t(nPiece));
            if (!piece)
                return Result<SResume>::Fail(piece.Error());
            strLine.insert(0, *piece);
            // The break nearest the end is the one just before the wanted line; all up to and
            // including it belongs to earlier lines.
            if (const auto nAt = strLine.rfind('\n'); nAt != std::string::npos) {
                strLine.erase(0, nAt + 1);
                break;
            }
        }
        if (bWhole && Fingerprint(strLine) == m_strLastLine)
            return SResume{m_nLastLineEnd, false};
    }
    // Elsewhere: the file was written again (a new header) with the same lines.
    auto rest = ReadRunLogRange(fd, nHeaderEnd, std::size_t(nSize - nHeaderEnd));
    if (!rest)
        return Result<SResume>::Fail(rest.Error());
    std::string strFirst, strLast;
    std::int64_t nFound = 0, nLastEnd = 0;
    std::size_t nStart = 0;
    // Goes through all whole lines without stopping at a match, so of several identical lines the
    // last one counts as the place. It also leaves strLast and nLastEnd at the log's last whole
    // line for the case below.
    for (std::size_t nEnd; (nEnd = rest->find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        strLast = Fingerprint(std::string_view(*rest).substr(nStart, nEnd - nStart));
        nLastEnd = nHeaderEnd + std::int64_t(nEnd) + 1;
        if (nStart == 0)
            strFirst = strLast;
        if (strLast == m_strLastLine)
            nFound = nLastEnd;
    }
    if (nFound > 0) {
        m_nLastLineEnd = nFound;
        return SResume{nFound, true};
    }
    // The log counting began with, with lines taken out: what it holds was counted.
    if (!strFirst.empty() && strFirst == m_strFirstLine) {
        // The last line left in the log becomes the new place, so its remaining lines are not
        // added a second time.
        m_strLastLine = strLast;
        m_nLastLineEnd = nLastEnd;
        return SResume{nLastEnd, true};
    }
    return SResume{nHeaderEnd, false}; // another log: all of it is new
}

Status CLifetimeCounters::CatchUp() {
    const CUniqueFd fd(::open(m_strRunLog.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return Status::Ok(); // nothing printed since it went; a new log is counted whole
        return Status::Fail("cannot open " + m_strRunLog + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return Status::Fail("cannot read " + m_strRunLog + ": " + std::strerror(errno));
    // The size is taken once; lines appended while this runs are left for the next call.
    const std::int64_t nSize = st.st_size;
    std::string strHeader;
    // The header's length is not known beforehand, so pieces are joined until they hold a line
    // break. An empty piece is the end of the file.
    for (std::int64_t nAt = 0; strHeader.find('\n') == std::string::npos; nAt += kReadPiece) {
        auto piece = ReadRunLogRange(fd.Get(), nAt, std::size_t(kReadPiece));
        if (!piece)
            return Status::Fail(piece.Error());
        if (piece->empty())
            return Status::Ok(); // no whole header yet: no line to count
        strHeader += *piece;
    }
    strHeader.resize(strHeader.find('\n'));
    // One more for the line break: a header of 99 characters puts the first run at offset 100.
    const std::int64_t nHeaderEnd = std::int64_t(strHeader.size()) + 1;
    const SRunLogColumns columns = SRunLogColumns::Of(RunLogCells(strHeader));
    auto resume = FindResumePoint(fd.Get(), nSize, nHeaderEnd);
    if (!resume)
        return Status::Fail(resume.Error());
    const bool bMoved = resume->bMoved;
    if (resume->nFrom >= nSize)
        return bMoved ? Save() : Status::Ok();
    auto text = ReadRunLogRange(fd.Get(), resume->nFrom, std::size_t(nSize - resume->nFrom));
    if (!text)
        return Status::Fail(text.Error());
    // Whole lines only: one without its end is counted once it has it.
    std::size_t nStart = 0, nLast = std::string::npos;
    for (std::size_t nEnd; (nEnd = text->find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        const std::string_view line = std::string_view(*text).substr(nStart, nEnd - nStart);
        // True when counting starts directly after the header. On a resume further down, the
        // fingerprint of the first line stays as it was.
        if (nStart == 0 && resume->nFrom == nHeaderEnd)
            m_strFirstLine = Fingerprint(line); // counting begins with this log
        AddRunLogLine(m_counters, columns, line, m_fnJobLines);
        nLast = nStart;
    }
    // The new text holds no complete line, so the sums are unchanged and a save is due only for a
    // moved position.
    if (nLast == std::string::npos)
        return bMoved ? Save() : Status::Ok();
    // nStart is now just past the last break and nLast at the start of the line before it. For
    // "ab\ncd\n" they are 6 and 3, which gives a length of 6 - 1 - 3 = 2, and with nFrom at 100
    // the new end is 106.
    m_strLastLine = Fingerprint(std::string_view(*text).substr(nLast, nStart - 1 - nLast));
    m_nLastLineEnd = resume->nFrom + std::int64_t(nStart);
    return Save();
}

// If the save fails the count stays in memory, and the next save that succeeds writes it too. The
// same holds for the two methods below.
Status CLifetimeCounters::AddCleaning(ECleaningKind eKind) {
    ++m_counters.cleanings[std::size_t(eKind)];
    return Save();
}

Status CLifetimeCounters::AddConnect() {
    ++m_counters.nConnects;
    return Save();
}

Status CLifetimeCounters::AddDisconnect() {
    ++m_counters.nDisconnects;
    return Save();
}

// Writes the whole file anew from memory, so the keys here have to match those Load reads; a key
// added to one alone would be lost at the next start.
Status CLifetimeCounters::Save() const {
    const SLifetimeCounters& c = m_counters;
    std::string s =
        "; What this console's machine has done over its life; the figures only ever go up.\n"
        "; The printed ones are the run log's sums up to the line LastLine fingerprints; FirstLine\n"
        "; names the log they were counted from.\n";
    s += std::string("[") + kSection + "]\n";
    const auto add = [&s](const std::string& strKey, const std::string& strValue) {
        s += strKey + "=" + strValue + "\n";
    };
    add("Since", std::to_string(c.nSinceS));
    add("AreaM2", Exact(c.dAreaM2));
    add("Lines", std::to_string(c.nLines));
    add("Copies", std::to_string(c.nCopies));
    add("Runs", std::to_string(c.nRuns));
    add("PrintSeconds", Exact(c.dPrintSeconds));
    add("LampLeftSeconds", Exact(c.lampSeconds[std::size_t(EUVLamp::Left)]));
    add("LampRightSeconds", Exact(c.lampSeconds[std::size_t(EUVLamp::Right)]));
    for (ECleaningKind e : kAllCleaningKinds)
        add(CleaningKey(e), std::to_string(c.cleanings[std::size_t(e)]));
    add("Connects", std::to_string(c.nConnects));
    add("Disconnects", std::to_string(c.nDisconnects));
    add("FirstLine", m_strFirstLine);
    add("LastLine", m_strLastLine);
    add("LastLineEnd", std::to_string(m_nLastLineEnd));
    return WriteFileAtomically(m_strPath, s);
}
