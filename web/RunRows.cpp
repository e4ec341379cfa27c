#include "RunRows.h"

#include <map>
#include <sys/stat.h>

#include "RunLog.h"

namespace {

QDateTime LocalTime(const std::string& str) {
    QDateTime t = QDateTime::fromString(QString::fromStdString(str), "yyyy-MM-dd HH:mm:ss");
    t.setTimeSpec(Qt::LocalTime);
    return t;
}

QString CsvField(const QString& str) {
    QString s = str;
    // A spreadsheet runs a cell that begins like this as a formula, and job names come from
    // the RIP's side: such a cell is written with a leading apostrophe, so it stays text.
    if (!s.isEmpty() && QStringLiteral("=+-@\t\r").contains(s[0]))
        s.prepend('\'');
    if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r'))
        return s;
    s.replace('"', "\"\"");
    return '"' + s + '"';
}

QString IsoTime(const QDateTime& t) {
    return t.isValid() ? t.toString("yyyy-MM-dd HH:mm:ss") : QString();
}

} // namespace

const std::vector<SRunRow>& CRunLogRows::Rows() {
    struct stat st {};
    if (::stat(m_strPath.c_str(), &st) != 0) {
        m_rows.clear();
        m_nSize = -1;
        return m_rows;
    }
    const qint64 nModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (st.st_size == m_nSize && nModifiedNs == m_nModifiedNs)
        return m_rows;
    m_nSize = st.st_size;
    m_nModifiedNs = nModifiedNs;
    m_rows.clear();
    const auto cells = ReadRunLog(m_strPath);
    if (cells.empty())
        return m_rows;
    // Columns by their names in the header, so that columns added later do not shift these.
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < cells[0].size(); ++i)
        col[cells[0][i]] = i;
    for (std::size_t r = 1; r < cells.size(); ++r) {
        const auto& line = cells[r];
        auto cell = [&](const char* pszName) -> std::string {
            const auto it = col.find(pszName);
            return it != col.end() && it->second < line.size() ? line[it->second] : std::string();
        };
        SRunRow row;
        row.start = LocalTime(cell("start"));
        row.end = LocalTime(cell("end"));
        row.strJob = QString::fromStdString(cell("job"));
        row.strPath = QString::fromStdString(cell("path"));
        row.strResult = QString::fromStdString(cell("result"));
        row.nCopiesAsked = QString::fromStdString(cell("copies_asked")).toInt();
        row.nCopiesDone = QString::fromStdString(cell("copies_done")).toInt();
        row.nPasses = QString::fromStdString(cell("passes")).toInt();
        row.dWidthMm = QString::fromStdString(cell("width_mm")).toDouble();
        row.dHeightMm = QString::fromStdString(cell("height_mm")).toDouble();
        row.dAreaM2 = QString::fromStdString(cell("area_m2")).toDouble();
        m_rows.push_back(std::move(row));
    }
    return m_rows;
}

std::optional<QDate> ParseApiDate(const QString& str) {
    if (str.size() != 10)
        return std::nullopt;
    const QDate date = QDate::fromString(str, "yyyy-MM-dd");
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::vector<SRunRow> RunsBetween(const std::vector<SRunRow>& rows, std::optional<QDate> from,
                                 std::optional<QDate> to) {
    std::vector<SRunRow> out;
    for (const SRunRow& row : rows) {
        const QDate day = row.start.date();
        if ((from && (!day.isValid() || day < *from)) || (to && (!day.isValid() || day > *to)))
            continue;
        out.push_back(row);
    }
    return out;
}

SRunTotals SumRuns(const std::vector<SRunRow>& rows) {
    SRunTotals totals;
    for (const SRunRow& row : rows) {
        ++totals.nJobs;
        totals.nCopies += row.nCopiesDone;
        totals.dAreaM2 += row.dAreaM2;
        if (row.start.isValid() && row.end.isValid())
            totals.nPrintingSeconds += std::max<qint64>(0, row.start.secsTo(row.end));
    }
    return totals;
}

QByteArray RunsCsv(const std::vector<SRunRow>& rows) {
    QString s = "start,end,job,copies_asked,copies_done,result,width_mm,height_mm,area_m2\r\n";
    for (const SRunRow& row : rows) {
        s += CsvField(IsoTime(row.start)) + ',' + CsvField(IsoTime(row.end)) + ',' + CsvField(row.strJob) +
             ',' + QString::number(row.nCopiesAsked) + ',' + QString::number(row.nCopiesDone) + ',' +
             CsvField(row.strResult) + ',' + QString::number(row.dWidthMm, 'f', 1) + ',' +
             QString::number(row.dHeightMm, 'f', 1) + ',' + QString::number(row.dAreaM2, 'f', 4) + "\r\n";
    }
    return s.toUtf8();
}
