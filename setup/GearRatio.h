#pragma once
// Media-feed gear-ratio arithmetic: the test feeds a nominal 100 mm, the operator measures what
// really moved, and the step length is scaled by nominal / measured. No window, no machine.
#include <string_view>

#include "Result.h"

// 100 mm in 1/180 inch (100 * 180 / 25.4 = 708.66, truncated).
constexpr int kGearTestFeedDistance = 708;
constexpr float kGearTestNominalMm = 100.0f;

// The measured distance in millimetres: a finite number above zero, else a reason.
Result<float> ParseMeasuredDistance(std::string_view strText);

// The corrected step length; fMeasuredMm must be above zero.
float CalcVertOneStepLength(float fOldStepLength, float fMeasuredMm);
