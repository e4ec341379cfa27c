/*
 * Takes HTTP requests for the fleet page and writes the answers. Start checks the allow list,
 * opens the listener with it and binds that to the HTTP server. From then on handleRequest copies
 * what the API needs out of a request and passes it to m_api with a callback, which builds the
 * bytes with AnswerBytes, writes them and tells the connection that the answer is done.
 */
#include "FleetServer.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>

#include "HttpAnswer.h"
#include "HttpConnection.h"
#include "Log.h"
#include "WebListener.h"

namespace {

constexpr const char* kLog = "web";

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

// The whole answer as it goes on the wire; HEAD gets the head with the body's length.
QByteArray AnswerBytes(const SFleetReply& reply, bool bHead, bool bClose) {
    HttpFields fields;
    if (!reply.contentType.isEmpty())
        fields.emplace_back("Content-Type", reply.contentType);
    fields.emplace_back("Cache-Control", "no-store");
    fields.emplace_back("X-Content-Type-Options", "nosniff");
    fields.emplace_back("Content-Security-Policy", "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                                                   "script-src 'self' 'unsafe-inline'; img-src 'self'");
    for (const auto& [name, value] : reply.headers)
        fields.emplace_back(name, value);
    if (bClose)
        fields.emplace_back("Connection", "close");
    QByteArray answer = HttpAnswerBytes(reply.nStatus, fields, reply.body);
    // The head is built with the full body so that it can give its length; cutting it off
    // afterwards relies on the body being the last bytes of the answer.
    if (bHead)
        answer.chop(reply.body.size());
    return answer;
}

} // namespace

CFleetServer::CFleetServer(CFleet& fleet, QObject* pParent) : QAbstractHttpServer(pParent), m_api(fleet) {}

CFleetServer::~CFleetServer() = default;

Result<int> CFleetServer::Start(const SFleetSettings& settings) {
    Result<CWebAllowList> allow = CWebAllowList::Parse(settings.strAllowFrom);
    if (!allow)
        return Result<int>::Fail("AllowFrom: " + allow.Error());
    const std::string strViewers = allow->AllowsAnyone() ? "anyone" : allow->Text().toStdString();
    // The listener gets a plain pointer, so the server keeps the filter itself in m_pFilter.
    m_pFilter = std::make_unique<CWebAllowList>(*allow);
    auto pListener = new CWebListener(m_limits, m_pFilter.get(), this);
    if (!pListener->listen(settings.bindAddress, quint16(settings.nPort))) {
        const std::string strError = pListener->errorString().toStdString();
        // Its parent would otherwise keep the failed listener until the server goes; the error
        // text is copied out first.
        delete pListener;
        return Result<int>::Fail("cannot listen on " + settings.bindAddress.toString().toStdString() +
                                 " port " + std::to_string(settings.nPort) + ": " + strError);
    }
    // bind wants a server that already listens, so it comes after listen().
    bind(pListener);
    // Asked of the listener, since a port of 0 lets the system pick one.
    const int nPort = pListener->serverPort();
    LogInfo(kLog,
            "fleet page on http://" +
                (settings.bindAddress == QHostAddress::Any ? std::string("*")
                                                           : settings.bindAddress.toString().toStdString()) +
                ":" + std::to_string(nPort) + ", viewers: " + strViewers);
    return nPort;
}

bool CFleetServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) {
    SFleetRequest fleetRequest;
    fleetRequest.method = MethodName(request.method());
    // Still encoded, so that /a%2Fb stays different from /a/b.
    fleetRequest.path = request.url().path(QUrl::FullyEncoded).toUtf8();
    fleetRequest.query = request.query();
    fleetRequest.acceptLanguage = request.value("Accept-Language");
    const bool bHead = fleetRequest.method == "HEAD";
    const bool bClose = request.value("Connection").toLower().contains("close");
    // Answered now or once the consoles have answered; the connection hands on its next
    // request only after this answer.
    QPointer<QTcpSocket> pConnection(pSocket);
    // The callback may run after this function has returned, so it holds copies of the two flags
    // and no reference to the request.
    m_api.Handle(fleetRequest, [pConnection, bHead, bClose](const SFleetReply& reply) {
        // The QPointer turns null when the socket is deleted; a socket that exists but is no
        // longer connected gets nothing either.
        if (!pConnection || pConnection->state() != QAbstractSocket::ConnectedState)
            return;
        pConnection->write(AnswerBytes(reply, bHead, bClose));
        if (auto pBounded = qobject_cast<CHttpConnection*>(pConnection.data()))
            pBounded->AnswerDone();
    });
    // True claims the request even while its answer is still to come; false would send it on to
    // missingHandler for another answer.
    return true;
}

void CFleetServer::missingHandler(const QHttpServerRequest&, QTcpSocket* pSocket) {
    // This answer too must end with AnswerDone, or a bounded connection would hold back its next
    // request.
    pSocket->write(AnswerBytes(CFleetApi::Error(404, "no such page"), false, false));
    if (auto pBounded = qobject_cast<CHttpConnection*>(pSocket))
        pBounded->AnswerDone();
}
