#pragma once
// CWebServer: the status page's HTTP listener on the console's own event loop. Peers outside
// its allow-list are closed at accept and every connection is bounded (CWebListener,
// CHttpConnection) before Qt HttpServer parses it; each request is answered through CWebApi,
// whose routes each say what they need of the asker. With a certificate it speaks HTTPS only.
// A WebSocket handshake goes to the live events (CWebEvents) instead.
// A stream route's request (a job upload) never reaches Qt HttpServer, which would keep its body
// in memory: the connection hands its head here and its body to the route as it comes.
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <memory>
#include <optional>

#include "HttpConnection.h"
#include "HttpLimits.h"
#include "PeerFilter.h"
#include "Result.h"
#include "WebApi.h"
#include "WebEvents.h"
#include "WebMetrics.h"
#include "WebSettings.h"

class CWebServer : public QAbstractHttpServer, private IHttpStreamHandler {
    Q_OBJECT
public:
    CWebServer(const CPrintQueue& queue, IConsoleStatus& console, QObject* pParent = nullptr);
    ~CWebServer() override;

    // Listens as the settings say (nothing when disabled); the port taken, or the reason. When
    // only the port could not be listened on, WaitsForPort() and Listen() tries again.
    Result<int> Start(const SWebSettings& settings);
    Result<int> Listen();
    bool WaitsForPort() const { return m_bConfigured && m_nPort == 0; }
    bool IsTls() const { return m_tls.has_value(); }
    // The routes; later ones are added here, each with what it needs (CApiAuth).
    CWebApi& Api() { return m_api; }
    // GET /api/v1/events; the service's stream is published to it.
    CWebEvents& Events() { return m_events; }
    // Whom to answer, instead of the settings' AllowFrom= read by CWebAllowList; before Start.
    void SetPeerFilter(std::unique_ptr<IPeerFilter> pFilter, std::string strText) {
        m_pFilter = std::move(pFilter);
        m_strFilterText = std::move(strText);
    }
    // Sizes, times and connections a viewer may hold (the page's defaults); before Start.
    void SetLimits(const SHttpLimits& limits) { m_limits = limits; }
    int Port() const { return m_nPort; }
    // Serves GET /metrics and is told of every answer; null: neither.
    void SetMetrics(IWebMetrics* pMetrics) {
        m_pMetrics = pMetrics;
        m_api.SetMetrics(pMetrics);
    }
    // The reply with the page's header fields, written to the viewer's connection with one write.
    static void WriteReply(QIODevice& connection, const SWebReply& reply, bool bHead = false);
    // The same bytes; with bClose the answer says the connection ends after it.
    static QByteArray ReplyBytes(const SWebReply& reply, bool bHead, bool bClose);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) override;

private:
    class CConnectionBody;
    void Answer(const QHttpServerRequest& request, QTcpSocket* pSocket, const SWebReply& reply,
                bool bHead = false);
    // IHttpStreamHandler
    bool Streams(std::string_view strMethod, std::string_view strTarget) const override;
    void OnStreamHead(CHttpConnection& connection, const SHttpRequest& head) override;

    CWebApi m_api;
    CWebEvents m_events;
    SWebSettings m_settings;
    bool m_bConfigured = false;
    std::optional<QSslConfiguration> m_tls;
    IWebMetrics* m_pMetrics = nullptr;
    std::unique_ptr<IPeerFilter> m_pFilter;
    std::string m_strFilterText;
    SHttpLimits m_limits;
    int m_nPort = 0;
};
