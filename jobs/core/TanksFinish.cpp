/*
 * Sets a job's estimated ink against the recorded tank levels and its outstanding bytes against
 * the free spool space, then puts what is lacking into words. SpoolBytesStillNeeded gives the byte
 * need that CheckWillFinish takes, and ShortfallText reads the check that comes back. No state is
 * kept between calls and the tanks are read, not changed.
 */
#include "TanksFinish.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PrnHeader.h"
#include "StringIds.h"
#include "StringTable.h"

namespace {

// Below this the estimate's own rounding, not a want of ink.
constexpr double kToleranceMl = 0.0005;

// Measures with a null buffer first, then writes; the extra byte takes the terminator and the
// resize drops it. The arguments must fit the conversions of the loaded text, so strings go in as
// c_str().
template <typename... Args> std::string Format(int nStringId, Args... args) {
    const char* pszFormat = LoadResString(nStringId);
    const int nLen = std::snprintf(nullptr, 0, pszFormat, args...);
    if (nLen <= 0)
        return std::string();
    std::string s(std::size_t(nLen) + 1, '\0');
    std::snprintf(s.data(), s.size(), pszFormat, args...);
    s.resize(std::size_t(nLen));
    return s;
}

} // namespace

SFinishCheck CheckWillFinish(const std::optional<SInkEstimate>& need, const STanksState& tanks,
                             const std::map<std::string, double>& ratios,
                             std::optional<std::int64_t> nStillNeededBytes, std::int64_t nSpoolFreeBytes) {
    // WillFinish() is also true for a check that looked at nothing; bChecked tells the two apart.
    SFinishCheck check;
    if (need) {
        const SInkEstimate corrected = Calibrated(*need, ratios);
        for (const SInkAmount& a : corrected.inks) {
            const SInkTank* pTank = tanks.Find(a.strInk);
            if (!pTank)
                continue;
            check.bChecked = true;
            // With 12.0 ml in the tank, a need of 12.3 is short by 0.3, while 12.0003 still counts
            // as enough.
            if (a.dMl - pTank->dLevelMl > kToleranceMl)
                check.inks.push_back({a.strInk, a.dMl - pTank->dLevelMl});
        }
    }
    if (nStillNeededBytes && nSpoolFreeBytes >= 0) {
        check.bChecked = true;
        check.nSpoolShortBytes = std::max<std::int64_t>(0, *nStillNeededBytes - nSpoolFreeBytes);
    }
    return check;
}

double ShortfallShownMl(double dMl) {
    // 0.21 gives 2.1, rounded up to 3 and shown as 0.3. The 1e-6 keeps a product a hair above a
    // whole number, by floating point, from gaining another tenth.
    return std::max(0.1, std::ceil(dMl * 10 - 1e-6) / 10);
}

std::string ShortfallText(const SFinishCheck& check) {
    std::string s;
    const std::string strSeparator = LoadResString(kStrShortfallSeparator);
    for (const SInkShortfall& ink : check.inks) {
        char szMl[32];
        std::snprintf(szMl, sizeof szMl, "%.1f", ShortfallShownMl(ink.dMl));
        s += (s.empty() ? std::string() : strSeparator) +
             Format(kStrTankShortFormat, ink.strInk.c_str(), szMl);
    }
    if (check.nSpoolShortBytes > 0) {
        char szMb[32];
        // Whole megabytes of 1,000,000 bytes, rounded up: 11,200,000 bytes short reads 12.
        std::snprintf(szMb, sizeof szMb, "%.0f", std::ceil(double(check.nSpoolShortBytes) / 1e6));
        s += (s.empty() ? std::string() : strSeparator) + Format(kStrSpoolShortFormat, szMb);
    }
    return s;
}

std::optional<std::int64_t> SpoolBytesStillNeeded(const std::string& strFirstChunk,
                                                  const std::optional<SNetJobProgress>& progress) {
    const std::int64_t nHave = progress ? progress->nBytes : 0;
    // A job of 10 MB with 4 MB counted lacks 6 MB; a count past the size gives 0, not a negative
    // need.
    if (progress && progress->nJobBytes > 0)
        return std::max<std::int64_t>(0, progress->nJobBytes - nHave);
    // A header that cannot be read or does not pass the check gives no need, and CheckWillFinish
    // then leaves the spool out.
    const Result<PRNHEADER> header = ReadPrnHeader(strFirstChunk);
    if (!header)
        return std::nullopt;
    const auto geometry = CheckPrnHeader(*header);
    if (!geometry)
        return std::nullopt;
    return std::max<std::int64_t>(0, geometry->nFileSize - nHave);
}
