#include "WebEvents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <algorithm>

#include "ApiTime.h"
#include "HttpConnection.h"
#include "Log.h"
#include "PeerFilter.h"
#include "PrintQueue.h"
#include "WebApi.h"

namespace {

constexpr const char* kLog = "web";
constexpr const char* kPath = "/api/v1/events";
constexpr int kMaxRefusing = 32;         // refused clients told why at once
constexpr std::size_t kMaxWarned = 1024; // addresses and reasons of refusals logged

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString PathOf(const std::string& strTarget) {
    return QString::fromStdString(strTarget.substr(0, strTarget.find('?')));
}

// A browser names the page that opens a WebSocket; any page of any site may try. Only the
// console's own page is followed: another site's would read the console through the browser.
bool FromOwnPage(const SHttpRequest& request) {
    const std::string strOrigin = HttpField(request, "Origin");
    if (strOrigin.empty())
        return true; // not a browser
    const QUrl origin(QString::fromStdString(strOrigin));
    if (!origin.isValid() || origin.host().isEmpty())
        return false;
    const QString strHost = QString::fromStdString(HttpField(request, "Host")).toLower();
    const int nDefault = origin.scheme() == "https" ? 443 : 80;
    const QString strOriginHost =
        (origin.host().contains(':') ? "[" + origin.host() + "]" : origin.host()).toLower();
    return strHost == strOriginHost + ":" + QString::number(origin.port(nDefault)) ||
           (origin.port(nDefault) == nDefault && strHost == strOriginHost);
}

} // namespace

CWebEvents::CWebEvents(CWebApi& api, const CPrintQueue& queue, QObject* pParent)
    : QObject(pParent), m_api(api), m_queue(queue) {}

CWebEvents::~CWebEvents() {
    for (const auto& pClient : m_clients) {
        if (!pClient->pSocket)
            continue;
        disconnect(pClient->pSocket, nullptr, this, nullptr);
        pClient->pSocket->Close(kWsCloseGoingAway, "the console is closing");
        pClient->pSocket->Drop();
    }
}

CWebEvents::SClient* CWebEvents::Find(CWebSocketConnection* pSocket) {
    for (const auto& pClient : m_clients)
        if (pClient->pSocket == pSocket)
            return pClient.get();
    return nullptr;
}

void CWebEvents::Take(CHttpConnection* pConnection) {
    const bool bEncrypted = pConnection->IsEncrypted();
    CHttpConnection::SUpgrade upgrade = pConnection->TakeUpgrade();
    auto* pSocket = new CWebSocketConnection(
        upgrade.pWire, upgrade.readAhead,
        QByteArray::fromStdString(HttpField(upgrade.request, "Sec-WebSocket-Key")), m_limits, this);
    const QHostAddress peer = pSocket->Peer();
    QString strWhy;
    if (PathOf(upgrade.request.strTarget) != kPath)
        strWhy = QString("no events at this path: they are at %1").arg(kPath);
    else if (m_pFilter && !m_pFilter->Allows(peer))
        strWhy = "this address is not one the console answers (AllowFrom)";
    else if (!FromOwnPage(upgrade.request))
        strWhy = "a page of another site may not follow this console's events";
    else if (m_nMaxClients == 0)
        strWhy = "the live events are off at this console ([Setup Web] EventClients=0)";
    else if (Clients() >= m_nMaxClients)
        strWhy = QString("%1 clients follow the events already, as many as this console takes "
                         "([Setup Web] EventClients=)")
                     .arg(m_nMaxClients);
    if (!strWhy.isEmpty()) {
        // Once per address and reason, from a bounded number of them.
        const std::string strPeer = peer.toString().toStdString();
        if (m_warned.size() < kMaxWarned && m_warned.insert(strPeer + ' ' + strWhy.toStdString()).second)
            LogWarning(kLog, "events: refused " + strPeer + ": " + strWhy.toStdString());
        // Told why while few are being refused; a flood of them is cut at once, so that none
        // holds a descriptor waiting for its close to be read.
        if (m_nRefusing >= kMaxRefusing) {
            pSocket->Drop();
            return;
        }
        ++m_nRefusing;
        connect(pSocket, &CWebSocketConnection::Ended, this, [this] { --m_nRefusing; });
        Refuse(pSocket, strWhy);
        return;
    }
    auto pClient = std::make_unique<SClient>();
    pClient->pSocket = pSocket;
    pClient->strPeer = peer.toString();
    pClient->bEncrypted = bEncrypted;
    const SApiAuthVerdict verdict = m_api.Auth().Check({EApiAccess::Read, peer, bEncrypted, {}});
    pClient->bNeedsKey = !verdict.Allowed();
    connect(pSocket, &CWebSocketConnection::TextReceived, this,
            [this, pSocket](const QByteArray& text) { OnText(pSocket, text); });
    connect(pSocket, &CWebSocketConnection::Ended, this, [this, pSocket] { OnEnded(pSocket); });
    SClient& client = *pClient;
    m_clients.push_back(std::move(pClient));
    if (!client.bNeedsKey) {
        StartStreaming(client);
        return;
    }
    client.pAuthTimer = std::make_unique<QTimer>();
    client.pAuthTimer->setSingleShot(true);
    connect(client.pAuthTimer.get(), &QTimer::timeout, this, [this, pSocket] {
        Refuse(pSocket,
               "no key came: reads need one here, sent first as {\"type\":\"auth\",\"key\":\"KEY\"}");
    });
    client.pAuthTimer->start(m_nAuthWaitMs);
}

void CWebEvents::OnText(CWebSocketConnection* pSocket, const QByteArray& text) {
    SClient* pClient = Find(pSocket);
    if (!pClient)
        return;
    const QJsonObject message = QJsonDocument::fromJson(text).object();
    if (message["type"].toString() != "auth") {
        // Nothing else is asked of a client; before its key, anything else is a mistake.
        if (pClient->bNeedsKey)
            Refuse(pSocket, "reads need a key here: send {\"type\":\"auth\",\"key\":\"KEY\"} first");
        return;
    }
    const SApiAuthVerdict verdict =
        m_api.Auth().Check({EApiAccess::Read, pSocket->Peer(), pClient->bEncrypted,
                            "Bearer " + message["key"].toString().toUtf8()});
    if (!verdict.Allowed()) {
        Refuse(pSocket, verdict.strMessage);
        return;
    }
    if (pClient->bNeedsKey) {
        pClient->bNeedsKey = false;
        pClient->pAuthTimer.reset();
        StartStreaming(*pClient);
    }
}

void CWebEvents::Refuse(CWebSocketConnection* pSocket, const QString& strWhy) {
    // The whole reason as a message; a close frame holds only its first 123 bytes.
    pSocket->SendText(Compact(
        QJsonObject{{"type", "error"}, {"error", QJsonObject{{"status", 1008}, {"message", strWhy}}}}));
    pSocket->Close(kWsClosePolicy, strWhy);
}

void CWebEvents::OnEnded(CWebSocketConnection* pSocket) {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [pSocket](const auto& p) { return p->pSocket == pSocket; });
    if (it == m_clients.end())
        return;
    const std::string strPeer = (*it)->strPeer.toStdString();
    const QString strReason = pSocket->EndReason();
    m_clients.erase(it);
    if (strReason.isEmpty() || strReason == "the client went away")
        LogInfo(kLog, "events: " + strPeer + " left (" + std::to_string(Clients()) + " following)");
    else
        LogWarning(kLog, "events: dropped " + strPeer + ": " + strReason.toStdString());
}

void CWebEvents::StartStreaming(SClient& client) {
    client.bStreaming = true;
    LogInfo(kLog, "events: " + client.strPeer.toStdString() + " follows (" + std::to_string(Clients()) +
                      " following)");
    Send(client, Snapshot());
}

QByteArray CWebEvents::Snapshot() {
    QJsonArray jobs;
    for (const SQueueJob& job : m_queue.Jobs().Jobs())
        jobs.append(m_api.JobJson(job));
    return Compact(QJsonObject{{"seq", qint64(m_nLastSeq)},
                               {"type", "snapshot"},
                               {"time", ApiTimeText(QDateTime::currentDateTime())},
                               {"status", m_api.StatusJson()},
                               {"jobs", jobs}});
}

void CWebEvents::Send(SClient& client, const QByteArray& text) {
    if (client.pSocket)
        client.pSocket->SendText(text);
}

void CWebEvents::Publish(std::uint64_t nSeq, QJsonObject event) {
    m_nLastSeq = nSeq;
    std::vector<QPointer<CWebSocketConnection>> targets;
    for (const auto& pClient : m_clients)
        if (pClient->bStreaming && pClient->pSocket)
            targets.push_back(pClient->pSocket);
    if (targets.empty())
        return;
    // A row as the API and the snapshot give it, so that a client replaces the row it has.
    const QString strType = event["type"].toString();
    if (strType == "job-added" || strType == "job-changed") {
        const JobId nJob = JobId(event["job"].toObject()["id"].toInteger());
        if (const SQueueJob* pJob = m_queue.Jobs().Find(nJob))
            event["job"] = m_api.JobJson(*pJob);
    }
    const QByteArray text = Compact(event);
    // A client dropped on the way leaves the list; the pointers say so.
    for (const QPointer<CWebSocketConnection>& pSocket : targets)
        if (pSocket && pSocket->IsOpen())
            pSocket->SendText(text);
}
