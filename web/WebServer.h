#pragma once
// CWebServer: the status page's HTTP listener on the console's own event loop. It refuses
// peers outside its allow-list, answers every other request through CWebApi and changes
// nothing in the console.
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <memory>
#include <set>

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
    int Port() const { return m_nPort; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) override;

private:
    void Answer(const QHttpServerRequest& request, QTcpSocket* pSocket, const SWebReply& reply);

    CWebApi m_api;
    std::unique_ptr<IPeerFilter> m_pFilter;
    std::string m_strFilterText;
    std::set<QString> m_refusedPeers; // logged once each
    int m_nPort = 0;
};
