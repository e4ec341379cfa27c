#pragma once
// The runs of several consoles as one CSV for accounting: each console's runs.csv read as it
// came (RFC 4180), a "console" column in front, the columns of all of them (a console of an
// older version lacks some; its cells stay empty), the rows in the order they started. Plain
// Qt Core.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "Result.h"

struct SConsoleRunsCsv {
    QString strConsole; // the name in the console column
    QByteArray csv;     // as the console answered
};

// The fields of each record; what is wrong where the text is not CSV.
Result<std::vector<QStringList>> ParseCsv(const QByteArray& text);
// One field as RFC 4180 wants it; a text a spreadsheet would take for a formula gets a leading
// apostrophe, as the consoles write theirs.
QString CsvField(const QString& strText);
// Consoles whose CSV cannot be read are left out and named in *pFailed.
QByteArray MergeRunsCsv(const std::vector<SConsoleRunsCsv>& consoles, QStringList* pFailed);
