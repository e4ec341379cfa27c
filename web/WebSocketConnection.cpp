/*
 * Runs one client's WebSocket from the handshake answer to the release of its socket. Bytes from
 * the wire pass through m_pending into the frame reader, and each whole message goes to OnMessage;
 * outgoing frames go through Write, which enforces the backlog limit. One timer serves both the
 * quiet check and, once Close has sent its frame, the wait for the answer. Failure, orderly close
 * and Drop all lead to End, which acts once, gives up the wire and schedules the object's
 * deletion.
 */
#include "WebSocketConnection.h"

#include <QCryptographicHash>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// The key is hashed as the base64 text the client sent, not decoded. The client computes the same
// value and refuses the connection if they differ; the 20-byte hash becomes 28 characters.
QByteArray AcceptValue(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

} // namespace

// The peer's address is copied here because Peer() must still answer after End has given up the
// wire. The 101 response is written before any frame can be, since frames are valid only after it.
CWebSocketConnection::CWebSocketConnection(QTcpSocket* pWire, const QByteArray& readAhead,
                                           const QByteArray& handshakeKey, const SWebSocketLimits& limits,
                                           QObject* pParent)
    : QObject(pParent), m_pWire(pWire), m_peer(pWire->peerAddress()), m_limits(limits),
      m_reader(limits.nMaxMessageBytes), m_pending(readAhead) {
    m_pWire->setParent(this);
    connect(m_pWire, &QTcpSocket::readyRead, this, &CWebSocketConnection::OnReadyRead);
    connect(m_pWire, &QTcpSocket::disconnected, this, [this] { End("the client went away"); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CWebSocketConnection::OnTimer);
    m_heard.start();
    m_timer.start(m_limits.nPingMs);
    m_pWire->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " +
                   AcceptValue(handshakeKey) + "\r\n\r\n");
    // Bytes already read raise no new readyRead, and a disconnect before the connects above went
    // unheard, so both are handled by hand. Queued calls let the creator connect to the signals
    // first.
    if (m_pWire->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(
            this, [this] { End("the client went away"); }, Qt::QueuedConnection);
    else if (!m_pending.isEmpty() || m_pWire->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &CWebSocketConnection::OnReadyRead, Qt::QueuedConnection);
}

// m_pWire is still set only if End never ran. The wire is then a child, destroyed after this
// class's members, and its disconnected signal must not reach End by then.
CWebSocketConnection::~CWebSocketConnection() {
    if (m_pWire)
        disconnect(m_pWire, nullptr, this, nullptr);
}

// On TLS, bytesToWrite counts plain bytes not yet encrypted; encrypted ones still waiting for the
// network are counted apart, so both are added.
qint64 CWebSocketConnection::Backlog() const {
    if (!m_pWire)
        return 0;
    const auto* pSsl = qobject_cast<const QSslSocket*>(m_pWire);
    return m_pWire->bytesToWrite() + (pSsl ? pSsl->encryptedBytesToWrite() : 0);
}

bool CWebSocketConnection::SendText(const QByteArray& utf8) {
    if (!IsOpen())
        return false;
    Write(WsFrame(EWsOpcode::Text, std::string_view(utf8.constData(), std::size_t(utf8.size()))));
    // Write may have ended the connection over its backlog, so the flag is read again.
    return !m_bEnded;
}

void CWebSocketConnection::Close(int nCode, const QString& strReason) {
    if (!IsOpen())
        return;
    const QByteArray reason = strReason.toUtf8();
    Write(WsCloseFrame(nCode, std::string_view(reason.constData(), std::size_t(reason.size()))));
    if (m_bEnded)
        return;
    // From here IsOpen is false: no more text goes out or is reported, but reading goes on to find
    // the client's close frame. Restarting the timer turns it into the deadline for that.
    m_bClosing = true;
    m_timer.start(m_limits.nCloseMs);
}

void CWebSocketConnection::Drop() {
    End("dropped");
}

// With a limit of 1048576, a backlog of 1000000 still lets a frame of 300000 bytes through; if
// none of it drains, the next Write ends the connection.
void CWebSocketConnection::Write(const std::string& frame) {
    if (m_bEnded)
        return;
    // Measured before this message: one message, however large, goes to a client that keeps up.
    if (Backlog() > m_limits.nMaxBacklogBytes) {
        End(QString("it did not take what it was sent (%1 bytes unsent)").arg(Backlog()));
        return;
    }
    m_pWire->write(frame.data(), qint64(frame.size()));
    // Into the kernel now, as far as it takes it: what stays behind is what the client has
    // not read, not what the event loop has not yet written.
    m_pWire->flush();
}

void CWebSocketConnection::OnReadyRead() {
    if (m_bEnded)
        return;
    m_pending += m_pWire->readAll();
    if (!m_pending.isEmpty()) {
        // Any bytes count as a sign of life, not only a pong.
        m_heard.restart();
        m_bPingOut = false;
    }
    qsizetype nAt = 0;
    // Feed stops after each message, so several in one read take several rounds. A slot on
    // TextReceived may drop the connection, hence the test of m_bEnded on every round.
    while (!m_bEnded && nAt < m_pending.size()) {
        nAt += qsizetype(m_reader.Feed(
            std::string_view(m_pending.constData() + nAt, std::size_t(m_pending.size() - nAt))));
        if (m_reader.State() == CWsFrameReader::EState::Message) {
            OnMessage(m_reader.Take());
        } else if (m_reader.State() == CWsFrameReader::EState::Failed) {
            const QString strReason = QString::fromStdString(m_reader.FailReason());
            // The close frame has to go before End, which gives up the wire.
            Write(WsCloseFrame(m_reader.FailCode(), m_reader.FailReason()));
            End(strReason);
        }
    }
    // Everything was fed or the connection ended; a half-received frame is kept inside the reader.
    m_pending.clear();
}

void CWebSocketConnection::OnMessage(const SWsMessage& message) {
    switch (message.eOpcode) {
    case EWsOpcode::Text:
        if (IsOpen())
            emit TextReceived(QByteArray::fromStdString(message.strPayload));
        break;
    case EWsOpcode::Ping:
        Write(WsFrame(EWsOpcode::Pong, message.strPayload));
        break;
    case EWsOpcode::Close:
        // Answered with the same code unless we began the close; either way it ends here.
        if (!m_bClosing)
            Write(message.strPayload.size() >= 2 ? WsFrame(EWsOpcode::Close, message.strPayload.substr(0, 2))
                                                 : WsFrame(EWsOpcode::Close, {}));
        End({});
        break;
    case EWsOpcode::Binary: // nothing here takes binary messages
    case EWsOpcode::Pong:
    case EWsOpcode::Continuation:
        break;
    }
}

void CWebSocketConnection::OnTimer() {
    if (m_bEnded)
        return;
    if (m_bClosing) {
        End("it did not answer the close");
        return;
    }
    // With 20 s, bytes heard at 5 s make the check at about 20 s only rearm, the one at about 40 s
    // send a ping, and the one at about 60 s end a client still silent. Restarting m_heard gives
    // the ping an interval of its own.
    if (m_heard.elapsed() >= m_limits.nPingMs) {
        if (m_bPingOut) {
            End("it answered no ping");
            return;
        }
        Write(WsFrame(EWsOpcode::Ping, {}));
        m_bPingOut = true;
        m_heard.restart();
    }
    m_timer.start(m_limits.nPingMs);
}

void CWebSocketConnection::End(const QString& strReason) {
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_strEndReason = strReason;
    m_timer.stop();
    QTcpSocket* pWire = m_pWire;
    // Measured while m_pWire is still set, because Backlog gives 0 without it.
    const bool bFlush = Backlog() <= m_limits.nMaxBacklogBytes;
    disconnect(pWire, nullptr, this, nullptr);
    m_pWire = nullptr;
    // The wire outlives this object for a moment: what is written still goes, a close frame
    // last, to a client that takes it; to one that does not, nothing more is owed.
    pWire->setParent(nullptr);
    if (bFlush) {
        connect(pWire, &QAbstractSocket::disconnected, pWire, &QObject::deleteLater);
        // With pWire as its context the timer dies with the socket. It cuts off a client that does
        // not let the disconnect finish.
        QTimer::singleShot(m_limits.nCloseMs, pWire, [pWire] { pWire->abort(); });
        pWire->disconnectFromHost();
    } else {
        pWire->abort();
    }
    // A socket already unconnected, by the abort or because the client left first, may send no
    // further disconnected signal to delete it.
    if (pWire->state() == QAbstractSocket::UnconnectedState)
        pWire->deleteLater();
    // Emitted once the state is final, so a slot that calls SendText just gets false. Deletion is
    // deferred because End can run inside the read loop or a signal of the socket.
    emit Ended();
    deleteLater();
}
