#include "GearRatio.h"

#include <charconv>
#include <cmath>
#include <string>

Result<float> ParseMeasuredDistance(std::string_view strText) {
    std::string str(strText);
    const size_t nFirst = str.find_first_not_of(" \t");
    const size_t nLast = str.find_last_not_of(" \t");
    if (nFirst == std::string::npos)
        return Result<float>::Fail("no distance entered");
    str = str.substr(nFirst, nLast - nFirst + 1);
    // Float parsers accept "inf", "nan" and hex floats; a measured length is none of them.
    if (str.find_first_not_of("0123456789.+-eE") != std::string::npos)
        return Result<float>::Fail("not a number");
    // Not strtof: it follows the locale, and under a decimal comma "98.5" would be refused.
    if (str.size() > 1 && str[0] == '+' && str[1] != '-')
        str.erase(0, 1);
    float fValue = 0.0f;
    const char* pLast = str.data() + str.size();
    const auto [pEnd, ec] = std::from_chars(str.data(), pLast, fValue);
    if (ec == std::errc::invalid_argument || pEnd != pLast)
        return Result<float>::Fail("not a number");
    if (ec == std::errc::result_out_of_range || !std::isfinite(fValue))
        return Result<float>::Fail("out of range");
    if (!(fValue > 0.0f))
        return Result<float>::Fail("not above zero");
    return fValue;
}

float CalcVertOneStepLength(float fOldStepLength, float fMeasuredMm) {
    return fOldStepLength * kGearTestNominalMm / fMeasuredMm;
}
