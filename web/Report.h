#pragma once
// Production reports: the run log's runs summed per local day, ISO week or month between two
// dates, counting what the machine printed (a copy cut off included), ink per ink, its cost at
// the profile's prices, printing time and results. Written as JSON and as CSV whose rows need
// no adding up; the plots are ReportSvg's.
#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>
#include <array>
#include <optional>
#include <vector>

#include "InkEstimate.h"
#include "Result.h"
#include "RunRows.h"

enum class EReportPeriod { Day, Week, Month };

// More periods than this are refused: a plot of them would be a smear, and a longer range reads
// better by week or month.
inline constexpr int kMaxReportPeriods = 1000;

struct SReportQuery {
    QDate from, to; // both included
    EReportPeriod ePeriod = EReportPeriod::Day;
    bool operator==(const SReportQuery&) const = default;
};

// from= and to= (YYYY-MM-DD) and by=day|week|month. Without to= the report ends today; without
// from= it covers the last 30 days, 12 weeks or 12 months up to its end. The reason when a value
// is bad.
Result<SReportQuery> ParseReportQuery(const QUrlQuery& query, const QDate& today);
const char* ReportPeriodName(EReportPeriod ePeriod);

// The run results as the run log names them, in the order reports show them.
inline constexpr std::array<const char*, 5> kReportResults = {"printed", "stopped", "machine-broke-off",
                                                              "arrival-broken-off", "interrupted"};

struct SReportFigures {
    int nJobs = 0;   // runs
    int nCopies = 0; // whole copies done
    double dAreaM2 = 0;
    double dInkMl = 0;
    std::vector<double> inkMl;  // by SReport::inks
    std::optional<double> cost; // none when an ink used has no price, or none is set
    qint64 nPrintingSeconds = 0;
    std::array<int, kReportResults.size()> results{};
    int nRunsWithoutInk = 0; // runs printed without drop counts: their ink is not in the figures
};

struct SReportPeriod {
    QString strName; // "2026-03-30", "2026-W14", "2026-03"
    QDate from, to;  // the period's days within the report's range
    SReportFigures figures;
};

struct SReport {
    SReportQuery query;
    std::vector<std::string> inks; // in the order the runs first name them
    QString strCurrency;
    std::vector<SReportPeriod> periods; // every period of the range, empty ones too
    SReportFigures totals;
};

// The rows' runs by the local date they started on.
SReport BuildReport(const std::vector<SRunRow>& rows, const SReportQuery& query,
                    const SInkEstimateSettings& prices);
QJsonObject ReportJson(const SReport& report);
// One row per period and a last row "total" over the range; a column per ink.
QByteArray ReportCsv(const SReport& report);
