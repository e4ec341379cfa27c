#include "setup/GearRatio.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

Result<float> ParseMeasuredDistance(std::string_view strText) {
    std::string str(strText);
    const size_t nFirst = str.find_first_not_of(" \t");
    const size_t nLast = str.find_last_not_of(" \t");
    if (nFirst == std::string::npos)
        return Result<float>::Fail("no distance entered");
    str = str.substr(nFirst, nLast - nFirst + 1);
    // strtof accepts "inf", "nan" and hex floats; a measured length is none of them.
    if (str.find_first_not_of("0123456789.+-eE") != std::string::npos)
        return Result<float>::Fail("not a number");
    errno = 0;
    char* pEnd = nullptr;
    const float fValue = std::strtof(str.c_str(), &pEnd);
    if (pEnd != str.c_str() + str.size() || pEnd == str.c_str())
        return Result<float>::Fail("not a number");
    if (errno == ERANGE || !std::isfinite(fValue))
        return Result<float>::Fail("out of range");
    if (!(fValue > 0.0f))
        return Result<float>::Fail("not above zero");
    return fValue;
}

float CalcVertOneStepLength(float fOldStepLength, float fMeasuredMm) {
    return fOldStepLength * kGearTestNominalMm / fMeasuredMm;
}
