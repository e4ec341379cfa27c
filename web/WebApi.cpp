#include "WebApi.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <filesystem>
#include <span>

#include "ConsoleStatus.h"
#include "JobFilter.h"
#include "JsonText.h"
#include "Language.h"
#include "PreviewPath.h"
#include "PrintProgress.h"
#include "PrintQueue.h"
#include "RunLog.h"
#include "SpoolLayout.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

SWebReply JsonReply(const QJsonObject& object, int nStatus = 200) {
    return {nStatus, kJson, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

const char* StateName(EJobState e) {
    switch (e) {
    case EJobState::Ready:
        return "ready";
    case EJobState::Waiting:
        return "waiting";
    case EJobState::Printing:
        return "printing";
    case EJobState::Paused:
        return "paused";
    case EJobState::Missing:
        return "missing";
    }
    return "unknown";
}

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

std::string_view JobName(const std::string& strPath) {
    const auto nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? std::string_view(strPath)
                                       : std::string_view(strPath).substr(nSlash + 1);
}

// A network job's bytes are its spool folder's chunks; a job from disk is its file. Only for a job
// that no longer changes, once.
qint64 StoredBytes(const std::string& strPath, bool bNetwork) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!bNetwork) {
        const auto n = fs::file_size(strPath, ec);
        return ec ? 0 : qint64(n);
    }
    qint64 nTotal = 0;
    for (fs::directory_iterator it(FolderOfPath(strPath), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ecSize;
        if (it->is_regular_file(ecSize)) {
            const auto n = it->file_size(ecSize);
            if (!ecSize)
                nTotal += qint64(n);
        }
    }
    return nTotal;
}

QString TimeText(const QDateTime& t) {
    return t.isValid() ? t.toString("yyyy-MM-dd HH:mm:ss") : QString();
}

QJsonObject RunJson(const SRunRow& row) {
    return QJsonObject{
        {"start", row.strStart},
        {"end", row.strEnd},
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
                          {"ml_by_ink", row.strInkByInk},
                          {"cost", row.inkCost ? QJsonValue(*row.inkCost) : QJsonValue(QJsonValue::Null)},
                          {"currency", row.strCurrency},
                          {"estimated_hours", row.estimatedHours ? QJsonValue(*row.estimatedHours)
                                                                 : QJsonValue(QJsonValue::Null)}})}};
}

QJsonObject TotalsJson(const SRunTotals& totals) {
    return QJsonObject{
        {"jobs", totals.nJobs},
        {"copies", totals.nCopies},
        {"area_m2", totals.dAreaM2},
        {"printing_seconds", totals.nPrintingSeconds},
        {"ink_ml", totals.dInkMl},
        {"ink_cost", totals.nRunsWithCost > 0 ? QJsonValue(totals.dInkCost) : QJsonValue(QJsonValue::Null)},
        {"currency", totals.strCurrency}};
}

// The tags of an Accept-Language header, most wanted first ("*" and q=0 left out).
QStringList AcceptedLanguages(const QByteArray& header) {
    QList<QPair<double, QString>> tags;
    for (const QByteArray& item : header.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QString strTag = QString::fromLatin1(parts[0].trimmed()).toLower();
        double dQuality = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed();
            if (parameter.startsWith("q="))
                dQuality = parameter.mid(2).toDouble();
        }
        if (!strTag.isEmpty() && strTag != "*" && dQuality > 0)
            tags.append({dQuality, strTag});
    }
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
    if (!path.startsWith('/'))
        return std::nullopt;
    QList<QByteArray> segments = path.mid(1).split('/');
    if (segments.size() == 1 && segments[0].isEmpty())
        return QList<QByteArray>();
    return segments;
}

} // namespace

// The page is compiled into this static library; its resource must be registered by name.
static void InitWebResources() {
    Q_INIT_RESOURCE(web);
}

CWebApi::CWebApi(const CPrintQueue& queue, IConsoleStatus& console)
    : m_queue(queue), m_console(console), m_runLog(RunLogPath(queue.Home())) {
    InitWebResources();
}

SWebReply CWebApi::Error(int nStatus, const QString& strMessage) {
    return JsonReply(QJsonObject{{"error", QJsonObject{{"status", nStatus}, {"message", strMessage}}}},
                     nStatus);
}

SWebReply CWebApi::Handle(const SWebRequest& request) {
    if (request.method != "GET")
        return Error(405, "read-only: only GET is answered");
    m_runLog.Refresh();
    m_estimates.Refresh(m_queue.Profile());
    const auto segments = Segments(request.path);
    if (!segments)
        return Error(404, "no such page");
    const QList<QByteArray>& s = *segments;
    if (s.isEmpty() || (s.size() == 1 && s[0] == "index.html"))
        return Page(PageLanguage(request));
    if (s.size() < 3 || s[0] != "api" || s[1] != "v1")
        return Error(404, "no such page");
    if (s.size() == 3) {
        if (s[2] == "status")
            return Status();
        if (s[2] == "labels")
            return Labels(PageLanguage(request));
        if (s[2] == "jobs")
            return Jobs(request.query);
        if (s[2] == "runs")
            return Runs(request.query, false);
        if (s[2] == "runs.csv")
            return Runs(request.query, true);
    }
    if (s.size() == 4 && s[2] == "jobs")
        return Job(s[3]);
    if (s.size() == 4 && s[2] == "preview" && s[3].endsWith(".png"))
        return Preview(s[3].chopped(4), request.query);
    return Error(404, "no such page");
}

QString CWebApi::PageLanguage(const SWebRequest& request) {
    const QStringList available = lang::Available();
    const QString strAsked = request.query.queryItemValue("lang").trimmed().toLower();
    if (available.contains(strAsked))
        return strAsked;
    for (const QString& strTag : AcceptedLanguages(request.acceptLanguage)) {
        const QString strCode = strTag.section('-', 0, 0);
        if (available.contains(strCode))
            return strCode;
    }
    return ConsoleLanguageCode();
}

QString CWebApi::ConsoleLanguageCode() {
    const QString strCode = m_console.Language().section('-', 0, 0).toLower();
    return strCode.isEmpty() ? QString(lang::kChinese) : strCode;
}

SWebReply CWebApi::Page(const QString& strLanguage) {
    QFile file(":/web/index.html");
    if (!file.open(QIODevice::ReadOnly))
        return Error(500, "the page is missing from this build");
    // The page says its language before its script asks for the labels in it.
    QByteArray page = file.readAll();
    page.replace(
        R"(<html lang="zh-CN">)",
        QString(R"(<html lang="%1" data-lang="%2">)").arg(LanguageTag(strLanguage), strLanguage).toUtf8());
    return {200, "text/html; charset=utf-8", page};
}

const SQueueJob* CWebApi::FindJob(const QByteArray& id) const {
    // Digits only: an id is a number looked up in the queue, never a name.
    if (id.isEmpty() || id.size() > 19 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
    bool bOk = false;
    const JobId nId = id.toULongLong(&bOk);
    return bOk ? m_queue.Jobs().Find(nId) : nullptr;
}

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
    if (m_settledBytes.size() > std::size_t(2 * m_queue.Jobs().Count() + 64)) {
        std::erase_if(m_settledBytes, [&](const auto& entry) { return !m_queue.Jobs().Find(entry.first); });
    }
    const qint64 nBytes = StoredBytes(job.strPath, bNetwork);
    m_settledBytes[job.nId] = nBytes;
    return nBytes;
}

void CWebApi::WriteJob(CJsonText& json, const SQueueJob& job) {
    std::optional<SNetJobProgress> progress;
    const ENetJobState eNet = m_queue.NetJobs().State(job.nId, progress);
    const bool bNetwork = eNet != ENetJobState::NotNetwork || LooksLikeFirstChunk(job.strPath);
    // On the machine the run says how far it is; off it, the copies its last run of this file
    // left done.
    int nCopies = job.nCopies, nPage = 0;
    int nCopiesDone = 0;
    double dProgress = job.strProgress.empty() ? 0.0 : 1.0;
    double dWidthMm = 0, dHeightMm = 0;
    const std::shared_ptr<const SRunContext> pRun = m_queue.CurrentRun();
    const bool bOnMachine = pRun && pRun->nJob == job.nId && IsOnMachine(job.eState);
    if (bOnMachine) {
        const int nCopyIndex = pRun->nCopyIndex;
        nCopies = std::max(1, pRun->nCopies);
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
        dProgress = std::clamp((std::min(nCopyIndex, nCopies) + dCopy) / nCopies, 0.0, 1.0);
        dWidthMm = pRun->nXDpi > 0 ? pRun->nWidthPixels * 25.4 / pRun->nXDpi : 0.0;
        dHeightMm = pRun->nYDpi > 0 ? pRun->nAreaLines * 25.4 / pRun->nYDpi : 0.0;
    } else {
        nCopiesDone = m_runLog.LastCopiesDone(QString::fromStdString(job.strPath));
    }
    // Keys in sorted order, as QJsonObject keeps them.
    json.BeginObject();
    json.Key("accepted");
    if (job.origin.nAcceptedMs == 0)
        json.Null();
    else
        json.String(ApiTimeText(job.origin.nAcceptedMs));
    json.Key("arrived");
    json.Bool(eNet != ENetJobState::Arriving);
    json.Key("copies");
    json.Int(nCopies);
    json.Key("copies_done");
    json.Int(nCopiesDone);
    if (bOnMachine) {
        json.Key("height_mm");
        json.Double(dHeightMm);
    }
    json.Key("id");
    json.Int(std::int64_t(job.nId));
    json.Key("ink");
    json.Raw(m_estimates.Json(m_queue.Home(), job));
    json.Key("name");
    json.String(JobName(job.strPath));
    json.Key("network");
    json.Bool(bNetwork);
    if (bOnMachine) {
        json.Key("page");
        json.Int(nPage);
    }
    json.Key("passes");
    json.Int(job.nPasses);
    json.Key("preview");
    json.String("/api/v1/preview/" + std::to_string(job.nId) + ".png");
    json.Key("progress");
    json.Double(dProgress);
    json.Key("progress_text");
    json.String(job.strProgress);
    json.Key("received_bytes");
    json.Int(JobBytes(job, bNetwork, eNet, progress));
    json.Key("remaining");
    json.String(job.strRemaining);
    json.Key("sender");
    if (job.origin.strSender.empty())
        json.Null();
    else
        json.String(job.origin.strSender);
    json.Key("state");
    json.String(StateName(job.eState));
    json.Key("state_text");
    json.String(JobStateText(job.eState));
    if (bOnMachine) {
        json.Key("width_mm");
        json.Double(dWidthMm);
    }
    json.EndObject();
}

SWebReply CWebApi::Status() {
    const CJobList& jobs = m_queue.Jobs();
    QJsonValue printing = QJsonValue::Null;
    int nWaiting = 0, nReady = 0;
    for (const SQueueJob& job : jobs.Jobs()) {
        if (IsOnMachine(job.eState) && printing.isNull()) {
            // The job as the job list writes it; the status is asked far less often.
            CJsonText json;
            WriteJob(json, job);
            printing = QJsonDocument::fromJson(json.Text()).object();
        }
        nWaiting += job.eState == EJobState::Waiting;
        nReady += IsIdle(job.eState);
    }
    const QDate today = QDate::currentDate();
    const SRunTotals totals = SumRuns(RunsBetween(m_runLog.Rows(), today, today));
    QJsonObject todayJson = TotalsJson(totals);
    todayJson["date"] = today.toString("yyyy-MM-dd");
    return JsonReply(QJsonObject{
        {"console", QJsonObject{{"name", m_console.ConsoleName()}, {"version", VANTREL_VERSION}}},
        {"machine",
         QJsonObject{
             {"state_text", m_console.MachineStateText()},
             {"connected", m_console.IsMachineConnected()},
             {"paused_by", m_console.PausedBy().isEmpty() ? QJsonValue() : QJsonValue(m_console.PausedBy())},
             {"cleaning", m_console.IsCleaning()}}},
        {"run_state", RunStateName(m_queue.RunState())},
        {"printing", printing},
        {"queue", QJsonObject{{"jobs", jobs.Count()}, {"waiting", nWaiting}, {"ready", nReady}}},
        {"spool_free_bytes", qint64(m_console.SpoolFreeBytes())},
        {"receiver", QJsonObject{{"problems", QJsonArray::fromStringList(m_console.ReceiverProblems())}}},
        {"today", todayJson},
        {"time", TimeText(QDateTime::currentDateTime())}});
}

QString CWebApi::LabelText(int nId, const QString& strLanguage) {
    // The console's language is the installed one; another is looked up from the Chinese text.
    if (strLanguage == ConsoleLanguageCode())
        return Res(nId).trimmed();
    const std::span<const ResString> table = ResStringTable();
    const auto it = std::lower_bound(table.begin(), table.end(), nId,
                                     [](const ResString& entry, int n) { return entry.nId < n; });
    if (it == table.end() || it->nId != nId)
        return {};
    const std::string strTranslated = lang::TranslateInto(strLanguage, "StringTable", it->pszText);
    return QString::fromStdString(strTranslated.empty() ? std::string(it->pszText) : strTranslated).trimmed();
}

SWebReply CWebApi::Labels(const QString& strLanguage) {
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
    };
    QJsonObject texts;
    for (const auto& label : labels)
        texts[label.pszKey] = LabelText(label.nId, strLanguage);
    return JsonReply(QJsonObject{{"language", LanguageTag(strLanguage)},
                                 {"languages", QJsonArray::fromStringList(lang::Available())},
                                 {"labels", texts}});
}

SWebReply CWebApi::Jobs(const QUrlQuery& query) {
    const Result<SJobFilter> filter = ParseJobFilter(query);
    if (!filter)
        return Error(400, QString::fromStdString(filter.Error()));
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
    CJsonText json;
    WriteJob(json, *pJob);
    return {200, kJson, json.Text()};
}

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
        reply = JsonReply(QJsonObject{{"runs", list}, {"totals", TotalsJson(SumRuns(rows))}});
    }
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
        nMax = query.queryItemValue("max").toInt(&bOk);
        if (!bOk || nMax < 1 || nMax > kLargestPreviewMax)
            return Error(400, QString("max must be 1 to %1").arg(kLargestPreviewMax));
    }
    const QByteArray png =
        m_previews.Png(QString::fromStdString(PreviewBitmapPath(m_queue.Home(), pJob->strPath)), nMax);
    if (png.isEmpty())
        return Error(404, "this job has no preview yet");
    return {200, "image/png", png};
}
