#pragma once
// A small HTTP receiver for webhook tests on 127.0.0.1, or HTTPS with a TLS configuration: takes
// POSTs, answers each with the status the test chooses (one request per connection) and keeps
// them in order.
#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct SHookRequest {
    QByteArray method, path;
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray Header(const char* pszName) const {
        const auto it = headers.find(pszName);
        return it == headers.end() ? QByteArray() : it->second;
    }
    QString Event() const { return QString::fromLatin1(Header("x-vantrel-event")); }
};

// Takes POSTs and answers each with the status fnStatus gives it (one request per connection).
class CHookReceiver {
public:
    explicit CHookReceiver(std::function<int(const SHookRequest&)> fnStatus = {},
                           const std::optional<QSslConfiguration>& tls = std::nullopt)
        : m_fnStatus(std::move(fnStatus)) {
        if (tls) {
            auto pSsl = std::make_unique<QSslServer>();
            pSsl->setSslConfiguration(*tls);
            m_pServer = std::move(pSsl);
        } else {
            m_pServer = std::make_unique<QTcpServer>();
        }
        m_strScheme = tls ? "https" : "http";
        m_pServer->listen(QHostAddress::LocalHost, 0);
        // Over TLS a connection is pending once its handshake is done.
        QObject::connect(m_pServer.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* pSocket = m_pServer->nextPendingConnection()) {
                QObject::connect(pSocket, &QTcpSocket::readyRead, pSocket,
                                 [this, pSocket] { Read(pSocket); });
                QObject::connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
            }
        });
    }
    QString Url(const char* pszPath) const {
        return QString("%1://127.0.0.1:%2%3").arg(m_strScheme).arg(m_pServer->serverPort()).arg(pszPath);
    }
    const std::vector<SHookRequest>& Requests() const { return m_requests; }

private:
    void Read(QTcpSocket* pSocket) {
        QByteArray& data = m_buffers[pSocket];
        data += pSocket->readAll();
        const qsizetype nEnd = data.indexOf("\r\n\r\n");
        if (nEnd < 0)
            return;
        SHookRequest request;
        const QList<QByteArray> lines = data.left(nEnd).split('\n');
        const QList<QByteArray> first = lines[0].trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (const qsizetype nColon = lines[i].indexOf(':'); nColon > 0)
                request.headers[lines[i].left(nColon).trimmed().toLower()] =
                    lines[i].mid(nColon + 1).trimmed();
        const qsizetype nLength = request.Header("content-length").toLongLong();
        if (data.size() < nEnd + 4 + nLength)
            return;
        request.body = data.mid(nEnd + 4, nLength);
        m_buffers.erase(pSocket);
        const int nStatus = m_fnStatus ? m_fnStatus(request) : 200;
        m_requests.push_back(request);
        pSocket->write("HTTP/1.1 " + QByteArray::number(nStatus) +
                       " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        pSocket->disconnectFromHost();
    }

    std::map<QTcpSocket*, QByteArray> m_buffers; // outlives the server and its sockets
    std::unique_ptr<QTcpServer> m_pServer;
    QString m_strScheme;
    std::function<int(const SHookRequest&)> m_fnStatus;
    std::vector<SHookRequest> m_requests;
};
