/*
 * Turns command-line text into range-checked numbers, or into an error message that quotes the
 * value's name and text. Both parsers use the end pointer of the C conversion functions to find
 * leftover characters and errno to find overflow.
 */
#include "ToolArgs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

Result<std::int64_t> ParseIntArg(const std::string& strName, const std::string& strText, std::int64_t nMin,
                                 std::int64_t nMax) {
    const std::string strRange =
        " (expected a whole number from " + std::to_string(nMin) + " to " + std::to_string(nMax) + ")";
    if (strText.empty())
        return Result<std::int64_t>::Fail(strName + " is empty" + strRange);
    // A successful strtoll does not clear errno, so an old ERANGE would make a good number fail.
    errno = 0;
    char* pEnd = nullptr;
    const long long nValue = std::strtoll(strText.c_str(), &pEnd, 10);
    // '9100x' stops at the x, and 'abc' stops at its start.
    if (*pEnd != '\0' || pEnd == strText.c_str() || strText.front() == ' ')
        return Result<std::int64_t>::Fail(strName + " '" + strText + "' is not a number" + strRange);
    if (errno == ERANGE || nValue < nMin || nValue > nMax)
        return Result<std::int64_t>::Fail(strName + " " + strText + " is out of range" + strRange);
    return std::int64_t(nValue);
}

Result<double> ParseDoubleArg(const std::string& strName, const std::string& strText, double dMin,
                              double dMax) {
    errno = 0;
    char* pEnd = nullptr;
    const double dValue = std::strtod(strText.c_str(), &pEnd);
    if (strText.empty() || *pEnd != '\0' || pEnd == strText.c_str() ||
        std::isspace((unsigned char)strText[0]))
        return Result<double>::Fail(strName + " '" + strText + "' is not a number");
    // strtod accepts 'nan', which would pass both range comparisons; isfinite stops it.
    if (errno == ERANGE || !std::isfinite(dValue) || dValue < dMin || dValue > dMax)
        return Result<double>::Fail(strName + " " + strText + " is out of range (" + std::to_string(dMin) +
                                    " to " + std::to_string(dMax) + ")");
    return dValue;
}
