#pragma once
// Will a job finish: its need of each ink (the estimate for its copies and area, corrected by the
// running ratios where they are applied) against what the recorded tanks hold, and for a job whose
// bytes are still arriving what it still needs against the spool's free space. A tank whose level
// was never recorded is not checked, nor the ink of a job without drop counts. Plain C++.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "InkEstimate.h"
#include "NetJobRegistry.h"
#include "Tanks.h"

struct SInkShortfall {
    std::string strInk;
    double dMl = 0;
};

struct SFinishCheck {
    bool bChecked = false;           // a recorded tank or the spool was looked at
    std::vector<SInkShortfall> inks; // in the estimate's order
    std::int64_t nSpoolShortBytes = 0;
    bool WillFinish() const { return inks.empty() && nSpoolShortBytes <= 0; }
};

// need: the job's estimate as the drop counts give it (none without them); nStillNeededBytes: for
// a job still arriving, what it lacks (none otherwise); nSpoolFreeBytes -1 when unknown.
SFinishCheck CheckWillFinish(const std::optional<SInkEstimate>& need, const STanksState& tanks,
                             const std::map<std::string, double>& ratios,
                             std::optional<std::int64_t> nStillNeededBytes, std::int64_t nSpoolFreeBytes);

// A shortfall as the texts show it: rounded up to 0.1 ml, so that a job short by a drop never
// reads "short by 0.0".
double ShortfallShownMl(double dMl);
// "C short by 0.3 ml, spool short by 12 MB", in the operator's language; empty when it finishes.
std::string ShortfallText(const SFinishCheck& check);

// What a job still arriving lacks: its size less what the receiver has counted (nothing while
// none is counted). The size comes with the count; before that, from its first chunk's header.
std::optional<std::int64_t> SpoolBytesStillNeeded(const std::string& strFirstChunk,
                                                  const std::optional<SNetJobProgress>& progress);
