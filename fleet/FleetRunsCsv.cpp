/*
 * Joins the CSV texts of several consoles into one table. MergeRunsCsv sends each text through
 * ParseCsv, maps its header onto a shared list of columns and gathers the records as rows. Only
 * when all are in does it sort the rows by their "start" cell and write them, with CsvField
 * quoting each cell. A text that ParseCsv refuses costs its own console's rows and leaves the
 * others alone.
 */
#include "FleetRunsCsv.h"

#include <algorithm>
#include <map>

Result<std::vector<QStringList>> ParseCsv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    std::vector<QStringList> records;
    QStringList record;
    QString strField;
    // bQuoted says the current field began with a quote and holds until endField, bInQuotes that
    // the closing quote is still to come, bAny that the record has something in it, if only an
    // empty field.
    bool bQuoted = false, bInQuotes = false, bAny = false;
    const auto endField = [&] {
        record << strField;
        strField.clear();
        bQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (bInQuotes) {
            // A doubled quote stands for one: "a""b" gives a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                strField += '"';
                ++i;
            } else if (c == '"') {
                bInQuotes = false;
            } else {
                strField += c;
            }
            continue;
        }
        if (c == '"') {
            if (!strField.isEmpty() || bQuoted)
                return Result<std::vector<QStringList>>::Fail("a quote inside a field of record " +
                                                              std::to_string(records.size() + 1));
            bInQuotes = bQuoted = bAny = true;
        } else if (c == ',') {
            endField();
            bAny = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            // A blank line gives no record, while a lone comma gives one of two empty fields.
            if (bAny || !strField.isEmpty()) {
                endField();
                records.push_back(record);
            }
            record.clear();
            bAny = false;
        } else {
            if (bQuoted)
                return Result<std::vector<QStringList>>::Fail("text after a quoted field of record " +
                                                              std::to_string(records.size() + 1));
            strField += c;
            bAny = true;
        }
    }
    if (bInQuotes)
        return Result<std::vector<QStringList>>::Fail("a quoted field that never ends");
    if (bAny || !strField.isEmpty()) {
        endField();
        records.push_back(record);
    }
    return records;
}

QString CsvField(const QString& strText) {
    QString s = strText;
    // Names come from the consoles' profiles and job names from the RIPs: a cell a spreadsheet
    // would run as a formula stays text.
    if (!s.isEmpty() && QStringLiteral("=+-@\t\r").contains(s[0]))
        s.prepend('\'');
    if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r'))
        return s;
    // Quotes are doubled before the outer pair goes on, or that pair would be doubled too.
    s.replace('"', "\"\"");
    return '"' + s + '"';
}

QByteArray MergeRunsCsv(const std::vector<SConsoleRunsCsv>& consoles, QStringList* pFailed) {
    struct SRow {
        QString strStart;
        std::size_t nConsole;
        QStringList cells; // in the order of the merged columns, the console's name first
    };
    QStringList columns{"console"};
    // The index of each name in columns. Both grow only at the end, so the places given to earlier
    // rows stay right when a later console adds a column.
    std::map<QString, qsizetype> columnAt{{"console", 0}};
    std::vector<SRow> rows;
    for (std::size_t n = 0; n < consoles.size(); ++n) {
        Result<std::vector<QStringList>> records = ParseCsv(consoles[n].csv);
        // A text without records counts as failed; one with just a header adds its columns and no
        // rows.
        if (!records || records->empty()) {
            if (pFailed)
                *pFailed << consoles[n].strConsole;
            continue;
        }
        // Where each of this console's columns goes; a column it adds goes at the end.
        const QStringList& header = records->front();
        // After a console with start,job, one with start,ink,job gets the places 1, 3, 2 here and
        // adds ink at the end.
        std::vector<qsizetype> at;
        for (const QString& strColumn : header) {
            auto it = columnAt.find(strColumn);
            if (it == columnAt.end()) {
                it = columnAt.emplace(strColumn, columns.size()).first;
                columns << strColumn;
            }
            at.push_back(it->second);
        }
        const auto start = std::find(header.begin(), header.end(), "start");
        // Without a "start" column the sort key stays empty, which puts these rows before the
        // dated ones.
        const qsizetype nStart = start == header.end() ? -1 : qsizetype(start - header.begin());
        for (std::size_t r = 1; r < records->size(); ++r) {
            const QStringList& record = (*records)[r];
            SRow row{nStart >= 0 ? record.value(nStart) : QString(), n, {consoles[n].strConsole}};
            // Fields beyond the header have no column and are dropped; a short record fills fewer
            // cells.
            for (qsizetype c = 0; c < record.size() && c < qsizetype(at.size()); ++c) {
                while (row.cells.size() <= at[std::size_t(c)])
                    row.cells << QString();
                row.cells[at[std::size_t(c)]] = record[c];
            }
            rows.push_back(std::move(row));
        }
    }
    // Local times "YYYY-MM-DD hh:mm:ss" sort as text; a console's own order stays for equal times.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SRow& a, const SRow& b) { return a.strStart < b.strStart; });
    QString out;
    const auto line = [&](const QStringList& cells) {
        // A row may be shorter than columns; value() gives an empty text for what it lacks, so its
        // line still has as many fields as the header.
        for (qsizetype c = 0; c < columns.size(); ++c)
            out += (c ? "," : "") + CsvField(cells.value(c));
        out += "\r\n";
    };
    line(columns);
    for (const SRow& row : rows)
        line(row.cells);
    return out.toUtf8();
}
