#pragma once
// The ink tanks of a home: per ink a level in ml that the operator records (an amount added, or
// the level the tank was filled to) and that goes down by the ink the run log says each run
// printed. A run without drop counts lowers nothing; the tanks then read "not counted since" its
// end until the next fill. Between two fills the ink the estimates said was used is set against
// what really went, which the fills and the ink added between them tell: the ratio of estimate to
// real per ink, kept with the refill that closed it, and summed into a running ratio that
// [Ink Tanks] Calibrate=1 applies to later estimates.
//
// The file lives in the home beside the run log; the console and the command line change it
// under a lock by atomic replace, each first counting the run log's lines it has not counted yet,
// so a run is counted once whoever comes first. Plain C++, no Qt.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IniFile.h"
#include "InkEstimate.h"
#include "Result.h"

inline constexpr const char* kInkTanksSection = "Ink Tanks";
inline constexpr const char* kInkTanksFileName = "InkTanks.tsv";

// [Ink Tanks] and the inks of [Ink Estimate].
struct STanksSettings {
    // The names of every Planes<N>= in their order, each once; without any, K C M Y LC LM.
    std::vector<std::string> inks;
    std::map<std::string, double> warnMl; // WarnMl_<ink>=, or WarnMl= for every ink
    bool bCalibrate = false;              // Calibrate=1

    // The ink as the settings spell it (names match ignoring case); empty for an unknown one.
    std::string InkNamed(std::string_view strInk) const;
    std::optional<double> WarnMl(const std::string& strInk) const;
};
STanksSettings LoadTanksSettings(const CIniFile& profile);
// From [Ink Estimate]'s settings and [Ink Tanks]' folded keys and values.
STanksSettings ParseTanksSettings(const SInkEstimateSettings& ink,
                                  const std::map<std::string, std::string>& values);

struct SInkTank {
    std::string strInk;
    double dLevelMl = 0; // a tank is kept only once its level was recorded
    // A run without drop counts printed since (ms since the epoch); 0 while every run was counted.
    std::int64_t nNotCountedSinceMs = 0;
    // The last fill to a level, and since then the ink the estimates said was used (as the drop
    // counts give it, never calibrated) and the ink added.
    std::int64_t nFilledMs = 0;
    double dFilledToMl = 0;
    double dEstimatedSinceMl = 0;
    double dAddedSinceMl = 0;
    // A fill started it and every run since was counted: the next fill that says how much it
    // put in closes a measurement.
    bool bMeasuring = false;
    // The measurements so far, summed.
    double dRatioEstimatedMl = 0, dRatioRealMl = 0;
    int nMeasurements = 0;

    // Estimate per real over every measurement; none before the first.
    std::optional<double> Ratio() const;
};

struct SRefillRecord {
    std::int64_t nMs = 0;
    std::string strInk;
    std::optional<double> addedMl, levelMl; // as the operator gave them
    std::optional<double> beforeMl;         // what the console had counted down to; none if never recorded
    double dAfterMl = 0;
    // When this refill closed a measurement: what the estimates said since the fill before, and
    // what really went.
    std::optional<double> estimatedMl, realMl;
    std::string strSource; // who recorded it: "console", "command line", "api key NAME"

    std::optional<double> Ratio() const;
};

struct STanksState {
    std::vector<SInkTank> tanks;        // in the order first recorded
    std::vector<SRefillRecord> refills; // oldest first, the last kMaxRefills
    static constexpr std::size_t kMaxRefills = 1000;
    // How far the run log was counted: its bytes and the hash of the last line counted. -1: not
    // begun; the log's lines until the first record belong to no tank.
    std::int64_t nRunLogBytes = -1;
    std::string strRunLogHash;

    const SInkTank* Find(const std::string& strInk) const;
};

// The running ratios to apply to estimates (ink -> estimate per real): with Calibrate=1 those
// inks that have one, else none.
std::map<std::string, double> CalibrationRatios(const STanksState& state, const STanksSettings& settings);
// The estimate as the ratios correct it: each ink's ml divided by its ratio, the total and the
// cost following.
SInkEstimate Calibrated(const SInkEstimate& estimate, const std::map<std::string, double>& ratios);

struct SRefill {
    std::string strInk;
    std::optional<double> addedMl; // poured in
    std::optional<double> levelMl; // the level the tank shows now
};
// An ink the settings know, amounts that are numbers of ml (added more than 0, a level at least 0,
// neither beyond a tonne) and at least one of them; an amount added to a tank never recorded is
// refused, since nothing says what it was added to. The message names what is wrong.
Status CheckRefill(const SRefill& refill, const STanksSettings& settings, const STanksState& state);
// Records a refill that CheckRefill passed.
SRefillRecord ApplyRefill(STanksState& state, const SRefill& refill, std::int64_t nNowMs,
                          const std::string& strSource);

// A line of the run log as the tanks count it.
struct STankRun {
    std::int64_t nEndMs = 0;                            // 0 when the log gives no time
    std::int64_t nLines = 0;                            // printed
    std::optional<std::map<std::string, double>> inkMl; // printed, by ink; none without drop counts
};
// Lowers the recorded tanks by a run's ink (corrected by the ratios), or marks them not counted.
// A tank filled after the run ended already had it taken out.
void ApplyRun(STanksState& state, const STankRun& run, const std::map<std::string, double>& ratios,
              std::int64_t nNowMs);
// Counts the run log's lines after the last one counted; the first time (or when that line is no
// longer there) only notes where the log ends. True when the state changed.
Result<bool> CountRunLog(STanksState& state, const std::string& strRunLogPath,
                         const std::map<std::string, double>& ratios, std::int64_t nNowMs);

std::string FormatTanksFile(const STanksState& state);
// Lines it cannot read are left out with a log line.
STanksState ParseTanksFile(std::string_view text);

// "3.5", "0.25", "812": ml as the operator reads them, at most three decimals.
std::string TankMlText(double dMl);

// CInkTanks: the tanks file of a home and the one way it changes.
class CInkTanks {
public:
    static std::string PathInHome(const std::string& strHome);
    // fnNowMs: the wall clock in ms since the epoch; tests set their own.
    explicit CInkTanks(const std::string& strHome, std::function<std::int64_t()> fnNowMs = {});

    // Reads the file again when it changed since the last look (a stat when not); true when it did.
    bool Refresh();
    const STanksState& State() const { return m_state; }
    std::int64_t NowMs() const;

    // Under the file's lock: the state as the file has it, the run log's new lines counted
    // (corrected by the ratios of those settings), then fnChange (may be empty); written when
    // anything changed.
    Status Change(const STanksSettings& settings, const std::function<Status(STanksState&)>& fnChange = {});
    // Refills of one or more inks, all or none of them; each logged with who recorded it.
    Result<std::vector<SRefillRecord>>
    Refill(const STanksSettings& settings, const std::vector<SRefill>& refills, const std::string& strSource);

private:
    Result<STanksState> ReadFile() const;

    std::string m_strPath, m_strRunLog;
    std::function<std::int64_t()> m_fnNowMs;
    STanksState m_state;
    // What the last read saw of the file; no file is all zero.
    std::uint64_t m_nInode = 0;
    std::int64_t m_nSize = -1, m_nModifiedNs = -1;
};
