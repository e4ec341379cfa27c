#pragma once
// How vantrel-ctl sends a job file: one POST over its own connection that asks first
// ("Expect: 100-continue") and sends the file only once the console has taken the key, the name
// and the job slot, so a refusal comes before a byte of a large file is sent, and is heard.
// (Qt's network access sends the body at once and reports an early answer as a broken
// connection.) The file goes in pieces as the connection takes them; runs the event loop.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <functional>

struct SCtlUploadAnswer {
    int nStatus = 0; // 0: no answer came; strError says why
    QByteArray body;
    QByteArray retryAfter; // the Retry-After field, when there was one
    QString strError;
};

// url: the console's base URL with the route's path and query. fnProgress(sent, total) after each piece.
SCtlUploadAnswer UploadJobFile(const QUrl& url, const QByteArray& key, QFile& file,
                               const std::function<void(qint64, qint64)>& fnProgress);
