/*
 * Turns HTTP requests into CWebApi calls and their replies into bytes, along two paths. Requests
 * parsed by Qt arrive in handleRequest and are answered before it returns; streamed ones arrive as
 * a head in OnStreamHead and are answered later through a CConnectionBody. Both paths build their
 * bytes in ReplyBytes and report the status to the metrics by route. Start must come first: it
 * prepares the filter, TLS and access settings that Listen then uses, and Listen can be repeated
 * while no port is held.
 */
#include "WebServer.h"

#include <QDir>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>

#include "HttpAnswer.h"
#include "HttpConnection.h"
#include "Log.h"
#include "WebListener.h"
#include "WebTls.h"

namespace {
constexpr const char* kLog = "web";

// Methods without a case become "OTHER", so the API still gets a name to judge.
QByteArray MethodName(QHttpServerRequest::Method eMethod) {
    switch (eMethod) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    default:
        return "OTHER";
    }
}

} // namespace

// A streamed request's body and answer, for as long as its connection lasts.
class CWebServer::CConnectionBody : public IWebBodyStream {
public:
    // Copies what it needs from the head, so the head need not outlive this call. The route may
    // keep this object longer than the connection lives: the QPointer then turns null and the
    // calls below do nothing.
    CConnectionBody(CWebServer& server, CHttpConnection& connection, const SHttpRequest& head,
                    QByteArray route)
        : m_server(server), m_pConnection(&connection), m_bHasLength(head.bHasLength),
          m_nLength(head.nStreamBytes), m_route(std::move(route)) {}
    bool HasLength() const override { return m_bHasLength; }
    std::uint64_t Length() const override { return m_nLength; }
    void Take(std::shared_ptr<IHttpBodySink> pSink) override {
        if (m_pConnection)
            m_pConnection->TakeBody(std::move(pSink));
    }
    void Room() override {
        if (m_pConnection)
            m_pConnection->BodyRoom();
    }
    void Answer(const SWebReply& reply) override {
        // The first answer wins: a second one, or one for a connection already gone, is neither
        // sent nor counted.
        if (!m_pConnection || m_bAnswered)
            return;
        // Set before the bytes are handed over, so a call coming back into Answer from there finds
        // it set.
        m_bAnswered = true;
        m_pConnection->AnswerStream(ReplyBytes(reply, false, m_pConnection->ClosesAfterStream()));
        if (m_server.m_pMetrics)
            m_server.m_pMetrics->OnRequestAnswered(m_route, reply.nStatus);
    }

private:
    CWebServer& m_server;
    QPointer<CHttpConnection> m_pConnection;
    const bool m_bHasLength;
    const std::uint64_t m_nLength;
    const QByteArray m_route;
    bool m_bAnswered = false;
};

// m_events keeps a reference to m_api, which the header therefore declares first: members are
// built in that order and destroyed in reverse.
CWebServer::CWebServer(const CPrintQueue& queue, IConsoleStatus& console, QObject* pParent)
    : QAbstractHttpServer(pParent), m_api(queue, console), m_events(m_api, queue) {
    // Listed with the routes; asked without the handshake, it says what it is.
    m_api.AddRoute("GET", "/api/v1/events", EApiAccess::Read, [](const SWebCall&) {
        SWebReply reply = CWebApi::Error(426, "the events are a WebSocket: ask with Upgrade: websocket");
        reply.headers.append({QByteArray("Upgrade"), QByteArray("websocket")});
        return reply;
    });
}

CWebServer::~CWebServer() = default;

// A disabled page is a success with port 0. A bad allow-list or certificate fails before
// m_bConfigured is set, so WaitsForPort() stays false; a failure in Listen comes after it, so the
// caller can try the port again.
Result<int> CWebServer::Start(const SWebSettings& settings) {
    if (!settings.bEnabled) {
        LogInfo(kLog, "status page off");
        return 0;
    }
    // A filter given through SetPeerFilter takes precedence, and the settings' AllowFrom is then
    // not even parsed.
    if (!m_pFilter) {
        Result<CWebAllowList> allow = CWebAllowList::Parse(settings.strAllowFrom);
        if (!allow)
            return Result<int>::Fail("AllowFrom: " + allow.Error());
        m_strFilterText = allow->Text().toStdString();
        m_pFilter = std::make_unique<CWebAllowList>(*allow);
    }
    if (settings.Tls()) {
        // Never plain HTTP instead: the keys would go in clear where the profile meant them not to.
        const QDir home(QString::fromStdString(m_api.Home()));
        Result<QSslConfiguration> tls = LoadTlsConfiguration(home.absoluteFilePath(settings.strCertificate),
                                                             home.absoluteFilePath(settings.strPrivateKey));
        if (!tls)
            return Result<int>::Fail("HTTPS: " + tls.Error());
        m_tls = *tls;
    }
    m_api.SetAccessSettings({settings.bReadNeedsKey, settings.bAllowKeysOverHttp});
    m_events.SetMaxClients(settings.nEventClients);
    // The events and the listener get a bare pointer; m_pFilter keeps ownership, so it must not be
    // replaced once the page listens.
    m_events.SetPeerFilter(m_pFilter.get());
    m_settings = settings;
    m_bConfigured = true;
    return Listen();
}

Result<int> CWebServer::Listen() {
    // Already listening: a repeated call returns the port held instead of opening a second
    // listener.
    if (m_nPort != 0)
        return m_nPort;
    const SWebSettings& settings = m_settings;
    // Our own listener, so that a failed bind is seen here and not only inside Qt, and every
    // connection is refused or bounded before Qt reads it.
    auto pServer = new CWebListener(m_limits, m_pFilter.get(), this);
    if (m_tls)
        pServer->SetTls(*m_tls);
    pServer->SetStreamHandler(this);
    if (!pServer->listen(settings.bindAddress, quint16(settings.nPort))) {
        // The text is copied first because the listener that holds it is deleted on the next line.
        // m_nPort stays 0, so a later Listen starts afresh with a new listener.
        const std::string strError = pServer->errorString().toStdString();
        delete pServer;
        return Result<int>::Fail("cannot listen on " + settings.bindAddress.toString().toStdString() +
                                 " port " + std::to_string(settings.nPort) + ": " + strError);
    }
    connect(pServer, &CWebListener::WebSocketAsked, &m_events, &CWebEvents::Take);
    // From here Qt HttpServer handles the listener's new connections, so the TLS settings, the
    // stream handler and the handshake signal are all in place before it.
    bind(pServer);
    // Read back from the socket: with port 0 in the settings the system picks one, and this is the
    // number it picked.
    m_nPort = pServer->serverPort();
    LogInfo(kLog,
            "status page on " + std::string(m_tls ? "https://" : "http://") +
                (settings.bindAddress == QHostAddress::Any ? std::string("*")
                                                           : settings.bindAddress.toString().toStdString()) +
                ":" + std::to_string(m_nPort) +
                ", viewers: " + (m_strFilterText.empty() ? std::string("anyone") : m_strFilterText) +
                (settings.bReadNeedsKey ? ", reads need a key" : ""));
    return m_nPort;
}

bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) {
    SWebRequest webRequest;
    webRequest.method = MethodName(request.method());
    // The path stays percent-encoded, so an encoded slash does not split a segment: "/a%2Fb"
    // remains one segment, not two.
    webRequest.path = request.url().path(QUrl::FullyEncoded).toUtf8();
    webRequest.query = request.query();
    webRequest.acceptLanguage = request.value("Accept-Language");
    webRequest.authorization = request.value("Authorization");
    webRequest.peer = pSocket->peerAddress();
    // A socket of another type gives null here, and the request then counts as unencrypted.
    auto* pConnection = qobject_cast<CHttpConnection*>(pSocket);
    webRequest.bEncrypted = pConnection && pConnection->IsEncrypted();
    webRequest.body = request.body();
    for (const auto& [name, value] : request.headers())
        webRequest.fields.append({name, value});
    Answer(request, pSocket, m_api.Handle(webRequest), webRequest.method == "HEAD");
    // True tells Qt the request is dealt with, so it does not go on to missingHandler.
    return true;
}

bool CWebServer::Streams(std::string_view strMethod, std::string_view strTarget) const {
    return m_api.Streams(strMethod, strTarget);
}

void CWebServer::OnStreamHead(CHttpConnection& connection, const SHttpRequest& head) {
    // The target as Qt would read it: the path still encoded, the query decoded by name.
    const QUrl url = QUrl::fromEncoded("http://console" + QByteArray::fromStdString(head.strTarget));
    SWebRequest request;
    request.method = QByteArray::fromStdString(head.strMethod);
    request.path = url.path(QUrl::FullyEncoded).toUtf8();
    request.query = QUrlQuery(url);
    for (const auto& [strName, strValue] : head.fields)
        request.fields.append({QByteArray::fromStdString(strName), QByteArray::fromStdString(strValue)});
    // Field is asked only once the loop above has filled the fields.
    request.acceptLanguage = request.Field("Accept-Language");
    request.authorization = request.Field("Authorization");
    request.peer = connection.peerAddress();
    request.bEncrypted = connection.IsEncrypted();
    // The body is shared, so the route can hold it after this returns and answer when the upload
    // is done.
    m_api.HandleStream(
        request, std::make_shared<CConnectionBody>(*this, connection, head, m_api.RouteOf(request.path)));
}

void CWebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) {
    Answer(request, pSocket, CWebApi::Error(404, "no such page"));
}

void CWebServer::WriteReply(QIODevice& connection, const SWebReply& reply, bool bHead) {
    connection.write(ReplyBytes(reply, bHead, false));
}

// Builds the whole answer as one block. The reply's own headers are appended after the page's and
// are not merged with them, so a route that repeats a name sends it twice. An empty content type
// sends no such field.
QByteArray CWebServer::ReplyBytes(const SWebReply& reply, bool bHead, bool bClose) {
    static const QByteArray kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                                      "script-src 'self' 'unsafe-inline'; img-src 'self'";
    HttpFields fields;
    if (!reply.contentType.isEmpty())
        fields.emplace_back("Content-Type", reply.contentType);
    fields.emplace_back("Cache-Control", "no-store");
    fields.emplace_back("X-Content-Type-Options", "nosniff");
    fields.emplace_back("Content-Security-Policy", kPolicy);
    for (const auto& [name, value] : reply.headers)
        fields.emplace_back(name, value);
    if (bClose)
        fields.emplace_back("Connection", "close");
    QByteArray answer = HttpAnswerBytes(reply.nStatus, fields, reply.body);
    // A HEAD answer is the GET answer's head: its length, not its body.
    if (bHead)
        answer.chop(reply.body.size());
    return answer;
}

void CWebServer::Answer(const QHttpServerRequest& request, QTcpSocket* pSocket, const SWebReply& reply,
                        bool bHead) {
    WriteReply(*pSocket, reply, bHead);
    // Counted under the route's pattern, not the path asked for, so ids do not each make a count
    // of their own.
    if (m_pMetrics)
        m_pMetrics->OnRequestAnswered(m_api.RouteOf(request.url().path(QUrl::FullyEncoded).toUtf8()),
                                      reply.nStatus);
    // The connection hands the next request on (or ends, if the viewer asked) once this
    // answer has gone out.
    if (auto pConnection = qobject_cast<CHttpConnection*>(pSocket))
        pConnection->AnswerDone();
}
