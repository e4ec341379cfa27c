#include "JobDetails.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "IDetailJobHandle.h"
#include "StringIds.h"
#include "StringTable.h"

std::string FormatJobSizeText(std::int64_t nBytes) {
    double d = static_cast<double>(nBytes);
    int u = 0;
    // The test is "greater than", so exactly 1024 bytes stays "1024 B". 2000000 bytes is divided
    // twice and comes out as "1.91 MB".
    while (d > 1024) {
        d /= 1024;
        ++u;
    }
    d = (d * 100 + 0.5) / 100;
    static const char* const kUnits[] = {"KB", "MB", "GB", "KGB", "MGB"};
    char szText[64];
    if (u == 0)
        std::snprintf(szText, sizeof szText, "%lld B", static_cast<long long>(nBytes));
    else if (u <= 5)
        std::snprintf(szText, sizeof szText, "%.2f %s", d, kUnits[u - 1]);
    else
        return "0.0";
    return szText;
}

namespace {

template <typename... Args> // A string-table format filled in, at whatever length it comes out.
std::string FormatRow(int nStringId, Args... args) {
    const char* pszFormat = LoadResString(nStringId);
    // The first pass only measures. The format comes from the string table, so its placeholders
    // must match the argument types; the compiler cannot check them here.
    const int nLen = std::snprintf(nullptr, 0, pszFormat, args...);
    if (nLen <= 0)
        return std::string();
    // One byte more than the text, since snprintf also writes a terminating zero; the resize below
    // drops it.
    std::string s(std::size_t(nLen) + 1, '\0');
    std::snprintf(s.data(), s.size(), pszFormat, args...);
    s.resize(std::size_t(nLen));
    return s;
}

} // namespace

std::string ComposeDetailText(const PRNHEADER& h, const std::string& strTitle) {
    // Each factor is widened first, so the product is formed in 64 bits and a large job does not
    // overflow an int.
    const std::int64_t nSize =
        std::int64_t(h.nBytesPerLine) * std::int64_t(h.nColors) * std::int64_t(h.nLines) +
        std::int64_t(kPrnHeaderSize);
    // Pixels / dpi gives inches, times 25.4 millimetres: 7200 pixels at 720 dpi are 254 mm. Both
    // resolutions must be above zero, which JobDetailsText checks before it calls.
    const double dWidthMm = h.nWidthPixels * 25.4 / h.nXDpi;
    const double dHeightMm = h.nLines * 25.4 / h.nYDpi;
    const int nWidthMm = static_cast<int>(dWidthMm + 0.5);
    const int nHeightMm = static_cast<int>(dHeightMm + 0.5);
    // Taken from the unrounded sides, so the rounding to whole millimetres does not add up in the
    // square metres.
    const float fArea = static_cast<float>(dWidthMm * dHeightMm / 1000000.0);
    char szCode[64];
    std::snprintf(szCode, sizeof szCode, "#2.5.0.10.%d", int(h.nXDpi));
    const std::string strSize = FormatJobSizeText(nSize);
    return FormatRow(kStrJobDetailsFormat, strTitle.c_str(), strSize.c_str(), nWidthMm, nHeightMm,
                     double(fArea), int(h.nColors), szCode, int(h.nYDpi));
}

std::optional<std::string> JobDetailsText(const char* pszPath) {
    if (!pszPath)
        return std::nullopt;
    Result<PRNHEADER> header = ReadPrnHeader(pszPath);
    if (!header || !HasPrnMark(*header))
        return std::nullopt;
    // Zero or negative resolutions would make the millimetres meaningless (and the casts undefined).
    if (!CheckPrnHeader(*header))
        return std::nullopt;
    return ComposeDetailText(*header, std::filesystem::path(pszPath).filename().string());
}

std::string FormatMillilitres(double dMl) {
    if (!std::isfinite(dMl) || dMl == 0)
        return "0";
    char sz[64];
    int nDecimals = std::max(0, 2 - int(std::floor(std::log10(std::fabs(dMl)))));
    std::snprintf(sz, sizeof sz, "%.*f", nDecimals, dMl);
    // Rounding up to the next power of ten (9.996 to "10.00") leaves one decimal too many.
    if (nDecimals > 0 && std::fabs(std::strtod(sz, nullptr)) >= std::pow(10.0, 3 - nDecimals))
        std::snprintf(sz, sizeof sz, "%.*f", nDecimals - 1, dMl);
    return sz;
}

std::string JobNameDetailText(const std::string& strName) {
    if (strName.empty())
        return std::string();
    std::string strOneLine = strName;
    std::replace_if(
        strOneLine.begin(), strOneLine.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return FormatRow(kStrJobNameRow, strOneLine.c_str());
}

std::string InkEstimateDetailText(const SInkEstimate& e) {
    std::string s;
    for (const SInkAmount& ink : e.inks)
        s += FormatRow(kStrInkPlaneRow, ink.strInk.c_str(), FormatMillilitres(ink.dMl).c_str());
    s += FormatRow(kStrInkTotalRow, FormatMillilitres(e.dTotalMl).c_str());
    if (e.cost) {
        char szCost[64];
        std::snprintf(szCost, sizeof szCost, "%.2f", *e.cost);
        const std::string strCost = e.strCurrency.empty() ? szCost : e.strCurrency + " " + szCost;
        s += FormatRow(kStrInkCostRow, strCost.c_str());
    }
    s += FormatRow(kStrPrintedAreaRow, e.dAreaM2);
    if (e.speedM2h)
        s += FormatRow(kStrPrintTimeRow, FormatHours(e.dHours).c_str());
    s += FormatRow(kStrInkDropRow, e.DropText().c_str());
    s += FormatRow(kStrPrintSpeedRow, e.SpeedText().c_str());
    return s;
}

std::string InkTanksDetailText(const std::optional<SInkEstimate>& estimate, const STanksState& tanks,
                               const STanksSettings& settings, const SFinishCheck& check) {
    std::vector<std::string> inks;
    if (estimate) {
        for (const SInkAmount& a : estimate->inks)
            if (a.dMl > 0)
                inks.push_back(a.strInk);
    } else {
        for (const SInkTank& tank : tanks.tanks)
            inks.push_back(tank.strInk);
    }
    std::string s;
    for (const std::string& strInk : inks) {
        const SInkTank* pTank = tanks.Find(strInk);
        if (!pTank)
            continue;
        std::string strValue = TankMlText(pTank->dLevelMl) + " ml";
        if (const std::optional<double> warn = settings.WarnMl(strInk); warn && pTank->dLevelMl < *warn)
            strValue += std::string(" (") + LoadResString(kStrTankLow) + ")";
        s += FormatRow(kStrTankRowFormat, strInk.c_str(), strValue.c_str());
    }
    if (check.bChecked)
        s += FormatRow(kStrWillFinishRow,
                       check.WillFinish() ? LoadResString(kStrWillFinishYes) : ShortfallText(check).c_str());
    return s;
}

void ShowJobDetails(const char* pszPath, IDetailJobHandle* pDetails, const std::string& strMoreRows) {
    if (!pDetails)
        return;
    std::optional<std::string> text = JobDetailsText(pszPath);
    if (text)
        *text += strMoreRows;
    // A null text empties the panel, and strMoreRows is then dropped too. The pointer is into a
    // local string and is valid only during this call.
    pDetails->ShowDetailText(text ? text->c_str() : nullptr);
}

std::vector<DetailRow> ParseDetailRows(std::string_view text) {
    std::vector<DetailRow> rows;
    std::size_t nPos = 0;
    for (std::size_t nEnd; (nEnd = text.find('\n', nPos)) != std::string_view::npos; nPos = nEnd + 1) {
        // The line feed is kept in the piece, so "Size: 5 B\n" gives the name "Size" and the value
        // " 5 B\n", leading blank included. Later colons stay in the value.
        const std::string_view line = text.substr(nPos, nEnd + 1 - nPos);
        const std::size_t nColon = line.find(':');
        if (nColon == std::string_view::npos)
            continue;
        rows.push_back({std::string(line.substr(0, nColon)), std::string(line.substr(nColon + 1))});
    }
    return rows;
}
