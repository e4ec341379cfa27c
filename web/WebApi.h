#pragma once
// CWebApi: the status page and the JSON API as answers to requests, without any socket. Its
// routes are a table: a method, a path pattern, what the route needs of the asker (CApiAuth
// decides, the same way for every route) and a handler; a GET route answers HEAD too, a path
// asked with a method it does not take answers 405 with Allow. The routes here only read: the
// queue, the run on the machine, the run log and the preview bitmaps; the console adds those that
// change it. Jobs are found by their id in the queue; no text of a request is ever made into a path.
// A stream route takes its body as it comes instead of whole (a job upload): the server hands it
// the head once the key rule let it through, before a byte of the body is read.
// Runs on the thread the queue lives on.
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ApiAuth.h"
#include "ApiKeys.h"
#include "HttpBody.h"
#include "JobInk.h"
#include "NetJobRegistry.h"
#include "PreviewPng.h"
#include "QueueJob.h"
#include "Report.h"
#include "RunRows.h"

class CJsonText;
class CPrintQueue;
class IConsoleStatus;
class IWebMetrics;

struct SWebRequest {
    QByteArray method; // "GET", "HEAD", "POST", ...
    QByteArray path;   // as sent, still percent-encoded
    QUrlQuery query;
    QByteArray acceptLanguage;     // the Accept-Language header, empty when none was sent
    QByteArray authorization = {}; // the Authorization header, empty when none was sent
    QHostAddress peer = {};
    bool bEncrypted = false; // came over HTTPS
    QByteArray body = {};    // of a route that takes one whole; a stream route's comes apart
    QList<QPair<QByteArray, QByteArray>> fields = {}; // every header field, as sent
    QByteArray Field(const QByteArray& name) const;   // the first of that name, in any case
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

// The body of a stream route's request, as the route takes it.
class IWebBodyStream {
public:
    virtual ~IWebBodyStream() = default;
    virtual bool HasLength() const = 0;       // it came with a Content-Length
    virtual std::uint64_t Length() const = 0; // as announced
    // The body goes to the sink from now on, as it comes.
    virtual void Take(std::shared_ptr<IHttpBodySink> pSink) = 0;
    virtual void Room() = 0; // the sink has room again
    // The request's answer; only the first counts.
    virtual void Answer(const SWebReply& reply) = 0;
};
// Answers at once, or takes the body and answers later through it (and returns none).
using WebStreamHandler =
    std::function<std::optional<SWebReply>(const SWebCall&, const std::shared_ptr<IWebBodyStream>&)>;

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
    void AddStreamRoute(const QByteArray& method, const QByteArray& pattern, EApiAccess eAccess,
                        WebStreamHandler fnHandler);
    // Whether a request line's method and target (its query included) fall under a stream route.
    bool Streams(std::string_view strMethod, std::string_view strTarget) const;
    // A stream route's request: answered through pBody, now or later.
    void HandleStream(const SWebRequest& request, const std::shared_ptr<IWebBodyStream>& pBody);
    // The job as it is now, for the answer to a change; {"id": N, "queued": false} once it has
    // left the queue.
    SWebReply JobAnswer(JobId nJob, int nStatus = 200);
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
        WebStreamHandler fnStream = {}; // a stream route's, instead of fnHandler
    };
    static SWebReply Refusal(const SApiAuthVerdict& verdict);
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
    SWebReply LifetimeCounters();
    SWebReply Maintenance(const QUrlQuery& query);
    enum class EReportForm { Json, Csv, Svg };
    // The report as JSON (or CSV with format=csv), CSV, or one of its plots.
    SWebReply Report(const SWebRequest& request, EReportForm eForm);

    const SQueueJob* FindJob(const QByteArray& id) const;
    // A job's row, with the ink settings as the answer found them (JobReply looks first).
    void WriteJob(CJsonText& json, const SQueueJob& job);
    // One job's row as a whole answer.
    SWebReply JobReply(const SQueueJob& job, int nStatus = 200);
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
