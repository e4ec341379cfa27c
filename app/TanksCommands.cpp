/*
 * Carries out the refill, fill and tank listing options of the command line and returns the
 * process's exit code. A refill runs in two stages: the option texts are gathered into one record
 * per ink, and the records then go to the tanks in a single call, so a bad item ends the command
 * before the tanks are touched. The listing first brings the tanks up to date, then prints one
 * tab-separated line per ink from the settings and the recorded state.
 */
#include "TanksCommands.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "LocalTime.h"
#include "Tanks.h"

namespace {

int Failed(std::FILE* pErr, const std::string& strMessage) {
    std::fprintf(pErr, "vantrel: %s\n", strMessage.c_str());
    return 1;
}

// "K=500" (several may be given with commas: "K=500,C=250") into the refills by ink.
Status TakeAmounts(const std::vector<std::string>& values, const char* pszOption, bool bLevel,
                   const STanksSettings& settings, std::map<std::string, SRefill>& refills,
                   std::vector<std::string>& order) {
    for (const std::string& strValue : values) {
        // The added comma ends the last item like the others: "K=500,C=250" becomes "K=500,C=250,"
        // and gives two turns. An empty item, as from "K=500,,C=250", has no "=" and is refused
        // below.
        std::string strRest = strValue + ",";
        for (std::size_t nComma; (nComma = strRest.find(',')) != std::string::npos;
             strRest.erase(0, nComma + 1)) {
            const std::string strItem = strRest.substr(0, nComma);
            const std::size_t nEq = strItem.find('=');
            if (nEq == std::string::npos || nEq == 0)
                return Status::Fail(std::string(pszOption) + " " + strItem + ": give INK=ML, such as K=500");
            const std::string strAsked = strItem.substr(0, nEq);
            // The name the settings return is the key from here on, so the same ink given in both
            // options meets in one record.
            const std::string strInk = settings.InkNamed(strAsked);
            if (strInk.empty())
                return CheckRefill({strAsked, 1.0, std::nullopt}, settings, {}); // names the inks
            const std::string strAmount = strItem.substr(nEq + 1);
            char* pEnd = nullptr;
            const double dMl = std::strtod(strAmount.c_str(), &pEnd);
            // strtod stops at the first character it cannot use, so "500ml" leaves pEnd short of
            // the end. Empty text would pass that test, and "nan" and "inf" parse as numbers,
            // hence the other two checks.
            if (strAmount.empty() || pEnd != strAmount.c_str() + strAmount.size() || !std::isfinite(dMl))
                return Status::Fail(std::string(pszOption) + " " + strItem + ": " + strAmount +
                                    " is not a number of ml");
            // An ink already present keeps its record: --refill K=500 with --fill K=1000 gives one
            // record with 500 added and level 1000. The same ink twice in one option keeps the
            // last amount.
            auto [it, bNew] = refills.try_emplace(strInk, SRefill{strInk, std::nullopt, std::nullopt});
            if (bNew)
                order.push_back(strInk);
            (bLevel ? it->second.levelMl : it->second.addedMl) = dMl;
        }
    }
    return Status::Ok();
}

} // namespace

int RefillCommand(const std::string& strHome, const CIniFile& profile, const std::vector<std::string>& added,
                  const std::vector<std::string>& filled, std::FILE* pOut, std::FILE* pErr) {
    const STanksSettings settings = LoadTanksSettings(profile);
    std::map<std::string, SRefill> byInk;
    std::vector<std::string> order;
    if (Status s = TakeAmounts(added, "--refill", false, settings, byInk, order); !s)
        return Failed(pErr, s.Error());
    if (Status s = TakeAmounts(filled, "--fill", true, settings, byInk, order); !s)
        return Failed(pErr, s.Error());
    std::vector<SRefill> refills;
    // The map sorts by name; order restores the sequence in which the inks were first given,
    // refills before fills.
    for (const std::string& strInk : order)
        refills.push_back(byInk[strInk]);
    CInkTanks tanks(strHome);
    const Result<std::vector<SRefillRecord>> records = tanks.Refill(settings, refills, "command line");
    if (!records)
        return Failed(pErr, records.Error());
    for (const SRefillRecord& r : *records) {
        std::string strRatio;
        // Both amounts are dereferenced unchecked below, so a ratio must only exist when both are
        // set.
        if (const std::optional<double> ratio = r.Ratio()) {
            char sz[96];
            std::snprintf(sz, sizeof sz, "; estimate/real %.3f (%s ml estimated, %s ml went)", *ratio,
                          TankMlText(*r.estimatedMl).c_str(), TankMlText(*r.realMl).c_str());
            strRatio = sz;
        }
        std::fprintf(pOut, "%s: %s ml%s\n", r.strInk.c_str(), TankMlText(r.dAfterMl).c_str(),
                     strRatio.c_str());
    }
    return 0;
}

int ListTanksCommand(const std::string& strHome, const CIniFile& profile, std::FILE* pOut) {
    const STanksSettings settings = LoadTanksSettings(profile);
    CInkTanks tanks(strHome);
    // The runs that ended since the console last counted (a console that is not running) count too.
    if (Status s = tanks.Change(settings); !s)
        std::fprintf(stderr, "vantrel: %s\n", s.Error().c_str());
    // Inks of the settings come first, then tanks recorded for inks the settings do not name, so
    // their levels still show.
    std::vector<std::string> inks = settings.inks;
    for (const SInkTank& tank : tanks.State().tanks)
        if (settings.InkNamed(tank.strInk).empty())
            inks.push_back(tank.strInk);
    for (const std::string& strInk : inks) {
        const SInkTank* pTank = tanks.State().Find(strInk);
        const std::optional<double> warn = settings.WarnMl(strInk);
        std::string strNote;
        // Strictly below: a level equal to the warning is not low.
        if (pTank && warn && pTank->dLevelMl < *warn)
            strNote = "low";
        if (pTank && pTank->nNotCountedSinceMs > 0)
            strNote += (strNote.empty() ? "" : ", ") + std::string("not counted since ") +
                       LocalIsoTime(pTank->nNotCountedSinceMs);
        const std::optional<double> ratio = pTank ? pTank->Ratio() : std::nullopt;
        char szRatio[32] = "-";
        if (ratio)
            std::snprintf(szRatio, sizeof szRatio, "%.3f", *ratio);
        std::fprintf(pOut, "%s\t%s\t%s\t%s\t%s\n", strInk.c_str(),
                     pTank ? TankMlText(pTank->dLevelMl).c_str() : "-",
                     warn ? TankMlText(*warn).c_str() : "-", szRatio, strNote.c_str());
    }
    return 0;
}
