/*
 * Answers the web pages and the JSON API of the print console. A request's path is cut into
 * segments, matched against one route table, checked for access, and then given to the route's
 * handler, which builds the reply. Plain requests come in through Handle and routes that take
 * their body as it arrives through HandleStream; both share the matching and the key check.
 * Handlers read the queue, the console and the run log, and Handle refreshes the run log before it
 * calls one. Run lists and reports are cached until a version counter moves. A queued job has a
 * single writer, WriteJob, which the job list, the single job and the status share.
 */
#include "WebApi.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

#include "ConsoleStatus.h"
#include "CountersJson.h"
#include "JobFilter.h"
#include "JsonText.h"
#include "Language.h"
#include "LocalTime.h"
#include "PreviewPath.h"
#include "PrintProgress.h"
#include "PrintQueue.h"
#include "ReportSvg.h"
#include "RunLog.h"
#include "SpoolLayout.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "TanksFinish.h"
#include "TanksJson.h"
#include "WebMetrics.h"

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

SWebReply JsonReply(const QJsonObject& object, int nStatus = 200) {
    return {nStatus, kJson, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// state added later; until that state is listed here it reads "unknown".
const char* RunStateName(ERunState e) {
    switch (e) {
    case ERunState::Idle:
        return "idle";
    case ERunState::AskingInks:
        return "asking-inks";
    case ERunState::Printing:
        return "printing";
    case ERunState::Paused:
        return "paused";
    }
    return "unknown";
}

// The part after the last slash: "/spool/a.prn" gives "a.prn". A path without a slash is returned
// whole, one that ends in a slash gives an empty name.
std::string JobName(const std::string& strPath) {
    const auto nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// A network job's bytes are its spool folder's chunks; a job from disk is its file.
qint64 ReceivedBytes(const std::string& strPath, bool bNetwork) {
    namespace fs = std::filesystem;
    // The error_code overloads are used throughout, because the file or folder can disappear while
    // it is being measured and the other overloads would throw.
    std::error_code ec;
    if (!bNetwork) {
        // On failure file_size returns the largest unsigned value, so ec has to be looked at
        // before n is used; a file that is gone counts as 0 bytes.
        const auto n = fs::file_size(strPath, ec);
        return ec ? 0 : qint64(n);
    }
    qint64 nTotal = 0;
    // Stepping with increment(ec) rather than ++ keeps an error from throwing. An error on opening
    // or stepping ends the loop, and the sum reached so far is returned.
    for (fs::directory_iterator it(FolderOfPath(strPath), ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code per entry: a chunk that vanishes between listing and measuring is
        // skipped, whereas an error put in ec would end the whole loop.
        std::error_code ecSize;
        if (it->is_regular_file(ecSize)) {
            const auto n = it->file_size(ecSize);
            if (!ecSize)
                nTotal += qint64(n);
        }
    }
    return nTotal;
}

// "K=1.000 C=0.500" of the run log as the object the queue's estimates give.
QJsonObject InkByInkJson(const QString& strCell) {
    QJsonObject byInk;
    for (const QString& strPart : strCell.split(' ', Qt::SkipEmptyParts)) {
        // The name before "=" must not be empty, so nEq has to be above 0. A part such as "=0.5"
        // or "K" leaves bOk false and is skipped, as is a number that cannot be read.
        const qsizetype nEq = strPart.indexOf('=');
        bool bOk = false;
        const double dMl = nEq > 0 ? strPart.mid(nEq + 1).toDouble(&bOk) : 0.0;
        if (bOk)
            byInk[strPart.left(nEq)] = dMl;
    }
    return byInk;
}

// Rounded to the nearest whole second: 1.25 hours give 4500. An absent estimate becomes null, so a
// client can tell it from an estimate of 0.
QJsonValue HoursAsSeconds(const std::optional<double>& hours) {
    return hours ? QJsonValue(qint64(std::llround(*hours * 3600))) : QJsonValue(QJsonValue::Null);
}

// The elapsed time goes out twice from the same seconds, as text for people and as a number for
// programs. Without an ink amount the whole "ink" object is null, which also hides the cost and
// the estimated hours, even if the row has them; with an amount, cost and hours can still be null
// one by one.
QJsonObject RunJson(const SRunRow& row) {
    QJsonObject run{
        {"start", row.strStartIso},
        {"end", row.strEndIso},
        {"elapsed", ApiDurationText(row.nPrintingSeconds)},
        {"elapsed_s", row.nPrintingSeconds},
        {"job", row.strJob},
        {"copies_asked", row.nCopiesAsked},
        {"copies_done", row.nCopiesDone},
        {"result", row.strResult},
        {"width_mm", row.dWidthMm},
        {"height_mm", row.dHeightMm},
        {"area_m2", row.dAreaM2},
        {"passes", row.nPasses},
        {"ink", !row.inkMl
                    ? QJsonValue(QJsonValue::Null)
                    : QJsonValue(QJsonObject{
                          {"ml", *row.inkMl},
                          {"ml_by_ink", InkByInkJson(row.strInkByInk)},
                          {"cost", row.inkCost ? QJsonValue(*row.inkCost) : QJsonValue(QJsonValue::Null)},
                          {"currency", row.strCurrency},
                          {"estimated_hours", row.estimatedHours ? QJsonValue(*row.estimatedHours)
                                                                 : QJsonValue(QJsonValue::Null)},
                          {"estimated_s", HoursAsSeconds(row.estimatedHours)}})}};
    // What the machine printed, a copy cut off included; null in lines from before these columns.
    run["lines_printed"] = row.linesPrinted ? QJsonValue(*row.linesPrinted) : QJsonValue(QJsonValue::Null);
    run["area_printed_m2"] =
        row.areaPrintedM2 ? QJsonValue(*row.areaPrintedM2) : QJsonValue(QJsonValue::Null);
    run["ink_printed"] = !row.inkPrintedMl
                             ? QJsonValue(QJsonValue::Null)
                             : QJsonValue(QJsonObject{{"ml", *row.inkPrintedMl},
                                                      {"ml_by_ink", InkByInkJson(row.strInkPrintedByInk)}});
    // An empty text in the row goes out as null here and for stopped_by, so that a client has one
    // test for "nothing known".
    run["hash"] = row.strHash.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(row.strHash);
    run["stopped_by"] =
        row.strStoppedBy.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(row.strStoppedBy);
    return run;
}

// The cost is null as long as no run in the sum has one; a 0 would read as if the ink had been
// free. The same writer serves the totals of a run list and those of today.
QJsonObject TotalsJson(const SRunTotals& totals) {
    return QJsonObject{
        {"jobs", totals.nJobs},
        {"copies", totals.nCopies},
        {"area_m2", totals.dAreaM2},
        {"printing", ApiDurationText(totals.nPrintingSeconds)},
        {"printing_s", totals.nPrintingSeconds},
        {"printing_seconds", totals.nPrintingSeconds}, // the older name of printing_s
        {"ink_ml", totals.dInkMl},
        {"ink_cost", totals.nRunsWithCost > 0 ? QJsonValue(totals.dInkCost) : QJsonValue(QJsonValue::Null)},
        {"currency", totals.strCurrency}};
}

// Millilitres by ink as an object, its keys in order.
void WriteMlByInk(CJsonText& json, const std::map<std::string, double>& byInk) {
    json.BeginObject();
    for (const auto& [strInk, dMl] : byInk) {
        json.Key(strInk);
        json.Double(dMl);
    }
    json.EndObject();
}

// A queued job's estimate as it would print now; null while it has no drop counts. Corrected by
// the tanks' running ratios where they are applied. Keys in sorted order, as QJsonObject keeps them.
QByteArray InkText(const std::optional<SInkEstimate>& raw, const std::map<std::string, double>& ratios) {
    // The result is a finished piece of JSON text that WriteJob inserts as it stands, so on each
    // path it must be one complete value.
    CJsonText json;
    // The text "null" is not empty, and WriteJob relies on that: it takes an empty text to mean
    // that nothing has been built yet.
    if (!raw) {
        json.Null();
        return json.Text();
    }
    const SInkEstimate estimate = Calibrated(*raw, ratios);
    bool bCalibrated = false;
    std::map<std::string, double> byInk; // sorted; an ink named twice keeps the last, as in an object
    for (const SInkAmount& a : estimate.inks) {
        // True as soon as one ink of this job has a ratio. Ratios of inks the job does not use
        // leave it false: with a ratio for K alone, a job of C and M is not marked calibrated.
        bCalibrated = bCalibrated || ratios.count(a.strInk) > 0;
        byInk[a.strInk] = a.dMl;
    }
    // Hours mean something only when the speed is known, so without one both estimated_hours and
    // estimated_s are written as null.
    const std::optional<double> hours =
        estimate.speedM2h ? std::optional<double>(estimate.dHours) : std::nullopt;
    json.BeginObject();
    json.Key("area_m2");
    json.Double(estimate.dAreaM2);
    json.Key("basis");
    json.String(estimate.BasisText());
    json.Key("calibrated");
    json.Bool(bCalibrated);
    json.Key("cost");
    json.DoubleOrNull(estimate.cost);
    json.Key("currency");
    json.String(estimate.strCurrency);
    json.Key("estimated_hours");
    json.DoubleOrNull(hours);
    json.Key("estimated_s");
    json.IntOrNull(hours ? std::optional<std::int64_t>(std::llround(*hours * 3600)) : std::nullopt);
    json.Key("ml");
    json.Double(estimate.dTotalMl);
    json.Key("ml_by_ink");
    WriteMlByInk(json, byInk);
    json.EndObject();
    return json.Text();
}

// Only pState is tested, so whoever fills in SConsoleTanks has to set pSettings together with it.
// Without tanks the answer is an empty object rather than null.
QJsonObject TanksOrEmpty(const SConsoleTanks& tanks, bool bWithRefills) {
    return tanks.pState ? InkTanksJson(*tanks.pState, *tanks.pSettings, bWithRefills) : QJsonObject();
}

// The tags of an Accept-Language header, most wanted first ("*" and q=0 left out).
QStringList AcceptedLanguages(const QByteArray& header) {
    // Worked example: "de;q=0.5, en-US, *" gives "en-us" with quality 1 and "de" with 0.5, the
    // star is dropped, and the result is "en-us", "de".
    QList<QPair<double, QString>> tags;
    for (const QByteArray& item : header.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QString strTag = QString::fromLatin1(parts[0].trimmed()).toLower();
        // A tag without a q parameter counts as 1, the highest wish. A q that cannot be read
        // becomes 0, which drops the tag below.
        double dQuality = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed();
            if (parameter.startsWith("q="))
                dQuality = parameter.mid(2).toDouble();
        }
        if (!strTag.isEmpty() && strTag != "*" && dQuality > 0)
            tags.append({dQuality, strTag});
    }
    // The sort has to be stable: tags of equal quality keep the order of the header, which is then
    // the only sign of what the browser prefers.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList result;
    for (const auto& tag : tags)
        result << tag.second;
    return result;
}

// A language code as the page's lang attribute names it.
QString LanguageTag(const QString& strCode) {
    return strCode == lang::kChinese ? QStringLiteral("zh-CN") : strCode;
}

// The segments of an absolute path; a path with an empty, "." or ".." segment is nobody's.
std::optional<QList<QByteArray>> Segments(const QByteArray& path) {
    // Anything without a leading slash has no segments, "*" among them; callers turn that into "no
    // such page" or "other".
    if (!path.startsWith('/'))
        return std::nullopt;
    QList<QByteArray> segments = path.mid(1).split('/');
    // Splitting an empty text yields one empty piece, so "/" is turned into an empty list here,
    // the same for the pattern "/" as for the request. Other trailing slashes count: "/api/v1/"
    // has three segments and does not match "/api/v1", which has two.
    if (segments.size() == 1 && segments[0].isEmpty())
        return QList<QByteArray>();
    return segments;
}

} // namespace

// The page is compiled into this static library; its resource must be registered by name.
static void InitWebResources() {
    // Q_INIT_RESOURCE declares the registering function itself, so it must not be used inside a
    // namespace; moved up to the helpers above, it would refer to a function that does not exist.
    Q_INIT_RESOURCE(web);
}

// Members are built in the order the class declares them, and m_auth is handed m_keys, so m_keys
// belongs before it there. The read routes are entered here, ahead of any route added later, and
// the first match wins.
CWebApi::CWebApi(const CPrintQueue& queue, IConsoleStatus& console)
    : m_queue(queue), m_console(console), m_keys(CApiKeyStore::PathInHome(queue.Home())), m_auth(m_keys),
      m_runLog(RunLogPath(queue.Home())) {
    InitWebResources();
    AddReadRoutes();
}

// One shape for errors: the status stands in the HTTP reply and again in the body, so a script
// that sees only the body still knows it.
SWebReply CWebApi::Error(int nStatus, const QString& strMessage) {
    return JsonReply(QJsonObject{{"error", QJsonObject{{"status", nStatus}, {"message", strMessage}}}},
                     nStatus);
}

const std::string& CWebApi::Home() const {
    return m_queue.Home();
}

// The pattern must start with "/", because the result of Segments is used without a test. A
// segment that opens with "{" takes a value and may end in a fixed suffix, as in "{id}.png". Where
// two patterns fit the same path and method, the one added first is used.
void CWebApi::AddRoute(const QByteArray& method, const QByteArray& pattern, EApiAccess eAccess,
                       WebHandler fnHandler) {
    m_routes.push_back({method, *Segments(pattern), pattern, eAccess, std::move(fnHandler)});
}

// The plain handler stays empty and fnStream is set; that difference is what Streams, HandleStream
// and Handle go by to tell the two kinds of route apart.
void CWebApi::AddStreamRoute(const QByteArray& method, const QByteArray& pattern, EApiAccess eAccess,
                             WebStreamHandler fnHandler) {
    m_routes.push_back({method, *Segments(pattern), pattern, eAccess, {}, std::move(fnHandler)});
}

// Names are compared without regard to case, as HTTP asks. Of a repeated field the first value is
// returned, and an absent field looks the same as an empty one.
QByteArray SWebRequest::Field(const QByteArray& name) const {
    for (const auto& [fieldName, value] : fields)
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Says whether a request belongs to HandleStream. It looks at method and path alone and makes no
// access check, so true does not mean that the request will be let in.
bool CWebApi::Streams(std::string_view strMethod, std::string_view strTarget) const {
    // The target still carries its query, which is cut off before matching: "/a/b?x=1" is looked
    // up as "/a/b". With neither "?" nor "#", find_first_of returns npos and substr keeps the
    // whole text.
    const std::string_view path = strTarget.substr(0, strTarget.find_first_of("?#"));
    const auto segments = Segments(QByteArray(path.data(), qsizetype(path.size())));
    if (!segments)
        return false;
    return std::any_of(m_routes.begin(), m_routes.end(), [&](const SRoute& route) {
        return route.fnStream && route.method == QByteArray(strMethod.data(), qsizetype(strMethod.size())) &&
               Matches(route, *segments, nullptr);
    });
}

// The streaming counterpart of Handle: the answer goes out through pBody instead of being
// returned. The run log is not refreshed on this way, so a handler that needs current rows has to
// see to it, as JobAnswer does.
void CWebApi::HandleStream(const SWebRequest& request, const std::shared_ptr<IWebBodyStream>& pBody) {
    const auto segments = Segments(request.path);
    // Matches fills args only when it succeeds, and find_if stops at that route, so the values are
    // those of the route found.
    QList<QByteArray> args;
    const auto it = std::find_if(m_routes.begin(), m_routes.end(), [&](const SRoute& route) {
        return route.fnStream && route.method == request.method && segments &&
               Matches(route, *segments, &args);
    });
    if (it == m_routes.end())
        return pBody->Answer(Error(404, "no such page"));
    // The check comes before the handler is given the stream, so a refused request never gets as
    // far as the code that takes its body.
    const SApiAuthVerdict verdict =
        m_auth.Check({it->eAccess, request.peer, request.bEncrypted, request.authorization});
    if (!verdict.Allowed())
        return pBody->Answer(Refusal(verdict));
    // A handler that returns a reply has it sent at once. If it returns nothing, no answer is
    // given here and it is left to the handler, which holds pBody for that.
    if (std::optional<SWebReply> reply = it->fnStream({request, args, verdict.strKeyName}, pBody))
        pBody->Answer(*reply);
}

// Turns a refusal into a reply. The two headers are added only when the verdict carries them:
// which key scheme to use, and after how many seconds to try again.
SWebReply CWebApi::Refusal(const SApiAuthVerdict& verdict) {
    SWebReply reply = Error(verdict.nStatus, verdict.strMessage);
    if (!verdict.wwwAuthenticate.isEmpty())
        reply.headers.append({"WWW-Authenticate", verdict.wwwAuthenticate});
    if (verdict.nRetryAfterS > 0)
        reply.headers.append({"Retry-After", QByteArray::number(verdict.nRetryAfterS)});
    return reply;
}

SWebReply CWebApi::JobAnswer(JobId nJob, int nStatus) {
    const SQueueJob* pJob = m_queue.Jobs().Find(nJob);
    // The job may have left the queue by the time its change is answered. That is not treated as
    // an error: the caller's status is kept and "queued" is false.
    if (!pJob)
        return JsonReply(QJsonObject{{"id", qint64(nJob)}, {"queued", false}}, nStatus);
    // WriteJob takes the copies done from the run log, and a caller coming from HandleStream has
    // not passed the refresh in Handle.
    m_runLog.Refresh();
    return JobReply(*pJob, nStatus);
}

void CWebApi::AddReadRoutes() {
    // Read routes are entered as GET, and Handle serves HEAD from the same entry. The handlers
    // capture this, so a CWebApi has to stay at the address where it was built for as long as its
    // routes are used.
    auto read = [this](const QByteArray& pattern, EApiAccess eAccess, WebHandler fn) {
        AddRoute("GET", pattern, eAccess, std::move(fn));
    };
    // The page, its texts and the list of routes hold nothing of the console's: a browser
    // gets them without a key, which it could not send for the page itself.
    read("/", EApiAccess::Public, [this](const SWebCall& c) { return Page(PageLanguage(c.request)); });
    read("/index.html", EApiAccess::Public,
         [this](const SWebCall& c) { return Page(PageLanguage(c.request)); });
    read("/report", EApiAccess::Public,
         [this](const SWebCall& c) { return Page(PageLanguage(c.request), ":/web/report.html"); });
    read("/api/v1", EApiAccess::Public, [this](const SWebCall&) { return Index(); });
    read("/api/v1/labels", EApiAccess::Public,
         [this](const SWebCall& c) { return Labels(PageLanguage(c.request)); });
    read("/api/v1/status", EApiAccess::Read, [this](const SWebCall&) { return Status(); });
    read("/api/v1/jobs", EApiAccess::Read, [this](const SWebCall& c) { return Jobs(c.request.query); });
    // args holds one value for each braced segment of the pattern, in order, so args[0] is there
    // whenever this handler runs.
    read("/api/v1/jobs/{id}", EApiAccess::Read, [this](const SWebCall& c) { return Job(c.args[0]); });
    read("/api/v1/runs", EApiAccess::Read,
         [this](const SWebCall& c) { return Runs(c.request.query, false); });
    read("/api/v1/runs.csv", EApiAccess::Read,
         [this](const SWebCall& c) { return Runs(c.request.query, true); });
    // The suffix is taken off during matching: for "/api/v1/preview/12.png" the handler receives
    // "12".
    read("/api/v1/preview/{id}.png", EApiAccess::Read,
         [this](const SWebCall& c) { return Preview(c.args[0], c.request.query); });
    read("/api/v1/report", EApiAccess::Read,
         [this](const SWebCall& c) { return Report(c.request, EReportForm::Json); });
    read("/api/v1/report.csv", EApiAccess::Read,
         [this](const SWebCall& c) { return Report(c.request, EReportForm::Csv); });
    read("/api/v1/report.svg", EApiAccess::Read,
         [this](const SWebCall& c) { return Report(c.request, EReportForm::Svg); });
    read("/api/v1/counters", EApiAccess::Read, [this](const SWebCall&) { return LifetimeCounters(); });
    read("/api/v1/maintenance", EApiAccess::Read,
         [this](const SWebCall& c) { return Maintenance(c.request.query); });
    read("/metrics", EApiAccess::Read, [this](const SWebCall&) { return Metrics(); });
    read("/api/v1/tanks", EApiAccess::Read, [this](const SWebCall&) { return Tanks(); });
}

// Gives the pattern rather than the path, so "/api/v1/jobs/12" and "/api/v1/jobs/13" both come out
// as "/api/v1/jobs/{id}" and the number of different names stays bounded by the table. The method
// is not looked at, and a path without a route is "other".
QByteArray CWebApi::RouteOf(const QByteArray& path) const {
    static const QByteArray kOther = "other";
    const auto segments = Segments(path);
    if (!segments)
        return kOther;
    for (const SRoute& route : m_routes)
        if (Matches(route, *segments, nullptr))
            return route.strPattern;
    return kOther;
}

// Compares segment by segment and collects the braced values. Fixed segments must be equal byte
// for byte, upper and lower case included.
bool CWebApi::Matches(const SRoute& route, const QList<QByteArray>& segments, QList<QByteArray>* pArgs) {
    if (route.pattern.size() != segments.size())
        return false;
    QList<QByteArray> args;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray& want = route.pattern[i];
        const QByteArray& have = segments[i];
        if (!want.startsWith('{')) {
            if (want != have)
                return false;
            continue;
        }
        // A value may not be empty or a step within a directory tree, so no handler is ever given
        // "." or ".." as an id.
        if (have.isEmpty() || have == "." || have == "..")
            return false;
        // For "{id}.png" the closing brace is at index 3, so the suffix is what follows from index
        // 4. "12.png" then loses four bytes and leaves "12"; for a plain "{id}" the suffix is
        // empty and nothing is cut.
        const QByteArray suffix = want.mid(want.indexOf('}') + 1); // ".png" of "{id}.png"
        // The second half refuses a segment that is nothing but the suffix: ".png" would leave an
        // empty id.
        if (!have.endsWith(suffix) || have.size() == suffix.size())
            return false;
        args.append(have.chopped(suffix.size()));
    }
    // Written only after each segment has matched, so a pattern that fails halfway leaves the
    // caller's list untouched.
    if (pArgs)
        *pArgs = std::move(args);
    return true;
}

// Serves a request whose body is not streamed. The order of the outcomes matters: an unknown path
// is 404 and a known path with the wrong method 405 before any key is looked at; only then comes
// the access check, and last the handler.
SWebReply CWebApi::Handle(const SWebRequest& request) {
    // This has to come before the path is split: "*" has no leading slash, so Segments would
    // refuse it and the answer would be 404.
    if (request.method == "OPTIONS" && request.path == "*") {
        // The server as a whole: every method some route takes.
        QList<QByteArray> methods;
        for (const SRoute& route : m_routes)
            for (const QByteArray& method :
                 route.method == "GET" ? QList<QByteArray>{"GET", "HEAD"} : QList<QByteArray>{route.method})
                if (!methods.contains(method))
                    methods.append(method);
        return {204, {}, {}, {{"Allow", methods.join(", ")}}};
    }
    const auto segments = Segments(request.path);
    if (!segments)
        return Error(404, "no such page");
    // HEAD is GET without the body, which the server leaves out.
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    const SRoute* pRoute = nullptr;
    QList<QByteArray> args;
    QList<QByteArray> allowed;
    // The loop goes on after the route is found, because the Allow header must name the methods of
    // every route that fits the path, not just those up to the first match.
    for (const SRoute& route : m_routes) {
        // The list is passed only while no route has been chosen and the method fits, so a later
        // route on the same path cannot overwrite the values of the chosen one.
        if (!Matches(route, *segments, !pRoute && route.method == method ? &args : nullptr))
            continue;
        if (!pRoute && route.method == method)
            pRoute = &route;
        if (!allowed.contains(route.method))
            allowed.append(route.method);
        if (route.method == "GET" && !allowed.contains("HEAD"))
            allowed.append("HEAD");
    }
    // No method was collected, so no pattern fits the path at all.
    if (allowed.isEmpty())
        return Error(404, "no such page");
    const QByteArray allow = allowed.join(", ");
    // The path exists but not with this method. OPTIONS gets an empty 204, anything else 405; both
    // carry Allow. A POST to a path that has just a GET route is told "this path takes GET, HEAD
    // only".
    if (!pRoute) {
        SWebReply reply = request.method == "OPTIONS"
                              ? SWebReply{204, {}, {}, {}}
                              : Error(405, "this path takes " + QString::fromLatin1(allow) + " only");
        reply.headers.append({"Allow", allow});
        return reply;
    }
    const SApiAuthVerdict verdict =
        m_auth.Check({pRoute->eAccess, request.peer, request.bEncrypted, request.authorization});
    if (!verdict.Allowed())
        return Refusal(verdict);
    if (pRoute->fnStream) // only ever handed over by the server's stream path
        return Error(500, "this route takes its body as it comes");
    // Runs, Report and WriteJob read the run log and its version without refreshing it themselves,
    // so without this call they would go on answering from old rows. It stands after the access
    // check, so refused requests cost no file access here.
    m_runLog.Refresh();
    return pRoute->fnHandler({request, args, verdict.strKeyName});
}

SWebReply CWebApi::Index() {
    // One entry per path, its methods in the order the table has them.
    QJsonArray routes;
    // From a pattern to its position in the array, so that a second method on the same path joins
    // the entry already there instead of making another.
    std::map<QByteArray, qsizetype> at;
    for (const SRoute& route : m_routes) {
        auto it = at.find(route.strPattern);
        if (it == at.end()) {
            it = at.emplace(route.strPattern, routes.size()).first;
            routes.append(QJsonObject{{"path", QString::fromLatin1(route.strPattern)},
                                      {"methods", QJsonArray()},
                                      {"access", QJsonObject()}});
        }
        // A QJsonArray hands out its elements by value. Entry, methods and access are therefore
        // changed as copies, and nothing would show in the reply without writing them back at the
        // end of the loop.
        QJsonObject entry = routes[it->second].toObject();
        QJsonArray methods = entry["methods"].toArray();
        QJsonObject access = entry["access"].toObject();
        for (const QByteArray& method :
             route.method == "GET" ? QList<QByteArray>{"GET", "HEAD"} : QList<QByteArray>{route.method}) {
            methods.append(QString::fromLatin1(method));
            // Access is listed per method, since the same path may be open for reading and need a
            // stronger key for a change.
            access[QString::fromLatin1(method)] = ApiAccessName(route.eAccess);
        }
        entry["methods"] = methods;
        entry["access"] = access;
        routes[it->second] = entry;
    }
    const SApiAuthSettings& settings = m_auth.Settings();
    return JsonReply(QJsonObject{{"api", "v1"},
                                 {"console", QJsonObject{{"version", VANTREL_VERSION}}},
                                 {"auth", QJsonObject{{"scheme", "Bearer"},
                                                      {"header", "Authorization: Bearer KEY"},
                                                      {"read_needs_key", settings.bReadNeedsKey},
                                                      {"keys_over_http", settings.bAllowKeysOverHttp}}},
                                 {"routes", routes}});
}

// Three sources in order: the lang parameter, then the browser's header, then the console's own
// language. The first two count only if the language is available; the parameter is lowered in
// case first, so "EN" finds "en".
QString CWebApi::PageLanguage(const SWebRequest& request) {
    const QStringList available = lang::Available();
    const QString strAsked = request.query.queryItemValue("lang").trimmed().toLower();
    if (available.contains(strAsked))
        return strAsked;
    for (const QString& strTag : AcceptedLanguages(request.acceptLanguage)) {
        // Only the primary part is looked up, so "en-us" asks for "en".
        const QString strCode = strTag.section('-', 0, 0);
        if (available.contains(strCode))
            return strCode;
    }
    return ConsoleLanguageCode();
}

// The part before the first dash in lower case: "en-US" becomes "en". An empty setting stands for
// Chinese, the language the string table is written in.
QString CWebApi::ConsoleLanguageCode() {
    const QString strCode = m_console.Language().section('-', 0, 0).toLower();
    return strCode.isEmpty() ? QString(lang::kChinese) : strCode;
}

SWebReply CWebApi::Page(const QString& strLanguage, const QString& strResource) {
    QFile file(strResource);
    if (!file.open(QIODevice::ReadOnly))
        return Error(500, "the page is missing from this build");
    // The page says its language before its script asks for the labels in it.
    QByteArray page = file.readAll();
    // Both replacements search for the exact text. If the resource words its html tag or its title
    // differently, nothing is replaced and no error appears, so the page file and these strings
    // must change together.
    page.replace(
        R"(<html lang="zh-CN">)",
        QString(R"(<html lang="%1" data-lang="%2">)").arg(LanguageTag(strLanguage), strLanguage).toUtf8());
    // Named before its script runs: a tab, a bookmark and a page without script show the console.
    page.replace(
        "<title>Vantrel</title>",
        QString("<title>%1 · Vantrel</title>").arg(m_console.ConsoleName().toHtmlEscaped()).toUtf8());
    return {200, "text/html; charset=utf-8", page};
}

// Null means "no such job" whether the text is malformed or the number is simply not in the queue,
// and callers answer 404 either way. The pointer is to the queue's own entry and not a copy.
const SQueueJob* CWebApi::FindJob(const QByteArray& id) const {
    // Digits only: an id is a number looked up in the queue, never a name.
    if (id.isEmpty() || id.size() > 19 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
    // Nineteen digits reach at most 9999999999999999999, which is below the 18446744073709551615
    // that 64 unsigned bits hold, so the length limit above already rules out an overflow.
    bool bOk = false;
    const JobId nId = id.toULongLong(&bOk);
    return bOk ? m_queue.Jobs().Find(nId) : nullptr;
}

// Picks the cheapest source that is right for the job: the receiver's running count, then 0 for
// one just announced, then the remembered size, and the file system last. An arriving job must not
// reach the remembered sizes, because its first figure would then stick.
qint64 CWebApi::JobBytes(const SQueueJob& job, bool bNetwork, ENetJobState eNet,
                         const std::optional<SNetJobProgress>& progress) {
    // The receiver counts what a network job's chunks hold: its spool folder is never listed
    // per request, however many chunks it has. Announced but not counted yet: nothing in.
    if (progress)
        return progress->nBytes;
    if (eNet == ENetJobState::Arriving)
        return 0;
    // A job from disk, or a spool job restored at start, no longer changes: read once.
    if (const auto it = m_settledBytes.find(job.nId); it != m_settledBytes.end())
        return it->second;
    // Keeps the remembered sizes from growing with each job that ever passed through. With 10 jobs
    // queued the sweep starts beyond 84 entries, and it removes only those whose job has left the
    // queue.
    if (m_settledBytes.size() > std::size_t(2 * m_queue.Jobs().Count() + 64)) {
        std::erase_if(m_settledBytes, [&](const auto& entry) { return !m_queue.Jobs().Find(entry.first); });
    }
    const qint64 nBytes = ReceivedBytes(job.strPath, bNetwork);
    m_settledBytes[job.nId] = nBytes;
    return nBytes;
}

QJsonObject CWebApi::JobJson(const SQueueJob& job) {
    // The job as the job list writes it, for those who want it as an object (the status, the
    // events, the feeds): one writer, asked far less often than the list.
    return QJsonDocument::fromJson(JobReply(job).body).object();
}

// The reply for one job. WriteJob does not hand the profile to m_estimates itself, so this is done
// first here, and once for a whole list in Jobs; a new caller of WriteJob has to do the same.
SWebReply CWebApi::JobReply(const SQueueJob& job, int nStatus) {
    m_estimates.Settings(m_queue.Profile());
    CJsonText json;
    WriteJob(json, job);
    return {nStatus, kJson, json.Text()};
}

// Writes one job as a JSON object. It expects that m_estimates has been given the current profile
// and that the run log has been refreshed. Where the job is on the machine its figures come from
// the current run, otherwise from the queue entry and the run log.
void CWebApi::WriteJob(CJsonText& json, const SQueueJob& job) {
    std::optional<SNetJobProgress> progress;
    const ENetJobState eNet = m_queue.NetJobs().State(job.nId, progress);
    // A job the receiver does not know still counts as a network job when its path looks like a
    // first chunk; JobBytes then adds up its folder instead of measuring one file.
    const bool bNetwork = eNet != ENetJobState::NotNetwork || LooksLikeFirstChunk(job.strPath);
    const bool bArriving = eNet == ENetJobState::Arriving;
    // On the machine the run says how far it is; off it, the copies its last run of this file
    // left done.
    int nCopies = job.nCopies, nPage = 0, nCopiesDone = 0;
    // Off the machine the progress text is the only sign: none means 0, any text means 1. On the
    // machine the value is replaced below.
    double dProgress = job.strProgress.empty() ? 0.0 : 1.0;
    double dWidthMm = 0, dHeightMm = 0;
    // Holding the shared pointer keeps this run's data alive until the job is written, even if the
    // queue moves on to another run.
    const std::shared_ptr<const SRunContext> pRun = m_queue.CurrentRun();
    // Both conditions are needed: the run must be this job's, and the job's state must still say
    // that it is on the machine.
    const bool bOnMachine = pRun && pRun->nJob == job.nId && IsOnMachine(job.eState);
    if (bOnMachine) {
        const int nCopyIndex = pRun->nCopyIndex;
        // At least 1, because the progress below is divided by it.
        nCopies = std::max(1, pRun->nCopies);
        // Stays 0 in states on the machine other than printing and paused, so that lines sent are
        // not counted as progress of a copy that is not being printed.
        double dCopy = 0;
        if (job.eState == EJobState::Printing || job.eState == EJobState::Paused) {
            PrintProgressInput in;
            in.nSentLines = m_console.SentLines();
            in.nTotalLines = pRun->nTotalLines;
            in.nCopies = nCopies;
            in.nCopyIndex = nCopyIndex;
            in.nWidthPixels = pRun->nWidthPixels;
            in.nXDpi = pRun->nXDpi;
            in.nYDpi = pRun->nYDpi;
            in.nAreaLines = pRun->nAreaLines;
            dCopy = std::clamp(ComputePrintProgress(in).dFraction, 0.0, 1.0);
        }
        nCopiesDone = int(pRun->nCopiesDone);
        nPage = std::min(nCopyIndex + 1, nCopies);
        // Whole copies plus the part of the current one: the second of 4 copies (index 1), half
        // done, gives (1 + 0.5) / 4 = 0.375, and the page is 2. An index already past the last
        // copy is held at the number of copies, so progress ends at 1 and the page at 4.
        dProgress = std::clamp((std::min(nCopyIndex, nCopies) + dCopy) / nCopies, 0.0, 1.0);
        // Pixels to millimetres at 25.4 mm to the inch: 7200 pixels at 720 dpi are 254 mm. A
        // resolution of 0 gives 0 instead of a division by zero.
        dWidthMm = pRun->nXDpi > 0 ? pRun->nWidthPixels * 25.4 / pRun->nXDpi : 0.0;
        dHeightMm = pRun->nYDpi > 0 ? pRun->nAreaLines * 25.4 / pRun->nYDpi : 0.0;
    } else {
        // Looked up by path, so it is the figure of the last run of this file, not of this queue
        // entry.
        nCopiesDone = m_runLog.LastCopiesDone(QString::fromStdString(job.strPath));
    }
    // A job still arriving has no drop counts yet: they are written once its last row is in.
    SJobInk& ink = bArriving ? m_estimates.None() : m_estimates.Get(m_queue.Home(), m_queue.Profile(), job);
    const SConsoleTanks tanks = m_console.InkTanks();
    const std::map<std::string, double> ratios =
        tanks.pState ? CalibrationRatios(*tanks.pState, *tanks.pSettings) : std::map<std::string, double>();
    // The text is kept together with the ratios it was built from and rebuilt only when these
    // differ. ink is a reference into m_estimates, which is what lets the text outlast this
    // request.
    if (ink.text.isEmpty() || ink.textRatios != ratios) {
        ink.text = InkText(ink.estimate, ratios);
        ink.textRatios = ratios;
    }
    // Whether it would finish if it started now: its ink against the tanks, and for one still
    // arriving its bytes against the spool.
    std::optional<SFinishCheck> check;
    // Without tanks there is nothing to compare with, so check stays empty and both will_finish
    // and shortfall come out as null. Spool figures are passed only for an arriving job; one that
    // has arrived needs no more room.
    if (tanks.pState)
        check = CheckWillFinish(ink.estimate, *tanks.pState, ratios,
                                bArriving ? SpoolBytesStillNeeded(job.strPath, progress) : std::nullopt,
                                bArriving ? m_console.SpoolFreeBytes() : -1);
    const auto timeOrNull = [&](bool bHas, qint64 nMs) {
        if (bHas)
            json.String(ApiTimeText(nMs));
        else
            json.Null();
    };
    // Keys in sorted order, as QJsonObject keeps them.
    json.BeginObject();
    json.Key("accepted");
    timeOrNull(job.origin.nAcceptedMs != 0, job.origin.nAcceptedMs);
    json.Key("arrived");
    json.Bool(!bArriving);
    json.Key("copies");
    json.Int(nCopies);
    json.Key("copies_done");
    json.Int(nCopiesDone);
    // height_mm, page and width_mm are left out when the job is not on the machine, not written as
    // null, so a client has to test for the key.
    if (bOnMachine) {
        json.Key("height_mm");
        json.Double(dHeightMm);
    }
    json.Key("hold_reason");
    json.StringOrNull(job.strHoldReason);
    json.Key("hold_until");
    // A time left over from an earlier hold is not shown: the job must be held now and the time
    // must be set.
    timeOrNull(job.eState == EJobState::Held && job.nHoldUntilMs > 0, job.nHoldUntilMs);
    json.Key("id");
    json.Int(std::int64_t(job.nId));
    json.Key("ink");
    // ink.text is JSON already and goes in without quoting, so it must be a complete value;
    // InkText gives "null" when there is no estimate.
    json.Raw(ink.text);
    json.Key("name");
    // The name the sender gave comes first; the file name stands in when there is none.
    json.String(job.origin.strName.empty() ? JobName(job.strPath) : job.origin.strName);
    json.Key("network");
    json.Bool(bNetwork);
    if (bOnMachine) {
        json.Key("page");
        json.Int(nPage);
    }
    json.Key("passes");
    json.Int(job.nPasses);
    json.Key("preview");
    // The address is given whether or not a picture exists; until there is one, Preview answers it
    // with 404.
    json.String("/api/v1/preview/" + std::to_string(job.nId) + ".png");
    json.Key("progress");
    json.Double(dProgress);
    json.Key("progress_text");
    json.String(job.strProgress);
    json.Key("received_bytes");
    json.Int(JobBytes(job, bNetwork, eNet, progress));
    json.Key("remaining");
    json.String(job.strRemaining);
    json.Key("remaining_s");
    // A remaining time that is empty or cannot be read gives 0, so 0 alone does not say that the
    // job is about to end; the text in "remaining" has to be read with it.
    json.Int(ParseDurationSeconds(job.strRemaining).value_or(0));
    json.Key("sender");
    json.StringOrNull(job.origin.strSender);
    json.Key("shortfall");
    // Null covers two cases, a job that will finish and one that could not be checked; will_finish
    // tells them apart, being true in the first and null in the second.
    if (check && check->bChecked && !check->WillFinish()) {
        std::map<std::string, double> byInk;
        // The ink of this loop hides the job's ink entry from above, which was already written
        // out.
        for (const SInkShortfall& ink : check->inks)
            byInk[ink.strInk] = ink.dMl;
        json.BeginObject();
        json.Key("ml_by_ink");
        WriteMlByInk(json, byInk);
        json.Key("spool_bytes");
        json.Int(check->nSpoolShortBytes);
        json.Key("text");
        json.String(ShortfallText(*check));
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("state");
    json.String(JobStateName(job.eState));
    json.Key("state_text");
    json.String(JobStateText(job.eState));
    if (bOnMachine) {
        json.Key("width_mm");
        json.Double(dWidthMm);
    }
    json.Key("will_finish");
    // A check that was made but lacked what it needed is null as well, never false: false is a
    // definite shortfall.
    if (check && check->bChecked)
        json.Bool(check->WillFinish());
    else
        json.Null();
    json.EndObject();
}

SWebReply CWebApi::Status() {
    return JsonReply(StatusJson());
}

// Refreshes the run log itself, so that a caller that does not come through Handle also gets
// today's totals from current rows.
QJsonObject CWebApi::StatusJson() {
    m_runLog.Refresh();
    const CJobList& jobs = m_queue.Jobs();
    QJsonValue printing = QJsonValue::Null;
    int nWaiting = 0, nReady = 0, nHeld = 0;
    for (const SQueueJob& job : jobs.Jobs()) {
        // The first job found on the machine is the one shown. JobJson writes text and parses it
        // back, and the isNull test keeps that to one job per status.
        if (IsOnMachine(job.eState) && printing.isNull())
            printing = JobJson(job);
        // The comparisons add 0 or 1. Each count is tested by itself, so waiting, ready and held
        // need not add up to the number of jobs.
        nWaiting += job.eState == EJobState::Waiting;
        nReady += IsIdle(job.eState);
        nHeld += job.eState == EJobState::Held;
    }
    const SQueueSettings& settings = m_queue.Settings();
    // The console's local date, so the totals start again at local midnight.
    const QDate today = QDate::currentDate();
    const SRunTotals totals = SumRuns(RunsBetween(m_runLog.Rows(), today, today));
    QJsonObject todayJson = TotalsJson(totals);
    todayJson["date"] = today.toString("yyyy-MM-dd");
    QJsonArray dueJson;
    for (const SMaintenanceStatus& task : m_console.MaintenanceTasks())
        if (task.bDue)
            dueJson.append(QString::fromStdString(task.task.strName));
    // hold_arrivals_until is null unless arrivals are being held and an end is set. A negative
    // value means no end; 0 is a valid clock time and is written.
    return QJsonObject{
        {"console", QJsonObject{{"name", m_console.ConsoleName()},
                                {"location", m_console.ConsoleLocation()},
                                {"version", VANTREL_VERSION}}},
        {"machine",
         QJsonObject{
             {"state_text", m_console.MachineStateText()},
             {"connected", m_console.IsMachineConnected()},
             {"paused_by", m_console.PausedBy().isEmpty() ? QJsonValue() : QJsonValue(m_console.PausedBy())},
             {"cleaning", m_console.IsCleaning()}}},
        {"run_state", RunStateName(m_queue.RunState())},
        {"printing", printing},
        {"queue",
         QJsonObject{{"jobs", jobs.Count()},
                     {"waiting", nWaiting},
                     {"ready", nReady},
                     {"held", nHeld},
                     {"stop_after_current", m_queue.StopAfterCurrent()},
                     {"confirm_before_next", settings.bConfirmBeforeNext},
                     {"hold_arrivals", settings.bHoldArrivals},
                     {"hold_arrivals_until",
                      settings.bHoldArrivals && settings.nHoldArrivalsUntil >= 0
                          ? QJsonValue(QString::fromStdString(ClockTimeText(settings.nHoldArrivalsUntil)))
                          : QJsonValue(QJsonValue::Null)}}},
        {"spool_free_bytes", qint64(m_console.SpoolFreeBytes())},
        {"tanks", TanksOrEmpty(m_console.InkTanks(), false)},
        {"receiver", QJsonObject{{"problems", QJsonArray::fromStringList(m_console.ReceiverProblems())}}},
        {"today", todayJson},
        {"maintenance", QJsonObject{{"due", dueJson}}},
        {"time", ApiTimeText(QDateTime::currentDateTime())}};
}

// A null pointer is how the console says that it keeps no counters, and the path then answers 404
// although the route exists.
SWebReply CWebApi::LifetimeCounters() {
    const SLifetimeCounters* pCounters = m_console.LifetimeCounters();
    if (!pCounters)
        return Error(404, "this console keeps no counters");
    return JsonReply(CountersJson(*pCounters));
}

// Gives the tasks and the newest part of their log as far as asked. Leaving out "log" means 50
// records; an empty or unreadable value is refused with 400 instead of falling back to 50.
SWebReply CWebApi::Maintenance(const QUrlQuery& query) {
    constexpr int kMaxLog = 1000;
    int nLog = 50;
    if (query.hasQueryItem("log")) {
        bool bOk = false;
        nLog = query.queryItemValue("log").toInt(&bOk);
        // The test for negative numbers also protects the cast below: as a std::size_t, -1 would
        // become the largest possible count.
        if (!bOk || nLog < 0 || nLog > kMaxLog)
            return Error(400, QStringLiteral("log is a number of records from 0 to %1").arg(kMaxLog));
    }
    return JsonReply(
        MaintenanceJson(m_console.MaintenanceTasks(), m_console.MaintenanceLog(), std::size_t(nLog)));
}

// The text of one string in the language asked for. An id that is not in the table gives an empty
// text, and a missing translation gives the Chinese one, so a label can be in the wrong language
// but is not lost.
QString CWebApi::LabelText(int nId, const QString& strLanguage) {
    // The console's language is the installed one; another is looked up from the Chinese text.
    if (strLanguage == ConsoleLanguageCode())
        return Res(nId).trimmed();
    const std::span<const ResString> table = ResStringTable();
    // A binary search, which works only while the table is sorted by rising nId.
    const auto it = std::lower_bound(table.begin(), table.end(), nId,
                                     [](const ResString& entry, int n) { return entry.nId < n; });
    // lower_bound stops at the first id that is not smaller, which can be a different one, so the
    // id has to be compared again.
    if (it == table.end() || it->nId != nId)
        return {};
    const std::string strTranslated = lang::TranslateInto(strLanguage, "StringTable", it->pszText);
    return QString::fromStdString(strTranslated.empty() ? std::string(it->pszText) : strTranslated).trimmed();
}

SWebReply CWebApi::Labels(const QString& strLanguage) {
    // The keys go out in the reply and are what a client looks texts up by, so renaming one breaks
    // its readers, while the string id behind it can be changed freely.
    const struct {
        const char* pszKey;
        int nId;
    } labels[] = {
        {"jobs", kStrTabJobs},
        {"history", kStrTabHistory},
        {"current_job", kStrCurrentJob},
        {"preview", kStrPreview},
        {"file", kStrColumnFileName},
        {"status", kStrColumnStatus},
        {"progress", kStrColumnProgress},
        {"copies", kStrColumnCopies},
        {"passes", kStrColumnPasses},
        {"remaining", kStrColumnTimeLeft},
        {"finished_file", kStrColumnFinishedFile},
        {"print_time", kStrColumnPrintTime},
        {"finish_time", kStrColumnFinishTime},
        {"quantity", kStrColumnQuantity},
        {"total_time", kStrColumnTotalPrintTime},
        {"spool_free_format", kStrSpoolFreeFormat},
        {"today", kStrWebToday},
        {"ink", kStrWebInk},
        {"area_m2", kStrWebAreaM2},
        {"ready", kStrJobReady},
        {"printing", kStrJobPrinting},
        {"waiting", kStrJobWaiting},
        {"paused", kStrJobPaused},
        {"missing", kStrWebMissing},
        {"result", kStrWebResult},
        {"result_printed", kStrWebResultPrinted},
        {"result_stopped", kStrWebResultStopped},
        {"result_machine-broke-off", kStrWebResultMachineBrokeOff},
        {"result_arrival-broken-off", kStrWebResultArrivalBrokenOff},
        {"result_interrupted", kStrWebResultInterrupted},
        {"spool_free", kStrWebSpoolFreeGbFormat},
        {"updated", kStrWebUpdatedFormat},
        {"page", kStrWebPageFormat},
        {"held", kStrJobHeld},
        {"stop_after_current", kStrStopAfterThisJob},
        {"report", kStrWebReport},
        {"status_page", kStrWebStatusPage},
        {"from", kStrWebFrom},
        {"to", kStrWebTo},
        {"day", kStrWebDay},
        {"week", kStrWebWeek},
        {"month", kStrWebMonth},
        {"period", kStrWebPeriod},
        {"cost", kStrWebCost},
        {"download_csv", kStrWebDownloadCsv},
        {"last_7_days", kStrWebLast7Days},
        {"last_30_days", kStrWebLast30Days},
        {"this_month", kStrWebThisMonth},
        {"last_month", kStrWebLastMonth},
        {"this_year", kStrWebThisYear},
        {"total", kStrWebTotal},
        {"runs_without_ink", kStrWebRunsWithoutInkFormat},
        {"printing_time", kStrWebPrintingTime},
        {"hold", kStrMenuHold},
        {"release", kStrMenuRelease},
        {"stop", kStrWebStop},
        {"pause", kStrWebPause},
        {"operator_key", kStrWebOperatorKey},
        {"forget_key", kStrWebForgetKey},
        {"drop_job", kStrWebDropJob},
        {"uploading", kStrWebUploadingFormat},
        {"uploaded", kStrWebUploadedFormat},
        {"choose_file", kStrWebChooseFile},
        {"tanks", kStrInkTanks},
        {"tank_low", kStrTankLow},
        {"not_recorded", kStrTankNotRecorded},
        {"not_counted", kStrTankNotCountedFormat},
        {"maintenance_due", kStrMaintenanceDueFormat},
    };
    QJsonObject texts;
    for (const auto& label : labels)
        texts[label.pszKey] = LabelText(label.nId, strLanguage);
    // "language" is the tag for the lang attribute, so Chinese reads "zh-CN" there, while
    // "languages" lists the codes that the lang parameter is compared with.
    return JsonReply(QJsonObject{{"language", LanguageTag(strLanguage)},
                                 {"languages", QJsonArray::fromStringList(lang::Available())},
                                 {"labels", texts}});
}

// Writes the matching jobs one after another into a single text, without an object per job in
// between. A filter that cannot be parsed is refused with 400 before anything is written.
SWebReply CWebApi::Jobs(const QUrlQuery& query) {
    const Result<SJobFilter> filter = ParseJobFilter(query);
    if (!filter)
        return Error(400, QString::fromStdString(filter.Error()));
    // Once for the whole list; JobReply makes the same call for a single job.
    m_estimates.Settings(m_queue.Profile());
    CJsonText json;
    json.BeginObject();
    json.Key("jobs");
    json.BeginArray();
    for (const SQueueJob& job : m_queue.Jobs().Jobs())
        if (JobMatches(*filter, job.origin))
            WriteJob(json, job);
    json.EndArray();
    json.EndObject();
    return {200, kJson, json.Text()};
}

SWebReply CWebApi::Job(const QByteArray& id) {
    const SQueueJob* pJob = FindJob(id);
    if (!pJob)
        return Error(404, "no queued job has this id");
    return JobReply(*pJob);
}

// Gives runs as JSON or CSV from the same query. Each bound is optional and left open when absent;
// from equal to to is valid and asks for one day.
SWebReply CWebApi::Runs(const QUrlQuery& query, bool bCsv) {
    std::optional<QDate> from, to;
    for (auto [pszKey, pDate] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
        if (!query.hasQueryItem(pszKey))
            continue;
        *pDate = ParseApiDate(query.queryItemValue(pszKey));
        if (!*pDate)
            return Error(400, QString("%1 must be a date YYYY-MM-DD").arg(pszKey));
    }
    if (from && to && *from > *to)
        return Error(400, "from is after to");
    // The largest size stands for "no limit", so a query without one needs no case of its own.
    std::size_t nLimit = SIZE_MAX;
    if (query.hasQueryItem("limit")) {
        bool bOk = false;
        const int n = query.queryItemValue("limit").toInt(&bOk);
        if (!bOk || n < 1)
            return Error(400, "limit must be a whole number of at least 1");
        nLimit = std::size_t(n);
    }
    // Every page asks for the same runs every two seconds, and they change only with the file.
    if (m_nRunsVersion != m_runLog.Version()) {
        m_runsReplies.clear();
        m_nRunsVersion = m_runLog.Version();
    }
    // Built from the parsed values, so queries written differently but meaning the same share a
    // reply. An absent date leaves its place empty between the spaces, which keeps "from" alone
    // apart from "to" alone with the same date.
    const QString strKey = QString("%1 %2 %3 %4")
                               .arg(bCsv)
                               .arg(from ? from->toString(Qt::ISODate) : QString())
                               .arg(to ? to->toString(Qt::ISODate) : QString())
                               .arg(qulonglong(nLimit));
    if (const auto it = m_runsReplies.find(strKey); it != m_runsReplies.end())
        return it->second;
    const std::vector<SRunRow> rows = RunsBetween(m_runLog.Rows(), from, to, nLimit);
    SWebReply reply;
    if (bCsv) {
        reply = {200, "text/csv; charset=utf-8; header=present", RunsCsv(rows)};
    } else {
        QJsonArray list;
        for (const SRunRow& row : rows)
            list.append(RunJson(row));
        // The totals are summed from the rows listed, after the limit: with limit=10 they cover
        // those ten runs at most, not the whole period. The CSV form has no totals.
        reply = JsonReply(QJsonObject{{"runs", list}, {"totals", TotalsJson(SumRuns(rows))}});
    }
    // Clients choose the dates and the limit, so the number of keys has no natural end. At 16
    // replies the whole cache is emptied, which costs no more than building them again.
    if (m_runsReplies.size() >= 16)
        m_runsReplies.clear();
    m_runsReplies.emplace(strKey, reply);
    return reply;
}

SWebReply CWebApi::Preview(const QByteArray& id, const QUrlQuery& query) {
    const SQueueJob* pJob = FindJob(id);
    if (!pJob)
        return Error(404, "no queued job has this id");
    int nMax = kDefaultPreviewMax;
    if (query.hasQueryItem("max")) {
        bool bOk = false;
        // The size is checked before any picture is made, so a request cannot ask for one larger
        // than kLargestPreviewMax.
        nMax = query.queryItemValue("max").toInt(&bOk);
        if (!bOk || nMax < 1 || nMax > kLargestPreviewMax)
            return Error(400, QString("max must be 1 to %1").arg(kLargestPreviewMax));
    }
    const QByteArray png =
        m_previews.Png(QString::fromStdString(PreviewBitmapPath(m_queue.Home(), pJob->strPath)), nMax);
    // An empty result is reported as "not yet", since the job itself was found in the queue.
    if (png.isEmpty())
        return Error(404, "this job has no preview yet");
    return {200, "image/png", png};
}

SWebReply CWebApi::Tanks() {
    const SConsoleTanks tanks = m_console.InkTanks();
    // pSettings is tested on its own, because a console without tanks has none and then reads as
    // not calibrating. Refills are written here, while the status leaves them out.
    return JsonReply(QJsonObject{{"calibrate", tanks.pSettings && tanks.pSettings->bCalibrate},
                                 {"tanks", TanksOrEmpty(tanks, true)}});
}

// Without a metrics source the path answers as if it did not exist. An empty text means that there
// is a source but nothing collected yet, so 503 invites the scraper to come back.
SWebReply CWebApi::Metrics() {
    if (!m_pMetrics)
        return Error(404, "no such page");
    QByteArray text = m_pMetrics->MetricsText();
    if (text.isEmpty())
        return Error(503, "the metrics are not ready yet");
    // The content type names version 0.0.4 of the Prometheus text format, which scrapers use to
    // choose their parser.
    return {200, "text/plain; version=0.0.4; charset=utf-8", std::move(text)};
}

// Makes one report in three forms. There are two levels of cache: finished replies by their full
// key, and the last report built, which JSON, CSV and the plots of the same query share.
SWebReply CWebApi::Report(const SWebRequest& request, EReportForm eForm) {
    const QUrlQuery& query = request.query;
    const Result<SReportQuery> parsed = ParseReportQuery(query, QDate::currentDate());
    if (!parsed)
        return Error(400, QString::fromStdString(parsed.Error()));
    // The format parameter is read only on the JSON path; the .csv and .svg paths have already
    // settled their form and ignore it.
    if (eForm == EReportForm::Json && query.hasQueryItem("format")) {
        const QString strFormat = query.queryItemValue("format");
        if (strFormat == "csv")
            eForm = EReportForm::Csv;
        else if (strFormat != "json")
            return Error(400, "format must be json or csv");
    }
    std::optional<EReportPlot> plot;
    int nWidth = kDefaultPlotWidth;
    QString strLanguage;
    // Plot, width and language are read for SVG alone. For the other forms they keep their
    // starting values, so an unused parameter does not make a separate cache entry.
    if (eForm == EReportForm::Svg) {
        plot = ParseReportPlot(query.queryItemValue("plot"));
        if (!plot)
            return Error(400, "plot must be area, ink or results");
        if (query.hasQueryItem("width")) {
            bool bOk = false;
            nWidth = query.queryItemValue("width").toInt(&bOk);
            if (!bOk || nWidth < kMinPlotWidth || nWidth > kMaxPlotWidth)
                return Error(400, QString("width must be %1 to %2").arg(kMinPlotWidth).arg(kMaxPlotWidth));
        }
        strLanguage = PageLanguage(request);
    }
    // Called before the versions are compared, so that SettingsVersion below belongs to the prices
    // this report is calculated with.
    const SInkEstimateSettings& prices = m_estimates.Settings(m_queue.Profile());
    // A report depends on the runs and on the ink prices, so a change in either drops the report
    // and the replies made from it together.
    if (m_nReportRunsVersion != m_runLog.Version() ||
        m_nReportPricesVersion != m_estimates.SettingsVersion()) {
        m_report.reset();
        m_reportReplies.clear();
        m_nReportRunsVersion = m_runLog.Version();
        m_nReportPricesVersion = m_estimates.SettingsVersion();
    }
    const QString strKey = QString("%1 %2 %3 %4 %5 %6 %7")
                               .arg(int(eForm))
                               .arg(parsed->from.toString(Qt::ISODate), parsed->to.toString(Qt::ISODate))
                               .arg(int(parsed->ePeriod))
                               .arg(plot ? int(*plot) : -1)
                               .arg(nWidth)
                               .arg(strLanguage);
    if (const auto it = m_reportReplies.find(strKey); it != m_reportReplies.end())
        return it->second;
    // Reached only if this exact reply is not cached. A plot asked for after the JSON of the same
    // period finds m_report already fitting and only has to be drawn.
    if (!m_report || m_report->query != *parsed)
        m_report = BuildReport(m_runLog.Rows(), *parsed, prices);
    SWebReply reply;
    switch (eForm) {
    case EReportForm::Json:
        reply = JsonReply(ReportJson(*m_report));
        break;
    case EReportForm::Csv:
        reply = {200, "text/csv; charset=utf-8; header=present", ReportCsv(*m_report)};
        break;
    case EReportForm::Svg: {
        std::array<QString, kReportResults.size()> resultNames;
        // Read by index next to resultNames, so it needs as many ids as kReportResults has
        // entries, and in the same order; otherwise bars would carry the wrong names.
        const int resultIds[] = {kStrWebResultPrinted, kStrWebResultStopped, kStrWebResultMachineBrokeOff,
                                 kStrWebResultArrivalBrokenOff, kStrWebResultInterrupted};
        for (std::size_t i = 0; i < resultNames.size(); ++i)
            resultNames[i] = LabelText(resultIds[i], strLanguage);
        const QString strTitle = *plot == EReportPlot::Area  ? LabelText(kStrWebAreaM2, strLanguage)
                                 : *plot == EReportPlot::Ink ? LabelText(kStrWebInk, strLanguage) + " (ml)"
                                                             : LabelText(kStrWebResult, strLanguage);
        reply = {200, "image/svg+xml; charset=utf-8",
                 PlotSvg(ReportPlot(*m_report, *plot, strTitle, resultNames), nWidth)};
        break;
    }
    }
    // Width and language multiply the possible keys, so the cache is emptied at 32 replies. The
    // report itself stays in m_report, and a reply that is asked for again only has to be written
    // anew.
    if (m_reportReplies.size() >= 32)
        m_reportReplies.clear();
    m_reportReplies.emplace(strKey, reply);
    return reply;
}
