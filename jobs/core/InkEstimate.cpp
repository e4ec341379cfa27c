/*
 * Turns a job's drop counts into millilitres per ink, cost, printed area and hours.
 * ParseInkEstimateSettings builds the settings from folded keys, and EstimateInk combines them
 * with the header, the counts and an SInkUse that says which part is printed, how strongly and how
 * often. PriceAndTime comes last, because cost and hours follow from the finished amounts and
 * area. EstimatePrinted and EstimateQueuedJob only prepare the input for EstimateInk, and the text
 * methods format the result. Input that doesn't fit together gives no estimate instead of a wrong
 * one.
 */
#include "InkEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "IniFile.h"
#include "Log.h"
#include "PreviewPath.h"

namespace {

constexpr const char* kLog = "estimate";
// The order is a contract: SliderOf returns an index into this table, and EstimateInk uses it as
// the index into SInkUse::nInk. PlaneNames takes its default names from here too.
const char* const kSliderInks[6] = {"K", "C", "M", "Y", "LC", "LM"};

// Folds ASCII letters only. Setting keys and ink names pass through here before they are stored or
// looked up, so "lc" and "LC" meet in the same map entry.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// A positive finite number written plainly; none otherwise.
std::optional<double> ParsePositive(const std::string& strValue) {
    const std::string s = ini::Trimmed(strValue);
    if (s.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    const double d = std::strtod(s.c_str(), &pEnd);
    // The whole text must be used up, so "12 pl" is refused and not read as 12. strtod also
    // accepts "inf" and "nan", which the isfinite test keeps out.
    if (pEnd != s.c_str() + s.size() || !std::isfinite(d) || d <= 0 || d > 1e9)
        return std::nullopt;
    return d;
}

std::string Fixed(double d, int nDecimals) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.*f", nDecimals, d);
    return sz;
}

// The dialog's slider for an ink name; other inks (white, varnish) are not on the dialog.
int SliderOf(const std::string& strInk) {
    for (int k = 0; k < 6; ++k)
        if (Upper(strInk) == kSliderInks[k])
            return k;
    // -1 makes EstimateInk take the ink at 100 %, whatever the dialog's other sliders say.
    return -1;
}

// The cost (only when every ink used has a price) and the time, from the amounts and the speed.
void PriceAndTime(SInkEstimate& estimate) {
    // An ink without a price blocks the cost only if some of it is used: a cost that left it out
    // would be too low. 20 ml at 50 per litre adds 20 / 1000 * 50 = 1.
    double dCost = 0;
    bool bAllPriced = true;
    for (const SInkAmount& a : estimate.inks) {
        if (!a.price) {
            if (a.dMl > 0)
                bAllPriced = false;
            continue;
        }
        dCost += a.dMl / 1000.0 * *a.price;
    }
    // Cleared first because EstimatePrinted calls this a second time on an estimate that may
    // already hold a cost. With no priced ink at all the cost stays unset, so that it isn't shown
    // as 0.
    estimate.cost.reset();
    if (bAllPriced &&
        std::any_of(estimate.inks.begin(), estimate.inks.end(), [](auto& a) { return a.price; }))
        estimate.cost = dCost;
    estimate.dHours = estimate.speedM2h ? estimate.dAreaM2 / *estimate.speedM2h : 0;
}

} // namespace

std::vector<std::string> SInkEstimateSettings::PlaneNames(int nPlanes) const {
    // A configured list counts only when its length fits, since EstimateInk indexes the result by
    // plane without a further check.
    if (auto it = planeNames.find(nPlanes); it != planeNames.end() && int(it->second.size()) == nPlanes)
        return it->second;
    std::vector<std::string> names;
    // Eight planes become K C M Y K C M Y. With other counts the planes after the sixth have no
    // ink name and are called by number, so the seventh is "P7".
    for (int k = 0; k < nPlanes; ++k)
        names.push_back(nPlanes == 8 ? kSliderInks[k % 4]
                        : k < 6      ? kSliderInks[k]
                                     : "P" + std::to_string(k + 1));
    return names;
}

double SInkEstimateSettings::DropPl(const std::string& strInk) const {
    // The maps are keyed by upper-case names, so a caller may pass any case. An ink without its
    // own entry gets the general value.
    const auto it = dropPlByInk.find(Upper(strInk));
    return it != dropPlByInk.end() ? it->second : dDropPl;
}

std::optional<double> SInkEstimateSettings::Price(const std::string& strInk) const {
    const auto it = priceByInk.find(Upper(strInk));
    return it != priceByInk.end() ? std::optional<double>(it->second) : pricePerLitre;
}

std::optional<double> SInkEstimateSettings::SpeedM2h(int nPasses) const {
    if (speedM2hByPasses.empty() || nPasses < 1)
        return std::nullopt;
    if (auto it = speedM2hByPasses.find(nPasses); it != speedM2hByPasses.end())
        return it->second;
    // The map ascends and the comparison is strict, so of two equally near entries the lower pass
    // count wins. With the default table 3 passes lie between 2 and 4: 2 is taken, giving 24 * 2 /
    // 3 = 16 m²/h. 12 passes come from the entry for 8: 6 * 8 / 12 = 4 m²/h.
    auto best = speedM2hByPasses.begin();
    for (auto it = speedM2hByPasses.begin(); it != speedM2hByPasses.end(); ++it)
        if (std::abs(it->first - nPasses) < std::abs(best->first - nPasses))
            best = it;
    return best->second * best->first / nPasses;
}

SInkEstimateSettings ParseInkEstimateSettings(const std::map<std::string, std::string>& values) {
    SInkEstimateSettings s;
    const auto Number = [&](const std::string& strKey, const std::string& strValue) {
        std::optional<double> d = ParsePositive(strValue);
        if (!d)
            LogWarning(kLog, std::string("[") + kInkEstimateSection + "] " + strKey + "=" + strValue +
                                 " is not a positive number; not used");
        return d;
    };
    std::map<int, double> speeds;
    for (const auto& [strKey, strValue] : values) {
        const std::string strUpper = Upper(strKey);
        if (strUpper.rfind("PLANES", 0) == 0) {
            const int nPlanes = std::atoi(strUpper.c_str() + 6);
            std::vector<std::string> names;
            // The added comma closes the last name, so the loop needs no case for the rest. "K,C"
            // gives two names; "K,C," gives a third, empty one, and the line is refused.
            std::string strRest = strValue + ",";
            for (std::size_t nComma; (nComma = strRest.find(',')) != std::string::npos;
                 strRest.erase(0, nComma + 1))
                names.push_back(Upper(ini::Trimmed(strRest.substr(0, nComma))));
            const bool bEmptyName =
                std::any_of(names.begin(), names.end(), [](auto& n) { return n.empty(); });
            if (nPlanes < 1 || int(names.size()) != nPlanes || bEmptyName)
                LogWarning(kLog, std::string("[") + kInkEstimateSection + "] " + strKey +
                                     " must name as many inks as its number says; not used");
            else
                s.planeNames[nPlanes] = names;
        } else if (strUpper == "DROPPL") {
            if (auto d = Number(strKey, strValue))
                s.dDropPl = *d;
        } else if (strUpper.rfind("DROPPL_", 0) == 0) {
            if (auto d = Number(strKey, strValue))
                s.dropPlByInk[strUpper.substr(7)] = *d;
        } else if (strUpper == "PRICEPERLITRE") {
            // A price left blank means no price and is passed over without a warning, unlike a
            // blank drop size, which Number reports.
            if (!ini::Trimmed(strValue).empty())
                s.pricePerLitre = Number(strKey, strValue);
        } else if (strUpper.rfind("PRICEPERLITRE_", 0) == 0) {
            if (!ini::Trimmed(strValue).empty())
                if (auto d = Number(strKey, strValue))
                    s.priceByInk[strUpper.substr(14)] = *d;
        } else if (strUpper == "CURRENCY") {
            s.strCurrency = ini::Trimmed(strValue);
        } else if (strUpper.rfind("SPEEDPASS", 0) == 0) {
            // atoi gives 0 when no number follows the key, and the test below then drops the
            // entry.
            const int nPasses = std::atoi(strUpper.c_str() + 9);
            if (nPasses >= 1)
                if (auto d = Number(strKey, strValue))
                    speeds[nPasses] = *d;
        }
    }
    // Speeds given replace the default table whole: a machine's own figures are not mixed
    // with another machine's.
    if (!speeds.empty())
        s.speedM2hByPasses = speeds;
    return s;
}

SInkEstimateSettings LoadInkEstimateSettings(const CIniFile& profile) {
    return ParseInkEstimateSettings(profile.GetSection(kInkEstimateSection));
}

SInkUse SInkUse::FromParams(const SPrintParams& params, int nCopies) {
    // Unless the dialog was applied, the defaults of SInkUse stay: full inks and the whole
    // picture.
    SInkUse use;
    use.bApplied = params.bApplySettings != 0;
    if (use.bApplied) {
        std::copy(std::begin(params.nInk), std::end(params.nInk), use.nInk);
        use.nStartByte = params.nStartByte;
        use.nStartLine = params.nStartLine;
        use.nEndByte = params.nEndByte;
        use.nEndLine = params.nEndLine;
    }
    // Copies across multiply the copies after each other: 3 copies with 2 across count as 6. No
    // copies done gives 0 and so zero ink, while an unset number across counts as 1.
    use.nCopies = std::max(0, nCopies) * std::max(1, params.nCopiesAcross);
    use.nPasses = params.nPasses;
    return use;
}

std::optional<SInkEstimate> EstimateInk(const PRNHEADER& header, const SDotCounts& counts,
                                        const SInkEstimateSettings& settings, const SInkUse& use) {
    if (counts.nPlanes != header.nColors || counts.nLines != header.nLines || header.nXDpi <= 0 ||
        header.nYDpi <= 0 || counts.nWidthPixels <= 0)
        return std::nullopt; // counts of another job, or no picture to estimate
    // The part of the picture printed: its lines, and its columns as a share of the width.
    std::int64_t nFirstLine = 0, nEndLine = counts.nLines;
    double dColumnShare = 1;
    std::int64_t nColumns = counts.nWidthPixels;
    if (use.bApplied && use.nEndLine > 0) {
        nFirstLine = std::clamp<std::int64_t>(use.nStartLine, 0, counts.nLines);
        // The end is clamped to the start at the lowest, so an area whose end lies before its
        // start becomes empty and never negative.
        nEndLine = std::clamp<std::int64_t>(use.nEndLine, nFirstLine, counts.nLines);
    }
    if (use.bApplied && use.nEndByte > 0) {
        // A byte stands for 8 pixels of width; widening before the multiplication keeps it from
        // overflowing. Bytes 10 to 110 of a picture 1600 pixels wide are pixels 80 to 880: 800
        // columns, a share of 0.5.
        const std::int64_t x0 =
            std::clamp<std::int64_t>(std::int64_t(use.nStartByte) * 8, 0, counts.nWidthPixels);
        const std::int64_t x1 =
            std::clamp<std::int64_t>(std::int64_t(use.nEndByte) * 8, x0, counts.nWidthPixels);
        nColumns = x1 - x0;
        dColumnShare = double(nColumns) / double(counts.nWidthPixels);
    }

    if (use.nCutLines >= 0)
        nEndLine = std::min(nEndLine, nFirstLine + use.nCutLines);

    SInkEstimate estimate;
    estimate.strCurrency = settings.strCurrency;
    const std::vector<std::string> names = settings.PlaneNames(counts.nPlanes);
    for (int k = 0; k < counts.nPlanes; ++k) {
        const int nSlider = SliderOf(names[std::size_t(k)]);
        // Without the dialog the machine uses its own amounts, taken as full.
        const int nPercent = use.bApplied && nSlider >= 0 ? std::clamp(use.nInk[nSlider], 0, 100) : 100;
        const double dDropPl = settings.DropPl(names[std::size_t(k)]);
        // InLines is asked by lines only, so a column range takes its share of the dots as if they
        // were spread evenly over the width.
        const double dDots = counts.InLines(k, nFirstLine, nEndLine) * dColumnShare;
        // 1e-9 turns picolitres into millilitres. A billion dots of 12 pl make 12 ml; at 50 % and
        // with 2 copies that is 12 ml again.
        const double dMl = dDots * dDropPl * 1e-9 * nPercent / 100.0 * use.nCopies;
        // Planes with the same name share one entry, so eight default planes give four inks. Drop
        // size, percentage and price all depend on the name alone, so the entry made by the first
        // plane fits the later ones.
        auto it = std::find_if(estimate.inks.begin(), estimate.inks.end(),
                               [&](const SInkAmount& a) { return a.strInk == names[std::size_t(k)]; });
        if (it == estimate.inks.end()) {
            estimate.inks.push_back(
                {names[std::size_t(k)], 0, dDropPl, nPercent, settings.Price(names[std::size_t(k)])});
            it = std::prev(estimate.inks.end());
        }
        it->dMl += dMl;
        estimate.dTotalMl += dMl;
    }
    // Inches to millimetres: 7200 columns at 720 dpi are 10 inches, or 254 mm. The width uses the
    // chosen columns and the height the lines left after the cut.
    const double dWidthMm = double(nColumns) * 25.4 / header.nXDpi;
    const double dHeightMm = double(nEndLine - nFirstLine) * 25.4 / header.nYDpi;
    estimate.dAreaM2 = dWidthMm * dHeightMm / 1e6 * use.nCopies;
    // At least 1, because SpeedM2h gives no speed for fewer passes.
    estimate.nPasses = std::max(1, use.nPasses);
    estimate.speedM2h = settings.SpeedM2h(estimate.nPasses);
    PriceAndTime(estimate);
    return estimate;
}

std::optional<SInkEstimate> EstimatePrinted(const PRNHEADER& header, const SDotCounts& counts,
                                            const SInkEstimateSettings& settings, const SPrintParams& params,
                                            int nCopiesDone, int nCutLines) {
    std::optional<SInkEstimate> printed =
        EstimateInk(header, counts, settings, SInkUse::FromParams(params, nCopiesDone));
    if (!printed || nCutLines <= 0)
        return printed;
    // The cut copy is estimated on its own as one copy, which still counts all copies across,
    // since those are printed side by side.
    SInkUse cut = SInkUse::FromParams(params, 1);
    cut.nCutLines = nCutLines;
    const std::optional<SInkEstimate> part = EstimateInk(header, counts, settings, cut);
    // Both come from the same planes, so their inks stand in the same order.
    if (!part || part->inks.size() != printed->inks.size())
        return printed;
    for (std::size_t i = 0; i < part->inks.size(); ++i)
        printed->inks[i].dMl += part->inks[i].dMl;
    printed->dTotalMl += part->dTotalMl;
    printed->dAreaM2 += part->dAreaM2;
    // Cost and hours are worked out again from the sums. The first result can't be kept: with no
    // whole copy done its amounts were all 0, and an ink without a price did not yet block the
    // cost.
    PriceAndTime(*printed);
    return printed;
}

std::string SInkEstimate::DropText() const {
    const auto Pl = [](double d) { return Fixed(d, d == std::floor(d) ? 0 : 1) + " pl"; };
    // On an empty list all_of never calls the lambda, so inks[0] isn't touched here; the test for
    // an empty list must stay ahead of the use below.
    const bool bOneDrop =
        std::all_of(inks.begin(), inks.end(), [&](auto& a) { return a.dDropPl == inks[0].dDropPl; });
    if (inks.empty())
        return std::string();
    if (bOneDrop)
        return Pl(inks[0].dDropPl);
    std::string s;
    for (const SInkAmount& a : inks)
        s += (s.empty() ? "" : " ") + a.strInk + " " + Pl(a.dDropPl);
    return s;
}

std::string SInkEstimate::SpeedText() const {
    const std::string strPasses = std::to_string(nPasses) + " pass";
    if (!speedM2h)
        return strPasses;
    return Fixed(*speedM2h, *speedM2h == std::floor(*speedM2h) ? 0 : 1) + " m²/h, " + strPasses;
}

std::string SInkEstimate::BasisText() const {
    std::string s = DropText();
    const bool bOnePercent =
        std::all_of(inks.begin(), inks.end(), [&](auto& a) { return a.nPercent == inks[0].nPercent; });
    // One percentage for all inks is written once, and left out at 100: "12 pl, 80 %, 4 pass 12
    // m²/h". Differing ones are listed by ink: "12 pl, K 100 % C 50 %, 4 pass 12 m²/h".
    if (!inks.empty() && bOnePercent) {
        if (inks[0].nPercent != 100)
            s += ", " + std::to_string(inks[0].nPercent) + " %";
    } else {
        s += ",";
        for (const SInkAmount& a : inks)
            s += " " + a.strInk + " " + std::to_string(a.nPercent) + " %";
    }
    s += ", " + std::to_string(nPasses) + " pass";
    if (speedM2h)
        s += " " + Fixed(*speedM2h, *speedM2h == std::floor(*speedM2h) ? 0 : 1) + " m²/h";
    return s;
}

std::optional<SInkEstimate> EstimateQueuedJob(const std::string& strHome, const std::string& strPath,
                                              int nCopies, int nPasses,
                                              const SInkEstimateSettings& settings) {
    // The counts are read first, so a job that has none yet is given up before its own file is
    // opened.
    const Result<SDotCounts> counts = ReadDotCountsFile(DotCountsPath(strHome, strPath));
    if (!counts)
        return std::nullopt;
    const Result<PRNHEADER> header = ReadPrnHeader(strPath);
    if (!header)
        return std::nullopt;
    SInkUse use;
    use.nCopies = std::max(1, nCopies);
    use.nPasses = nPasses;
    return EstimateInk(*header, *counts, settings, use);
}

std::string FormatHours(double dHours) {
    // Rounding to whole seconds before splitting lets the carry reach minutes and hours: 1.9999 h
    // is 7199.64 s, rounded to 7200, and reads "2:00:00", not "1:59:60". Negative hours read
    // "0:00:00".
    const long long nSeconds = std::llround(std::clamp(dHours, 0.0, 1e6) * 3600);
    char sz[48];
    std::snprintf(sz, sizeof sz, "%lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    return sz;
}
