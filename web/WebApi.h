#pragma once
// CWebApi: the status page and the JSON API as answers to requests, without any socket. Its
// routes are a table: a method, a path pattern, what the route needs of the asker (CApiAuth
// decides, the same way for every route) and a handler; a GET route answers HEAD too, a path
// asked with a method it does not take answers 405 with Allow. The routes here only read: the
// queue, the run on the machine, the run log and the preview bitmaps. Jobs are found by their
// id in the queue; no text of a request is ever made into a path.
// Runs on the thread the queue lives on.
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ApiAuth.h"
#include "ApiKeys.h"
#include "JobInk.h"
#include "NetJobRegistry.h"
#include "PreviewPng.h"
#include "QueueJob.h"
#include "Report.h"
#include "RunRows.h"

class CPrintQueue;
class IConsoleStatus;
class IWebMetrics;

struct SWebRequest {
    QByteArray method; // "GET", "HEAD", "POST", ...
    QByteArray path;   // as sent, still percent-encoded
    QUrlQuery query;
    QByteArray acceptLanguage;     // the Accept-Language header, empty when none was sent
    QByteArray authorization = {}; // the Authorization header, empty when none was sent
    QByteArray body = {};          // of a write; the server's limits bound it
    QHostAddress peer = {};
    bool bEncrypted = false; // came over HTTPS
};

struct SWebReply {
    int nStatus = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers = {}; // beyond the type and the page's own
};

// What a route's handler gets: the request, the {parts} of its path in order, and the name of
// the key that let it through (empty without one), for the log of what it changes.
struct SWebCall {
    const SWebRequest& request;
    QList<QByteArray> args;
    std::string strKeyName;
};
using WebHandler = std::function<SWebReply(const SWebCall&)>;

class CWebApi {
public:
    CWebApi(const CPrintQueue& queue, IConsoleStatus& console);
    SWebReply Handle(const SWebRequest& request);
    // Whom GET /metrics asks; without one it is not there (404).
    void SetMetrics(IWebMetrics* pMetrics) { m_pMetrics = pMetrics; }
    // The route a request path falls under, as its pattern with the ids left out
    // ("/api/v1/jobs/{id}"), so that counting requests by route stays a short, fixed list
    // whatever viewers ask; "other" for every path no route answers.
    QByteArray RouteOf(const QByteArray& path) const;

    // A pattern is a path whose segments may be "{name}" (any one segment but "." and "..") or
    // "{name}.ext" (one ending in .ext); the first route that matches method and path answers.
    void AddRoute(const QByteArray& method, const QByteArray& pattern, EApiAccess eAccess,
                  WebHandler fnHandler);
    void SetAccessSettings(const SApiAuthSettings& settings) { m_auth.SetSettings(settings); }
    CApiAuth& Auth() { return m_auth; }
    const std::string& Home() const;

    static SWebReply Error(int nStatus, const QString& strMessage);
    // /api/v1/status and a job of /api/v1/jobs as JSON, for the feeds that publish the same.
    // StatusJson reads the run log afresh; JobJson reads it as the last status or request left it.
    QJsonObject StatusJson();
    QJsonObject JobJson(const SQueueJob& job);

private:
    struct SRoute {
        QByteArray method;
        QList<QByteArray> pattern; // segments
        QByteArray strPattern;
        EApiAccess eAccess;
        WebHandler fnHandler;
    };
    static bool Matches(const SRoute& route, const QList<QByteArray>& segments, QList<QByteArray>* pArgs);
    void AddReadRoutes();
    SWebReply Index();
    // The page's language: ?lang= when the console has that language, else the first of the
    // browser's languages (Accept-Language) it has, else the console's own. A language code.
    QString PageLanguage(const SWebRequest& request);
    SWebReply Page(const QString& strLanguage, const QString& strResource = ":/web/index.html");
    SWebReply Status();
    SWebReply Labels(const QString& strLanguage);
    QString LabelText(int nId, const QString& strLanguage);
    QString ConsoleLanguageCode();
    SWebReply Jobs(const QUrlQuery& query);
    SWebReply Job(const QByteArray& id);
    SWebReply Runs(const QUrlQuery& query, bool bCsv);
    SWebReply Preview(const QByteArray& id, const QUrlQuery& query);
    SWebReply Tanks();
    SWebReply Metrics();
    enum class EReportForm { Json, Csv, Svg };
    // The report as JSON (or CSV with format=csv), CSV, or one of its plots.
    SWebReply Report(const SWebRequest& request, EReportForm eForm);

    const SQueueJob* FindJob(const QByteArray& id) const;
    // A network job's bytes as the receiver counted them; a settled job's size, read once.
    qint64 JobBytes(const SQueueJob& job, bool bNetwork, ENetJobState eNet,
                    const std::optional<SNetJobProgress>& progress);

    const CPrintQueue& m_queue;
    IConsoleStatus& m_console;
    CApiKeyStore m_keys;
    CApiAuth m_auth;
    std::vector<SRoute> m_routes;
    IWebMetrics* m_pMetrics = nullptr;
    CRunLogRows m_runLog;
    CPreviewPng m_previews;
    CJobInkEstimates m_estimates;
    std::unordered_map<JobId, qint64> m_settledBytes; // of jobs no longer arriving
    std::map<QString, SWebReply> m_runsReplies;       // by query, for this version of the run log
    quint64 m_nRunsVersion = 0;
    // The page asks for the figures and three plots of one range at once: the report of the
    // last range is kept, and the answers, until the run log or the prices change.
    std::optional<SReport> m_report;
    std::map<QString, SWebReply> m_reportReplies;
    quint64 m_nReportRunsVersion = 0, m_nReportPricesVersion = 0;
};
