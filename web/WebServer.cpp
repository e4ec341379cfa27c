#include "WebServer.h"

#include <QHttpServerRequest>
#include <QTcpSocket>

#include "HttpAnswer.h"
#include "HttpConnection.h"
#include "Log.h"
#include "WebListener.h"

namespace {
constexpr const char* kLog = "web";
}

CWebServer::CWebServer(const CPrintQueue& queue, IConsoleStatus& console, QObject* pParent)
    : QAbstractHttpServer(pParent), m_api(queue, console) {}

CWebServer::~CWebServer() = default;

Result<int> CWebServer::Start(const SWebSettings& settings) {
    if (!settings.bEnabled) {
        LogInfo(kLog, "status page off");
        return 0;
    }
    if (!m_pFilter) {
        Result<CWebAllowList> allow = CWebAllowList::Parse(settings.strAllowFrom);
        if (!allow)
            return Result<int>::Fail("AllowFrom: " + allow.Error());
        m_strFilterText = allow->Text().toStdString();
        m_pFilter = std::make_unique<CWebAllowList>(*allow);
    }
    // Our own listener, so that a failed bind is seen here and not only inside Qt, and every
    // connection is refused or bounded before Qt reads it.
    auto pServer = new CWebListener(m_limits, m_pFilter.get(), this);
    if (!pServer->listen(settings.bindAddress, quint16(settings.nPort))) {
        const std::string strError = pServer->errorString().toStdString();
        delete pServer;
        return Result<int>::Fail("cannot listen on " + settings.bindAddress.toString().toStdString() +
                                 " port " + std::to_string(settings.nPort) + ": " + strError);
    }
    bind(pServer);
    m_nPort = pServer->serverPort();
    LogInfo(kLog,
            "status page on " +
                (settings.bindAddress == QHostAddress::Any ? std::string("*")
                                                           : settings.bindAddress.toString().toStdString()) +
                ":" + std::to_string(m_nPort) +
                ", viewers: " + (m_strFilterText.empty() ? std::string("anyone") : m_strFilterText));
    return m_nPort;
}

bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) {
    SWebRequest webRequest;
    webRequest.method =
        request.method() == QHttpServerRequest::Method::Get ? QByteArray("GET") : QByteArray("OTHER");
    webRequest.path = request.url().path(QUrl::FullyEncoded).toUtf8();
    webRequest.query = request.query();
    webRequest.acceptLanguage = request.value("Accept-Language");
    Answer(pSocket, m_api.Handle(webRequest));
    return true;
}

void CWebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* pSocket) {
    Answer(pSocket, CWebApi::Error(404, "no such page"));
}

void CWebServer::WriteReply(QIODevice& connection, const SWebReply& reply) {
    static const QByteArray kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                                      "script-src 'self' 'unsafe-inline'; img-src 'self'";
    connection.write(HttpAnswerBytes(reply.nStatus,
                                     {{"Content-Type", reply.contentType},
                                      {"Cache-Control", "no-store"},
                                      {"X-Content-Type-Options", "nosniff"},
                                      {"Content-Security-Policy", kPolicy}},
                                     reply.body));
}

void CWebServer::Answer(QTcpSocket* pSocket, const SWebReply& reply) {
    WriteReply(*pSocket, reply);
    // The connection hands the next request on (or ends, if the viewer asked) once this
    // answer has gone out.
    if (auto pConnection = qobject_cast<CHttpConnection*>(pSocket))
        pConnection->AnswerDone();
}
