#include "HttpConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QSslSocket>
#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string_view>
#include <sys/socket.h>

#include "HttpAnswer.h"

#include "WebSocketFrames.h"

namespace {

// What is read from the kernel at a time; the wire's own buffer holds no more.
constexpr qint64 kChunk = 16 * 1024;

} // namespace

CHttpConnection::CHttpConnection(qintptr nDescriptor, const SHttpLimits& limits, QObject* pParent,
                                 const QSslConfiguration* pTls)
    : QTcpSocket(pParent), m_limits(limits), m_bTls(pTls != nullptr),
      m_pWire(pTls ? new QSslSocket(this) : new QTcpSocket(this)),
      m_reader(limits.nMaxHeadBytes, limits.nMaxBodyBytes) {
    m_pWire->setReadBufferSize(kChunk);
    m_pWire->setSocketDescriptor(nDescriptor);
    if (pTls) {
        // The handshake runs while the connection is idle: one that never ends is closed as idle.
        auto* pSsl = static_cast<QSslSocket*>(m_pWire);
        pSsl->setSslConfiguration(*pTls);
        connect(pSsl, &QSslSocket::encryptedBytesWritten, this, &CHttpConnection::OnWritten);
        pSsl->startServerEncryption();
    }
    setPeerAddress(m_pWire->peerAddress());
    setPeerPort(m_pWire->peerPort());
    setLocalAddress(m_pWire->localAddress());
    setLocalPort(m_pWire->localPort());
    setSocketState(QAbstractSocket::ConnectedState);
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CHttpConnection::OnTimeout);
    connect(m_pWire, &QTcpSocket::readyRead, this, &CHttpConnection::Pump);
    connect(m_pWire, &QTcpSocket::bytesWritten, this, &CHttpConnection::OnWritten);
    connect(m_pWire, &QTcpSocket::disconnected, this, &CHttpConnection::Finish);
    m_phaseClock.start();
    SetPhase(EPhase::Idle);
    if (m_pWire->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &CHttpConnection::Finish, Qt::QueuedConnection);
}

CHttpConnection::~CHttpConnection() {
    if (m_pWire)
        disconnect(m_pWire, nullptr, this, nullptr);
    // The base class would try to close a socket of its own, which this one never had.
    setSocketState(QAbstractSocket::UnconnectedState);
}

void CHttpConnection::AnswerDone() {
    if (!m_bAnswering)
        return;
    m_bAnswering = false;
    m_handed.clear();
    m_nHandedPos = 0;
    if (m_bCloseAfter) {
        disconnectFromHost();
        return;
    }
    // Not from inside Qt's request handler: the next request is handed from the event loop.
    QMetaObject::invokeMethod(this, &CHttpConnection::Pump, Qt::QueuedConnection);
}

void CHttpConnection::Drop() {
    if (m_bFinished)
        return;
    m_pWire->abort();
    Finish();
}

void CHttpConnection::disconnectFromHost() {
    if (m_bFinished || m_ePhase == EPhase::Closing)
        return;
    m_bReadDone = true;
    SetPhase(EPhase::Closing); // bounded: a viewer that never takes the rest is dropped
    m_pWire->disconnectFromHost();
    if (m_pWire->state() == QAbstractSocket::UnconnectedState)
        Finish();
}

qint64 CHttpConnection::bytesAvailable() const {
    return QIODevice::bytesAvailable() + (m_handed.size() - m_nHandedPos);
}

qint64 CHttpConnection::bytesToWrite() const {
    return WireBacklog();
}

qint64 CHttpConnection::WireBacklog() const {
    if (!m_pWire)
        return 0;
    return m_pWire->bytesToWrite() +
           (m_bTls ? static_cast<const QSslSocket*>(m_pWire)->encryptedBytesToWrite() : 0);
}

qint64 CHttpConnection::readData(char* pData, qint64 nMax) {
    const qint64 n = std::min<qint64>(nMax, m_handed.size() - m_nHandedPos);
    std::copy_n(m_handed.constData() + m_nHandedPos, n, pData);
    m_nHandedPos += n;
    return n;
}

qint64 CHttpConnection::readLineData(char* pData, qint64 nMax) {
    return QIODevice::readLineData(pData, nMax);
}

qint64 CHttpConnection::skipData(qint64 nMax) {
    return QIODevice::skipData(nMax);
}

qint64 CHttpConnection::writeData(const char* pData, qint64 nSize) {
    if (m_bFinished || m_pWire->state() != QAbstractSocket::ConnectedState)
        return -1;
    // The last answer of a connection is held in the kernel (corked) until the close that
    // follows at once: it leaves with the end of the connection, and the viewer is woken once.
    if (m_bCloseAfter && m_pWire->bytesToWrite() == 0) {
        const int nOn = 1;
        (void)::setsockopt(int(m_pWire->socketDescriptor()), IPPROTO_TCP, TCP_CORK, &nOn, sizeof nOn);
    }
    // An answer is written whole at once (HttpAnswerBytes): it goes to the kernel now, in one
    // write, rather than on the next turn of the event loop.
    const qint64 n = m_pWire->write(pData, nSize);
    m_pWire->flush();
    return n;
}

void CHttpConnection::Pump() {
    if (m_bFinished || m_ePhase == EPhase::Closing)
        return;
    ReadAhead();
    // One request at a time, and the next only once the last answer has left the process.
    if (!m_bAnswering && WireBacklog() == 0 && !m_queued.empty()) {
        SQueued next = std::move(m_queued.front());
        m_queued.pop_front();
        if (next.nRefusedStatus != 0)
            return Refuse(next.nRefusedStatus, next.strReason);
        if (next.upgrade)
            return OfferUpgrade(std::move(*next.upgrade));
        m_handed = std::move(next.text);
        m_nHandedPos = 0;
        m_bCloseAfter = !next.bKeepAlive;
        m_bAnswering = true;
        // Each request has its own time, also one handed right after the last answer left.
        m_timer.stop();
        SetPhase(EPhase::Answering);
        emit readyRead();
        return;
    }
    UpdatePhase();
}

void CHttpConnection::ReadAhead() {
    while (!m_bReadDone && m_queued.size() < std::size_t(m_limits.nMaxQueued)) {
        if (m_nInboxPos == m_inbox.size()) {
            const qint64 nAvailable = m_pWire->bytesAvailable();
            if (nAvailable <= 0)
                return;
            m_inbox = m_pWire->read(std::min(nAvailable, kChunk));
            m_nInboxPos = 0;
        }
        m_nInboxPos += qsizetype(m_reader.Feed(
            std::string_view(m_inbox.constData() + m_nInboxPos, std::size_t(m_inbox.size() - m_nInboxPos))));
        if (m_nInboxPos == m_inbox.size()) {
            m_inbox.clear();
            m_nInboxPos = 0;
        }
        if (!m_bRequestClock && m_reader.Started()) {
            m_bRequestClock = true;
            m_requestClock.start();
        }
        if (m_reader.State() == CHttpRequestReader::EState::Complete) {
            SHttpRequest request = m_reader.Take();
            m_bRequestClock = false;
            if (IsWebSocketUpgrade(request)) {
                // Whatever follows is the WebSocket's, not another request.
                m_bReadDone = true;
                if (const std::string strProblem = WebSocketHandshakeProblem(request); !strProblem.empty())
                    m_queued.push_back({{}, false, 400, QString::fromStdString(strProblem)});
                else
                    m_queued.push_back({{}, false, 0, {}, std::move(request)});
                break;
            }
            m_queued.push_back({QByteArray::fromStdString(request.Text()), request.bKeepAlive, 0, {}});
            m_bReadDone = !request.bKeepAlive;
        } else if (m_reader.State() == CHttpRequestReader::EState::Refused) {
            m_queued.push_back(
                {{}, false, m_reader.RefusedStatus(), QString::fromStdString(m_reader.RefusedReason())});
            m_bReadDone = true;
        }
    }
}

void CHttpConnection::OfferUpgrade(SHttpRequest request) {
    m_upgrade = std::move(request);
    if (isSignalConnected(QMetaMethod::fromSignal(&CHttpConnection::UpgradeAsked)))
        emit UpgradeAsked();
    if (m_upgrade) {
        m_upgrade.reset();
        Refuse(404, "no such page");
    }
}

CHttpConnection::SUpgrade CHttpConnection::TakeUpgrade() {
    SUpgrade upgrade{std::move(*m_upgrade), m_pWire, m_inbox.mid(m_nInboxPos), m_bTls};
    m_upgrade.reset();
    disconnect(m_pWire, nullptr, this, nullptr);
    m_pWire->setParent(nullptr);
    m_pWire = nullptr;
    Finish();
    return upgrade;
}

void CHttpConnection::Refuse(int nStatus, const QString& strReason) {
    m_bReadDone = true;
    m_queued.clear();
    m_inbox.clear();
    const QByteArray body =
        QJsonDocument(QJsonObject{{"error", QJsonObject{{"status", nStatus}, {"message", strReason}}}})
            .toJson(QJsonDocument::Compact);
    m_pWire->write(HttpAnswerBytes(
        nStatus, {{"Content-Type", "application/json; charset=utf-8"}, {"Connection", "close"}}, body));
    emit Refused(nStatus, strReason);
    disconnectFromHost();
}

void CHttpConnection::UpdatePhase() {
    if (m_bAnswering)
        SetPhase(EPhase::Answering);
    else if (WireBacklog() > 0)
        SetPhase(EPhase::Sending);
    else if (m_reader.Started())
        SetPhase(EPhase::Receiving);
    else
        SetPhase(EPhase::Idle);
}

void CHttpConnection::SetPhase(EPhase ePhase) {
    if (ePhase == m_ePhase && m_timer.isActive())
        return;
    m_ePhase = ePhase;
    m_phaseClock.restart();
    switch (ePhase) {
    case EPhase::Receiving:
        m_timer.start(int(std::max<qint64>(0, m_limits.nRequestMs - m_requestClock.elapsed())));
        break;
    case EPhase::Answering:
        m_timer.start(m_limits.nRequestMs);
        break;
    case EPhase::Idle:
    case EPhase::Sending:
    case EPhase::Closing:
        m_timer.start(m_limits.nIdleMs);
        break;
    }
}

void CHttpConnection::OnTimeout() {
    switch (m_ePhase) {
    case EPhase::Idle:
        disconnectFromHost();
        break;
    case EPhase::Receiving:
        Refuse(408,
               QString("the request did not arrive whole within %1 s").arg(m_limits.nRequestMs / 1000.0));
        break;
    case EPhase::Answering:
        emit Unanswered();
        Drop();
        break;
    case EPhase::Sending:
    case EPhase::Closing:
        Drop();
        break;
    }
}

void CHttpConnection::OnWritten() {
    if (m_ePhase == EPhase::Sending || m_ePhase == EPhase::Closing)
        m_timer.start(m_limits.nIdleMs); // the viewer takes the answer: not idle
    if (WireBacklog() == 0)
        Pump();
}

void CHttpConnection::Finish() {
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_timer.stop();
    m_queued.clear();
    m_inbox.clear();
    setSocketState(QAbstractSocket::UnconnectedState);
    emit stateChanged(QAbstractSocket::UnconnectedState);
    emit readChannelFinished();
    emit disconnected();
    QIODevice::close();
    // Qt deletes a connection when it ends, but not one whose request it failed to parse.
    deleteLater();
}
