/*
 * Listens on a port the system picks, gathers each connection's bytes until a blank line ends a
 * request's headers, records the request, then asks the handler and writes its answer on the same
 * socket. It all runs from Qt's event loop, so nothing is received or answered unless the thread
 * that owns the object processes events. Bodies are not parsed: bytes after the blank line count
 * as the start of the next request.
 */
#pragma once
// A console's HTTP API as the fleet sees it, in the test's process: it answers each request
// with what the test says for its path (or leaves it unanswered), and keeps every request's
// line and Authorization header.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <vector>

struct SFakeRequest {
    QByteArray target;        // "/api/v1/status"
    QByteArray authorization; // empty when none was sent
};

struct SFakeAnswer {
    int nStatus = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool bHang = false; // never answered
};

class CFakeConsole : public QObject {
public:
    using Handler = std::function<SFakeAnswer(const SFakeRequest&)>;
    explicit CFakeConsole(Handler fnHandler, const QHostAddress& address = QHostAddress::LocalHost)
        : m_fnHandler(std::move(fnHandler)) {
        // Port 0 lets the system choose a free port, so several consoles can run side by side;
        // Url() reads back which one it was.
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* pSocket = m_server.nextPendingConnection())
                QObject::connect(pSocket, &QTcpSocket::readyRead, pSocket,
                                 [this, pSocket] { Read(pSocket); });
        });
    }
    QString Url() const {
        const QHostAddress address = m_server.serverAddress();
        return QString("http://%1:%2")
            .arg(address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]"
                                                                     : address.toString())
            .arg(m_server.serverPort());
    }
    const std::vector<SFakeRequest>& Requests() const { return m_requests; }
    // Compares the whole target, query included: "/a?max=1" is not counted under "/a".
    std::size_t Count(const QByteArray& target) const {
        std::size_t n = 0;
        for (const SFakeRequest& r : m_requests)
            n += r.target == target;
        return n;
    }
    void SetHandler(Handler fnHandler) { m_fnHandler = std::move(fnHandler); }

private:
    void Read(QTcpSocket* pSocket) {
        // Kept per socket, since a request may arrive in pieces over several readyRead signals.
        QByteArray& pending = m_pending[pSocket];
        pending += pSocket->readAll();
        for (qsizetype nEnd; (nEnd = pending.indexOf("\r\n\r\n")) >= 0;) {
            const QList<QByteArray> lines = pending.left(nEnd).split('\n');
            pending.remove(0, nEnd + 4);
            SFakeRequest request{lines.value(0).split(' ').value(1), {}};
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("authorization:"))
                    request.authorization = line.mid(line.indexOf(':') + 1).trimmed();
            // Recorded before the handler runs, so refused and hanging requests are counted too.
            m_requests.push_back(request);
            const SFakeAnswer answer = m_fnHandler(request);
            if (answer.bHang)
                return;
            // The connection stays open, so Content-Length is what tells the client where the body
            // ends.
            pSocket->write("HTTP/1.1 " + QByteArray::number(answer.nStatus) +
                           " X\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " +
                           QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
        }
    }

    Handler m_fnHandler;
    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_pending;
    std::vector<SFakeRequest> m_requests;
};
