/*
 * Answers the fleet page's HTTP requests: the page itself, its labels, the cards, the merged runs
 * of all linked consoles and a preview image from one of them. Handle settles path and method
 * first and then passes the request on. Page, labels and cards are answered before it returns,
 * while RunsCsv and Preview ask consoles through their links and call fnAnswer from a callback.
 * What a browser sends is checked before it becomes part of a path asked of a console.
 */
#include "FleetApi.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <span>

#include "ConsoleLink.h"
#include "Fleet.h"
#include "FleetRunsCsv.h"
#include "Language.h"
#include "Log.h"
#include "StringIds.h"
#include "StringTable.h"

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// The longest "max" a preview request may ask for; Preview's error text quotes it too.
constexpr int kLargestPreviewMax = 2048;

SFleetReply JsonReply(const QJsonObject& object, int nStatus = 200) {
    return {nStatus, kJson, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// The empty check is needed because all_of is true for an empty range, and an empty id or number
// must be refused.
bool AllOf(const QByteArray& text, bool (*fnIs)(char)) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), fnIs);
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Lower case only, as the ids made from toHex() are; an id typed in capitals is answered with 404.
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f');
}

// The tags of an Accept-Language header, most wanted first ("*" and q=0 left out).
QStringList AcceptedLanguages(const QByteArray& header) {
    // "de;q=0.5, en" gives "en", "de": a tag without q counts as 1. A q that isn't a number reads
    // as 0 and drops its tag.
    QList<QPair<double, QString>> tags;
    for (const QByteArray& item : header.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QString strTag = QString::fromLatin1(parts[0].trimmed()).toLower();
        double dQuality = 1;
        for (qsizetype i = 1; i < parts.size(); ++i)
            if (const QByteArray parameter = parts[i].trimmed(); parameter.startsWith("q="))
                dQuality = parameter.mid(2).toDouble();
        if (!strTag.isEmpty() && strTag != "*" && dQuality > 0)
            tags.append({dQuality, strTag});
    }
    // Stable, so that tags of equal weight keep the order in which the browser sent them.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList result;
    for (const auto& tag : tags)
        result << tag.second;
    return result;
}

// For the HTML lang attribute and the labels' "language" only; translations are looked up by the
// plain code.
QString LanguageTag(const QString& strCode) {
    return strCode == lang::kChinese ? QStringLiteral("zh-CN") : strCode;
}

// "YYYY-MM-DD" and nothing else.
std::optional<QDate> ParseDate(const QString& str) {
    const QDate date = QDate::fromString(str, "yyyy-MM-dd");
    if (str.size() != 10 || !date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

// The page is compiled into this static library; its resource must be registered by name.
static void InitFleetResources() {
    // Qt's macro declares a function of its own and can't be used inside a namespace, which is why
    // this one stands outside the anonymous namespace above.
    Q_INIT_RESOURCE(fleet);
}

CFleetApi::CFleetApi(CFleet& fleet) : m_fleet(fleet) {
    InitFleetResources();
}

// Gives every error the same JSON shape, with the status in the body as well as in the reply, so
// that the page can read it from either.
SFleetReply CFleetApi::Error(int nStatus, const QString& strMessage) {
    return JsonReply(QJsonObject{{"error", QJsonObject{{"status", nStatus}, {"message", strMessage}}}},
                     nStatus);
}

// The path is judged before the method, so an unknown path gets 404 whatever the method, and 405
// is kept for paths that exist. HEAD is handled just like GET here, body included.
void CFleetApi::Handle(const SFleetRequest& request, FleetAnswer fnAnswer) {
    const QList<QByteArray> segments = request.path.mid(1).split('/');
    // Compares the path piece by piece. A word must match exactly, and one starting with '{' takes
    // any piece that isn't empty. "/api/v1/fleet/" splits into a fourth, empty piece and so
    // doesn't match three words.
    const auto is = [&](std::initializer_list<const char*> want) {
        if (qsizetype(want.size()) != segments.size())
            return false;
        qsizetype i = 0;
        for (const char* psz : want) {
            if (*psz != '{' && segments[i] != psz)
                return false;
            if (*psz == '{' && segments[i].isEmpty())
                return false;
            ++i;
        }
        return true;
    };
    const bool bPage = request.path == "/" || request.path == "/index.html";
    // is() comes first because it proves that there are seven segments, which makes segments[6]
    // valid. The length test refuses a bare ".png", which would leave no job id.
    const bool bPreview = is({"api", "v1", "fleet", "consoles", "{id}", "preview", "{job}"}) &&
                          segments[6].endsWith(".png") && segments[6].size() > 4;
    const bool bKnown = bPage || bPreview || is({"api", "v1", "fleet"}) || is({"api", "v1", "labels"}) ||
                        is({"api", "v1", "fleet", "runs.csv"});
    if (!request.path.startsWith('/') || !bKnown)
        return fnAnswer(Error(404, "no such page"));
    if (request.method != "GET" && request.method != "HEAD") {
        SFleetReply reply = request.method == "OPTIONS" ? SFleetReply{204, {}, {}}
                                                        : Error(405, "this path takes GET, HEAD only");
        reply.headers.append({QByteArray("Allow"), QByteArray("GET, HEAD")});
        return fnAnswer(reply);
    }
    if (bPage)
        return fnAnswer(Page(PageLanguage(request)));
    if (request.path == "/api/v1/labels")
        return fnAnswer(Labels(PageLanguage(request)));
    if (request.path == "/api/v1/fleet")
        return fnAnswer(JsonReply(m_fleet.FleetJson()));
    if (request.path == "/api/v1/fleet/runs.csv")
        return RunsCsv(request.query, std::move(fnAnswer));
    // The one known path left. chopped(4) takes off ".png", so "12.png" asks for job 12.
    Preview(segments[4], segments[6].chopped(4), request.query, std::move(fnAnswer));
}

// The first language that is available wins: the "lang" in the address, then the browser's list,
// then the fleet's own setting, then the system's. A choice made on the page thus beats the
// browser.
QString CFleetApi::PageLanguage(const SFleetRequest& request) const {
    const QStringList available = lang::Available();
    const QString strAsked = request.query.queryItemValue("lang").trimmed().toLower();
    if (available.contains(strAsked))
        return strAsked;
    // Only the part before the first '-' is compared, so "de-AT" is served by "de" if that is
    // available.
    for (const QString& strTag : AcceptedLanguages(request.acceptLanguage))
        if (const QString strCode = strTag.section('-', 0, 0); available.contains(strCode))
            return strCode;
    const QString strOwn = m_fleet.Settings().strLanguage;
    return available.contains(strOwn) ? strOwn : lang::FromSystem();
}

SFleetReply CFleetApi::Page(const QString& strLanguage) const {
    QFile file(":/fleet/index.html");
    if (!file.open(QIODevice::ReadOnly))
        return Error(500, "the page is missing from this build");
    QByteArray page = file.readAll();
    // The tag is matched letter for letter: if index.html writes it differently, nothing is
    // replaced and the page keeps the language it was written with. data-lang carries the plain
    // code beside the tag.
    page.replace(
        R"(<html lang="zh-CN">)",
        QString(R"(<html lang="%1" data-lang="%2">)").arg(LanguageTag(strLanguage), strLanguage).toUtf8());
    return {200, "text/html; charset=utf-8", page};
}

SFleetReply CFleetApi::Labels(const QString& strLanguage) const {
    // Pairs the names that go out as JSON keys with string ids. Renaming a key changes what the
    // page's script receives.
    const struct {
        const char* pszKey;
        int nId;
    } labels[] = {
        {"title", kStrFleetTitle},
        {"shop", kStrFleetShop},
        {"printers", kStrFleetPrinters},
        {"state_unreachable", kStrFleetUnreachable},
        {"state_connecting", kStrFleetConnecting},
        {"state_locked", kStrFleetKeyNeeded},
        {"state_disconnected", kStrFleetDisconnected},
        {"state_ready", kStrFleetReady},
        {"state_printing", kStrJobPrinting},
        {"state_paused", kStrJobPaused},
        {"paused_operator", kStrFleetPausedByOperator},
        {"paused_panel", kStrFleetPausedByPanel},
        {"paused_ink-alarm", kStrFleetPausedByInkAlarm},
        {"paused_machine", kStrFleetPausedByMachine},
        {"queued", kStrFleetQueuedFormat},
        {"cost", kStrWebCost},
        {"last_answer", kStrFleetLastAnswerFormat},
        {"key-needed", kStrFleetKeyNeeded},
        {"key-refused", kStrFleetKeyRefused},
        {"key-not-sent", kStrFleetKeyNotSent},
        {"runs_csv", kStrFleetRunsCsv},
        {"from", kStrWebFrom},
        {"to", kStrWebTo},
        {"download", kStrFleetDownload},
        {"none_yet", kStrFleetNoneYet},
        {"open_page", kStrFleetOpenPage},
        {"today", kStrWebToday},
        {"jobs", kStrTabJobs},
        {"copies", kStrColumnQuantity},
        {"area_m2", kStrWebAreaM2},
        {"ink", kStrWebInk},
        {"total_time", kStrColumnTotalPrintTime},
        {"remaining", kStrColumnTimeLeft},
        {"page", kStrWebPageFormat},
        {"updated", kStrWebUpdatedFormat},
    };
    const std::span<const ResString> table = ResStringTable();
    QJsonObject texts;
    for (const auto& label : labels) {
        // A binary search, which works only while the string table is sorted by nId. An id that
        // isn't in it leaves its label out of the answer.
        const auto it = std::lower_bound(table.begin(), table.end(), label.nId,
                                         [](const ResString& entry, int n) { return entry.nId < n; });
        if (it == table.end() || it->nId != label.nId)
            continue;
        const std::string strTranslated = lang::TranslateInto(strLanguage, "StringTable", it->pszText);
        // A text without a translation is sent as the table has it, so a label that was found
        // isn't lost for want of one.
        texts[label.pszKey] =
            QString::fromStdString(strTranslated.empty() ? std::string(it->pszText) : strTranslated)
                .trimmed();
    }
    return JsonReply(QJsonObject{{"language", LanguageTag(strLanguage)},
                                 {"languages", QJsonArray::fromStringList(lang::Available())},
                                 {"labels", texts}});
}

// Only "from" and "to" are passed on, rebuilt from the parsed dates; other query items are
// dropped. Either may be missing, which leaves that end open. The same day for both is accepted.
void CFleetApi::RunsCsv(const QUrlQuery& query, FleetAnswer fnAnswer) {
    QUrlQuery forward;
    std::optional<QDate> dates[2];
    for (int i = 0; i < 2; ++i) {
        const char* pszKey = i == 0 ? "from" : "to";
        if (!query.hasQueryItem(pszKey))
            continue;
        dates[i] = ParseDate(query.queryItemValue(pszKey));
        if (!dates[i])
            return fnAnswer(Error(400, QString("%1 must be a date YYYY-MM-DD").arg(pszKey)));
        forward.addQueryItem(pszKey, dates[i]->toString("yyyy-MM-dd"));
    }
    if (dates[0] && dates[1] && *dates[0] > *dates[1])
        return fnAnswer(Error(400, "from is after to"));
    const QString strPath = "/api/v1/runs.csv" + (forward.isEmpty() ? QString() : "?" + forward.toString());

    // Every console at once; the answer once the last has answered or given up.
    struct SGather {
        std::vector<SConsoleRunsCsv> runs;
        QStringList failed;
        std::size_t nWaiting = 0;
        FleetAnswer fnAnswer;
    };
    const auto links = m_fleet.Links();
    auto pGather = std::make_shared<SGather>();
    // One slot per console, filled by index, so the merged rows follow the order of the links and
    // not the order in which consoles happen to answer.
    pGather->runs.resize(links.size());
    // Set in full before the first Get: counted up in the loop, it could reach zero as soon as one
    // early answer came and send the reply without the others.
    pGather->nWaiting = links.size();
    pGather->fnAnswer = std::move(fnAnswer);
    const auto finish = [](const std::shared_ptr<SGather>& p) {
        std::vector<SConsoleRunsCsv> answered;
        // A console that failed left its slot empty, and such slots are skipped.
        for (SConsoleRunsCsv& runs : p->runs)
            if (!runs.csv.isEmpty())
                answered.push_back(std::move(runs));
        // Read only after the merge, which is given a pointer to it and can add the names of
        // consoles whose CSV it couldn't use.
        QStringList failed = p->failed;
        SFleetReply reply{200, "text/csv; charset=utf-8; header=present", MergeRunsCsv(answered, &failed)};
        if (!failed.isEmpty()) {
            // The CSV is still the runs of those that answered; which ones are missing is said
            // beside it, never in it.
            LogWarning("fleet", "runs.csv without " + failed.join(", ").toStdString() + ": no answer");
            // Header values can't carry arbitrary text, so names are percent-encoded, with spaces
            // and commas left as they are: "Köln, Bar" goes out as "K%C3%B6ln, Bar".
            reply.headers.append(
                {QByteArray("X-Fleet-Missing"), QUrl::toPercentEncoding(failed.join(", "), " ,")});
        }
        p->fnAnswer(reply);
    };
    // With no console to ask, no callback would ever come to finish the request.
    if (links.empty())
        return finish(pGather);
    for (std::size_t n = 0; n < links.size(); ++n) {
        const QString strName = links[n].first;
        // The callbacks share ownership of pGather, which keeps the gathered runs and fnAnswer
        // alive after this method has returned. The one that brings the count to zero sends the
        // reply.
        links[n].second->Get(strPath, [pGather, n, strName, finish](const SConsoleAnswer& answer) {
            if (answer.nStatus == 200 && answer.contentType.startsWith("text/csv"))
                pGather->runs[n] = {strName, answer.body};
            else
                pGather->failed << strName;
            if (--pGather->nWaiting == 0)
                finish(pGather);
        });
    }
}

void CFleetApi::Preview(const QByteArray& id, const QByteArray& job, const QUrlQuery& query,
                        FleetAnswer fnAnswer) {
    // The id is only used for a lookup, but job goes into the path asked of the console: letting
    // through digits alone keeps slashes and query characters out of it.
    CConsoleLink* pLink = AllOf(id, IsHex) ? m_fleet.LinkOf(QString::fromLatin1(id)) : nullptr;
    if (!pLink)
        return fnAnswer(Error(404, "no console has this id"));
    if (!AllOf(job, IsDigit) || job.size() > 19)
        return fnAnswer(Error(404, "no queued job has this id"));
    QString strPath = "/api/v1/preview/" + QString::fromLatin1(job) + ".png";
    if (query.hasQueryItem("max")) {
        const QByteArray max = query.queryItemValue("max").toLatin1();
        // The length is checked before toInt, so the number can't overflow: "2048" passes, "2049"
        // and "0" are refused, and so is "99999" by its length.
        if (!AllOf(max, IsDigit) || max.size() > 4 || max.toInt() < 1 || max.toInt() > kLargestPreviewMax)
            return fnAnswer(Error(400, QString("max must be 1 to %1").arg(kLargestPreviewMax)));
        strPath += "?max=" + QString::fromLatin1(max);
    }
    pLink->Get(strPath, [fnAnswer = std::move(fnAnswer)](const SConsoleAnswer& answer) {
        // A status of 0 means that no HTTP answer came at all, so strError gives the reason.
        if (answer.nStatus == 0)
            return fnAnswer(Error(502, "the console did not answer: " + answer.strError));
        // Both status and type must fit before the body goes out as an image. A 200 of another
        // type is turned into a 502, so the page doesn't take it for a preview.
        if (answer.nStatus == 200 && answer.contentType == "image/png")
            return fnAnswer({200, "image/png", answer.body});
        // The console's own error, as it said it.
        fnAnswer({answer.nStatus == 200 ? 502 : answer.nStatus, kJson,
                  answer.contentType.startsWith("application/json")
                      ? answer.body
                      : Error(502, "the console's preview is not a PNG").body});
    });
}
