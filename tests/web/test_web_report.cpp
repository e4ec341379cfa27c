// Production reports from a run log the console wrote: figures per day, ISO week and month
// across a week's, a month's and a year's end and both daylight-saving changes (the program runs
// in Europe/Berlin), their CSV, their plots as SVG, and what the API refuses.
#include <QCoreApplication>
#include <QJsonArray>
#include <QXmlStreamReader>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleStatus.h"
#include "HttpClient.h"
#include "PrintQueue.h"
#include "Report.h"
#include "ReportSvg.h"
#include "RunLog.h"
#include "TestPort.h"
#include "WebServer.h"
#include "core/QueueFakes.h"

namespace fs = std::filesystem;

namespace {

// The expected durations hold only where this file exists: without it the C library cannot resolve
// the TZ that main sets and falls back to UTC, where neither clock change happens. SetUp therefore
// skips the tests rather than let them fail.
constexpr const char* kZone = "/usr/share/zoneinfo/Europe/Berlin";

// One run as the tests state it. The times are local wall-clock times in the log's own format, and
// ink is in millilitres. WriteRunLog decides which area column dAreaM2 goes to: area_m2 for the
// old line, the printed area for the others.
struct SRun {
    const char *pszStart, *pszEnd;
    ERunResult eResult;
    int nCopiesDone;
    double dAreaM2;
    std::vector<std::pair<const char*, double>> ink; // empty: printed without drop counts
};

// An empty list becomes nullopt, not an estimate of zero, because a report counts such a run under
// nRunsWithoutInk. The run of 30 March relies on this.
std::optional<SInkEstimate> Ink(const std::vector<std::pair<const char*, double>>& inks) {
    if (inks.empty())
        return std::nullopt;
    SInkEstimate estimate;
    for (const auto& [pszInk, dMl] : inks) {
        SInkAmount amount;
        amount.strInk = pszInk;
        amount.dMl = dMl;
        estimate.inks.push_back(amount);
        // The total is kept as the sum of the single inks, since ExpectFigures compares the
        // report's total with the sum of its inks.
        estimate.dTotalMl += dMl;
    }
    return estimate;
}

// A run log as the console writes it; the first run on a line of a version from before the
// columns of what was printed, whose file the next append brings up to date.
void WriteRunLog(const fs::path& file, const SRun& old, const std::vector<SRun>& runs) {
    // Built by hand because AppendRunLog writes the current columns. The line must have as many
    // fields as the header below, 17, so the four columns after the inks (cost, currency, hours,
    // basis) are left empty but keep their tabs.
    std::string strOld = std::string(old.pszStart) + "\t" + old.pszEnd + "\told.prn\t/j/old.prn\t2\t" +
                         std::to_string(old.nCopiesDone) + "\t" + RunResultName(old.eResult) +
                         "\t1000.0\t500.0\t" + std::to_string(old.dAreaM2) + "\t4\t";
    std::string strByInk;
    double dTotal = 0;
    for (const auto& [pszInk, dMl] : old.ink) {
        // Inks are joined by single spaces as name=ml. For kOldRun this gives "K=4.000000
        // C=2.000000" and a total of 6.
        strByInk += (strByInk.empty() ? "" : " ") + std::string(pszInk) + "=" + std::to_string(dMl);
        dTotal += dMl;
    }
    strOld += std::to_string(dTotal) + "\t" + strByInk + "\t\t\t\t\n";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. That
    // has to happen before the first AppendRunLog opens the same file.
    std::ofstream(file) << "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\t"
                           "area_m2\tpasses\tink_ml\tink_ml_by_ink\tink_cost\tcurrency\testimated_hours\t"
                           "estimate_basis\n"
                        << strOld;
    for (const SRun& run : runs) {
        SRunLogEntry entry;
        entry.strStart = run.pszStart;
        entry.strEnd = run.pszEnd;
        entry.strPath = "/j/job.prn";
        entry.nCopiesAsked = 3;
        entry.nCopiesDone = run.nCopiesDone;
        entry.eResult = run.eResult;
        // The whole copies' area differs from the printed one, so that a report reading the
        // wrong column is seen.
        entry.dAreaM2 = 100 + run.dAreaM2;
        entry.nLinesPrinted = 1000;
        entry.dAreaPrintedM2 = run.dAreaM2;
        // A decoy like the area above: 999 ml stands in the estimate for the whole job, while the
        // ink really printed goes to inkPrinted. A report that read the estimate would be far off
        // in its ink figures.
        entry.ink = Ink({{"K", 999}});
        entry.inkPrinted = Ink(run.ink);
        // ASSERT_TRUE leaves the function with a plain return, so this helper has to return void.
        ASSERT_TRUE(AppendRunLog(file.string(), entry));
    }
}

// The week of 2026-03-23: Sunday the 29th ends ISO week 13 and is the spring change (02:00 is
// 03:00); the month ends on Tuesday the 31st. A run past midnight counts on the day it started.
const SRun kOldRun = {"2026-03-28 10:00:00", "2026-03-28 11:00:00", ERunResult::Printed, 2, 1.0,
                      {{"K", 4}, {"C", 2}}};
// The figures expected in the tests below are added up by hand from this table and kOldRun, so a
// changed or added run changes them too. The file is not in order of start: the old run of the
// 28th stands before the one of the 27th. The run without inks on 30 March and the run on 27
// March, outside most ranges, are there on purpose.
const std::vector<SRun> kRuns = {
    {"2026-03-27 12:00:00", "2026-03-27 12:10:00", ERunResult::Printed, 1, 9.0, {{"K", 9}}}, // before the
                                                                                             // range
    {"2026-03-29 01:30:00", "2026-03-29 03:30:00", ERunResult::Stopped, 0, 0.4, {{"K", 2}}}, // one hour
    {"2026-03-29 23:50:00", "2026-03-30 00:20:00", ERunResult::MachineBrokeOff, 1, 0.3, {{"K", 1}, {"C", 1}}},
    {"2026-03-30 09:00:00", "2026-03-30 09:30:00", ERunResult::Printed, 3, 1.5, {}},
    {"2026-03-31 22:00:00", "2026-03-31 23:00:00", ERunResult::ArrivalBrokenOff, 0, 0.2, {{"C", 0.5}}},
    {"2026-04-01 08:00:00",
     "2026-04-01 08:10:00",
     ERunResult::Interrupted,
     1,
     0.1,
     {{"K", 0.5}, {"M", 0.25}}},
    // The autumn change: 03:00 is 02:00 again, so three hours pass.
    {"2026-10-25 01:30:00", "2026-10-25 03:30:00", ERunResult::Printed, 1, 1.0, {{"K", 1}}},
    // Around New Year: Friday 2027-01-01 is in ISO week 53 of 2026.
    {"2026-12-28 08:00:00", "2026-12-28 08:30:00", ERunResult::Printed, 1, 0.5, {{"K", 1}}},
    {"2027-01-01 08:00:00", "2027-01-01 08:30:00", ERunResult::Printed, 1, 0.6, {{"K", 1}}},
    {"2027-01-04 08:00:00", "2027-01-04 08:30:00", ERunResult::Printed, 1, 0.7, {{"K", 1}}},
};

// Goes through the parser with the same key names as the profile's section, so the tests set
// prices as a user's profile would. ReportApiTest writes these keys to a real profile.
SInkEstimateSettings Prices(const std::map<std::string, std::string>& values) {
    return ParseInkEstimateSettings(values);
}

// Gives each test its own directory with a freshly written run log and the rows read back from it.
// Tests of the calculation call Build on those rows; ReportApiTest derives from this and lets a
// server read the same file.
class ReportTest : public ::testing::Test {
protected:
    // A skip returns from here before m_dir is set. TearDown still runs then, with an empty path
    // and nothing to remove.
    void SetUp() override {
        if (!fs::exists(kZone))
            GTEST_SKIP() << "no time zone data (tzdata)";
        // Process id and test name together keep tests apart that run at the same time in several
        // processes.
        m_dir = fs::temp_directory_path() / ("vantrel-report-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a directory left by a broken-off run could have this
        // name. Its old log must not mix with the new one.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        WriteRunLog(m_dir / kRunLogName, kOldRun, kRuns);
        // The rows come from the file, not from kRuns, so the upgrade of the old line and the
        // reading of the log are tested along with the report. Refresh has to come before Rows,
        // and m_rows keeps the result after this local reader is gone.
        CRunLogRows log((m_dir / kRunLogName).string());
        log.Refresh();
        m_rows = log.Rows();
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // Both dates belong to the range. Without the last argument no prices are set, and the report
    // then has no cost.
    SReport Build(const char* pszFrom, const char* pszTo, EReportPeriod ePeriod,
                  const SInkEstimateSettings& prices = {}) {
        return BuildReport(
            m_rows, {QDate::fromString(pszFrom, Qt::ISODate), QDate::fromString(pszTo, Qt::ISODate), ePeriod},
            prices);
    }

    fs::path m_dir;
    std::vector<SRunRow> m_rows;
};

// Expected figures of one period or of the totals. inkMl goes by position, so it fits only a
// report whose inks are K, C, M in that order; an ink not used in a period is written as 0, not
// left out.
struct SExpected {
    const char *pszName, *pszFrom, *pszTo;
    int nJobs, nCopies;
    double dAreaM2;
    std::vector<double> inkMl; // K C M
    qint64 nSeconds;
    std::array<int, 5> results; // printed stopped machine-broke-off arrival-broken-off interrupted
    int nWithoutInk;
};

// Areas and inks are sums of doubles, so they are compared with a small tolerance; counts, seconds
// and results must match exactly.
void ExpectFigures(const SReportFigures& f, const SExpected& e) {
    SCOPED_TRACE(e.pszName);
    EXPECT_EQ(f.nJobs, e.nJobs);
    EXPECT_EQ(f.nCopies, e.nCopies);
    EXPECT_NEAR(f.dAreaM2, e.dAreaM2, 1e-9);
    // Has to be fatal: the loop below indexes both vectors by the same position.
    ASSERT_EQ(f.inkMl.size(), e.inkMl.size());
    double dInk = 0;
    for (std::size_t i = 0; i < e.inkMl.size(); ++i) {
        EXPECT_NEAR(f.inkMl[i], e.inkMl[i], 1e-9) << i;
        dInk += e.inkMl[i];
    }
    EXPECT_NEAR(f.dInkMl, dInk, 1e-9);
    EXPECT_EQ(f.nPrintingSeconds, e.nSeconds);
    EXPECT_EQ(f.results, e.results);
    EXPECT_EQ(f.nRunsWithoutInk, e.nWithoutInk);
}

TEST_F(ReportTest, FiguresPerDayWeekAndMonthAcrossTheirBoundariesAndTheSpringChange) {
    // The sums over the six runs from 28 March to 1 April. Area: 1.0 + 0.4 + 0.3 + 1.5 + 0.2 + 0.1
    // = 3.5. K: 4 + 2 + 1 + 0.5 = 7.5. Seconds: 3600 + 3600 + 1800 + 1800 + 3600 + 600 = 15000.
    // The grouping must not change them, so all three cases are checked against this one row.
    const SExpected total = {"total",          "2026-03-28", "2026-04-01",    6, 7, 3.5,
                             {7.5, 3.5, 0.25}, 15000,        {2, 1, 1, 1, 1}, 1};
    // On 29 March the run from 01:30 to 03:30 lasts one hour, 3600 s, as the clock skips 02:00 to
    // 03:00. The run from 23:50 to 00:20 adds its whole 1800 s to the 29th and none to the 30th.
    // For the same reason it falls in week 13, whose seconds are 3600 + 5400 = 9000.
    const struct {
        EReportPeriod ePeriod;
        std::vector<SExpected> periods;
    } cases[] = {
        {EReportPeriod::Day,
         {{"2026-03-28", "2026-03-28", "2026-03-28", 1, 2, 1.0, {4, 2, 0}, 3600, {1, 0, 0, 0, 0}, 0},
          {"2026-03-29", "2026-03-29", "2026-03-29", 2, 1, 0.7, {3, 1, 0}, 3600 + 1800, {0, 1, 1, 0, 0}, 0},
          {"2026-03-30", "2026-03-30", "2026-03-30", 1, 3, 1.5, {0, 0, 0}, 1800, {1, 0, 0, 0, 0}, 1},
          {"2026-03-31", "2026-03-31", "2026-03-31", 1, 0, 0.2, {0, 0.5, 0}, 3600, {0, 0, 0, 1, 0}, 0},
          {"2026-04-01", "2026-04-01", "2026-04-01", 1, 1, 0.1, {0.5, 0, 0.25}, 600, {0, 0, 0, 0, 1}, 0}}},
        // Periods cut to the range.
        {EReportPeriod::Week,
         {{"2026-W13", "2026-03-28", "2026-03-29", 3, 3, 1.7, {7, 3, 0}, 9000, {1, 1, 1, 0, 0}, 0},
          {"2026-W14", "2026-03-30", "2026-04-01", 3, 4, 1.8, {0.5, 0.5, 0.25}, 6000, {1, 0, 0, 1, 1}, 1}}},
        {EReportPeriod::Month,
         {{"2026-03", "2026-03-28", "2026-03-31", 5, 6, 3.4, {7, 3.5, 0}, 14400, {2, 1, 1, 1, 0}, 1},
          {"2026-04", "2026-04-01", "2026-04-01", 1, 1, 0.1, {0.5, 0, 0.25}, 600, {0, 0, 0, 0, 1}, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ReportPeriodName(c.ePeriod));
        const SReport report = Build("2026-03-28", "2026-04-01", c.ePeriod);
        // Checked before the figures because their ink amounts are compared by position in this
        // list.
        EXPECT_EQ(report.inks, (std::vector<std::string>{"K", "C", "M"}));
        ASSERT_EQ(report.periods.size(), c.periods.size());
        for (std::size_t i = 0; i < c.periods.size(); ++i) {
            EXPECT_EQ(report.periods[i].strName, c.periods[i].pszName);
            EXPECT_EQ(report.periods[i].from.toString(Qt::ISODate), c.periods[i].pszFrom);
            EXPECT_EQ(report.periods[i].to.toString(Qt::ISODate), c.periods[i].pszTo);
            ExpectFigures(report.periods[i].figures, c.periods[i]);
        }
        ExpectFigures(report.totals, total);
        EXPECT_FALSE(report.totals.cost) << "no prices set";
    }
}

TEST_F(ReportTest, AutumnChangeAndTheIsoWeeksAroundNewYear) {
    // From 01:30 to 03:00 summer time is 1.5 hours, and from 02:00 to 03:30 winter time another
    // 1.5. Both log times lie outside the hour that occurs twice, so each names one moment.
    const SReport autumn = Build("2026-10-25", "2026-10-25", EReportPeriod::Day);
    ASSERT_EQ(autumn.periods.size(), 1u);
    EXPECT_EQ(autumn.periods[0].figures.nPrintingSeconds, 3 * 3600);

    // 28 December 2026 is a Monday, so it shares week 53 with Friday 1 January, and Monday 4
    // January begins week 1 of 2027. By month the same three runs split the other way, one and
    // two. The year in a week's name is thus the ISO year, not that of the date.
    const struct {
        EReportPeriod ePeriod;
        std::vector<std::pair<QString, int>> periods; // name, runs
    } cases[] = {
        {EReportPeriod::Week, {{"2026-W53", 2}, {"2027-W01", 1}}},
        {EReportPeriod::Month, {{"2026-12", 1}, {"2027-01", 2}}},
    };
    for (const auto& c : cases) {
        const SReport report = Build("2026-12-28", "2027-01-04", c.ePeriod);
        // Collected first and compared as a whole, so that a failure shows the complete list of
        // names and counts.
        std::vector<std::pair<QString, int>> periods;
        for (const SReportPeriod& period : report.periods)
            periods.push_back({period.strName, period.figures.nJobs});
        EXPECT_EQ(periods, c.periods) << ReportPeriodName(c.ePeriod);
    }
    // A range of days with no runs has every day, all zero.
    const SReport empty = Build("2026-06-01", "2026-06-30", EReportPeriod::Day);
    EXPECT_EQ(empty.periods.size(), 30u);
    EXPECT_EQ(empty.totals.nJobs, 0);
    // The inks are those of the runs inside the range, although the log has inks on other days.
    EXPECT_TRUE(empty.inks.empty());
}

// The cost at the profile's prices of the ink printed; an ink without a price leaves the cost
// of every period that used it unknown rather than too low.
TEST_F(ReportTest, CostAtTheProfilesPricesOnlyWhereEveryInkUsedHasOne) {
    // With K at 50 and the rest at 100 a litre, 28 March costs 4 ml × 0.05 + 2 ml × 0.1 = 0.4, and
    // the five days add up to 0.75. With a price for K alone, 30 March still costs 0.0 because no
    // ink was counted that day, while each other day used C or M and stays unknown, and so does
    // the total. With no price at all even 30 March has no cost.
    const struct {
        const char* pszWhat;
        std::map<std::string, std::string> prices;
        std::vector<std::optional<double>> days; // 03-28 .. 04-01
        std::optional<double> total;
    } cases[] = {
        {"none", {}, {{}, {}, {}, {}, {}}, {}},
        {"all inks, K its own",
         {{"PricePerLitre", "100"}, {"PricePerLitre_K", "50"}},
         {0.4, 0.25, 0.0, 0.05, 0.05},
         0.75},
        {"K only", {{"PricePerLitre_K", "50"}}, {{}, {}, 0.0, {}, {}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const SReport report = Build("2026-03-28", "2026-04-01", EReportPeriod::Day, Prices(c.prices));
        ASSERT_EQ(report.periods.size(), c.days.size());
        for (std::size_t i = 0; i < c.days.size(); ++i) {
            // Fatal, because the values are dereferenced below; an unknown cost has to be absent,
            // not zero.
            ASSERT_EQ(report.periods[i].figures.cost.has_value(), c.days[i].has_value()) << i;
            if (c.days[i]) {
                EXPECT_NEAR(*report.periods[i].figures.cost, *c.days[i], 1e-9) << i;
            }
        }
        ASSERT_EQ(report.totals.cost.has_value(), c.total.has_value());
        if (c.total) {
            EXPECT_NEAR(*report.totals.cost, *c.total, 1e-9);
        }
    }
}

// A row per period and the total, a column per ink: nothing for a spreadsheet to add up.
TEST_F(ReportTest, CsvRowsPerPeriodAndTheTotal) {
    // Costs per week are the daily ones of the test above added up: 0.4 + 0.25 = 0.65 and 0 + 0.05
    // + 0.05 = 0.10.
    const SReport report =
        Build("2026-03-28", "2026-04-01", EReportPeriod::Week,
              Prices({{"PricePerLitre", "100"}, {"PricePerLitre_K", "50"}, {"Currency", "EUR"}}));
    // Compared byte for byte, so the order of columns, the number of decimals and the CRLF line
    // ends are all fixed here. printing_hours is rounded, 6000 s giving 1.667, and printing_s
    // beside it keeps the exact value.
    EXPECT_EQ(ReportCsv(report).toStdString(),
              "period,from,to,jobs,copies,area_m2,ink_ml,ink_ml_K,ink_ml_C,ink_ml_M,cost,currency,"
              "printing_hours,printing_s,printed,stopped,machine_broke_off,arrival_broken_off,interrupted,"
              "runs_without_ink\r\n"
              "2026-W13,2026-03-28,2026-03-29,3,3,1.7000,10.000,7.000,3.000,0.000,0.65,EUR,2.500,9000,1,1,1,"
              "0,0,0\r\n"
              "2026-W14,2026-03-30,2026-04-01,3,4,1.8000,1.250,0.500,0.500,0.250,0.10,EUR,1.667,6000,1,0,0,1,"
              "1,1\r\n"
              "total,2026-03-28,2026-04-01,6,7,3.5000,11.250,7.500,3.500,0.250,0.75,EUR,4.167,15000,2,1,1,1,"
              "1,1\r\n");
    // The same report object as the CSV, so both forms must agree on the figures.
    const QJsonObject json = ReportJson(report);
    EXPECT_EQ(json["by"].toString(), "week");
    // The zone's name follows from the TZ that main sets.
    EXPECT_EQ(json["time_zone"].toString(), "Europe/Berlin");
    const QJsonObject week = json["periods"][1].toObject();
    EXPECT_EQ(week["period"].toString(), "2026-W14");
    EXPECT_DOUBLE_EQ(week["area_m2"].toDouble(), 1.8);
    EXPECT_DOUBLE_EQ(week["ink_ml_by_ink"].toObject()["M"].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(week["cost"].toDouble(), 0.1);
    // 6000 s written as hours, minutes and seconds.
    EXPECT_EQ(week["printing"].toString(), "1:40:00");
    EXPECT_EQ(week["results"].toObject()["arrival-broken-off"].toInt(), 1);
    EXPECT_EQ(json["totals"].toObject()["runs_without_ink"].toInt(), 1);
}

TEST(ReportQuery, DefaultsAndRefusals) {
    // The parser takes today as an argument, so the defaults can be tested against a fixed date
    // and this test needs neither fixture nor log.
    const QDate today(2026, 4, 15); // a Wednesday
    // A missing start goes back so far that the range holds 30 days, 12 weeks or 12 months with
    // the period of the end date: 17 March to 15 April is 15 + 15 days. The longest range by day
    // is 366 + 365 + 269 = 1000 days, and one day more is refused. By month, 27 years pass, being
    // 324 periods. A parameter that is present but empty is refused and does not fall back to the
    // default.
    const struct {
        const char* pszQuery;
        const char* pszFrom; // nullptr: refused
        const char* pszTo;
        EReportPeriod ePeriod;
    } cases[] = {
        {"", "2026-03-17", "2026-04-15", EReportPeriod::Day},
        {"by=week", "2026-01-26", "2026-04-15", EReportPeriod::Week}, // the Monday 11 weeks back
        {"by=month", "2025-05-01", "2026-04-15", EReportPeriod::Month},
        {"from=2026-04-01", "2026-04-01", "2026-04-15", EReportPeriod::Day},
        {"to=2026-02-28&by=month", "2025-03-01", "2026-02-28", EReportPeriod::Month},
        {"from=2026-04-15&to=2026-04-15", "2026-04-15", "2026-04-15", EReportPeriod::Day},
        {"from=2024-01-01&to=2026-09-26", "2024-01-01", "2026-09-26", EReportPeriod::Day}, // 1000 days
        {"from=2024-01-01&to=2026-09-27", nullptr, nullptr, EReportPeriod::Day},
        {"from=2000-01-01&to=2026-12-31&by=month", "2000-01-01", "2026-12-31", EReportPeriod::Month},
        {"from=2026-3-1", nullptr, nullptr, EReportPeriod::Day},
        {"from=2026-02-30", nullptr, nullptr, EReportPeriod::Day},
        {"to=today", nullptr, nullptr, EReportPeriod::Day},
        {"from=", nullptr, nullptr, EReportPeriod::Day},
        {"from=2026-04-16", nullptr, nullptr, EReportPeriod::Day}, // after today, the default end
        {"from=2026-04-02&to=2026-04-01", nullptr, nullptr, EReportPeriod::Day},
        {"by=year", nullptr, nullptr, EReportPeriod::Day},
        {"by=", nullptr, nullptr, EReportPeriod::Day},
    };
    for (const auto& c : cases) {
        const Result<SReportQuery> q = ParseReportQuery(QUrlQuery(QString(c.pszQuery)), today);
        // Fatal, since a refused query has no value to look at in the lines below.
        ASSERT_EQ(q.IsOk(), c.pszFrom != nullptr) << c.pszQuery;
        if (!c.pszFrom)
            continue;
        EXPECT_EQ(q->from.toString(Qt::ISODate), c.pszFrom) << c.pszQuery;
        EXPECT_EQ(q->to.toString(Qt::ISODate), c.pszTo) << c.pszQuery;
        EXPECT_EQ(q->ePeriod, c.ePeriod) << c.pszQuery;
    }
}

// Every element of a plot, for the checks below.
struct SSvg {
    // Stays false until ReadSvg has reached the end of the document without an error.
    bool bWellFormed = false;
    QString strViewBox, strTitle;
    double dWidth = 0, dHeight = 0;
    struct SRect {
        double x, y, w, h;
        QString strFill;
    };
    std::vector<SRect> bars; // rects inside a group of one fill
    std::vector<QString> texts;
    bool bInside = true; // every rect and text within the view box
};

// Reads the plot in one forward pass. It relies on the width and height of the svg element coming
// before the shapes, and on bars being rects inside a g element that carries the fill. Groups must
// not be nested, as the end of an inner one would clear the outer one's colour.
SSvg ReadSvg(const QByteArray& svg) {
    SSvg out;
    QXmlStreamReader xml(svg);
    QString strGroupFill;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"g")
            strGroupFill.clear();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        // A missing or malformed number reads as 0.
        const auto number = [&](const char* pszName) { return a.value(pszName).toDouble(); };
        if (xml.name() == u"svg") {
            out.strViewBox = a.value("viewBox").toString();
            out.dWidth = number("width");
            out.dHeight = number("height");
        } else if (xml.name() == u"title") {
            // readElementText also consumes the end tag and resolves entities, so titles and
            // labels can be compared with the unescaped text.
            out.strTitle = xml.readElementText();
        } else if (xml.name() == u"g") {
            strGroupFill = a.value("fill").toString();
        } else if (xml.name() == u"rect" || xml.name() == u"text") {
            const double x = number("x"), y = number("y");
            out.bInside = out.bInside && x >= 0 && x <= out.dWidth && y >= 0 && y <= out.dHeight;
            if (xml.name() == u"text") {
                out.texts.push_back(xml.readElementText());
            } else {
                const double w = number("width"), h = number("height");
                // Position and size are rounded separately in the SVG, so their sum may pass the
                // edge by a rounding step.
                out.bInside = out.bInside && x + w <= out.dWidth + 0.05 && y + h <= out.dHeight + 0.05;
                // A rect outside a filled group, such as a background, is not counted as a bar.
                if (!strGroupFill.isEmpty())
                    out.bars.push_back({x, y, w, h, strGroupFill});
            }
        }
    }
    // The reader also reports being at its end when it meets an error, so leaving the loop alone
    // does not prove the document whole.
    out.bWellFormed = !xml.hasError();
    return out;
}

// The plots are well-formed SVG for any width, drawn within their view box, with bars as tall as
// their values and the tallest under the scale's top, and fewer labels where they would touch.
TEST_F(ReportTest, PlotsAreWellFormedAndScale) {
    // Two names, and the title below, contain <, > and &. They must be escaped in the SVG, or it
    // would not parse, and come back unchanged when read.
    const std::array<QString, 5> names = {"printed", "stopped", "broke <off>", "arrival & off",
                                          "interrupted"};
    // 61 days, too many for a label each on a narrow plot.
    const SReport report = Build("2026-03-01", "2026-04-30", EReportPeriod::Day);
    std::map<int, std::size_t> labelsAtWidth;
    for (int nWidth : {100, 240, 390, 800, 1920, 5000}) {
        for (EReportPlot ePlot : {EReportPlot::Area, EReportPlot::Ink, EReportPlot::Results}) {
            SCOPED_TRACE(std::to_string(nWidth) + " " + std::to_string(int(ePlot)));
            const SSvg svg = ReadSvg(PlotSvg(ReportPlot(report, ePlot, "<title & more>", names), nWidth));
            ASSERT_TRUE(svg.bWellFormed);
            // PlotSvg brings a width outside its limits to the nearest one instead of failing. The
            // API differs: it refuses width=100 with status 400.
            const double dWidth = std::clamp(nWidth, kMinPlotWidth, kMaxPlotWidth);
            EXPECT_EQ(svg.dWidth, dWidth);
            EXPECT_EQ(svg.strViewBox,
                      QString("0 0 %1 %2").arg(dWidth, 0, 'f', 1).arg(svg.dHeight, 0, 'f', 1));
            EXPECT_EQ(svg.strTitle, "<title & more>");
            EXPECT_TRUE(svg.bInside);
            if (ePlot == EReportPlot::Area)
                labelsAtWidth[nWidth] = svg.texts.size();
            if (ePlot == EReportPlot::Results) {
                for (const char* pszName : {"broke <off>", "arrival & off"})
                    EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), pszName), svg.texts.end());
            }
        }
    }
    EXPECT_LT(labelsAtWidth[240], labelsAtWidth[1920]) << "labels thinned on a narrow plot";
    // Both widths end up with the same labels because 100 is raised to the smallest width.
    EXPECT_EQ(labelsAtWidth[100], labelsAtWidth[240]);

    // Area per day: one bar per day with runs, heights in proportion; the scale's top at or
    // above the tallest and below twice it.
    const SSvg area = ReadSvg(PlotSvg(ReportPlot(report, EReportPlot::Area, "a", names), 800));
    ASSERT_EQ(area.bars.size(), 6u); // the days 27, 28, 29, 30, 31 March and 1 April
    const auto tallest = std::max_element(area.bars.begin(), area.bars.end(),
                                          [](const auto& a, const auto& b) { return a.h < b.h; });
    // Bars are indexed by days with runs: 0 is the 27th with 9.0 m², 1 the 28th with 1.0, 3 the
    // 30th with 1.5. The ratios of their heights must be those of the areas, within what rounding
    // the coordinates costs.
    EXPECT_NEAR(area.bars[1].h / tallest->h, 1.0 / 9.0, 0.01); // 28 March beside the 27th
    EXPECT_NEAR(area.bars[3].h / area.bars[1].h, 1.5, 0.01);
    // Confirms that the bars come in order of days, which the indexes above depend on.
    for (std::size_t i = 1; i < area.bars.size(); ++i)
        EXPECT_GT(area.bars[i].x, area.bars[i - 1].x);
    // The 27th's 9 m² on a scale of 0, 2 ... 10 m².
    EXPECT_NE(std::find(area.texts.begin(), area.texts.end(), QString::fromUtf8("10 m²")), area.texts.end());

    // Ink stacked by ink: 29 March is K 3 and C 1, one bar above the other.
    const SSvg ink = ReadSvg(PlotSvg(ReportPlot(report, EReportPlot::Ink, "i", names), 800));
    // An ink is recognised by its fill colour. Within one colour the bars keep the order of the
    // document, so they are in order of days.
    std::map<QString, std::vector<SSvg::SRect>> byInk;
    for (const auto& bar : ink.bars)
        byInk[bar.strFill].push_back(bar);
    // The reference stays valid when the lookups below add a key, as a std::map does not move its
    // elements.
    const std::vector<SSvg::SRect>& k = byInk["#222222"];
    ASSERT_EQ(byInk["#00a3e0"].size(), 3u); // cyan on the 28th, 29th and 31st
    // Index 1 is the 29th; the fatal size check above makes sure that it exists.
    const SSvg::SRect c29 = byInk["#00a3e0"][1];
    // Black has bars on other days than cyan, so an index does not carry over. Bars of the same
    // day share their x instead.
    const auto k29 =
        std::find_if(k.begin(), k.end(), [&](const auto& b) { return std::abs(b.x - c29.x) < 0.01; });
    ASSERT_NE(k29, k.end());
    // y grows downwards in SVG: the lower edge of the cyan bar, y + h, is the upper edge of the
    // black one. The tolerance covers rounded coordinates.
    EXPECT_NEAR(c29.y + c29.h, k29->y, 0.11) << "cyan sits on black";
    EXPECT_NEAR(k29->h / c29.h, 3.0, 0.05);

    // No runs: axes and no bars.
    const SSvg empty = ReadSvg(PlotSvg(
        ReportPlot(Build("2026-06-01", "2026-06-30", EReportPeriod::Day), EReportPlot::Ink, "e", names),
        390));
    EXPECT_TRUE(empty.bWellFormed);
    EXPECT_TRUE(empty.bars.empty());
}

// A console with fixed answers, so the server needs no machine. Its language is Chinese on
// purpose: English texts in the answers then prove that lang=en in the query was followed, not the
// console's own setting.
class CFakeConsole : public IConsoleStatus {
public:
    QString MachineStateText() override { return "ready"; }
    bool IsMachineConnected() override { return true; }
    int SentLines() override { return 0; }
    std::int64_t SpoolFreeBytes() override { return -1; }
    QString ConsoleName() override { return "press-1"; }
    QString Language() override { return "zh-CN"; }
};

// The report through the console's page server: the same figures as JSON, CSV and plots, each
// answer following the run log and the prices, and bad queries refused in the API's error form.
class ReportApiTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        // GTEST_SKIP in the base class returns only from the base SetUp. Without this check the
        // queue and server would be set up although the test is skipped and no directory was made.
        if (IsSkipped())
            return;
        m_pProfile = std::make_unique<CIniFile>((m_dir / "vantrel.ini").string());
        // The queue gets the directory in which the base class wrote the run log, so the server
        // reports on the same runs that Build uses.
        m_pQueue =
            std::make_unique<CPrintQueue>(m_dir.string(), *m_pProfile, m_machine, m_prompts, m_host, m_owner);
        m_pServer = std::make_unique<CWebServer>(*m_pQueue, m_console);
        SWebSettings settings;
        settings.bindAddress = QHostAddress::LocalHost;
        settings.nPort = testsupport::UnusedListenPort();
        Result<int> port = m_pServer->Start(settings);
        ASSERT_TRUE(port) << port.Error();
        // Requests use the port that Start reports, not the one asked for.
        m_nPort = *port;
    }
    // Reverse order of building: the server works on the queue, and both have to be gone before
    // the base class deletes their directory. After a skip the pointers are null and reset does
    // nothing.
    void TearDown() override {
        m_pServer.reset();
        m_pQueue.reset();
        ReportTest::TearDown();
    }
    SHttpAnswer Get(const QByteArray& target) { return HttpGet(m_nPort, target); }

    // The profile and the fakes are declared before the queue and the server that were given them.
    // Members are destroyed in reverse order, so they outlive their users.
    std::unique_ptr<CIniFile> m_pProfile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    CFakeConsole m_console;
    std::unique_ptr<CPrintQueue> m_pQueue;
    std::unique_ptr<CWebServer> m_pServer;
    int m_nPort = 0;
};

TEST_F(ReportApiTest, SameFiguresAsJsonCsvAndPlots) {
    const QByteArray range = "from=2026-03-28&to=2026-04-01&by=week";
    const SHttpAnswer json = Get("/api/v1/report?" + range);
    ASSERT_EQ(json.nStatus, 200);
    EXPECT_EQ(json.Header("content-type"), "application/json; charset=utf-8");
    // Both sides go through the same formatting, so the text compares equal when the contents do,
    // and a failure shows readable JSON.
    EXPECT_EQ(QJsonDocument(json.Json()).toJson(),
              QJsonDocument(ReportJson(Build("2026-03-28", "2026-04-01", EReportPeriod::Week))).toJson());
    // An unknown cost is present as null. A missing key would be undefined in Qt, for which isNull
    // is false.
    EXPECT_TRUE(json.Json()["totals"].toObject()["cost"].isNull());

    const SHttpAnswer csv = Get("/api/v1/report.csv?" + range);
    ASSERT_EQ(csv.nStatus, 200);
    EXPECT_EQ(csv.Header("content-type"), "text/csv; charset=utf-8; header=present");
    EXPECT_EQ(csv.body, ReportCsv(Build("2026-03-28", "2026-04-01", EReportPeriod::Week)));
    // The two addresses for CSV must give the same bytes.
    EXPECT_EQ(Get("/api/v1/report?format=csv&" + range).body, csv.body);

    const SHttpAnswer svg = Get("/api/v1/report.svg?plot=results&width=390&lang=en&" + range);
    ASSERT_EQ(svg.nStatus, 200);
    EXPECT_EQ(svg.Header("content-type"), "image/svg+xml; charset=utf-8");
    const SSvg plot = ReadSvg(svg.body);
    EXPECT_TRUE(plot.bWellFormed);
    EXPECT_EQ(plot.dWidth, 390);
    EXPECT_EQ(plot.strTitle, "Result");
    EXPECT_NE(std::find(plot.texts.begin(), plot.texts.end(), "Stopped"), plot.texts.end());
    // Width and language may be left out, unlike the kind of plot, whose absence is an error in
    // the next test.
    EXPECT_TRUE(Get("/api/v1/report.svg?plot=area&" + range).body.startsWith("<svg "));

    // Prices set in the profile and a run added: the next answers have both.
    ASSERT_TRUE(m_pProfile->WriteStrings("Ink Estimate", {{"PricePerLitre", "100"}, {"Currency", "EUR"}}));
    QJsonObject totals = Get("/api/v1/report?" + range).Json()["totals"].toObject();
    // The tolerance is just wide enough for a cost rounded to two decimals, 1.12 or 1.13.
    EXPECT_NEAR(totals["cost"].toDouble(), 1.125, 0.006); // 11.25 ml at 100 a litre
    // Copies and inks are left at their defaults. The total therefore goes from 6 to 7 jobs and
    // from 3.5 to 5.5 m² while the copies stay at 7, which is the "7,7,5.5000" expected in the CSV
    // below.
    SRunLogEntry entry;
    entry.strStart = "2026-04-01 12:00:00";
    entry.strEnd = "2026-04-01 12:30:00";
    entry.strPath = "/j/late.prn";
    entry.dAreaPrintedM2 = 2;
    // Written to the file directly, past the running server, which has to notice the new line at
    // the next request.
    ASSERT_TRUE(AppendRunLog((m_dir / kRunLogName).string(), entry));
    totals = Get("/api/v1/report?" + range).Json()["totals"].toObject();
    EXPECT_EQ(totals["jobs"].toInt(), 7);
    EXPECT_DOUBLE_EQ(totals["area_m2"].toDouble(), 5.5);
    EXPECT_TRUE(
        Get("/api/v1/report.csv?" + range).body.contains("\r\ntotal,2026-03-28,2026-04-01,7,7,5.5000,"));

    // Without a range: the last 30 days up to the console's today.
    const QJsonObject recent = Get("/api/v1/report").Json();
    EXPECT_EQ(recent["to"].toString(), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(recent["periods"].toArray().size(), 30);
}

TEST_F(ReportApiTest, BadQueriesAreJsonErrors) {
    // Each address has one thing wrong: the form of a date, a day that does not exist (2026 is no
    // leap year), start after end, too many days, or an unknown or missing choice. The bad range
    // is tried on the plot's address too, since all three read the same parameters.
    for (const QByteArray& target :
         {QByteArray("/api/v1/report?from=2026-3-28"), QByteArray("/api/v1/report?to=2026-02-29"),
          QByteArray("/api/v1/report?from=2026-04-02&to=2026-04-01"), QByteArray("/api/v1/report?by=year"),
          QByteArray("/api/v1/report?from=1990-01-01&to=2026-01-01"), QByteArray("/api/v1/report?format=xml"),
          QByteArray("/api/v1/report.csv?by=quarter"), QByteArray("/api/v1/report.svg"),
          QByteArray("/api/v1/report.svg?plot=pie"), QByteArray("/api/v1/report.svg?plot=ink&width=100"),
          QByteArray("/api/v1/report.svg?plot=ink&width=wide"),
          QByteArray("/api/v1/report.svg?plot=ink&from=2026-13-01")}) {
        const SHttpAnswer answer = Get(target);
        EXPECT_EQ(answer.nStatus, 400) << target.data();
        // A refusal is JSON even where the address would otherwise answer with CSV or SVG.
        EXPECT_EQ(answer.Header("content-type"), "application/json; charset=utf-8") << target.data();
        const QJsonObject error = answer.Json()["error"].toObject();
        // The status is repeated in the body, so it must agree with the HTTP status.
        EXPECT_EQ(error["status"].toInt(), 400) << target.data();
        EXPECT_FALSE(error["message"].toString().isEmpty()) << target.data();
    }
}

TEST_F(ReportApiTest, ReportPageInTheLanguageAskedForAndLinkedFromTheStatusPage) {
    const SHttpAnswer page = Get("/report?lang=en");
    ASSERT_EQ(page.nStatus, 200);
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.contains(R"(<html lang="en" data-lang="en">)"));
    EXPECT_TRUE(page.body.contains("report.svg?plot="));
    EXPECT_TRUE(Get("/").body.contains(R"(href="/report")"));
    const QJsonObject labels = Get("/api/v1/labels?lang=en").Json()["labels"].toObject();
    EXPECT_EQ(labels["report"].toString(), "Production report");
    EXPECT_EQ(labels["week"].toString(), "By week");
    // The page's path matches exactly; nothing below it is served.
    EXPECT_EQ(Get("/report/x").nStatus, 404);
    // The page holds nothing of the console's; its figures are reads like the runs.
    std::map<QString, QString> access;
    // Takes the access level for GET from the API's own list of routes. A path missing from that
    // list looks up as an empty string and so fails the checks below.
    for (const QJsonValue& route : Get("/api/v1").Json()["routes"].toArray())
        access[route["path"].toString()] = route["access"].toObject()["GET"].toString();
    EXPECT_EQ(access["/report"], "public");
    for (const char* pszPath : {"/api/v1/report", "/api/v1/report.csv", "/api/v1/report.svg"})
        EXPECT_EQ(access[pszPath], "read") << pszPath;
}

} // namespace

// The tests bring their own main because the time zone has to be set before anything converts a
// local time; a later change could leave part of the program in another zone.
int main(int argc, char** argv) {
    // Local time here has both daylight-saving changes.
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // Qt's networking, which the server tests use, needs an application object that lives until
    // the tests have ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
