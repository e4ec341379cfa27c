#include "WebControl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "WebActor.h"
#include "WebServer.h"

namespace {

// A command's body: empty, or one JSON object.
std::optional<QJsonObject> BodyObject(const QByteArray& body) {
    if (body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Digits only, as every route reads an id; kNoJob for anything else.
JobId JobIdOf(const QByteArray& id) {
    if (id.isEmpty() || id.size() > 19 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return kNoJob;
    bool bOk = false;
    const JobId nJob = id.toULongLong(&bOk);
    return bOk ? nJob : kNoJob;
}

SWebReply Refused(const SRemoteOutcome& outcome) {
    return CWebApi::Error(outcome.nStatus, QString::fromStdString(outcome.strError));
}

} // namespace

CWebControl::CWebControl(CWebServer& server, CPrintService& service, CJobUploads& uploads)
    : m_api(server.Api()), m_remote(service), m_pUploads(std::make_unique<CJobUploadRoute>(m_api, uploads)) {
    AddJobCommand("hold", [this](JobId nJob, const QJsonObject& body, const SRemoteActor& who) {
        const QJsonValue until = body["until"];
        if (!until.isUndefined() && !until.isNull() && !until.isString())
            return SRemoteOutcome{400, "until must be a time HH:MM"};
        return m_remote.Hold(nJob, until.toString().toStdString(), who);
    });
    AddJobCommand("release", [this](JobId nJob, const QJsonObject&, const SRemoteActor& who) {
        return m_remote.Release(nJob, who);
    });
    AddJobCommand("stop", [this](JobId nJob, const QJsonObject&, const SRemoteActor& who) {
        return m_remote.Stop(nJob, who);
    });
    AddJobCommand("pause", [this](JobId nJob, const QJsonObject&, const SRemoteActor& who) {
        return m_remote.Pause(nJob, who);
    });
    AddJobCommand("resume", [this](JobId nJob, const QJsonObject&, const SRemoteActor& who) {
        return m_remote.Resume(nJob, who);
    });
    AddJobCommand("start", [this](JobId nJob, const QJsonObject&, const SRemoteActor& who) {
        return m_remote.Start(nJob, who);
    });
    m_api.AddRoute("DELETE", "/api/v1/jobs/{id}", EApiAccess::Operate,
                   [this](const SWebCall& call) { return Delete(call); });
    m_api.AddRoute("POST", "/api/v1/queue/stop-after-current", EApiAccess::Operate,
                   [this](const SWebCall& call) { return StopAfterCurrent(call); });
    m_api.AddStreamRoute("POST", "/api/v1/jobs", EApiAccess::Operate,
                         [this](const SWebCall& call, const std::shared_ptr<IWebBodyStream>& pBody) {
                             return m_pUploads->Begin(call, pBody);
                         });
}

void CWebControl::AddJobCommand(const QByteArray& verb, FnJobCommand fn) {
    m_api.AddRoute("POST", "/api/v1/jobs/{id}/" + verb, EApiAccess::Operate,
                   [this, fn = std::move(fn)](const SWebCall& call) { return JobCommand(call, fn); });
}

SWebReply CWebControl::JobCommand(const SWebCall& call, const FnJobCommand& fn) {
    const std::optional<QJsonObject> body = BodyObject(call.request.body);
    if (!body)
        return CWebApi::Error(400, "the body must be a JSON object");
    const JobId nJob = JobIdOf(call.args[0]);
    if (nJob == kNoJob)
        return CWebApi::Error(404, "no queued job has this id");
    const SRemoteOutcome outcome = fn(nJob, *body, WebActor(call));
    return outcome.Ok() ? m_api.JobAnswer(nJob) : Refused(outcome);
}

SWebReply CWebControl::Delete(const SWebCall& call) {
    const QString strFiles = call.request.query.queryItemValue("files");
    if (!QStringList{"", "0", "1", "false", "true"}.contains(strFiles))
        return CWebApi::Error(400, "files must be 1 or 0");
    const JobId nJob = JobIdOf(call.args[0]);
    if (nJob == kNoJob)
        return CWebApi::Error(404, "no queued job has this id");
    const SRemoteOutcome outcome =
        m_remote.Delete(nJob, strFiles == "1" || strFiles == "true", WebActor(call));
    return outcome.Ok() ? m_api.JobAnswer(nJob) : Refused(outcome);
}

SWebReply CWebControl::StopAfterCurrent(const SWebCall& call) {
    const std::optional<QJsonObject> body = BodyObject(call.request.body);
    if (!body || !(*body)["on"].isBool())
        return CWebApi::Error(400, R"(the body must be {"on": true} or {"on": false})");
    const bool bOn = (*body)["on"].toBool();
    const SRemoteOutcome outcome = m_remote.SetStopAfterCurrent(bOn, WebActor(call));
    if (!outcome.Ok())
        return Refused(outcome);
    return {200, "application/json; charset=utf-8",
            QJsonDocument(QJsonObject{{"stop_after_current", bOn}}).toJson(QJsonDocument::Compact)};
}
