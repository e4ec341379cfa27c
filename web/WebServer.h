#pragma once
// CWebServer: the status page's HTTP listener on the console's own event loop. Peers outside
// its allow-list are closed at accept and every connection is bounded (CWebListener,
// CHttpConnection) before Qt HttpServer parses it; each request is answered through CWebApi
// and changes nothing in the console.
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <memory>

#include "HttpLimits.h"
#include "PeerFilter.h"
#include "Result.h"
#include "WebApi.h"
#include "WebSettings.h"

class CWebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    CWebServer(const CPrintQueue& queue, IConsoleStatus& console, QObject* pParent = nullptr);
    ~CWebServer() override;

    // Listens as the settings say (nothing when disabled); the port taken, or the reason.
    Result<int> Start(const SWebSettings& settings);
    // Whom to answer, instead of the settings' AllowFrom= read by CWebAllowList; before Start.
    void SetPeerFilter(std::unique_ptr<IPeerFilter> pFilter, std::string strText) {
        m_pFilter = std::move(pFilter);
        m_strFilterText = std::move(strText);
    }
    // Sizes, times and connections a viewer may hold (the page's defaults); before Start.
    void SetLimits(const SHttpLimits& limits) { m_limits = limits; }
    int Port() const { return m_nPort; }
    // The reply with the page's header fields, written to the viewer's connection with one write.
    static void WriteReply(QIODevice& connection, const SWebReply& reply);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) override;

private:
    void Answer(QTcpSocket* pSocket, const SWebReply& reply);

    CWebApi m_api;
    std::unique_ptr<IPeerFilter> m_pFilter;
    std::string m_strFilterText;
    SHttpLimits m_limits;
    int m_nPort = 0;
};
