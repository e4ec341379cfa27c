#pragma once
// Strict parsing of numeric command-line values: the whole text must be a number in range.
#include <cstdint>
#include <string>

#include "Result.h"

Result<std::int64_t> ParseIntArg(const std::string& strName, const std::string& strText, std::int64_t nMin,
                                 std::int64_t nMax);
Result<double> ParseDoubleArg(const std::string& strName, const std::string& strText, double dMin,
                              double dMax);
