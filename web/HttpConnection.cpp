#include "HttpConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QSslSocket>
#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string_view>
#include <sys/socket.h>

#include "HttpAnswer.h"
#include "SocketCloser.h"

#include "WebSocketFrames.h"

namespace {

// What is read from the kernel at a time; the wire's own buffer holds no more.
constexpr qint64 kChunk = 16 * 1024;
// What is left of a streamed body once it was answered early is read and dropped, up to this
// much and this long, so that the answer is not lost in a reset.
constexpr std::uint64_t kDrainBytes = std::uint64_t(16) << 20;
constexpr int kDrainMs = 2000;

} // namespace

CHttpConnection::CHttpConnection(qintptr nDescriptor, const SHttpLimits& limits, QObject* pParent,
                                 const QSslConfiguration* pTls, IHttpStreamHandler* pStreams)
    : QTcpSocket(pParent), m_limits(limits), m_bTls(pTls != nullptr),
      m_pWire(pTls ? new QSslSocket(this) : new QTcpSocket(this)),
      m_reader(limits.nMaxHeadBytes, limits.nMaxBodyBytes), m_pStreams(pStreams) {
    if (pStreams)
        m_reader.SetStreamed([pStreams](std::string_view strMethod, std::string_view strTarget) {
            return pStreams->Streams(strMethod, strTarget);
        });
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
    // All written: the close that sends it and the end goes to the closing thread, and the
    // wire's own close below only lets go of its descriptor.
    if (!m_bTls && m_pWire->bytesToWrite() == 0 && m_pWire->state() == QAbstractSocket::ConnectedState)
        if (const int nCopy = ::fcntl(int(m_pWire->socketDescriptor()), F_DUPFD_CLOEXEC, 0); nCopy >= 0)
            CSocketCloser::Close(nCopy);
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
    if (m_bStreaming)
        return PumpBody();
    ReadAhead();
    // One request at a time, and the next only once the last answer has left the process.
    if (!m_bAnswering && WireBacklog() == 0 && !m_queued.empty()) {
        SQueued next = std::move(m_queued.front());
        m_queued.pop_front();
        if (next.nRefusedStatus != 0)
            return Refuse(next.nRefusedStatus, next.strReason);
        if (next.upgrade)
            return OfferUpgrade(std::move(*next.upgrade));
        m_bCloseAfter = !next.bKeepAlive;
        if (next.streamed)
            return StartStream(*next.streamed);
        m_handed = std::move(next.text);
        m_nHandedPos = 0;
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
    while (!m_bReadDone && !m_bReadPaused && m_queued.size() < std::size_t(m_limits.nMaxQueued)) {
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
                    m_queued.push_back({{}, false, 0, {}, {}, std::move(request)});
                break;
            }
            if (request.bStreamed) {
                // What follows is its body, read only once its turn comes.
                m_bReadPaused = true;
                const bool bKeepAlive = request.bKeepAlive;
                m_queued.push_back({{}, bKeepAlive, 0, {}, std::move(request)});
                continue;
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

void CHttpConnection::StartStream(const SHttpRequest& head) {
    m_bStreaming = true;
    m_bAnswering = true;
    m_bStreamAnswered = m_bBodyEnded = m_bDraining = false;
    m_nBodyLeft = head.nStreamBytes;
    m_nDrained = 0;
    m_bContinue = head.strVersion == "HTTP/1.1" &&
                  QByteArray::fromStdString(head.Field("Expect")).toLower() == "100-continue";
    SetPhase(EPhase::Streaming);
    if (!m_pStreams)
        return Refuse(500, "no route takes this body");
    m_pStreams->OnStreamHead(*this, head);
}

void CHttpConnection::TakeBody(std::shared_ptr<IHttpBodySink> pSink) {
    if (!m_bStreaming || m_bStreamAnswered || m_pSink || m_bFinished)
        return;
    m_pSink = std::move(pSink);
    if (m_bContinue && m_nBodyLeft > 0) {
        m_pWire->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_pWire->flush();
    }
    QMetaObject::invokeMethod(this, &CHttpConnection::PumpBody, Qt::QueuedConnection);
}

void CHttpConnection::BodyRoom() {
    if (m_bStreaming)
        QMetaObject::invokeMethod(this, &CHttpConnection::PumpBody, Qt::QueuedConnection);
}

std::string_view CHttpConnection::NextBodyBytes() {
    if (m_nInboxPos == m_inbox.size()) {
        m_inbox.clear();
        m_nInboxPos = 0;
        const qint64 nAvailable = m_pWire->bytesAvailable();
        if (nAvailable <= 0)
            return {};
        m_inbox = m_pWire->read(std::min(nAvailable, kChunk));
    }
    const auto n =
        std::size_t(std::min<std::uint64_t>(m_nBodyLeft, std::uint64_t(m_inbox.size() - m_nInboxPos)));
    return std::string_view(m_inbox.constData() + m_nInboxPos, n);
}

void CHttpConnection::BodyTaken(qint64 n) {
    m_nInboxPos += qsizetype(n);
    m_nBodyLeft -= std::uint64_t(n);
}

void CHttpConnection::PumpBody() {
    if (!m_bStreaming || m_bFinished || m_ePhase == EPhase::Closing)
        return;
    if (m_bDraining) {
        while (m_nBodyLeft > 0 && m_nDrained <= kDrainBytes) {
            const std::string_view bytes = NextBodyBytes();
            if (bytes.empty())
                return;
            m_nDrained += bytes.size();
            BodyTaken(qint64(bytes.size()));
        }
        return EndStream();
    }
    if (!m_pSink)
        return; // the handler has not taken the body: it stays with the sender
    bool bTook = false;
    while (m_nBodyLeft > 0) {
        const std::string_view bytes = NextBodyBytes();
        if (bytes.empty())
            break;
        const std::size_t nTaken = m_pSink->Body(bytes.data(), bytes.size());
        BodyTaken(qint64(nTaken));
        bTook = bTook || nTaken > 0;
        if (nTaken < bytes.size()) {
            m_timer.stop(); // the sink is behind, not the sender
            return;
        }
    }
    if (m_nBodyLeft == 0) {
        m_timer.stop(); // the answer comes when the sink knows it
        if (!m_bBodyEnded) {
            m_bBodyEnded = true;
            m_pSink->BodyEnd();
        }
        return;
    }
    if (bTook || !m_timer.isActive())
        m_timer.start(m_limits.nIdleMs); // waiting for the sender
}

void CHttpConnection::AnswerStream(const QByteArray& answer) {
    if (!m_bStreaming || m_bStreamAnswered || m_bFinished || m_ePhase == EPhase::Closing)
        return;
    m_bStreamAnswered = true;
    // Let go of the sink on the next turn: it may be the one answering.
    QMetaObject::invokeMethod(
        this, [pSink = std::move(m_pSink)] {}, Qt::QueuedConnection);
    m_pSink.reset();
    m_pWire->write(answer);
    m_pWire->flush();
    if (m_nBodyLeft == 0)
        return EndStream();
    m_bDraining = true;
    m_bCloseAfter = true;
    m_timer.start(kDrainMs);
    PumpBody();
}

void CHttpConnection::EndStream() {
    m_bStreaming = m_bDraining = false;
    m_bAnswering = false;
    m_bReadPaused = false;
    if (m_bCloseAfter)
        return disconnectFromHost();
    QMetaObject::invokeMethod(this, &CHttpConnection::Pump, Qt::QueuedConnection);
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
    case EPhase::Streaming:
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
    case EPhase::Streaming:
        if (m_bDraining) {
            EndStream();
        } else if (!m_pSink) {
            emit Unanswered();
            Drop();
        } else {
            // The sender stopped in the middle of its body.
            m_bStreamAnswered = true;
            const std::shared_ptr<IHttpBodySink> pSink = std::move(m_pSink);
            pSink->BodyBroken();
            Refuse(408, QString("the body stopped coming for %1 s").arg(m_limits.nIdleMs / 1000.0));
        }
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
    if (m_pSink && !m_bStreamAnswered) {
        const std::shared_ptr<IHttpBodySink> pSink = std::move(m_pSink);
        pSink->BodyBroken();
    }
    m_pSink.reset();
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
