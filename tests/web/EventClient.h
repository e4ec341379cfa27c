#pragma once
// Clients of the console's live events for the tests: one that follows them as a program would
// (Qt's own WebSocket client, which answers pings), and a raw one on a plain socket that does
// only what its test tells it: the handshake, frames of its own, reading or not reading.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QWebSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class CEventClient {
public:
    // strKey: sent as the first message once open. origin: the Origin header, none when empty.
    // pTrust: over TLS (wss), trusting these certificates.
    CEventClient(int nPort, const QString& strPath = "/api/v1/events", const QString& strKey = {},
                 const QByteArray& origin = {}, const QList<QSslCertificate>* pTrust = nullptr) {
        QObject::connect(&m_socket, &QWebSocket::connected, [this, strKey] {
            m_bOpened = true;
            if (!strKey.isEmpty())
                m_socket.sendTextMessage(QJsonDocument(QJsonObject{{"type", "auth"}, {"key", strKey}})
                                             .toJson(QJsonDocument::Compact));
        });
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& strText) {
            m_messages.push_back(QJsonDocument::fromJson(strText.toUtf8()).object());
        });
        QObject::connect(&m_socket, &QWebSocket::disconnected, [this] {
            m_bClosed = true;
            m_nCloseCode = int(m_socket.closeCode());
            m_strCloseReason = m_socket.closeReason();
        });
        if (pTrust) {
            QSslConfiguration tls = m_socket.sslConfiguration();
            tls.setCaCertificates(*pTrust);
            m_socket.setSslConfiguration(tls);
        }
        QNetworkRequest request(
            QUrl(QString(pTrust ? "wss" : "ws") + QString("://127.0.0.1:%1%2").arg(nPort).arg(strPath)));
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        m_socket.open(request);
    }
    void Send(const QString& strText) { m_socket.sendTextMessage(strText); }
    const std::vector<QJsonObject>& Messages() const { return m_messages; }
    // The messages of one type, in order.
    std::vector<QJsonObject> OfType(const QString& strType) const {
        std::vector<QJsonObject> found;
        for (const QJsonObject& m : m_messages)
            if (m["type"].toString() == strType)
                found.push_back(m);
        return found;
    }
    bool Opened() const { return m_bOpened; }
    bool Closed() const { return m_bClosed; }
    int CloseCode() const { return m_nCloseCode; }
    const QString& CloseReason() const { return m_strCloseReason; }
    QWebSocket& Socket() { return m_socket; }

private:
    QWebSocket m_socket;
    std::vector<QJsonObject> m_messages;
    bool m_bOpened = false, m_bClosed = false;
    int m_nCloseCode = 0;
    QString m_strCloseReason;
};

// A WebSocket client on a plain non-blocking socket, with a small receive buffer so that a
// server's backlog shows soon when it does not read.
class CRawEventClient {
public:
    CRawEventClient(int nPort, const std::string& strTarget = "/api/v1/events",
                    const std::string& strHeaders = {}) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int nBuffer = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &nBuffer, sizeof nBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        m_strPending = "GET " + strTarget + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(nPort) +
                       "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                       strHeaders + "\r\n";
    }
    ~CRawEventClient() { ::close(m_fd); }
    // Writes what is pending (the handshake, frames) as far as the socket takes it now.
    void Flush() {
        while (!m_strPending.empty()) {
            const ssize_t n = ::send(m_fd, m_strPending.data(), m_strPending.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            m_strPending.erase(0, std::size_t(n));
        }
    }
    // A masked frame (a ping unless told), queued and written as far as it goes.
    void SendFrame(std::uint8_t nFirst = 0x89, const std::string& payload = "are you there") {
        m_strPending.push_back(char(nFirst));
        m_strPending.push_back(char(0x80 | payload.size())); // short payloads only
        const char mask[4] = {1, 2, 3, 4};
        m_strPending.append(mask, 4);
        for (std::size_t i = 0; i < payload.size(); ++i)
            m_strPending.push_back(char(payload[i] ^ mask[i % 4]));
        Flush();
    }
    std::size_t Pending() const { return m_strPending.size(); }
    // Reads what has come; false once the server has closed (or reset) the connection.
    bool Read() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_received.append(buffer, std::size_t(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_bGone = true;
            return !m_bGone;
        }
    }
    const std::string& Received() const { return m_received; }
    bool Upgraded() const { return m_received.rfind("HTTP/1.1 101 ", 0) == 0; }

private:
    int m_fd = -1;
    std::string m_strPending, m_received;
    bool m_bGone = false;
};
