#pragma once
// CWebListener: the status page's listening socket. An address the page does not answer is
// closed at accept, before a byte of it is read; every other connection becomes a
// CHttpConnection, at most the limit's number at once: a new one makes room by closing the one
// idle longest. Running out of open files pauses accepting briefly instead of spinning.
#include <QElapsedTimer>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HttpConnection.h"
#include "HttpLimits.h"

class IPeerFilter;

class CWebListener : public QTcpServer {
    Q_OBJECT
public:
    // pFilter (may be null: anyone) must outlive the listener.
    CWebListener(const SHttpLimits& limits, const IPeerFilter* pFilter, QObject* pParent = nullptr);
    int Connections(); // open now
    // Every connection accepted from now speaks TLS with this configuration.
    void SetTls(const QSslConfiguration& configuration) { m_tls = configuration; }
    // Who takes the requests whose body is streamed (must outlive the listener); none: nobody.
    void SetStreamHandler(IHttpStreamHandler* pStreams) { m_pStreams = pStreams; }

signals:
    // A connection offers a WebSocket handshake (CHttpConnection::UpgradeAsked).
    void WebSocketAsked(CHttpConnection* pConnection);

protected:
    void incomingConnection(qintptr nDescriptor) override;

private:
    bool MakeRoom();
    CHttpConnection* Victim(); // the connection to close when room is needed, or none
    void OnAcceptError(QAbstractSocket::SocketError eError);
    // A warning once per address and kind, from a bounded number of addresses.
    void WarnOnce(const QString& strPeer, const std::string& strKind, const std::string& strText);
    // A warning at most once a minute per kind.
    void WarnSeldom(QElapsedTimer& last, const std::string& strText);

    SHttpLimits m_limits;
    const IPeerFilter* m_pFilter;
    std::optional<QSslConfiguration> m_tls;
    IHttpStreamHandler* m_pStreams = nullptr;
    std::vector<QPointer<CHttpConnection>> m_connections;
    std::set<std::string> m_warned;
    QElapsedTimer m_fullWarned, m_acceptWarned;
};
