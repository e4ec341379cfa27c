#pragma once
// A plain HTTP/1.1 client for the status page's tests: the request line goes out exactly as
// written (no normalising of "..", no encoding), and it runs the caller's event loop while it
// waits, so a server on the same thread answers. Over TLS when given the certificates to trust;
// to an address other than 127.0.0.1 when given one.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SHttpAnswer {
    int nStatus = 0;                            // 0: no answer
    std::map<std::string, std::string> headers; // names in lower case
    QByteArray body;
    QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
    // The name must be given in lower case, as stored; a missing header reads as an empty string.
    std::string Header(const std::string& strName) const {
        const auto it = headers.find(strName);
        return it == headers.end() ? std::string() : it->second;
    }
};

class CHttpExchange {
public:
    // headers: more header lines, each ended by CR LF. pTrust: TLS, trusting these certificates.
    CHttpExchange(int nPort, const QByteArray& target, const QByteArray& method = "GET",
                  const QByteArray& headers = {}, const QList<QSslCertificate>* pTrust = nullptr,
                  const QHostAddress& host = QHostAddress::LocalHost)
        : m_bHead(method == "HEAD") {
        const QByteArray request = method + ' ' + target +
                                   " HTTP/1.1\r\nHost: " + host.toString().toLatin1() +
                                   "\r\nConnection: close\r\n" + headers + "\r\n";
        QObject::connect(&m_socket, pTrust ? &QSslSocket::encrypted : &QTcpSocket::connected,
                         [this, request] { m_socket.write(request); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_raw += m_socket.readAll();
            Parse();
        });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_bDone = true; });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                m_bDone = true;
        });
        if (pTrust) {
            QSslConfiguration tls = m_socket.sslConfiguration();
            tls.setCaCertificates(*pTrust);
            m_socket.setSslConfiguration(tls);
            m_socket.connectToHostEncrypted(host.toString(), quint16(nPort));
        } else {
            m_socket.connectToHost(host, quint16(nPort));
        }
    }
    bool Done() const { return m_bDone; }
    const SHttpAnswer& Answer() const { return m_answer; }

private:
    void Parse() {
        const qsizetype nEnd = m_raw.indexOf("\r\n\r\n");
        if (nEnd < 0 || m_answer.nStatus != 0)
            return;
        const QList<QByteArray> lines = m_raw.left(nEnd).split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype nColon = lines[i].indexOf(':');
            if (nColon > 0)
                m_answer.headers[lines[i].left(nColon).trimmed().toLower().toStdString()] =
                    lines[i].mid(nColon + 1).trimmed().toStdString();
        }
        // A HEAD answer names the length of a body it does not carry.
        const qsizetype nLength =
            m_bHead ? 0 : QByteArray::fromStdString(m_answer.Header("content-length")).toLongLong();
        if (m_raw.size() < nEnd + 4 + nLength)
            return;
        m_answer.body = m_raw.mid(nEnd + 4, nLength);
        m_answer.nStatus = statusLine.value(1).toInt();
        m_bDone = true;
    }

    QSslSocket m_socket;
    bool m_bHead;
    QByteArray m_raw;
    SHttpAnswer m_answer;
    bool m_bDone = false;
};

// Runs the event loop until every exchange has its answer (or 30 s passed).
inline void WaitAll(const std::vector<std::unique_ptr<CHttpExchange>>& exchanges) {
    QElapsedTimer timer;
    timer.start();
    auto allDone = [&] {
        for (const auto& p : exchanges)
            if (!p->Done())
                return false;
        return true;
    };
    while (!allDone() && timer.elapsed() < 30000) {
        QEventLoop loop;
        // Ends the inner loop after 5 ms so that the condition and the time limit are looked at
        // again.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

inline SHttpAnswer HttpGet(int nPort, const QByteArray& target, const QByteArray& method = "GET",
                           const QByteArray& headers = {}, const QList<QSslCertificate>* pTrust = nullptr,
                           const QHostAddress& host = QHostAddress::LocalHost) {
    std::vector<std::unique_ptr<CHttpExchange>> one;
    one.push_back(std::make_unique<CHttpExchange>(nPort, target, method, headers, pTrust, host));
    WaitAll(one);
    return one[0]->Answer();
}
