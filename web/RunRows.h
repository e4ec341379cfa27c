#pragma once
// The run log as rows for the API: read by column name, cached until the file changes,
// filtered by local dates, summed for a day and written as CSV.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SRunRow {
    QDateTime start, end; // local time
    // Worked out once when the file is read: each local-time conversion asks the time zone.
    QString strStart, strEnd;       // "YYYY-MM-DD hh:mm:ss", empty when unreadable
    QString strStartIso, strEndIso; // the same as the API writes times, with the offset
    QDate day;                      // the local date the run started on
    qint64 nPrintingSeconds = 0;
    QString strJob, strPath, strResult;
    int nCopiesAsked = 0, nCopiesDone = 0, nPasses = 0;
    double dWidthMm = 0, dHeightMm = 0, dAreaM2 = 0;
    // The ink estimate of the copies printed; none for a run without drop counts.
    std::optional<double> inkMl, inkCost, estimatedHours;
    QString strInkByInk, strCurrency;
    // What the machine printed, a copy cut off included; none in lines from before these columns
    // (and the ink none without drop counts).
    std::optional<qint64> linesPrinted;
    std::optional<double> areaPrintedM2, inkPrintedMl;
    QString strInkPrintedByInk; // "K=1.500 C=0.250"
    QString strHash;            // of the run log's chain; empty in lines from before it
    QString strStoppedBy;       // "operator", "panel" or a key's name; empty when not stopped
};

struct SRunTotals {
    int nJobs = 0, nCopies = 0;
    double dAreaM2 = 0;
    qint64 nPrintingSeconds = 0;
    double dInkMl = 0;   // of the runs that have an estimate
    double dInkCost = 0; // of the runs that have a cost
    int nRunsWithInk = 0, nRunsWithCost = 0;
    QString strCurrency; // the runs' currency when they all name the same one
};

class CRunLogRows {
public:
    explicit CRunLogRows(std::string strPath) : m_strPath(std::move(strPath)) {}
    // Reads what was added to the file since (all of it if it was replaced); once per request.
    void Refresh();
    // Every row in file order, as last refreshed.
    const std::vector<SRunRow>& Rows() const { return m_rows; }
    // Changes whenever the rows do.
    quint64 Version() const { return m_nVersion; }
    // The copies done by the last run of this job file; 0 when it never ran.
    int LastCopiesDone(const QString& strPath) const { return m_lastCopiesDone.value(strPath, 0); }

private:
    void Forget();
    void AddRow(const std::vector<std::string>& cells);

    std::string m_strPath;
    std::vector<SRunRow> m_rows;
    QHash<QString, int> m_lastCopiesDone;
    std::map<std::string, std::size_t> m_columns; // of the header read
    qint64 m_nSize = -1;
    qint64 m_nModifiedNs = -1;
    quint64 m_nInode = 0;
    qint64 m_nReadBytes = 0; // up to the end of the last whole line
    quint64 m_nVersion = 0;
};

// "YYYY-MM-DD" and nothing else; none for anything else.
std::optional<QDate> ParseApiDate(const QString& str);
// Runs that started on a local date from..to, both included, either open; the last nLast of them.
std::vector<SRunRow> RunsBetween(const std::vector<SRunRow>& rows, std::optional<QDate> from,
                                 std::optional<QDate> to, std::size_t nLast = SIZE_MAX);
SRunTotals SumRuns(const std::vector<SRunRow>& rows);
// A CSV cell: quoted where needed; text that a spreadsheet would take for a formula (=, +, -, @,
// tab, CR first) gets a leading apostrophe.
QString CsvField(const QString& str);
// RFC 4180: header row, CRLF line ends, fields quoted where needed, UTF-8. A text cell that a
// spreadsheet would take for a formula (=, +, -, @, tab, CR first) gets a leading apostrophe.
QByteArray RunsCsv(const std::vector<SRunRow>& rows);
