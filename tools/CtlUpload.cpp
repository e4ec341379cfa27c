#include "CtlUpload.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <memory>

namespace {

constexpr qint64 kPiece = 256 * 1024;
constexpr qint64 kAhead = 1024 * 1024; // written and not yet sent
// A console that never says "100 Continue" is sent the body after this, as the protocol asks.
constexpr int kContinueWaitMs = 3000;

class CUpload {
public:
    CUpload(const QUrl& url, const QByteArray& key, QFile& file,
            const std::function<void(qint64, qint64)>& fnProgress)
        : m_url(url), m_key(key), m_file(file), m_fnProgress(fnProgress) {}

    SCtlUploadAnswer Run() {
        const bool bTls = m_url.scheme() == "https";
        QEventLoop loop; // outlives the socket, whose end is still told as it goes
        m_pLoop = &loop;
        QSslSocket socket;
        m_pSocket = &socket;
        QTimer wait;
        wait.setSingleShot(true);
        QObject::connect(&wait, &QTimer::timeout, [this] { StartBody(); });
        QObject::connect(&socket, bTls ? &QSslSocket::encrypted : &QTcpSocket::connected, [this, &wait] {
            m_pSocket->write(Head());
            wait.start(kContinueWaitMs);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { Read(); });
        QObject::connect(&socket, &QTcpSocket::bytesWritten, [this] { SendMore(); });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
            Read(); // an answer that came just before the end counts
            if (m_answer.nStatus == 0)
                m_answer.strError = m_pSocket->errorString();
            m_pLoop->quit();
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] {
            Read();
            m_pLoop->quit();
        });
        const quint16 nPort = quint16(m_url.port(bTls ? 443 : 80));
        if (bTls)
            socket.connectToHostEncrypted(m_url.host(), nPort);
        else
            socket.connectToHost(m_url.host(), nPort);
        loop.exec();
        QObject::disconnect(&socket, nullptr, nullptr, nullptr);
        if (m_answer.nStatus == 0 && m_answer.strError.isEmpty())
            m_answer.strError = "the console closed the connection without an answer";
        return m_answer;
    }

private:
    QByteArray Head() const {
        QByteArray target = m_url.path(QUrl::FullyEncoded).toUtf8();
        if (m_url.hasQuery())
            target += '?' + m_url.query(QUrl::FullyEncoded).toUtf8();
        QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + m_url.authority().toUtf8() + "\r\n";
        if (!m_key.isEmpty())
            head += "Authorization: Bearer " + m_key + "\r\n";
        return head + "Content-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(m_file.size()) + "\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n";
    }
    void StartBody() {
        if (m_bSending || m_answer.nStatus != 0)
            return;
        m_bSending = true;
        SendMore();
    }
    void SendMore() {
        if (!m_bSending || m_answer.nStatus != 0)
            return;
        while (m_nSent < m_file.size() && m_pSocket->bytesToWrite() < kAhead) {
            const QByteArray piece = m_file.read(kPiece);
            if (piece.isEmpty()) {
                m_answer.strError = "cannot read " + m_file.fileName() + ": " + m_file.errorString();
                m_pSocket->abort();
                return;
            }
            m_pSocket->write(piece);
            m_nSent += piece.size();
        }
        if (m_fnProgress)
            m_fnProgress(m_nSent - m_pSocket->bytesToWrite(), m_file.size());
    }
    // Answers as they come: "100 Continue" starts the body, any other is the final one.
    void Read() {
        if (m_pSocket->bytesAvailable() > 0)
            m_inbox += m_pSocket->readAll();
        for (;;) {
            const qsizetype nEnd = m_inbox.indexOf("\r\n\r\n");
            if (nEnd < 0 || m_answer.nStatus != 0)
                return;
            const QList<QByteArray> lines = m_inbox.left(nEnd).split('\n');
            const int nStatus = lines.value(0).mid(9, 3).toInt();
            qint64 nLength = 0;
            QByteArray retryAfter;
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype nColon = line.indexOf(':');
                const QByteArray name = line.left(nColon).trimmed().toLower(),
                                 value = line.mid(nColon + 1).trimmed();
                if (name == "content-length")
                    nLength = value.toLongLong();
                else if (name == "retry-after")
                    retryAfter = value;
            }
            if (nStatus >= 100 && nStatus < 200) {
                m_inbox.remove(0, nEnd + 4);
                if (nStatus == 100)
                    StartBody();
                continue;
            }
            if (m_inbox.size() < nEnd + 4 + nLength)
                return;
            m_answer.nStatus = nStatus;
            m_answer.body = m_inbox.mid(nEnd + 4, nLength);
            m_answer.retryAfter = retryAfter;
            m_pLoop->quit();
            return;
        }
    }

    const QUrl m_url;
    const QByteArray m_key;
    QFile& m_file;
    const std::function<void(qint64, qint64)>& m_fnProgress;
    QSslSocket* m_pSocket = nullptr;
    QEventLoop* m_pLoop = nullptr;
    QByteArray m_inbox;
    bool m_bSending = false;
    qint64 m_nSent = 0;
    SCtlUploadAnswer m_answer;
};

} // namespace

SCtlUploadAnswer UploadJobFile(const QUrl& url, const QByteArray& key, QFile& file,
                               const std::function<void(qint64, qint64)>& fnProgress) {
    return CUpload(url, key, file, fnProgress).Run();
}
