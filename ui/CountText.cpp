#include "CountText.h"

#include <climits>
#include <cstddef>

std::string NormalizeCountText(const std::string& strText) {
    std::size_t i = 0;
    while (i < strText.size() && (strText[i] == ' ' || (strText[i] >= '\t' && strText[i] <= '\r')))
        ++i;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
        bNegative = strText[i++] == '-';
    // Saturate instead of overflowing: a pasted run of nines must not turn into a negative count.
    long long nValue = 0;
    for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i) {
        nValue = nValue * 10 + (strText[i] - '0');
        if (nValue > INT_MAX)
            nValue = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNegative || nValue < 1)
        return "1";
    if (nValue > INT_MAX)
        nValue = INT_MAX;
    return std::to_string(nValue);
}
