/*
 * Keeps the tab-separated run log in memory as rows and works on copies of them.
 * CRunLogRows::Refresh compares the file with what it saw last, reads on from the end of the last
 * whole line and hands each line to AddRow, which finds cells through the header's column names.
 * Rows() reflects only the last Refresh, so that must be called first. RunsBetween, SumRuns and
 * RunsCsv are free functions that take any list of rows, so a filtered list can be summed or
 * exported.
 */
#include "RunRows.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

// "YYYY-MM-DD hh:mm:ss" read by hand: QDateTime::fromString with a format costs tens of
// microseconds a call, and the run log is read whole.
QDateTime LocalTime(const std::string& str) {
    // Takes digits only, so a sign or a space inside a field makes the whole time unreadable.
    auto number = [&](std::size_t nAt, std::size_t nDigits, int& n) {
        n = 0;
        for (std::size_t i = nAt; i < nAt + nDigits; ++i) {
            if (str[i] < '0' || str[i] > '9')
                return false;
            n = n * 10 + (str[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se;
    // The length is tested first because everything after it indexes into the string without a
    // check of its own.
    if (str.size() != 19 || str[4] != '-' || str[7] != '-' || str[10] != ' ' || str[13] != ':' ||
        str[16] != ':' || !number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
        !number(14, 2, mi) || !number(17, 2, se))
        return {};
    const QDate date(y, mo, d);
    const QTime time(h, mi, se);
    // Well-formed text can still name no real time, such as February 30 or hour 24; the result is
    // then an invalid QDateTime, which callers test for.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

// The log's local time as the API writes times (ApiTimeText), made by hand for the same reason.
QString IsoText(const std::string& strCell, const QDateTime& time) {
    // A valid time also proves that the cell has the 19-character form which the substr calls
    // below cut up.
    if (!time.isValid())
        return {};
    const int nOffset = time.offsetFromUtc();
    char szOffset[16] = "Z";
    // The sign is written apart and the parts come from the absolute value: -12600 seconds gives
    // "-03:30", where signed division would put a minus on the minutes too. An offset of zero
    // keeps the "Z".
    if (nOffset != 0)
        std::snprintf(szOffset, sizeof szOffset, "%c%02d:%02d", nOffset < 0 ? '-' : '+',
                      std::abs(nOffset) / 3600, std::abs(nOffset) / 60 % 60);
    return QString::fromStdString(strCell.substr(0, 10) + 'T' + strCell.substr(11) + ".000" + szOffset);
}

} // namespace

QString CsvField(const QString& str) {
    QString s = str;
    // A spreadsheet runs a cell that begins like this as a formula, and job names come from
    // the RIP's side: such a cell is written with a leading apostrophe, so it stays text.
    if (!s.isEmpty() && QStringLiteral("=+-@\t\r").contains(s[0]))
        s.prepend('\'');
    // Tested after the apostrophe is added, so that it ends up inside the quotes: =1,2 becomes
    // "'=1,2".
    if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r'))
        return s;
    s.replace('"', "\"\"");
    return '"' + s + '"';
}

// The version rises when the file has changed or gone, even if no whole line was added yet.
// Callers may thus redo work needlessly, but an unchanged version means unchanged rows.
void CRunLogRows::Refresh() {
    struct stat st {};
    if (::stat(m_strPath.c_str(), &st) != 0) {
        // The version rises only on the first call that finds the file gone; after Forget neither
        // condition holds, so further calls leave it alone.
        if (m_nSize != -1 || !m_rows.empty())
            ++m_nVersion;
        Forget();
        return;
    }
    const qint64 nModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Size, time and inode together: an append within the clock's resolution still changes the
    // size, and a replacement of equal size normally has another inode.
    if (st.st_size == m_nSize && nModifiedNs == m_nModifiedNs && st.st_ino == m_nInode)
        return;
    // The console only appends whole lines: only the new ones are read. A file that shrank or
    // was replaced is read from its start.
    if (st.st_ino != m_nInode || st.st_size < m_nReadBytes)
        Forget();
    // Taken from the stat made before the read. If lines arrive in between, they are read now, and
    // the next call sees a different size and goes on from m_nReadBytes without reading them
    // twice.
    m_nSize = st.st_size;
    m_nModifiedNs = nModifiedNs;
    m_nInode = st.st_ino;
    ++m_nVersion;
    std::ifstream in(m_strPath, std::ios::binary);
    in.seekg(m_nReadBytes);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t nStart = 0;
    // Only lines that have their '\n' are taken. After "ab\tc\nde" nStart is 5, and "de" waits for
    // the next call.
    for (std::size_t nEnd; (nEnd = text.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        std::vector<std::string> cells;
        for (std::size_t nCell = nStart;;) {
            const std::size_t nTab = text.find('\t', nCell);
            // The search for a tab runs on past the line, so a hit beyond nEnd belongs to a later
            // line and means this is the last cell. Empty cells are kept, as dropping them would
            // shift the columns.
            if (nTab == std::string::npos || nTab > nEnd) {
                cells.push_back(text.substr(nCell, nEnd - nCell));
                break;
            }
            cells.push_back(text.substr(nCell, nTab - nCell));
            nCell = nTab + 1;
        }
        // An empty map means that the header is still to come. It outlives the call, so later
        // appended lines are matched to the same header.
        if (m_columns.empty()) {
            // Columns by their names in the header, so that columns added later do not shift these.
            for (std::size_t i = 0; i < cells.size(); ++i)
                m_columns[cells[i]] = i;
        } else {
            AddRow(cells);
        }
    }
    m_nReadBytes += qint64(nStart); // a line still without its end is read next time
}

// A size of -1 can match no real file, so the next Refresh that finds one reads it from the start.
// The version is left to Refresh, since a reset would make it repeat old values.
void CRunLogRows::Forget() {
    m_rows.clear();
    m_lastCopiesDone.clear();
    m_columns.clear();
    m_nSize = -1;
    m_nReadBytes = 0;
    m_nInode = 0;
}

void CRunLogRows::AddRow(const std::vector<std::string>& line) {
    // A column missing from the header and a line too short for it both give an empty cell, so
    // older lines still load: plain numbers become 0 and optional ones stay unset.
    auto cell = [&](const char* pszName) -> std::string {
        const auto it = m_columns.find(pszName);
        return it != m_columns.end() && it->second < line.size() ? line[it->second] : std::string();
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
    // Keeps "not known" apart from zero: an empty cell fails to parse and gives none, while "0"
    // gives 0.
    const auto Number = [&](const char* pszName) -> std::optional<double> {
        bool bOk = false;
        const double d = QString::fromStdString(cell(pszName)).toDouble(&bOk);
        return bOk ? std::optional<double>(d) : std::nullopt;
    };
    row.inkMl = Number("ink_ml");
    row.inkCost = Number("ink_cost");
    row.estimatedHours = Number("estimated_hours");
    row.strInkByInk = QString::fromStdString(cell("ink_ml_by_ink"));
    row.strCurrency = QString::fromStdString(cell("currency"));
    bool bLines = false;
    const qint64 nLines = QString::fromStdString(cell("lines_printed")).toLongLong(&bLines);
    if (bLines)
        row.linesPrinted = nLines;
    row.areaPrintedM2 = Number("area_printed_m2");
    row.inkPrintedMl = Number("ink_printed_ml");
    row.strInkPrintedByInk = QString::fromStdString(cell("ink_printed_ml_by_ink"));
    row.strHash = QString::fromStdString(cell("hash"));
    row.strStoppedBy = QString::fromStdString(cell("stopped_by"));
    // The cells as they stand when they are times: formatting a local time asks the zone again.
    row.strStart = row.start.isValid() ? QString::fromStdString(cell("start")) : QString();
    row.strEnd = row.end.isValid() ? QString::fromStdString(cell("end")) : QString();
    row.strStartIso = IsoText(cell("start"), row.start);
    row.strEndIso = IsoText(cell("end"), row.end);
    row.day = row.start.date();
    // An end before the start, as after the clock was set back, counts as 0 seconds rather than
    // reducing the totals.
    if (row.start.isValid() && row.end.isValid())
        row.nPrintingSeconds = std::max<qint64>(0, row.start.secsTo(row.end));
    // Has to come before the move below, which empties row.strPath.
    m_lastCopiesDone.insert(row.strPath, row.nCopiesDone); // the later run wins
    m_rows.push_back(std::move(row));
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
                                 std::optional<QDate> to, std::size_t nLast) {
    std::vector<const SRunRow*> matches;
    for (const SRunRow& row : rows) {
        const QDate& day = row.day;
        // A row whose start could not be read has no day: it is left out as soon as either limit
        // is set, and kept when both are open.
        if ((from && (!day.isValid() || day < *from)) || (to && (!day.isValid() || day > *to)))
            continue;
        matches.push_back(&row);
    }
    // Applied after the date filter and in file order: 5 matches with nLast 2 skip the first 3.
    // Pointers are collected first so that skipped rows are never copied.
    const std::size_t nSkip = matches.size() > nLast ? matches.size() - nLast : 0;
    std::vector<SRunRow> out;
    out.reserve(matches.size() - nSkip);
    for (std::size_t i = nSkip; i < matches.size(); ++i)
        out.push_back(*matches[i]);
    return out;
}

SRunTotals SumRuns(const std::vector<SRunRow>& rows) {
    SRunTotals totals;
    for (const SRunRow& row : rows) {
        ++totals.nJobs;
        totals.nCopies += row.nCopiesDone;
        totals.dAreaM2 += row.dAreaM2;
        totals.nPrintingSeconds += row.nPrintingSeconds;
        if (row.inkMl) {
            totals.dInkMl += *row.inkMl;
            ++totals.nRunsWithInk;
        }
        // Only runs with a cost have a say in the currency. Once it is "?" it stays so, because a
        // later real name differs from it again; dInkCost goes on adding all the same.
        if (row.inkCost) {
            // Costs in different currencies do not add up: the total names none then.
            if (totals.nRunsWithCost == 0)
                totals.strCurrency = row.strCurrency;
            else if (totals.strCurrency != row.strCurrency)
                totals.strCurrency = "?";
            totals.dInkCost += *row.inkCost;
            ++totals.nRunsWithCost;
        }
    }
    return totals;
}

QByteArray RunsCsv(const std::vector<SRunRow>& rows) {
    QString s = "start,end,job,copies_asked,copies_done,result,width_mm,height_mm,area_m2,"
                "ink_ml,ink_ml_by_ink,ink_cost,currency,estimated_hours,"
                "lines_printed,area_printed_m2,ink_printed_ml,ink_printed_ml_by_ink,hash,stopped_by\r\n";
    const auto Optional = [](const std::optional<double>& d, int nDecimals) {
        return d ? QString::number(*d, 'f', nDecimals) : QString();
    };
    // The order must follow the header above field by field. Numbers skip CsvField because
    // QString::number writes no commas, and a leading minus must stay a number. A missing optional
    // value gives an empty field, not 0.
    for (const SRunRow& row : rows) {
        s += CsvField(row.strStart) + ',' + CsvField(row.strEnd) + ',' + CsvField(row.strJob) + ',' +
             QString::number(row.nCopiesAsked) + ',' + QString::number(row.nCopiesDone) + ',' +
             CsvField(row.strResult) + ',' + QString::number(row.dWidthMm, 'f', 1) + ',' +
             QString::number(row.dHeightMm, 'f', 1) + ',' + QString::number(row.dAreaM2, 'f', 4) + ',' +
             Optional(row.inkMl, 3) + ',' + CsvField(row.strInkByInk) + ',' + Optional(row.inkCost, 2) + ',' +
             CsvField(row.strCurrency) + ',' + Optional(row.estimatedHours, 3) + ',' +
             (row.linesPrinted ? QString::number(*row.linesPrinted) : QString()) + ',' +
             Optional(row.areaPrintedM2, 4) + ',' + Optional(row.inkPrintedMl, 3) + ',' +
             CsvField(row.strInkPrintedByInk) + ',' + CsvField(row.strHash) + ',' +
             CsvField(row.strStoppedBy) + "\r\n";
    }
    return s.toUtf8();
}
