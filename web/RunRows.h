#pragma once
// The run log as rows for the API: read by column name, cached until the file changes,
// filtered by local dates, summed for a day and written as CSV.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <vector>

struct SRunRow {
    QDateTime start, end; // local time
    QString strJob, strPath, strResult;
    int nCopiesAsked = 0, nCopiesDone = 0, nPasses = 0;
    double dWidthMm = 0, dHeightMm = 0, dAreaM2 = 0;
};

struct SRunTotals {
    int nJobs = 0, nCopies = 0;
    double dAreaM2 = 0;
    qint64 nPrintingSeconds = 0;
};

class CRunLogRows {
public:
    explicit CRunLogRows(std::string strPath) : m_strPath(std::move(strPath)) {}
    // Every row in file order; the file is read again only when its size or time changed.
    const std::vector<SRunRow>& Rows();

private:
    std::string m_strPath;
    std::vector<SRunRow> m_rows;
    qint64 m_nSize = -1;
    qint64 m_nModifiedNs = -1;
};

// "YYYY-MM-DD" and nothing else; none for anything else.
std::optional<QDate> ParseApiDate(const QString& str);
// Runs that started on a local date from..to, both included, either open.
std::vector<SRunRow> RunsBetween(const std::vector<SRunRow>& rows, std::optional<QDate> from,
                                 std::optional<QDate> to);
SRunTotals SumRuns(const std::vector<SRunRow>& rows);
// RFC 4180: header row, CRLF line ends, fields quoted where needed, UTF-8. A text cell that a
// spreadsheet would take for a formula (=, +, -, @, tab, CR first) gets a leading apostrophe.
QByteArray RunsCsv(const std::vector<SRunRow>& rows);
