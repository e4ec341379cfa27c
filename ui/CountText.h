#pragma once
// The canonical form of a count typed into an in-place editor (copies, passes).
#include <string>

// Reads the text as a whole number the way the editors do (leading blanks, an optional sign,
// then digits; anything after is ignored; no digits reads as 0; values beyond the int range
// saturate). Below 1 gives "1", otherwise the number without leading zeros.
std::string NormalizeCountText(const std::string& strText);
