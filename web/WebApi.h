#pragma once
// CWebApi: the status page and the JSON API as answers to requests, without any socket. It
// only reads: the queue, the run on the machine, the run log and the preview bitmaps. Jobs are
// found by their id in the queue; no text of a request is ever made into a path.
// Runs on the thread the queue lives on.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <map>
#include <optional>
#include <unordered_map>

#include "JobInk.h"
#include "NetJobRegistry.h"
#include "PreviewPng.h"
#include "QueueJob.h"
#include "RunRows.h"

class CJsonText;
class CPrintQueue;
class IConsoleStatus;

struct SWebRequest {
    QByteArray method;
    QByteArray path; // as sent, still percent-encoded
    QUrlQuery query;
    QByteArray acceptLanguage; // the Accept-Language header, empty when none was sent
};

struct SWebReply {
    int nStatus = 200;
    QByteArray contentType;
    QByteArray body;
};

class CWebApi {
public:
    CWebApi(const CPrintQueue& queue, IConsoleStatus& console);
    SWebReply Handle(const SWebRequest& request);

    static SWebReply Error(int nStatus, const QString& strMessage);

private:
    // The page's language: ?lang= when the console has that language, else the first of the
    // browser's languages (Accept-Language) it has, else the console's own. A language code.
    QString PageLanguage(const SWebRequest& request);
    SWebReply Page(const QString& strLanguage);
    SWebReply Status();
    SWebReply Labels(const QString& strLanguage);
    QString LabelText(int nId, const QString& strLanguage);
    QString ConsoleLanguageCode();
    SWebReply Jobs(const QUrlQuery& query);
    SWebReply Job(const QByteArray& id);
    SWebReply Runs(const QUrlQuery& query, bool bCsv);
    SWebReply Preview(const QByteArray& id, const QUrlQuery& query);

    const SQueueJob* FindJob(const QByteArray& id) const;
    // The job as the API shows it, written as JSON.
    void WriteJob(CJsonText& json, const SQueueJob& job);
    qint64 JobBytes(const SQueueJob& job, bool bNetwork, ENetJobState eNet,
                    const std::optional<SNetJobProgress>& progress);

    const CPrintQueue& m_queue;
    IConsoleStatus& m_console;
    CRunLogRows m_runLog;
    CPreviewPng m_previews;
    CJobInkEstimates m_estimates;
    std::unordered_map<JobId, qint64> m_settledBytes; // of jobs the receiver did not count
    std::map<QString, SWebReply> m_runsReplies;       // by query, for this version of the run log
    quint64 m_nRunsVersion = 0;
};
