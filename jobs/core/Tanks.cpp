/*
 * Keeps a level in ml for each ink tank by subtracting what the run log says was printed and
 * adding what refills put in. Change is the one way to the file: under a lock it reads the state,
 * lets CountRunLog charge the new log lines through ApplyRun, applies the refill and writes the
 * text back if it differs. The byte position and the hash of the last line counted are saved with
 * the levels, so that a line is not charged twice. Fills that give both the ml added and the new
 * level also measure how far the estimates are off, and those ratios correct later estimates.
 */
#include "Tanks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileLock.h"
#include "FileUtil.h"
#include "Log.h"
#include "RunChain.h"
#include "RunLog.h"

namespace {

constexpr const char* kLog = "tanks";
constexpr double kMaxMl = 1e6; // a tonne of ink: anything more is a typing mistake
// Both the real and the estimated ml must exceed this before a measurement counts: a ratio taken
// over next to nothing would say nothing, and a real use of zero or less cannot be divided by.
constexpr double kMeasurableMl = 0.001;
// Ratios further off than this say that a refill was recorded wrong, not that the drops are.
constexpr double kLowestRatio = 0.1, kHighestRatio = 10;

// Changes ASCII letters only, whatever the locale, so ink names and setting keys compare the same
// on every machine.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return r;
}

std::string Trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// The whole text must be a number: "1.5ml" gives none because strtod stops before the end. The
// test for empty text is needed because strtod would otherwise return 0 with its end pointer at
// the end, and a blank cell would read as 0 ml. "nan" and an overflowing "1e999" fail the isfinite
// test.
std::optional<double> ParseNumber(std::string_view text) {
    const std::string s = Trimmed(text);
    if (s.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    const double d = std::strtod(s.c_str(), &pEnd);
    if (pEnd != s.c_str() + s.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    const std::string s = Trimmed(text);
    if (s.empty() || s.find_first_not_of("-0123456789") != std::string::npos)
        return std::nullopt;
    // strtoll reports overflow only through errno and does not clear it, so an error left by an
    // earlier call would otherwise reject a good number.
    errno = 0;
    const long long n = std::strtoll(s.c_str(), nullptr, 10);
    return errno == 0 ? std::optional<std::int64_t>(n) : std::nullopt;
}

// Four decimals at most, without trailing zeros: 1.5 gives "1.5", 2 gives "2", and -0.00001 rounds
// to "-0", which becomes "0". FormatTanksFile stores its amounts this way, so what is read back is
// rounded to a ten-thousandth of a ml.
std::string Number(double d) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.4f", d);
    std::string s = sz;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// A cell never holds the file's separators.
std::string Cell(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// Gives at least one part, and keeps empty ones: "a,,b" is three parts, and an empty line is one
// empty part. The parts are views into the line, so its text must outlive them.
std::vector<std::string_view> Split(std::string_view line, char cSeparator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto n = line.find(cSeparator);
        parts.push_back(line.substr(0, n));
        if (n == std::string_view::npos)
            return parts;
        line.remove_prefix(n + 1);
    }
}

// The run log's local time "YYYY-MM-DD hh:mm:ss" in ms since the epoch; 0 when it is none.
std::int64_t LocalTimeMs(std::string_view text) {
    std::tm tm{};
    const std::string s(text);
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return 0;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // Negative lets mktime work out whether daylight saving applied at that time; a fixed 0 would
    // put summer runs an hour off against the fill times, which come from the system clock.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t == std::time_t(-1) ? 0 : std::int64_t(t) * 1000;
}

// "K=1.500 C=0.250"
std::map<std::string, double> InkByInk(std::string_view cell) {
    std::map<std::string, double> inks;
    // Items without a name or with an unreadable number are skipped, as are the empty ones that
    // doubled spaces give. A name that comes twice is added up: "K=1.5 C=0.25 K=0.5" gives K 2 and
    // C 0.25.
    for (std::string_view item : Split(cell, ' ')) {
        const auto nEq = item.find('=');
        if (nEq == std::string_view::npos || nEq == 0)
            continue;
        if (const std::optional<double> d = ParseNumber(item.substr(nEq + 1)))
            inks[std::string(item.substr(0, nEq))] += *d;
    }
    return inks;
}

SInkTank* FindTank(STanksState& state, const std::string& strInk) {
    for (SInkTank& tank : state.tanks)
        if (tank.strInk == strInk)
            return &tank;
    return nullptr;
}

} // namespace

// --- settings -------------------------------------------------------------------------------

std::string STanksSettings::InkNamed(std::string_view strInk) const {
    // Compares without regard to case or outer blanks but returns the spelling of the settings,
    // which is the one the tanks are stored under. Empty means that no ink has this name.
    const std::string strUpper = Upper(Trimmed(strInk));
    for (const std::string& strKnown : inks)
        if (Upper(strKnown) == strUpper)
            return strKnown;
    return {};
}

// The ink's own limit comes before the general one, which is kept under the empty key. None at all
// means that no limit was set for this ink.
std::optional<double> STanksSettings::WarnMl(const std::string& strInk) const {
    if (const auto it = warnMl.find(Upper(strInk)); it != warnMl.end())
        return it->second;
    if (const auto it = warnMl.find(std::string()); it != warnMl.end())
        return it->second;
    return std::nullopt;
}

STanksSettings ParseTanksSettings(const SInkEstimateSettings& ink,
                                  const std::map<std::string, std::string>& values) {
    // The inks are gathered over all plane counts in the order they are first met, each name once,
    // since the same ink usually appears in several sets. Without any configured names, those for
    // six planes stand in.
    STanksSettings s;
    for (const auto& [nPlanes, names] : ink.planeNames)
        for (const std::string& strName : names)
            if (std::find(s.inks.begin(), s.inks.end(), strName) == s.inks.end())
                s.inks.push_back(strName);
    if (s.inks.empty())
        s.inks = ink.PlaneNames(6);
    for (const auto& [strKey, strValue] : values) {
        const std::string strUpper = Upper(strKey);
        if (strUpper == "CALIBRATE") {
            s.bCalibrate = ParseInteger(strValue).value_or(0) != 0;
        } else if (strUpper == "WARNML" || strUpper.rfind("WARNML_", 0) == 0) {
            const std::optional<double> d = ParseNumber(strValue);
            // A bad limit is logged and passed over, so an ink's own bad entry leaves it with the
            // general limit, if there is one. 0 is accepted.
            if (!d || *d < 0 || *d > kMaxMl) {
                LogWarning(kLog, std::string("[") + kInkTanksSection + "] " + strKey + "=" + strValue +
                                     " is not a number of ml; not used");
                continue;
            }
            // "WARNML_" is seven characters long, so WARNML_K=50 is kept under "K", in upper case
            // as WarnMl looks it up, and plain WARNML under the empty key.
            s.warnMl[strUpper == "WARNML" ? std::string() : strUpper.substr(7)] = *d;
        }
    }
    return s;
}

STanksSettings LoadTanksSettings(const CIniFile& profile) {
    return ParseTanksSettings(LoadInkEstimateSettings(profile), profile.GetSection(kInkTanksSection));
}

// --- tanks, ratios, refills and runs ---------------------------------------------------------

std::optional<double> SInkTank::Ratio() const {
    // Estimated over real, from the sums of all measurements, so a large one weighs more than a
    // small one: 660 over 600 ml and then 90 over 100 ml give 750 / 700, about 1.07. Above 1 the
    // estimates were too high. None until something was measured.
    if (nMeasurements <= 0 || dRatioRealMl <= 0)
        return std::nullopt;
    return dRatioEstimatedMl / dRatioRealMl;
}

std::optional<double> SRefillRecord::Ratio() const {
    if (!estimatedMl || !realMl || *realMl <= 0)
        return std::nullopt;
    return *estimatedMl / *realMl;
}

const SInkTank* STanksState::Find(const std::string& strInk) const {
    for (const SInkTank& tank : tanks)
        if (tank.strInk == strInk)
            return &tank;
    return nullptr;
}

// An ink that is missing from the result is taken at its plain estimate by Calibrated and
// ApplyRun. That is so for every ink when calibration is off, and for those never measured or with
// a ratio outside the believable range.
std::map<std::string, double> CalibrationRatios(const STanksState& state, const STanksSettings& settings) {
    std::map<std::string, double> ratios;
    if (!settings.bCalibrate)
        return ratios;
    for (const SInkTank& tank : state.tanks)
        if (const std::optional<double> ratio = tank.Ratio();
            ratio && *ratio >= kLowestRatio && *ratio <= kHighestRatio)
            ratios[tank.strInk] = *ratio;
    return ratios;
}

SInkEstimate Calibrated(const SInkEstimate& estimate, const std::map<std::string, double>& ratios) {
    if (ratios.empty())
        return estimate;
    // Works on a copy and builds the total anew from the corrected inks, so that the two agree.
    // With a ratio of 1.1, an estimate of 55 ml becomes 50 ml.
    SInkEstimate e = estimate;
    e.dTotalMl = 0;
    double dCost = 0;
    for (SInkAmount& a : e.inks) {
        if (const auto it = ratios.find(a.strInk); it != ratios.end())
            a.dMl /= it->second;
        e.dTotalMl += a.dMl;
        // Prices are per litre, hence the division by 1000: 50 ml at 80 a litre adds 4. An ink
        // without a price adds nothing, and an estimate that had no cost does not get one.
        if (a.price)
            dCost += a.dMl / 1000.0 * *a.price;
    }
    if (e.cost)
        e.cost = dCost;
    return e;
}

// Changes nothing, so it can be asked before and again under the lock. ApplyRefill relies on what
// it ensures: a refill has an amount or a level, and one with an amount alone has a tank to add
// to.
Status CheckRefill(const SRefill& refill, const STanksSettings& settings, const STanksState& state) {
    const std::string strInk = settings.InkNamed(refill.strInk);
    if (strInk.empty()) {
        std::string strKnown;
        for (const std::string& s : settings.inks)
            strKnown += (strKnown.empty() ? "" : ", ") + s;
        return Status::Fail("no ink is named " + refill.strInk + " (the inks: " + strKnown + ")");
    }
    if (!refill.addedMl && !refill.levelMl)
        return Status::Fail("a refill of " + strInk + " needs the ml added or the level filled to");
    // NaN compares false with everything and would slip past both range tests, so isfinite comes
    // first. The amount added must be above 0, while a level may be 0, which records an empty
    // tank.
    if (refill.addedMl &&
        (!std::isfinite(*refill.addedMl) || *refill.addedMl <= 0 || *refill.addedMl > kMaxMl))
        return Status::Fail("the ml added to " + strInk + " must be a number above 0 and at most 1000000");
    if (refill.levelMl &&
        (!std::isfinite(*refill.levelMl) || *refill.levelMl < 0 || *refill.levelMl > kMaxMl))
        return Status::Fail("the level of " + strInk + " must be a number of ml from 0 to 1000000");
    if (!refill.levelMl && !state.Find(strInk))
        return Status::Fail("the level of " + strInk +
                            " was never recorded, so nothing says what was added to: give the level it is "
                            "filled to");
    return Status::Ok();
}

// The refill must have passed CheckRefill and carry the ink's name as the settings spell it: the
// tank is found by exact match, and another spelling would start a second tank. The record keeps
// the level before, which is none for a tank recorded for the first time.
SRefillRecord ApplyRefill(STanksState& state, const SRefill& refill, std::int64_t nNowMs,
                          const std::string& strSource) {
    SRefillRecord record;
    record.nMs = nNowMs;
    record.strInk = refill.strInk;
    record.addedMl = refill.addedMl;
    record.levelMl = refill.levelMl;
    record.strSource = strSource;
    SInkTank* pTank = FindTank(state, refill.strInk);
    if (pTank)
        record.beforeMl = pTank->dLevelMl;
    else
        pTank = &state.tanks.emplace_back(SInkTank{refill.strInk});
    SInkTank& tank = *pTank;
    if (refill.levelMl) {
        // A fill to a level that says what it put in closes the measurement begun by the fill
        // before: what went is what the tank held then and got since, less what it holds now.
        if (refill.addedMl && tank.bMeasuring) {
            // Say the tank was filled to 1000 ml, got 200 ml on the way and now 400 ml more, which
            // brings it to 1000 again: 1000 + 200 + 400 - 1000 = 600 ml really went. If the
            // estimates since then add up to 660 ml, this measurement's ratio is 1.1.
            const double dReal = tank.dFilledToMl + tank.dAddedSinceMl + *refill.addedMl - *refill.levelMl;
            const double dEstimated = tank.dEstimatedSinceMl;
            if (dReal > kMeasurableMl && dEstimated > kMeasurableMl) {
                record.estimatedMl = dEstimated;
                record.realMl = dReal;
                tank.dRatioEstimatedMl += dEstimated;
                tank.dRatioRealMl += dReal;
                ++tank.nMeasurements;
            }
        }
        // A level that was read off replaces the reckoned one and whatever error it had gathered,
        // so runs that could not be counted no longer matter. It also begins the next measurement,
        // even when this fill closed none because it did not say how much was added.
        tank.dLevelMl = *refill.levelMl;
        tank.nNotCountedSinceMs = 0;
        tank.nFilledMs = nNowMs;
        tank.dFilledToMl = *refill.levelMl;
        tank.dEstimatedSinceMl = 0;
        tank.dAddedSinceMl = 0;
        tank.bMeasuring = true;
    } else {
        // Without a level there is no fixed point to measure from, so the measurement goes on and
        // only remembers the amount for its end. Uncounted runs still leave the level in doubt, so
        // their mark stays.
        tank.dLevelMl += *refill.addedMl;
        tank.dAddedSinceMl += *refill.addedMl;
    }
    record.dAfterMl = tank.dLevelMl;
    state.refills.push_back(record);
    // The oldest records go first. The surplus can be more than one, since ParseTanksFile takes in
    // however many the file holds.
    if (state.refills.size() > STanksState::kMaxRefills)
        state.refills.erase(state.refills.begin(),
                            state.refills.begin() +
                                std::ptrdiff_t(state.refills.size() - STanksState::kMaxRefills));
    return record;
}

void ApplyRun(STanksState& state, const STankRun& run, const std::map<std::string, double>& ratios,
              std::int64_t nNowMs) {
    // A run that printed no lines took no ink, and without this test one lacking drop counts would
    // needlessly end every tank's measurement.
    if (run.nLines <= 0)
        return;
    // Each tank decides by its own fill time. A run logged as ended at 12:00:05 may have ended at
    // any moment of that second, so it is left out only for a fill from 12:00:06 on. A run without
    // a readable end time is charged.
    for (SInkTank& tank : state.tanks) {
        // The log's times are whole seconds: only a run that ended clearly before the fill is one
        // the fill already saw.
        if (run.nEndMs > 0 && tank.nFilledMs > 0 && run.nEndMs + 1000 <= tank.nFilledMs)
            continue;
        // Ink was used but nobody knows how much. The level stays as it is, marked with the time
        // of the first such run, and the measurement is dropped, because its estimates would now
        // be lacking this run.
        if (!run.inkMl) {
            if (tank.nNotCountedSinceMs == 0)
                tank.nNotCountedSinceMs = run.nEndMs > 0 ? run.nEndMs : nNowMs;
            tank.bMeasuring = false;
            continue;
        }
        double dMl = 0;
        for (const auto& [strInk, d] : *run.inkMl)
            if (Upper(strInk) == Upper(tank.strInk))
                dMl += d;
        // The plain estimate is summed here, not the corrected one: the ratio compares raw
        // estimates with real use, and corrected ones would drift to a ratio of 1 and undo the
        // correction. Only the level gets the corrected amount.
        tank.dEstimatedSinceMl += dMl;
        const auto it = ratios.find(tank.strInk);
        const double dReal = it != ratios.end() ? dMl / it->second : dMl;
        // The estimates can run ahead of the real level, so the level stops at 0 instead of going
        // negative.
        tank.dLevelMl = std::max(0.0, tank.dLevelMl - dReal);
    }
}

// --- the run log ----------------------------------------------------------------------------

namespace {

// Owns the descriptor, hence no copies, which would close it twice. The size is taken once on
// opening; CountRunLog reads no further than that, and lines appended meanwhile wait for the next
// count.
class CRunLogReader {
public:
    explicit CRunLogReader(const std::string& strPath) : m_fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
            m_nSize = st.st_size;
    }
    ~CRunLogReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CRunLogReader(const CRunLogReader&) = delete;
    CRunLogReader& operator=(const CRunLogReader&) = delete;
    bool Open() const { return m_fd >= 0; }
    std::int64_t Size() const { return m_nSize; }
    Result<std::string> Read(std::int64_t nFrom, std::int64_t nTo) const {
        std::string text(std::size_t(std::max<std::int64_t>(0, nTo - nFrom)), '\0');
        std::size_t nHave = 0;
        // pread may return less than was asked or be interrupted by a signal, so it is repeated
        // until the range is full. At the file's end the text is cut to what came, so callers must
        // go by its size.
        while (nHave < text.size()) {
            const ssize_t n =
                ::pread(m_fd, text.data() + nHave, text.size() - nHave, off_t(nFrom) + off_t(nHave));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Result<std::string>::Fail(std::string("cannot read the run log: ") +
                                                 std::strerror(errno));
            if (n == 0)
                break;
            nHave += std::size_t(n);
        }
        text.resize(nHave);
        return text;
    }

private:
    int m_fd = -1;
    std::int64_t m_nSize = 0;
};

// Columns are found by name because their places can differ between logs. npos stands for a column
// the header lacks, and CellOf then gives an empty cell, as it does for a line shorter than the
// header.
struct SRunLogColumns {
    std::size_t nEnd = std::string::npos, nLines = std::string::npos, nInk = std::string::npos,
                nInkByInk = std::string::npos, nHash = std::string::npos;
};

std::string CellOf(const std::vector<std::string>& cells, std::size_t nIndex) {
    return nIndex < cells.size() ? cells[nIndex] : std::string();
}

STankRun RunOfLine(const std::vector<std::string>& cells, const SRunLogColumns& c) {
    STankRun run;
    run.nEndMs = LocalTimeMs(CellOf(cells, c.nEnd));
    run.nLines = ParseInteger(CellOf(cells, c.nLines)).value_or(0);
    // A blank total means that the run had no drop counts, which is not the same as 0 ml: inkMl
    // stays none, and ApplyRun marks the tanks instead of charging them.
    if (!Trimmed(CellOf(cells, c.nInk)).empty())
        run.inkMl = InkByInk(CellOf(cells, c.nInkByInk));
    return run;
}

} // namespace

Result<bool> CountRunLog(STanksState& state, const std::string& strRunLogPath,
                         const std::map<std::string, double>& ratios, std::int64_t nNowMs) {
    const CRunLogReader log(strRunLogPath);
    // Position and hash are set together, since the hash belongs to the line that ends just before
    // the position. The result says whether the state changed.
    const auto startAt = [&state](std::int64_t nBytes, std::string strHash) {
        const bool bChanged = state.nRunLogBytes != nBytes || state.strRunLogHash != strHash;
        state.nRunLogBytes = nBytes;
        state.strRunLogHash = std::move(strHash);
        return bChanged;
    };
    // errno still holds the reason from open, as the constructor makes no further system call
    // after a failure. A log that does not exist yet is no error: position 0 with no hash means
    // that, once there is one, it is counted from its first line.
    if (!log.Open()) {
        if (errno != ENOENT)
            return Result<bool>::Fail("cannot open " + strRunLogPath + ": " + std::strerror(errno));
        return startAt(0, {}); // no log (yet): nothing printed since
    }
    constexpr std::int64_t kWindow = 1 << 16;
    const std::int64_t nSize = log.Size();
    // The header line must end within the first 64 KiB. Without a whole header no column can be
    // named, so the count is set back to the beginning.
    const std::string strHead = VTRY(log.Read(0, std::min(nSize, kWindow)));
    const std::size_t nHeaderEnd = strHead.find('\n');
    if (nHeaderEnd == std::string::npos)
        return startAt(0, {});
    const std::vector<std::string> header = SplitRunCells(std::string_view(strHead).substr(0, nHeaderEnd));
    SRunLogColumns columns;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string& name = header[i];
        if (name == "end")
            columns.nEnd = i;
        else if (name == "lines_printed")
            columns.nLines = i;
        else if (name == "ink_printed_ml")
            columns.nInk = i;
        else if (name == "ink_printed_ml_by_ink")
            columns.nInkByInk = i;
        else if (name == kRunHashColumn)
            columns.nHash = i;
    }
    const std::int64_t nFirstLine = std::int64_t(nHeaderEnd) + 1;
    const auto hashOf = [&columns](std::string_view line) {
        return CellOf(SplitRunCells(line), columns.nHash);
    };

    // The text read runs from nTextStart to the log's end; the lines to count begin at nFrom in it.
    std::int64_t nTextStart = nFirstLine;
    std::string text;
    std::optional<std::size_t> nFrom;
    // No hash and a position no further than the header mean that no line was counted yet, so
    // there is nothing to compare and counting starts at the first line.
    if (state.nRunLogBytes >= 0 && state.nRunLogBytes <= nFirstLine && state.strRunLogHash.empty()) {
        text = VTRY(log.Read(nFirstLine, nSize));
        nFrom = 0;
    } else if (state.nRunLogBytes >= 0 && state.nRunLogBytes <= nSize) {
        // The line before the place counted to must be the one counted last.
        nTextStart = std::max(nFirstLine, state.nRunLogBytes - kWindow);
        text = VTRY(log.Read(nTextStart, nSize));
        // With the first line at byte 300 and 1000 bytes counted, the text starts at 300 and nAt
        // is 700. text[699] must be a line end; if the one before it is at 499, the line counted
        // last is 500 to 698, and its hash must equal the one kept. A position before the first
        // line wraps round to a huge nAt and fails the range test.
        const std::size_t nAt = std::size_t(state.nRunLogBytes - nTextStart);
        if (nAt > 0 && nAt <= text.size() && text[nAt - 1] == '\n') {
            const std::size_t nBefore = nAt >= 2 ? text.rfind('\n', nAt - 2) : std::string::npos;
            // Without an earlier line end in the window, the text may begin in the middle of that
            // line, and its first cells would be cut off. Only when the text starts at the first
            // line is its beginning also a line's beginning.
            if (nBefore != std::string::npos || nTextStart == nFirstLine) {
                const std::size_t nStart = nBefore == std::string::npos ? 0 : nBefore + 1;
                if (hashOf(std::string_view(text).substr(nStart, nAt - 1 - nStart)) == state.strRunLogHash)
                    nFrom = nAt;
            }
        }
    }
    if (!nFrom) {
        // Not begun, rewritten since (a renewed header) or another log: the last line counted is
        // looked for in all of it.
        nTextStart = nFirstLine;
        text = VTRY(log.Read(nFirstLine, nSize));
        // An empty hash would match any line that has no hash cell, so it is not searched for. Of
        // several matches the last one counts, which charges the fewest lines.
        if (state.nRunLogBytes >= 0 && !state.strRunLogHash.empty())
            for (std::size_t nStart = 0, nEnd; (nEnd = text.find('\n', nStart)) != std::string::npos;
                 nStart = nEnd + 1)
                if (hashOf(std::string_view(text).substr(nStart, nEnd - nStart)) == state.strRunLogHash)
                    nFrom = nEnd + 1;
    }
    if (!nFrom) {
        if (state.nRunLogBytes >= 0)
            LogWarning(kLog, "the last run the tanks counted is no longer in " + strRunLogPath +
                                 "; they count from its end on");
        // The lines so far are no tank's: only where the log ends now is kept.
        const std::size_t nEnd = text.rfind('\n');
        if (nEnd == std::string::npos)
            return startAt(nFirstLine, {});
        // At nEnd 0, nEnd - 1 would wrap round to npos and rfind would search the whole text
        // again.
        const std::size_t nBefore = nEnd == 0 ? std::string::npos : text.rfind('\n', nEnd - 1);
        const std::size_t nStart = nBefore == std::string::npos ? 0 : nBefore + 1;
        return startAt(nTextStart + std::int64_t(nEnd) + 1,
                       hashOf(std::string_view(text).substr(nStart, nEnd - nStart)));
    }
    bool bChanged = startAt(nTextStart + std::int64_t(*nFrom), state.strRunLogHash);
    // Only lines that have their line end are charged. The position and hash move on with each
    // one, so the state matches exactly what was taken from the tanks.
    for (std::size_t nStart = *nFrom, nEnd; (nEnd = text.find('\n', nStart)) != std::string::npos;
         nStart = nEnd + 1) {
        const std::vector<std::string> cells =
            SplitRunCells(std::string_view(text).substr(nStart, nEnd - nStart));
        ApplyRun(state, RunOfLine(cells, columns), ratios, nNowMs);
        state.nRunLogBytes = nTextStart + std::int64_t(nEnd) + 1;
        state.strRunLogHash = CellOf(cells, columns.nHash);
        bChanged = true;
    }
    return bChanged;
}

// --- the file -------------------------------------------------------------------------------

std::string FormatTanksFile(const STanksState& state) {
    // Each line is its kind, a name and cells of key=value, separated by tabs. Cell keeps those
    // separators out of names and sources. Change also compares two of these texts to see whether
    // anything needs writing, so the same state must give the same text.
    std::string s = "# Vantrel ink tanks: levels in ml, how far the run log is counted, the refills.\n"
                    "# Change them with vantrel --refill / --fill, at the console or the API, not here.\n";
    s += "runlog\tbytes=" + std::to_string(state.nRunLogBytes) + "\thash=" + Cell(state.strRunLogHash) + "\n";
    for (const SInkTank& t : state.tanks) {
        s += "tank\t" + Cell(t.strInk) + "\tlevel=" + Number(t.dLevelMl) +
             "\tnot_counted_since=" + std::to_string(t.nNotCountedSinceMs) +
             "\tfilled=" + std::to_string(t.nFilledMs) + "\tfilled_to=" + Number(t.dFilledToMl) +
             "\testimated_since=" + Number(t.dEstimatedSinceMl) + "\tadded_since=" + Number(t.dAddedSinceMl) +
             "\tmeasuring=" + (t.bMeasuring ? "1" : "0") +
             "\tratio_estimated=" + Number(t.dRatioEstimatedMl) + "\tratio_real=" + Number(t.dRatioRealMl) +
             "\tmeasurements=" + std::to_string(t.nMeasurements) + "\n";
    }
    // An amount that is none is left out rather than written as 0, so that it is none again when
    // read.
    const auto optional = [](const char* pszKey, const std::optional<double>& d) {
        return d ? std::string("\t") + pszKey + "=" + Number(*d) : std::string();
    };
    for (const SRefillRecord& r : state.refills)
        s += "refill\t" + Cell(r.strInk) + "\ttime=" + std::to_string(r.nMs) + optional("added", r.addedMl) +
             optional("level", r.levelMl) + optional("before", r.beforeMl) + "\tafter=" + Number(r.dAfterMl) +
             optional("estimated", r.estimatedMl) + optional("real", r.realMl) +
             "\tsource=" + Cell(r.strSource) + "\n";
    return s;
}

STanksState ParseTanksFile(std::string_view text) {
    STanksState state;
    int nLine = 0;
    for (std::string_view line : Split(text, '\n')) {
        ++nLine;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string_view> cells = Split(line, '\t');
        std::map<std::string, std::string> values;
        // Cells go by their key, so their order is free and unknown keys are ignored. A missing
        // number reads as 0 or none, except the level of a tank and the level after a refill,
        // without which the line is left out.
        for (std::size_t i = 1; i < cells.size(); ++i)
            if (const auto nEq = cells[i].find('='); nEq != std::string_view::npos)
                values[std::string(cells[i].substr(0, nEq))] = std::string(cells[i].substr(nEq + 1));
        const auto number = [&](const char* pszKey) -> std::optional<double> {
            const auto it = values.find(pszKey);
            return it != values.end() ? ParseNumber(it->second) : std::nullopt;
        };
        const auto integer = [&](const char* pszKey) -> std::int64_t {
            const auto it = values.find(pszKey);
            return it != values.end() ? ParseInteger(it->second).value_or(0) : 0;
        };
        const std::string strName = cells.size() > 1 ? std::string(cells[1]) : std::string();
        if (cells[0] == "runlog") {
            const auto it = values.find("bytes");
            // -1 means that counting has not begun. CountRunLog then starts from the log's end and
            // does not charge old runs to the tanks.
            state.nRunLogBytes = it != values.end() ? ParseInteger(it->second).value_or(-1) : -1;
            state.strRunLogHash = values["hash"];
        } else if (cells[0] == "tank" && !strName.empty() && strName.find('=') == std::string::npos &&
                   number("level")) {
            SInkTank tank;
            tank.strInk = strName;
            tank.dLevelMl = std::max(0.0, *number("level"));
            tank.nNotCountedSinceMs = integer("not_counted_since");
            tank.nFilledMs = integer("filled");
            tank.dFilledToMl = number("filled_to").value_or(0);
            tank.dEstimatedSinceMl = number("estimated_since").value_or(0);
            tank.dAddedSinceMl = number("added_since").value_or(0);
            tank.bMeasuring = integer("measuring") != 0;
            tank.dRatioEstimatedMl = number("ratio_estimated").value_or(0);
            tank.dRatioRealMl = number("ratio_real").value_or(0);
            tank.nMeasurements = int(integer("measurements"));
            if (!state.Find(tank.strInk))
                state.tanks.push_back(tank);
        } else if (cells[0] == "refill" && !strName.empty() && number("after")) {
            SRefillRecord r;
            r.strInk = strName;
            r.nMs = integer("time");
            r.addedMl = number("added");
            r.levelMl = number("level");
            r.beforeMl = number("before");
            r.dAfterMl = *number("after");
            r.estimatedMl = number("estimated");
            r.realMl = number("real");
            r.strSource = values["source"];
            state.refills.push_back(r);
        } else {
            // A line left out here is gone for good at the next write, because the file is made
            // anew from the state.
            LogWarning(kLog, std::string(kInkTanksFileName) + " line " + std::to_string(nLine) +
                                 " is not one of its lines; left out");
        }
    }
    return state;
}

// For people to read, so coarser than the file: 12.34 gives "12.3", 9.5 gives "9.5" and 100 gives
// "100".
std::string TankMlText(double dMl) {
    char sz[64];
    std::snprintf(sz, sizeof sz, std::fabs(dMl) >= 10 ? "%.1f" : "%.2f", dMl);
    std::string s = sz;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// --- the file of a home ---------------------------------------------------------------------

std::string CInkTanks::PathInHome(const std::string& strHome) {
    return WithTrailingSeparator(strHome) + kInkTanksFileName;
}

CInkTanks::CInkTanks(const std::string& strHome, std::function<std::int64_t()> fnNowMs)
    : m_strPath(PathInHome(strHome)), m_strRunLog(RunLogPath(strHome)), m_fnNowMs(std::move(fnNowMs)) {
    Refresh();
}

std::int64_t CInkTanks::NowMs() const {
    if (m_fnNowMs)
        return m_fnNowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Result<STanksState> CInkTanks::ReadFile() const {
    // Only a file that does not exist reads as an empty state. Other failures must be errors, or
    // Change would write an empty state over levels it merely could not read.
    if (::access(m_strPath.c_str(), F_OK) != 0 && errno == ENOENT)
        return STanksState{};
    Result<std::string> text = ReadWholeFile(m_strPath);
    if (!text)
        return Result<STanksState>::Fail(text.Error());
    return ParseTanksFile(*text);
}

// Reads the file only when its inode, size or modification time differs from the last reading, so
// it costs little to call often. True means that the state was replaced, though its levels may be
// the same.
bool CInkTanks::Refresh() {
    struct stat st {};
    if (::stat(m_strPath.c_str(), &st) != 0) {
        const bool bHad = m_nSize >= 0;
        m_state = {};
        m_nInode = 0;
        m_nSize = m_nModifiedNs = -1;
        return bHad;
    }
    const std::int64_t nModifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (st.st_ino == m_nInode && st.st_size == m_nSize && nModifiedNs == m_nModifiedNs)
        return false;
    Result<STanksState> state = ReadFile();
    if (!state) {
        // The last levels read stay: unreadable for a moment is no empty tank.
        LogError(kLog, "ink tanks not read: " + state.Error());
        return false;
    }
    m_state = std::move(*state);
    // The stamp was taken before the reading, so a change made in between leaves an older stamp
    // and the next call reads again. After a failed reading the old stamp stays, which also makes
    // the next call try again.
    m_nInode = st.st_ino;
    m_nSize = st.st_size;
    m_nModifiedNs = nModifiedNs;
    return true;
}

Status CInkTanks::Change(const STanksSettings& settings,
                         const std::function<Status(STanksState&)>& fnChange) {
    // Held from the reading to the writing, so that two processes taking this lock cannot each
    // write over what the other one changed.
    const CFileLock lock(m_strPath);
    if (!lock.Error().empty())
        return Status::Fail(lock.Error());
    STanksState state = VTRY(ReadFile());
    const std::string strBefore = FormatTanksFile(state);
    const std::int64_t nNow = NowMs();
    // Until a level is recorded the run log's lines are no tank's, and no file is made for them.
    if (!state.tanks.empty() || fnChange) {
        // Runs come before the refill, so that they are taken from the old level and belong to the
        // measurement the fill may close. Counted on a failure only at a later time, runs that
        // ended before a fill to a level are left out by ApplyRun.
        const Result<bool> counted =
            CountRunLog(state, m_strRunLog, CalibrationRatios(state, settings), nNow);
        if (!counted) {
            if (!fnChange)
                return Status::Fail(counted.Error());
            LogWarning(kLog, counted.Error() + "; the refill is recorded, the runs are counted later");
        }
    }
    // A refill refused here returns before the writing, so the file and m_state stay as they were.
    // The runs just counted are dropped with the local state and are counted again next time.
    if (fnChange)
        VTRY(fnChange(state));
    const std::string strAfter = FormatTanksFile(state);
    if (strAfter != strBefore)
        VTRY(WriteFileAtomically(m_strPath, strAfter));
    m_state = std::move(state);
    // No longer matching the file's inode, the stamp makes Refresh read the file again, so m_state
    // holds the amounts rounded as they are stored.
    m_nInode = 0; // the stamp of what was just written, at once
    Refresh();
    return Status::Ok();
}

Result<std::vector<SRefillRecord>> CInkTanks::Refill(const STanksSettings& settings,
                                                     const std::vector<SRefill>& refills,
                                                     const std::string& strSource) {
    std::vector<SRefill> named = refills;
    for (SRefill& r : named) {
        // An unknown name is left as it was typed, so that the message from CheckRefill can show
        // it. This first check refuses bad input before the lock is taken.
        if (const std::string strInk = settings.InkNamed(r.strInk); !strInk.empty())
            r.strInk = strInk;
        VTRY(CheckRefill(r, settings, m_state));
    }
    std::vector<SRefillRecord> records;
    VTRY(Change(settings, [&](STanksState& state) -> Status {
        // Again on the file's state: another process may have changed it meanwhile.
        records.clear();
        // All refills are checked before the first is applied, so one bad entry refuses them all.
        // It also means that an added amount needs a tank from before; a fill to a level in the
        // same call does not provide it.
        for (const SRefill& r : named)
            VTRY(CheckRefill(r, settings, state));
        for (const SRefill& r : named)
            records.push_back(ApplyRefill(state, r, NowMs(), strSource));
        return Status::Ok();
    }));
    // Logged only after Change has succeeded, so the log tells of no refill that was not stored.
    for (const SRefillRecord& record : records) {
        std::string strWhat =
            record.levelMl ? "filled to " + TankMlText(*record.levelMl) + " ml" : std::string();
        if (record.addedMl)
            strWhat +=
                (strWhat.empty() ? "" : ", ") + std::string("added ") + TankMlText(*record.addedMl) + " ml";
        std::string strRatio;
        // A ratio exists only when both amounts do, so they can be read without a further test.
        if (const std::optional<double> ratio = record.Ratio())
            strRatio = "; the estimates said " + TankMlText(*record.estimatedMl) +
                       " ml went since the fill before, " + TankMlText(*record.realMl) +
                       " ml really did: ratio " + Number(*ratio);
        LogInfo(kLog, "refill of " + record.strInk + " by " + strSource + ": " + strWhat + ", now " +
                          TankMlText(record.dAfterMl) + " ml" + strRatio);
    }
    return records;
}
