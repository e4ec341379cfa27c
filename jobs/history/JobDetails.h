#pragma once
// The text of the job details panel and how the panel splits it into rows. No windows here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InkEstimate.h"
#include "PrnHeader.h"
#include "Tanks.h"
#include "TanksFinish.h"

class IDetailJobHandle;

// "%d B" up to 1024 bytes, then "%.2f KB", "MB", "GB", "KGB", "MGB"; "0.0" beyond.
std::string FormatJobSizeText(std::int64_t nBytes);

// The text of kStrJobDetailsFormat for one header; strTitle is the file name without its folder.
std::string ComposeDetailText(const PRNHEADER& header, const std::string& strTitle);

// The details of the job file at pszPath; nothing (the panel is emptied) for a null path, a file
// that does not open, a bad mark or sizes no job can have.
std::optional<std::string> JobDetailsText(const char* pszPath);

// Millilitres with three significant digits and no fewer integer digits, in plain decimals so
// that a small job reads 0.00311 rather than 0.00: 0.0360, 1.20, 12.3, 1234; 0 for none.
std::string FormatMillilitres(double dMl);

// The row naming a job as its source called it (a dropped file's name), to follow the job's
// details; empty for a job without a name. Line breaks in the name become spaces.
std::string JobNameDetailText(const std::string& strName);

// Rows of the ink estimate, to follow the job's details: ml per ink, total, cost when every
// ink used has a price, printed area, printing time when a speed is known, what it used.
std::string InkEstimateDetailText(const SInkEstimate& estimate);

// Rows of the tanks a job draws on: each ink it uses whose level was recorded (every recorded
// tank when its use is not known) with what is left, "low" below the warning, and whether it
// would finish when anything could be checked.
std::string InkTanksDetailText(const std::optional<SInkEstimate>& estimate, const STanksState& tanks,
                               const STanksSettings& settings, const SFinishCheck& check);

// What the queue calls: fills or empties the panel. A null handle does nothing. strMoreRows
// (rows as in the details text) follow the job's own rows when there are any.
void ShowJobDetails(const char* pszPath, IDetailJobHandle* pDetails, const std::string& strMoreRows = {});

struct DetailRow {
    std::string strName;
    std::string strValue; // the rest of the line, its line feed included
};

// Lines end at a line feed (characters after the last one are dropped); a line without ':' is
// skipped; the name is the part before the first colon.
std::vector<DetailRow> ParseDetailRows(std::string_view text);
