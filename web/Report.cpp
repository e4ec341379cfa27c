/*
 * Turns a web query into a checked date range, sums the run rows into its periods and writes the
 * result as JSON or CSV. ParseReportQuery fills in defaults and limits the range; BuildReport lays
 * out the periods, then has CReportBuilder add the rows, sum the totals and finish each set of
 * figures. The ink list grows while rows are added, so the per-ink cells are brought to one length
 * only afterwards. ReportJson and ReportCsv rely on that length.
 */
#include "Report.h"

#include <QJsonArray>
#include <QTimeZone>
#include <cmath>
#include <map>

#include "ApiTime.h"

namespace {

QDate PeriodStart(const QDate& day, EReportPeriod ePeriod) {
    switch (ePeriod) {
    case EReportPeriod::Day:
        return day;
    case EReportPeriod::Week:
        // Qt counts Monday as 1, so Wednesday 2026-04-01 goes back 2 days to 2026-03-30.
        return day.addDays(1 - day.dayOfWeek()); // ISO weeks begin on Monday
    case EReportPeriod::Month:
        return QDate(day.year(), day.month(), 1);
    }
    return day;
}

// Expects the first day of a period. From the first of a month addMonths lands on the first of the
// next, while from the 31st it could be cut to a shorter month's end.
QDate NextPeriodStart(const QDate& start, EReportPeriod ePeriod) {
    switch (ePeriod) {
    case EReportPeriod::Day:
        return start.addDays(1);
    case EReportPeriod::Week:
        return start.addDays(7);
    case EReportPeriod::Month:
        return start.addMonths(1);
    }
    return start.addDays(1);
}

// Of the period that holds day, counted from the period that holds from.
qint64 PeriodIndex(const QDate& from, const QDate& day, EReportPeriod ePeriod) {
    switch (ePeriod) {
    case EReportPeriod::Day:
        return from.daysTo(day);
    case EReportPeriod::Week:
        // Both days go back to their Mondays first, so the distance is a multiple of 7. Sunday
        // 2026-04-05 and Monday 2026-04-06 are one day apart yet give 7 / 7 = 1, the next week.
        return PeriodStart(from, ePeriod).daysTo(PeriodStart(day, ePeriod)) / 7;
    case EReportPeriod::Month:
        // November 2025 to February 2026 gives 12 + 2 - 11 = 3; the days of the month play no
        // part.
        return qint64(day.year() - from.year()) * 12 + day.month() - from.month();
    }
    return 0;
}

QString PeriodName(const QDate& start, EReportPeriod ePeriod) {
    switch (ePeriod) {
    case EReportPeriod::Day:
        return start.toString(Qt::ISODate);
    case EReportPeriod::Week: {
        // The week's own year, which around New Year is not always its Monday's.
        int nYear = 0;
        // For Monday 2025-12-29 this is week 1 with nYear set to 2026, hence "2026-W01".
        const int nWeek = start.weekNumber(&nYear);
        return QString("%1-W%2").arg(nYear, 4, 10, QChar('0')).arg(nWeek, 2, 10, QChar('0'));
    }
    case EReportPeriod::Month:
        return start.toString("yyyy-MM");
    }
    return {};
}

// A result not in the list yields none. Add still counts such a run as a job, so the result counts
// can sum to less than nJobs.
std::optional<int> ResultIndex(const QString& strResult) {
    for (std::size_t i = 0; i < kReportResults.size(); ++i)
        if (strResult == QLatin1String(kReportResults[i]))
            return int(i);
    return std::nullopt;
}

double Rounded(double d, int nDecimals) {
    const double dScale = std::pow(10.0, nDecimals);
    return std::round(d * dScale) / dScale;
}

// Call Add for every row first, then Finish: an ink first seen in a later row would leave finished
// figures a cell short. The report and the prices are held by reference and must outlive the
// builder.
class CReportBuilder {
public:
    CReportBuilder(SReport& report, const SInkEstimateSettings& prices)
        : m_report(report), m_prices(prices) {}

    void Add(SReportFigures& f, const SRunRow& row) {
        ++f.nJobs;
        f.nCopies += row.nCopiesDone;
        f.nPrintingSeconds += row.nPrintingSeconds;
        if (const auto nResult = ResultIndex(row.strResult))
            ++f.results[std::size_t(*nResult)];
        // What the machine printed where the line says it; a line from before those columns
        // has only its whole copies.
        const bool bPrinted = row.linesPrinted.has_value();
        f.dAreaM2 += bPrinted ? row.areaPrintedM2.value_or(0) : row.dAreaM2;
        const std::optional<double> ink = bPrinted ? row.inkPrintedMl : row.inkMl;
        // The run's job, copies, area and time are already counted; nRunsWithoutInk tells the
        // reader that the ink figures do not cover it.
        if (!ink) {
            ++f.nRunsWithoutInk;
            return;
        }
        bool bByInk = false;
        for (const QString& strPart :
             (bPrinted ? row.strInkPrintedByInk : row.strInkByInk).split(' ', Qt::SkipEmptyParts)) {
            // Parts look like "name=1.25". Splitting at the last '=' lets a name contain one
            // itself, and an empty name or an unreadable number drops the part.
            const qsizetype nEq = strPart.lastIndexOf('=');
            bool bOk = false;
            const double dMl = nEq > 0 ? strPart.mid(nEq + 1).toDouble(&bOk) : 0.0;
            if (!bOk)
                continue;
            const std::size_t nInk = InkIndex(strPart.left(nEq).toStdString());
            // Grows just far enough for this ink, so until Finish the cells of different periods
            // can differ in length.
            if (f.inkMl.size() <= nInk)
                f.inkMl.resize(nInk + 1);
            f.inkMl[nInk] += dMl;
            f.dInkMl += dMl;
            bByInk = true;
        }
        // Where parts were read, dInkMl was built from them rather than from the row's total, so
        // it agrees with the cells. In this case it gets an amount that no cell holds.
        if (!bByInk)
            f.dInkMl += *ink; // a total without its inks still counts
    }

    // Leaves the cost alone: Finish works it out for the totals from their own ink cells, because
    // a period without a cost would make a sum of costs incomplete.
    void Sum(SReportFigures& total, const SReportFigures& f) {
        total.nJobs += f.nJobs;
        total.nCopies += f.nCopies;
        total.dAreaM2 += f.dAreaM2;
        total.dInkMl += f.dInkMl;
        if (total.inkMl.size() < f.inkMl.size())
            total.inkMl.resize(f.inkMl.size());
        for (std::size_t i = 0; i < f.inkMl.size(); ++i)
            total.inkMl[i] += f.inkMl[i];
        total.nPrintingSeconds += f.nPrintingSeconds;
        for (std::size_t i = 0; i < f.results.size(); ++i)
            total.results[i] += f.results[i];
        total.nRunsWithoutInk += f.nRunsWithoutInk;
    }

    // Every figure gets a cell for every ink, and its cost at today's prices.
    void Finish(SReportFigures& f) {
        // FiguresJson and CsvFigures index inkMl by report.inks, so an ink this period did not use
        // needs its zero cell.
        f.inkMl.resize(m_report.inks.size());
        if (!m_prices.pricePerLitre && m_prices.priceByInk.empty())
            return;
        double dCost = 0;
        for (std::size_t i = 0; i < f.inkMl.size(); ++i) {
            // Skipped before the price is looked up, so an ink without a price affects just the
            // figures that used it.
            if (f.inkMl[i] <= 0)
                continue;
            const std::optional<double> price = m_prices.Price(m_report.inks[i]);
            // Leaves cost unset rather than giving a partial sum that would read as the full cost.
            if (!price)
                return;
            // Millilitres against a price per litre: 250 ml at 40 adds 10.
            dCost += f.inkMl[i] / 1000 * *price;
        }
        f.cost = dCost;
    }

private:
    std::size_t InkIndex(const std::string& strInk) {
        // For a known ink emplace changes nothing and returns its index. For a new one the size
        // taken before push_back is the index it is about to get.
        const auto [it, bNew] = m_inks.emplace(strInk, m_report.inks.size());
        if (bNew)
            m_report.inks.push_back(strInk);
        return it->second;
    }

    SReport& m_report;
    const SInkEstimateSettings& m_prices;
    std::map<std::string, std::size_t> m_inks;
};

QJsonObject FiguresJson(const SReport& report, const SReportFigures& f) {
    QJsonObject byInk;
    for (std::size_t i = 0; i < report.inks.size(); ++i)
        byInk[QString::fromStdString(report.inks[i])] = Rounded(f.inkMl[i], 3);
    QJsonObject results;
    for (std::size_t i = 0; i < kReportResults.size(); ++i)
        results[kReportResults[i]] = f.results[i];
    return QJsonObject{{"jobs", f.nJobs},
                       {"copies", f.nCopies},
                       {"area_m2", Rounded(f.dAreaM2, 4)},
                       {"ink_ml", Rounded(f.dInkMl, 3)},
                       {"ink_ml_by_ink", byInk},
                       {"cost", f.cost ? QJsonValue(Rounded(*f.cost, 2)) : QJsonValue(QJsonValue::Null)},
                       {"printing", ApiDurationText(f.nPrintingSeconds)},
                       {"printing_s", f.nPrintingSeconds},
                       {"printing_hours", Rounded(f.nPrintingSeconds / 3600.0, 3)},
                       {"results", results},
                       {"runs_without_ink", f.nRunsWithoutInk}};
}

// The fields must stay in the order of the heading row in ReportCsv. An unset cost leaves its
// field empty, keeping the columns after it in place.
QString CsvFigures(const SReport& report, const SReportFigures& f) {
    QString s = QString::number(f.nJobs) + ',' + QString::number(f.nCopies) + ',' +
                QString::number(f.dAreaM2, 'f', 4) + ',' + QString::number(f.dInkMl, 'f', 3);
    for (std::size_t i = 0; i < report.inks.size(); ++i)
        s += ',' + QString::number(f.inkMl[i], 'f', 3);
    s += ',' + (f.cost ? QString::number(*f.cost, 'f', 2) : QString()) + ',' + CsvField(report.strCurrency) +
         ',' + QString::number(f.nPrintingSeconds / 3600.0, 'f', 3) + ',' +
         QString::number(f.nPrintingSeconds);
    for (int n : f.results)
        s += ',' + QString::number(n);
    return s + ',' + QString::number(f.nRunsWithoutInk);
}

} // namespace

const char* ReportPeriodName(EReportPeriod ePeriod) {
    switch (ePeriod) {
    case EReportPeriod::Day:
        return "day";
    case EReportPeriod::Week:
        return "week";
    case EReportPeriod::Month:
        return "month";
    }
    return "day";
}

Result<SReportQuery> ParseReportQuery(const QUrlQuery& query, const QDate& today) {
    SReportQuery q;
    if (query.hasQueryItem("by")) {
        const QString strBy = query.queryItemValue("by");
        if (strBy == "day")
            q.ePeriod = EReportPeriod::Day;
        else if (strBy == "week")
            q.ePeriod = EReportPeriod::Week;
        else if (strBy == "month")
            q.ePeriod = EReportPeriod::Month;
        else
            return Result<SReportQuery>::Fail("by must be day, week or month");
    }
    std::optional<QDate> from, to;
    // Handles both keys alike, each paired with the optional it fills; a key that is absent leaves
    // its optional empty.
    for (auto [pszKey, pDate] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
        if (!query.hasQueryItem(pszKey))
            continue;
        *pDate = ParseApiDate(query.queryItemValue(pszKey));
        if (!*pDate)
            return Result<SReportQuery>::Fail(std::string(pszKey) + " must be a date YYYY-MM-DD");
    }
    q.to = to.value_or(today);
    if (from) {
        q.from = *from;
    } else {
        const QDate start = PeriodStart(q.to, q.ePeriod);
        // The last period counts too, hence 29, 11 and 11. By month with an end of 2026-04-15,
        // start is 2026-04-01 and the range begins on 2025-05-01. Weeks and months begin at a
        // period's start, so the first one is whole while the last may be cut at q.to.
        q.from = q.ePeriod == EReportPeriod::Day    ? q.to.addDays(-29)
                 : q.ePeriod == EReportPeriod::Week ? start.addDays(-7 * 11)
                                                    : start.addMonths(-11);
    }
    if (q.from > q.to)
        return Result<SReportQuery>::Fail("from is after to");
    // The index counts from 0, so 999 means a thousand periods and still passes. Checking here
    // refuses a long range before BuildReport creates an entry for each period.
    if (PeriodIndex(q.from, q.to, q.ePeriod) >= kMaxReportPeriods)
        return Result<SReportQuery>::Fail("more than " + std::to_string(kMaxReportPeriods) + " " +
                                          ReportPeriodName(q.ePeriod) +
                                          "s: ask for a shorter range or by a longer period");
    return q;
}

SReport BuildReport(const std::vector<SRunRow>& rows, const SReportQuery& query,
                    const SInkEstimateSettings& prices) {
    SReport report;
    report.query = query;
    report.strCurrency = QString::fromStdString(prices.strCurrency);
    for (QDate start = PeriodStart(query.from, query.ePeriod); start <= query.to;
         start = NextPeriodStart(start, query.ePeriod)) {
        // The day before the next period. The entry's dates are then cut to the range while its
        // name stays that of the whole period: a weekly report from 2026-04-01 opens with
        // "2026-W14", from 2026-04-01 to 2026-04-05.
        const QDate end = NextPeriodStart(start, query.ePeriod).addDays(-1);
        report.periods.push_back(
            {PeriodName(start, query.ePeriod), std::max(start, query.from), std::min(end, query.to), {}});
    }
    CReportBuilder builder(report, prices);
    for (const SRunRow& row : rows) {
        // A run counts on the day it started, as the status page's day does.
        if (!row.day.isValid() || row.day < query.from || row.day > query.to)
            continue;
        // The periods were laid out without gaps from the one holding query.from, so PeriodIndex
        // is the position in the vector. The date test above has to come first, since a day
        // outside the range would give an index outside it.
        builder.Add(report.periods[std::size_t(PeriodIndex(query.from, row.day, query.ePeriod))].figures,
                    row);
    }
    for (SReportPeriod& period : report.periods)
        builder.Sum(report.totals, period.figures);
    // The rows are all in by now, so report.inks is complete and each period gets the same number
    // of cells.
    for (SReportPeriod& period : report.periods)
        builder.Finish(period.figures);
    builder.Finish(report.totals);
    return report;
}

QJsonObject ReportJson(const SReport& report) {
    QJsonArray periods;
    for (const SReportPeriod& period : report.periods) {
        QJsonObject o = FiguresJson(report, period.figures);
        o["period"] = period.strName;
        o["from"] = period.from.toString(Qt::ISODate);
        o["to"] = period.to.toString(Qt::ISODate);
        periods.append(o);
    }
    // The array carries the order of the inks, which the ink_ml_by_ink objects cannot, as
    // QJsonObject sorts its keys.
    QJsonArray inks;
    for (const std::string& strInk : report.inks)
        inks.append(QString::fromStdString(strInk));
    QJsonObject totals = FiguresJson(report, report.totals);
    totals["from"] = report.query.from.toString(Qt::ISODate);
    totals["to"] = report.query.to.toString(Qt::ISODate);
    return QJsonObject{{"from", report.query.from.toString(Qt::ISODate)},
                       {"to", report.query.to.toString(Qt::ISODate)},
                       {"by", ReportPeriodName(report.query.ePeriod)},
                       {"time_zone", QString::fromUtf8(QTimeZone::systemTimeZoneId())},
                       {"currency", report.strCurrency},
                       {"inks", inks},
                       {"periods", periods},
                       {"totals", totals}};
}

// Each row has the same number of fields as the heading, whose ink and result columns come from
// the same lists that CsvFigures walks.
QByteArray ReportCsv(const SReport& report) {
    QString s = "period,from,to,jobs,copies,area_m2,ink_ml";
    for (const std::string& strInk : report.inks)
        s += ',' + CsvField("ink_ml_" + QString::fromStdString(strInk));
    s += ",cost,currency,printing_hours,printing_s";
    // Column names take underscores, so "machine-broke-off" becomes machine_broke_off here while
    // the JSON keeps the hyphens.
    for (const char* pszResult : kReportResults)
        s += ',' + QString(pszResult).replace('-', '_');
    s += ",runs_without_ink\r\n";
    for (const SReportPeriod& period : report.periods)
        s += period.strName + ',' + period.from.toString(Qt::ISODate) + ',' +
             period.to.toString(Qt::ISODate) + ',' + CsvFigures(report, period.figures) + "\r\n";
    s += "total," + report.query.from.toString(Qt::ISODate) + ',' + report.query.to.toString(Qt::ISODate) +
         ',' + CsvFigures(report, report.totals) + "\r\n";
    return s.toUtf8();
}
