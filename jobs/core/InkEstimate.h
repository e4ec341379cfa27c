#pragma once
// What a job will use before it prints: ink per ink name from its drop counts, its cost where
// prices are set, the printed area and the printing time at the machine's speed, with the
// values the estimate was made from. Settings come from the profile's [Ink Estimate] section.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DotCounts.h"
#include "IniFile.h"
#include "Machine.h"
#include "PrnHeader.h"

inline constexpr const char* kInkEstimateSection = "Ink Estimate";

struct SInkEstimateSettings {
    // Ink names of the planes by plane count (Planes<N>=K,C,M,Y); unnamed counts use the
    // preview's order: K C M Y LC LM, eight planes as K C M Y twice.
    std::map<int, std::vector<std::string>> planeNames;
    double dDropPl = 12;                       // DropPl=
    std::map<std::string, double> dropPlByInk; // DropPl_<ink>=
    std::optional<double> pricePerLitre;       // PricePerLitre=
    std::map<std::string, double> priceByInk;  // PricePerLitre_<ink>=
    std::string strCurrency;                   // Currency=
    std::map<int, double> speedM2hByPasses = { // SpeedPass<N>= (m² per hour)
        {1, 40},
        {2, 24},
        {4, 12},
        {6, 8},
        {8, 6}};

    std::vector<std::string> PlaneNames(int nPlanes) const;
    double DropPl(const std::string& strInk) const;
    std::optional<double> Price(const std::string& strInk) const;
    // The speed for a pass count: its own entry, else the nearest entry scaled by passes (a pass
    // more takes the same time again); none without any entry.
    std::optional<double> SpeedM2h(int nPasses) const;
};

// Reads [Ink Estimate] from a profile; a value that is not a positive number is skipped with a
// log line and its default kept.
SInkEstimateSettings LoadInkEstimateSettings(const CIniFile& profile);
// The same from a section's folded keys and values (for tests).
SInkEstimateSettings ParseInkEstimateSettings(const std::map<std::string, std::string>& values);

// How the job is printed: the ink dialog's percentages and area when it was applied, the copies.
struct SInkUse {
    bool bApplied = false;                        // false: 100 % of every ink, the whole picture
    int nInk[6] = {100, 100, 100, 100, 100, 100}; // K C M Y LC LM
    int nStartByte = 0, nStartLine = 0, nEndByte = 0, nEndLine = 0; // end 0: to the job's end
    int nCopies = 1; // copies after each other, times copies across
    int nPasses = 1;
    int nCutLines = -1; // a copy cut off: only the first n lines of the area; -1 the whole area

    static SInkUse FromParams(const SPrintParams& params, int nCopies);
};

struct SInkAmount {
    std::string strInk;
    double dMl = 0;
    double dDropPl = 0;
    int nPercent = 100;
    std::optional<double> price; // per litre
};

struct SInkEstimate {
    std::vector<SInkAmount> inks; // by ink name, in the order the planes first name them
    double dTotalMl = 0;
    std::optional<double> cost; // only when every ink used has a price
    std::string strCurrency;
    double dAreaM2 = 0; // of all copies
    int nPasses = 1;
    std::optional<double> speedM2h;
    double dHours = 0;

    // The values used, for a reader who wants to check: "12 pl, 4 pass 12 m²/h" (percentages
    // other than 100 after the drops).
    std::string BasisText() const;
    std::string DropText() const;  // "12 pl", or by ink when they differ: "K 12 pl C 6 pl"
    std::string SpeedText() const; // "12 m²/h, 4 pass"; "4 pass" without a speed
};

std::optional<SInkEstimate> EstimateInk(const PRNHEADER& header, const SDotCounts& counts,
                                        const SInkEstimateSettings& settings, const SInkUse& use);

// What a run used: nCopiesDone whole copies (each times copies side by side) and, of a copy the
// machine did not complete, the first nCutLines lines of the area (a band those lines cut counts
// by its share of lines).
std::optional<SInkEstimate> EstimatePrinted(const PRNHEADER& header, const SDotCounts& counts,
                                            const SInkEstimateSettings& settings, const SPrintParams& params,
                                            int nCopiesDone, int nCutLines);

// A queued job as it would print now (the whole picture, full inks, its copies and passes),
// from its header and the counts kept in the home; none while it has no counts.
std::optional<SInkEstimate> EstimateQueuedJob(const std::string& strHome, const std::string& strPath,
                                              int nCopies, int nPasses, const SInkEstimateSettings& settings);

// Hours as "h:mm:ss".
std::string FormatHours(double dHours);
