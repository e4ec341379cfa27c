#pragma once
// The simulated machine's settings as read from zentrix-sim.ini, and the ini value parsers the
// machine's parts share.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "IniFile.h"

struct SimConfig {
    int nPrinterType = 21;
    double dMachineLengthM = 3.2;
    bool bHeadsReady = true;
    bool bOfferContinue = false;
    double dLinesPerSecond = 500;
    double dPatternSeconds = 2;
    bool bHashRaster = true; // off only for throughput runs where the hash would be the bottleneck
    double dCleaningSeconds = 5;
    double dJogSpeedMmPerS = 100;
    double dStepsPerMm = 10;
    double dFeedSpeedMmPerS = 200;
    double dFeedLimitSeconds = 60;
    double dHomeSpeedMmPerS = 2000;
    double dMotorTestRunSeconds = 0.1;
    double dLengthTestSeconds = 0.5;
    int nAmbientTemperature = 250;
};

// A missing or bad key keeps its default.
SimConfig ReadSimConfig(const CIniFile& ini);

// A finite number, blanks after it allowed.
bool ParseDouble(const std::string& strText, double& dValue);
// A print speed the pacing can work with: huge values would overflow it and never finish.
double ClampLinesPerSecond(double d);

// "1,2,3": fills up to values.size() entries; false if any item is not a number.
template <std::size_t N> bool ParseIntList(const std::string& strText, std::array<int, N>& values) {
    if (strText.empty())
        return false;
    std::array<int, N> parsed{};
    std::size_t nIndex = 0, nPos = 0;
    while (nPos <= strText.size() && nIndex < N) {
        const std::size_t nComma = std::min(strText.find(',', nPos), strText.size());
        int n = 0;
        if (!ini::ParseInt(std::string_view(strText).substr(nPos, nComma - nPos), n))
            return false;
        parsed[nIndex++] = n;
        nPos = nComma + 1;
    }
    values = parsed;
    return true;
}

template <std::size_t N> std::string JoinInts(const std::array<int, N>& values) {
    std::string strText;
    for (std::size_t i = 0; i < N; ++i) {
        if (i)
            strText += ',';
        strText += std::to_string(values[i]);
    }
    return strText;
}
