#pragma once
// CLifetimeCounters: what the machine has done over its life, kept in the home so that no figure
// ever goes back. The printed figures (square metres, lines, copies, hours, and the hours of each
// UV lamp) are sums of the run log, read from the file itself: at start and after every run the
// lines appended since are added. A kill at any moment loses nothing the run log holds, and a
// run a crash cut off is closed into the run log at the next start. What the run log does not
// hold (head cleanings by kind, machine connects and disconnects) is counted in Counters.ini,
// which is replaced whole (write, sync, rename) at every change: a kill loses at most the one
// event being counted.
//
// Counters.ini also keeps the printed sums with the fingerprint and the end of the last run-log
// line they include. Counting goes on after that line. When it is no longer there, a log that
// begins with the line counting began with is the same log with lines taken out (nothing in it
// is new), and any other log (the old one moved away, or cut to its header) is new from its
// first line: the sums never go back. A lamp burns, with the lamp settings a run printed with, for half of
// the run's hours per print direction it is switched on for: the passes of a run alternate directions. Plain
// C++; one thread at a time (the print service's).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

// Who started a head cleaning.
enum class ECleaningKind { Button, PanelKey, BeforeJob };
inline constexpr ECleaningKind kAllCleaningKinds[] = {ECleaningKind::Button, ECleaningKind::PanelKey,
                                                      ECleaningKind::BeforeJob};
inline constexpr std::size_t kCleaningKindCount = std::size(kAllCleaningKinds);
// "button" (the window's), "panel" (the machine's key), "before-job" (maintenance due).
const char* CleaningKindName(ECleaningKind eKind);

enum class EUVLamp { Left, Right };

struct SLifetimeCounters {
    double dAreaM2 = 0;
    std::int64_t nLines = 0;
    std::int64_t nCopies = 0;
    std::int64_t nRuns = 0;
    double dPrintSeconds = 0;          // from each run's start to its end
    std::array<double, 2> lampSeconds; // by EUVLamp
    std::array<std::int64_t, kCleaningKindCount> cleanings;
    std::int64_t nConnects = 0, nDisconnects = 0;
    std::int64_t nSinceS = 0; // when counting began, seconds since the epoch; 0: not yet

    SLifetimeCounters() : lampSeconds{}, cleanings{} {}
    double PrintHours() const { return dPrintSeconds / 3600; }
    double LampHours(EUVLamp e) const { return lampSeconds[std::size_t(e)] / 3600; }
    std::int64_t Cleanings() const;
    std::int64_t Cleanings(ECleaningKind e) const { return cleanings[std::size_t(e)]; }
};

// What one run-log line adds; the header's cells name the columns.
struct SRunLogColumns {
    int nStart = -1, nEnd = -1, nResult = -1, nCopiesDone = -1, nArea = -1, nAreaPrinted = -1,
        nLinesPrinted = -1, nLamps = -1, nPath = -1;
    static SRunLogColumns Of(const std::vector<std::string_view>& header);
};
// A job's lines per copy, for lines of a log from before lines_printed; none when unknown.
using FnJobLines = std::function<std::optional<std::int64_t>(const std::string& strPath)>;
void AddRunLogLine(SLifetimeCounters& counters, const SRunLogColumns& columns, std::string_view line,
                   const FnJobLines& fnJobLines = {});

inline constexpr const char* kCountersFileName = "Counters.ini";

class CLifetimeCounters {
public:
    explicit CLifetimeCounters(std::string strHome);

    // Reads Counters.ini (nNowS begins the count when there is none) and the run log's lines it
    // has not counted yet; writes the file when anything was added.
    Status Load(std::int64_t nNowS);
    // The run-log lines appended since; after every run.
    Status CatchUp();
    Status AddCleaning(ECleaningKind eKind);
    Status AddConnect();
    Status AddDisconnect();
    void SetJobLines(FnJobLines fn) { m_fnJobLines = std::move(fn); }

    const SLifetimeCounters& Counters() const { return m_counters; }
    const std::string& Path() const { return m_strPath; }

private:
    Status Save() const;
    // Where counting goes on in the open run log: after the last line counted when it is still
    // there (bMoved: at another place than before); at its end when it is the log counting began
    // with, lines taken out of it; else at its first line.
    struct SResume {
        std::int64_t nFrom = 0;
        bool bMoved = false;
    };
    Result<SResume> FindResumePoint(int fd, std::int64_t nSize, std::int64_t nHeaderEnd);

    std::string m_strPath;   // Counters.ini
    std::string m_strRunLog; // PrintRuns.tsv
    FnJobLines m_fnJobLines;
    SLifetimeCounters m_counters;
    std::string m_strFirstLine;      // fingerprint of the first line of the log counted from
    std::string m_strLastLine;       // fingerprint of the last run-log line counted
    std::int64_t m_nLastLineEnd = 0; // its end in the file
};
